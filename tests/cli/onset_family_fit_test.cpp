// Fits of onset models to families simulated with known truth (the
// library's simulator: Weibull or incidence onset by genotype, random
// censoring, a covariate), each pedigree peeled with its persons' own
// factors (the direct peel's per-person leaves): the fit recovers what was
// simulated within its standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "onset/fitting.h"
#include "onset/penetrance.h"
#include "pedpoly.h"
#include "simulation/simulate.h"

namespace pedpoly::cli {
namespace {

using simulation::SimPerson;
using simulation::SimulateOptions;
using simulation::simulate_families;

// The sum over the families of ln L with its derivatives in (phi, p).
class FamilyObjective final : public fit::Objective {
public:
    // The first loop turns each simulated family into a pedigree plus its ages and covariates; the
    // second binds and compiles them. Both must keep the same family order, because the index f
    // links peds_, the penetrance's data and the simulated families. Failures are recorded with
    // EXPECT, since the fatal ASSERT macros cannot be used in a constructor, so construction
    // carries on after one.
    FamilyObjective(std::shared_ptr<const onset::Model> model, const std::vector<std::vector<SimPerson>>& families)
        : model_(std::move(model)) {
        std::vector<onset::PersonData> data;
        for (const auto& fam : families) {
            const int n = static_cast<int>(fam.size());
            // Column-major table of n rows and 5 columns: id, father, mother, a column left at 0,
            // and status. For n = 3 the status of person 1 sits at 4 * 3 + 1 = 13.
            std::vector<int> table(static_cast<size_t>(5 * n), 0);
            onset::PersonData d;
            for (int i = 0; i < n; ++i) {
                const SimPerson& x = fam[static_cast<size_t>(i)];
                table[static_cast<size_t>(i)] = i + 1;
                // The simulator numbers persons from 0 and marks an absent parent with a negative
                // index. Ids in the table start at 1, so that 0 is free to mean no parent: father
                // 0 becomes 1, father -1 becomes 0.
                table[static_cast<size_t>(n + i)] = x.father < 0 ? 0 : x.father + 1;
                table[static_cast<size_t>(2 * n + i)] = x.mother < 0 ? 0 : x.mother + 1;
                table[static_cast<size_t>(4 * n + i)] = x.status;
                d.age.push_back(x.age);
                // Covariates are laid end to end, person after person, in the same order as the
                // ages.
                d.covariates.insert(d.covariates.end(), x.covariates.begin(), x.covariates.end());
                // These counts run over all families together and later feed the choice of
                // starting points. Status 0 counts as not phenotyped, and 2 counts in both totals.
                moments_.phenotyped += x.status != 0;
                moments_.affected += x.status == 2;
            }
            core::Pedigree ped;
            int row = -1;
            EXPECT_EQ(core::build(n, table.data(), 0.5, core::PedigreeColumns{}, ped, &row), 0);
            peds_.push_back(std::move(ped));
            data.push_back(std::move(d));
        }
        // The penetrance takes the data of all families at once, which is why binding needs a
        // second loop. data is moved from here and must not be read afterwards.
        penetrance_ = std::make_shared<onset::OnsetPenetrance>(model_, onset::MissingAge::refuse, std::move(data));
        for (size_t f = 0; f < peds_.size(); ++f) {
            std::unique_ptr<core::PersonFactors> bound;
            int row = -1;
            EXPECT_EQ(penetrance_->bind(peds_[f], f, bound, &row), 0);
            compiled_.emplace_back();
            // Ownership of the bound factors passes to the compiled pedigree through the
            // shared_ptr, so bound is empty after this call.
            EXPECT_EQ(compiled_.back().compile(peds_[f], std::shared_ptr<const core::PersonFactors>(std::move(bound)),
                                               model_->size(), {}, nullptr),
                      0);
            // Gathers the persons who carry an observation, across families, for
            // onset::start_points. Status is read by r from the pedigree and age by r from the
            // simulated family, so this relies on both listing persons in the same order.
            for (int r = 0; r < peds_[f].n; ++r) {
                onset::Person p;
                model_->observe(peds_[f].status[static_cast<size_t>(r)], data_age(families, f, r), std::nan(""), 0,
                                onset::MissingAge::refuse, &p, nullptr);
                if (p.kind != onset::Observation::none) persons_.push_back(p);
            }
        }
    }
    int classes() const override { return 1; }
    // Adds up value, gradient and, on request, Hessian over the families. There is one more
    // derivative than the model has parameters, the last being for p: a model of 5 parameters
    // gives m = 6 and a Hessian of 36 entries.
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override {
        const size_t m = static_cast<size_t>(model_->size()) + 1;
        result = fit::PointResult{};
        result.gradient.assign(m, 0.0);
        if (want_hessian) result.hessian.assign(m * m, 0.0);
        // Both buffers are reused without being cleared between families, so each pedigree's
        // evaluation has to overwrite them, not add to them.
        std::vector<double> g(m), h(m * m);
        for (direct::CompiledPedigree& c : compiled_) {
            double lnl = 0.0;
            const int code = c.evaluate(x, want_hessian ? direct::Order::hessian : direct::Order::gradient, false, &lnl,
                                        g.data(), want_hessian ? h.data() : nullptr, &scratch_);
            if (code != 0) {
                // One failing family ends the whole sum. The gradient and Hessian then hold only
                // the families before it, so a caller must look at the code before using them.
                result.code = code;
                result.loglik = -HUGE_VAL;
                return code;
            }
            result.loglik += lnl;
            for (size_t k = 0; k < m; ++k) result.gradient[k] += g[k];
            if (want_hessian)
                for (size_t k = 0; k < m * m; ++k) result.hessian[k] += h[k];
        }
        return 0;
    }
    const std::vector<onset::Person>& persons() const { return persons_; }
    const fit::FamilyMoments& moments() const { return moments_; }

private:
    static double data_age(const std::vector<std::vector<SimPerson>>& families, size_t f, int r) {
        return families[f][static_cast<size_t>(r)].age;
    }
    std::shared_ptr<const onset::Model> model_;
    std::shared_ptr<onset::OnsetPenetrance> penetrance_;
    std::vector<core::Pedigree> peds_;
    std::vector<direct::CompiledPedigree> compiled_;
    // Lent to each compiled pedigree in turn, so calls of evaluate() on one objective must not
    // overlap.
    direct::EvaluationScratch scratch_;
    std::vector<onset::Person> persons_;
    fit::FamilyMoments moments_;
};

// Only the incidence curve is given a table. A failed make() is recorded but the model is still
// returned, so later failures in the same test may just follow from it.
std::shared_ptr<onset::Model> model_of(onset::Curve curve, std::vector<std::string> covariates) {
    onset::ModelSpec spec;
    spec.curve = curve;
    spec.covariates = std::move(covariates);
    if (curve == onset::Curve::incidence) {
        auto t = std::make_shared<onset::IncidenceTable>();
        int bad = -1;
        std::string error;
        EXPECT_TRUE(onset::IncidenceTable::make({{0, 0.0}, {20, 0.0005}, {40, 0.003}, {60, 0.006}}, t.get(), &bad, &error));
        spec.table = t;
    }
    auto m = std::make_shared<onset::Model>();
    std::string error;
    EXPECT_TRUE(onset::Model::make(spec, m.get(), &error)) << error;
    return m;
}

// The map is kept beside the fit because theta and se are indexed by fitted parameter, and only
// the map gives their names and their places in phi.
struct Recovery {
    fit::ModelMap lm;
    fit::FitResult fit;
};

// Simulates from the named true values and fits the same model to the result. The truth reaches
// the caller through phi, in the model's own parameter order, ready for expect_within_errors().
// The fit does not start from it: its starting points are worked out from the simulated persons.
Recovery fit_families(const std::shared_ptr<onset::Model>& model, const std::vector<std::pair<std::string, double>>& truth,
                      int families, uint64_t seed, std::vector<double>* phi) {
    std::string error;
    EXPECT_TRUE(model->phi_of(truth, phi, &error)) << error;
    SimulateOptions o;
    o.families = families;
    o.allele_freq = 0.85;
    o.seed = seed;
    o.onset = model;
    o.phi = *phi;
    o.censor_min = 20;
    o.censor_max = 90;
    // The families are a temporary that dies at the end of this statement; the objective copies
    // what it needs in its constructor and keeps no reference to them.
    FamilyObjective objective(model, simulate_families(o));
    fit::ModelSpec spec;
    spec.person_model = true;
    // Reads spec.eps at its default, so any change to eps has to come before this line.
    spec.person = onset::fit_parameters(*model, spec.eps);
    spec.freq = o.allele_freq;
    spec.starts = onset::start_points(*model, objective.persons(), objective.moments(), o.allele_freq);
    Recovery r;
    EXPECT_TRUE(fit::compile_model(spec, &r.lm, &error)) << error;
    r.fit = fit::fit(r.lm, objective);
    return r;
}

// Checks each fitted parameter against its true value. With a truth of 60 and a standard error of
// 2, the estimate must lie less than 7 away. For a normal estimate, 3.5 standard errors are
// exceeded about once in 2000 times.
void expect_within_errors(const Recovery& r, const std::vector<double>& truth, const char* what) {
    ASSERT_TRUE(r.fit.converged) << what << ": " << r.fit.status;
    for (int j = 0; j < r.lm.size(); ++j) {
        const size_t u = static_cast<size_t>(j);
        // j counts fitted parameters while truth is indexed by phi, so stands_for translates. Each
        // of its entries must be a position within phi, or this reads past the end of truth.
        const double t = truth[static_cast<size_t>(r.lm.stands_for[u])], se = r.fit.se[u];
        // Also stops on a NaN standard error, since that comparison is false.
        ASSERT_TRUE(se > 0.0) << what << " " << r.lm.names[u];
        EXPECT_LT(std::fabs(r.fit.theta[u] - t), 3.5 * se)
            << what << " " << r.lm.names[u] << ": " << r.fit.theta[u] << " for " << t << " (se " << se << ")";
    }
}

TEST(OnsetFamilies, WeibullScalesShapeAndCovariateRecovered) {
    const auto model = model_of(onset::Curve::weibull, {"sexfemale"});
    std::vector<double> truth;
    // The covariate's coefficient is addressed as "beta." followed by the name given to
    // model_of(), so the two spellings must change together.
    const Recovery r = fit_families(
        model, {{"scale0", 150}, {"scale1", 60}, {"scale2", 45}, {"shape", 3.5}, {"beta.sexfemale", 0.5}}, 400, 3, &truth);
    expect_within_errors(r, truth, "weibull");
}

TEST(OnsetFamilies, IncidenceHazardRatioRecovered) {
    const auto model = model_of(onset::Curve::incidence, {});
    std::vector<double> truth;
    // Simulation and fit share one model object and hence one incidence table, so only the two
    // ratios are listed as truth.
    const Recovery r = fit_families(model, {{"hr1", 1.6}, {"hr2", 2.2}}, 400, 5, &truth);
    expect_within_errors(r, truth, "incidence");
}

}  // namespace
}  // namespace pedpoly::cli

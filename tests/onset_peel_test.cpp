// Onset models through the direct peel (each phenotyped person its own
// leaf, core/penetrance_model.h), on random pedigrees with loops, several
// mates and twins: ln L, score and Hessian in every parameter and p against
// the exhaustive genotype sum with each person's own factor
// (tests/support/person_oracle) to 1e-10, and ln L against the sum of the
// curves written out from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "direct/compiled_pedigree.h"
#include "onset/penetrance.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"
#include "support/person_oracle.h"

namespace pedpoly::onset {
namespace {

using testing::GeneralRow;

// Builds the model under test. Covariates are named z0, z1 and so on with centers 0, 0.2 and so
// on, so a second covariate has a nonzero center and a lost centering step would show in the
// likelihood. A failed expectation in here is reported but does not stop the caller.
std::shared_ptr<const Model> make(Curve curve, Shape shape, int covariates) {
    ModelSpec spec;
    spec.curve = curve;
    spec.shape = shape;
    for (int j = 0; j < covariates; ++j) {
        spec.covariates.push_back("z" + std::to_string(j));
        spec.centers.push_back(0.2 * j);
    }
    if (curve == Curve::incidence) {
        auto t = std::make_shared<IncidenceTable>();
        int bad = -1;
        std::string error;
        // The rate is zero below age 15, and random_data draws no age under 16, so an incidence
        // onset never falls where the hazard is zero.
        EXPECT_TRUE(IncidenceTable::make({{0, 0.0}, {15, 0.002}, {40, 0.006}, {60, 0.01}}, t.get(), &bad, &error));
        spec.table = t;
    }
    auto m = std::make_shared<Model>();
    std::string error;
    EXPECT_TRUE(Model::make(spec, m.get(), &error)) << error;
    return m;
}

// Ages for every row: an onset (or only an exam) for the affected, an age
// last seen (or none) for the unaffected; covariates standard normal.
PersonData random_data(std::mt19937_64& rng, const std::vector<GeneralRow>& rows, int covariates) {
    // Keep the lower limit above 15, the start of the first nonzero band in make(). An onset in
    // the zero band would have factor 0 for all genotypes and make the whole likelihood 0, which
    // has no logarithm.
    std::uniform_real_distribution<double> age(16.0, 85.0), u(0.0, 1.0);
    std::normal_distribution<double> z(0.0, 1.0);
    PersonData d;
    for (const GeneralRow& r : rows) {
        double a = std::nan(""), e = std::nan("");
        if (r.status == 2) {
            // An affected row gets exactly one of the two ages, so an onset later than the exam
            // cannot arise. About 15% know only that onset came before the exam.
            if (u(rng) < 0.15) e = age(rng);
            else a = age(rng);
        } else if (u(rng) < 0.9) {
            // Rows of unknown status pass through here too and usually get an age; both row
            // factors in the test return 1 for them without reading it.
            a = age(rng);
        }
        d.age.push_back(a);
        d.age_at_exam.push_back(e);
        // Covariates are appended row by row, so covariate j of row r sits at r * covariates + j,
        // the layout definition() indexes.
        for (int j = 0; j < covariates; ++j) d.covariates.push_back(z(rng));
    }
    return d;
}

// The factor of row r at genotype g from the definitions of the curves (no
// derivatives): for ln L alone.
long double definition(const Model& m, const PersonData& d, const GeneralRow& row, std::size_t r, int g,
                       const std::vector<double>& phi) {
    const double a = d.age[r], e = d.age_at_exam[r];
    if (row.status == 0 || (row.status == 1 && std::isnan(a))) return 1.0L;  // unknown, or an age ignored
    if (row.status == 2 && std::isnan(a) && std::isnan(e)) return 1.0L;
    long double eta = 0.0L;
    // The linear predictor, taken on centered covariates. It is the same for the three genotypes
    // and multiplies the cumulative hazard by exp(eta).
    for (int j = 0; j < m.covariates(); ++j)
        eta += static_cast<long double>(phi[static_cast<std::size_t>(m.beta_index(j))]) *
               (d.covariates[r * static_cast<std::size_t>(m.covariates()) + static_cast<std::size_t>(j)] - m.center(j));
    auto cumulative = [&](long double t) {  // H_g(t), with h_g(t) through dH
        if (m.curve() == Curve::weibull) {
            // curve_of gives positions in phi, here those of the log scale and the log shape. At t
            // equal to the scale the power is 1 whatever the shape, so H is exp(eta).
            const std::vector<int> c = m.curve_of(0, g);
            const long double lambda = std::exp(static_cast<long double>(phi[static_cast<std::size_t>(c[0])]));
            const long double k = std::exp(static_cast<long double>(phi[static_cast<std::size_t>(c[1])]));
            return std::pow(t / lambda, k) * std::exp(eta);
        }
        const std::vector<int> c = m.curve_of(0, g);
        // A negative index means the genotype has no hazard ratio parameter; its log ratio is then
        // 0 and it follows the table's rates.
        const long double hr = c[0] >= 0 ? phi[static_cast<std::size_t>(c[0])] : 0.0;
        long double base = 0.0L;
        const auto& bands = m.spec().table->bands();
        for (std::size_t b = 0; b < bands.size(); ++b) {
            const long double lo = bands[b].from, hi = b + 1 < bands.size() ? bands[b + 1].from : HUGE_VALL;
            // Each band adds its rate times the years spent in it, and the last band has no end.
            // With the table in make(), t = 50 gives 25 * 0.002 + 10 * 0.006 = 0.11.
            if (t > lo) base += bands[b].rate * (std::min(t, hi) - lo);
        }
        return base * std::exp(hr + eta);
    };
    if (row.status == 1) return std::exp(-cumulative(a));
    // Onset at some unknown time before the exam has probability 1 - exp(-H(e)); expm1 keeps its
    // digits when H is small.
    if (std::isnan(a)) return -std::expm1(-cumulative(e));
    // The hazard is a central difference of H, with a step in proportion to the age: at 60 it
    // reaches 0.00006 years to each side. This keeps the check independent of the model's own
    // derivative, at the cost of a small error.
    const long double h = 1e-6L * a;
    const long double hazard = (cumulative(a + h) - cumulative(a - h)) / (2 * h);
    return hazard * std::exp(-cumulative(a));
}

// Computes each likelihood by separate routes: the genotype sum over the model's factors, the same
// sum over definition(), and the compiled peel. The first is the reference for the peel's
// derivatives; the second would catch an error in the factors, which the other two share.
TEST(OnsetPeel, LikelihoodScoreAndHessianMatchTheGenotypeSum) {
    struct Case {
        Curve curve;
        Shape shape;
        int covariates;
    };
    // One generator runs through all cases and trials, so adding or reordering a draw changes
    // every pedigree after it.
    std::mt19937_64 rng(2024);
    for (const Case& c : {Case{Curve::weibull, Shape::genotype, 1}, Case{Curve::weibull, Shape::shared, 2},
                          Case{Curve::incidence, Shape::shared, 2}}) {
        const auto model = make(c.curve, c.shape, c.covariates);
        const int P = model->size();
        for (int trial = 0; trial < 8; ++trial) {
            testing::GeneralPedigreeOptions opt;
            opt.size = 8;
            // Trials 0 and 4 of each case allow twins; the others have none.
            opt.p_twin = trial % 4 == 0 ? 0.3 : 0.0;
            const std::vector<GeneralRow> rows = testing::random_general_pedigree(rng, opt);
            core::Pedigree ped;
            ASSERT_EQ(testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
            const PersonData d = random_data(rng, rows, c.covariates);
            // Missing ages must be ignored here: random_data leaves about one unaffected row in
            // ten without an age, and refusing them would make bind fail.
            OnsetPenetrance pm(model, MissingAge::ignore, {d});
            std::unique_ptr<core::PersonFactors> bound;
            int bad = -1;
            ASSERT_EQ(pm.bind(ped, 0, bound, &bad), 0) << "row " << bad;
            // Shared ownership, because the dense oracle below and the compiled pedigree use the
            // same bound factors.
            std::shared_ptr<const core::PersonFactors> factors(std::move(bound));

            std::vector<double> x;
            std::uniform_real_distribution<double> u(-0.3, 0.3);
            // Scales and shapes are held as logs, so the draws center on a scale of 60 and a shape
            // of 2.5. The order follows parameters(), which is how phi is indexed.
            for (const Parameter& p : model->parameters())
                x.push_back(p.kind == Parameter::Kind::scale   ? std::log(60.0) + u(rng)
                            : p.kind == Parameter::Kind::shape ? std::log(2.5) + u(rng)
                            : p.kind == Parameter::Kind::log_hr ? 1.0 + u(rng)
                                                                : u(rng));
            // p goes last, at index P, after the model's own parameters; phi is the same vector
            // without it.
            x.push_back(0.6);
            const std::vector<double> phi(x.begin(), x.end() - 1);
            // The oracle, with each row's factor and derivatives from the model (dense).
            const testing::RowFactor dense = [&](int row, int g, long double& value, std::vector<long double>& grad,
                                                 std::vector<long double>& hess) {
                core::PersonFactor f;
                if (rows[static_cast<std::size_t>(row)].status == 0) {
                    value = 1.0L;
                    return;
                }
                factors->evaluate(row, phi.data(), 2, f);
                value = f.value[g];
                // Scatters the sparse derivatives into full arrays. With P = 5, local entries for
                // parameters 1 and 3 land at 1 * 5 + 3 = 8. Entries outside the support are not
                // written, so grad and hess must come in as zeros.
                for (int a = 0; a < f.support; ++a) {
                    grad[static_cast<std::size_t>(f.param[a])] = f.gradient[g][a];
                    for (int b = 0; b < f.support; ++b)
                        hess[static_cast<std::size_t>(f.param[a]) * static_cast<std::size_t>(P) +
                             static_cast<std::size_t>(f.param[b])] = f.hessian[g][a][b];
                }
            };
            const auto o = testing::person_oracle(rows, x.back(), P, dense);
            ASSERT_GT(o.likelihood, 0.0L);
            const std::vector<long double> lg = o.log_gradient(), lh = o.log_hessian();
            // ln L from the curves' definitions.
            const testing::RowFactor written = [&](int row, int g, long double& value, std::vector<long double>&,
                                                   std::vector<long double>&) {
                value = definition(*model, d, rows[static_cast<std::size_t>(row)], static_cast<std::size_t>(row), g, phi);
            };
            // Only the likelihood of this result may be used, since the written factor leaves the
            // derivatives unset.
            const auto w = testing::person_oracle(rows, x.back(), P, written);
            const std::string what = std::string(curve_name(c.curve)) + " trial " + std::to_string(trial);
            // Looser than the 1e-10 below because the onset hazard in definition() is a finite
            // difference.
            EXPECT_NEAR(std::log(static_cast<double>(w.likelihood)), std::log(static_cast<double>(o.likelihood)), 1e-8)
                << what;

            direct::CompiledPedigree compiled;
            ASSERT_EQ(compiled.compile(ped, factors, P, {}, nullptr), PEDPOLY_OK) << what;
            // The peel differentiates in P parameters and p, so the score has P + 1 entries and
            // the Hessian (P + 1) squared, stored row by row.
            const size_t m = static_cast<size_t>(P) + 1;
            double lnl = 0.0;
            std::vector<double> g(m), h(m * m);
            ASSERT_EQ(compiled.evaluate(x.data(), direct::Order::hessian, false, &lnl, g.data(), h.data()), PEDPOLY_OK);
            const long double ref = std::log(o.likelihood);
            EXPECT_LT(std::fabs(lnl - ref) / std::max(1.0L, std::fabs(ref)), 1e-10) << what;
            // Hessian errors are measured against the largest entry, or 1 if that is smaller. If
            // the largest is 500, an entry of 0.01 has to agree to 5e-8, not to ten digits of its
            // own.
            long double big = 1.0L;
            for (long double v : lh) big = std::max(big, std::fabs(v));
            for (size_t k = 0; k < m; ++k)
                EXPECT_LT(std::fabs(g[k] - lg[k]) / std::max(1.0L, std::fabs(lg[k])), 1e-10) << what << " score " << k;
            for (size_t k = 0; k < m * m; ++k)
                EXPECT_LT(std::fabs(h[k] - lh[k]) / big, 1e-10) << what << " hessian " << k;
            // The fast path's value and score agree too.
            ASSERT_EQ(compiled.evaluate(x.data(), direct::Order::gradient, false, &lnl, g.data(), nullptr), PEDPOLY_OK);
            EXPECT_LT(std::fabs(lnl - ref) / std::max(1.0L, std::fabs(ref)), 1e-10) << what;
        }
    }
}

}  // namespace
}  // namespace pedpoly::onset

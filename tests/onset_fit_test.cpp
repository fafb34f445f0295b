// Fits of onset models by the library's engine on simulated persons with
// known truth (tests/support/unrelated_onset: no peel), and the oracle
// objective itself against differences of its ln L.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fit/engine.h"
#include "fit/model.h"
#include "onset/fitting.h"
#include "onset/model.h"
#include "onset/risk.h"
#include "support/unrelated_onset.h"

namespace pedpoly::onset {
namespace {

using testing::UnrelatedOnsetObjective;

std::shared_ptr<Model> make(Curve curve, Shape shape, std::vector<std::string> covariates) {
    ModelSpec spec;
    spec.curve = curve;
    spec.shape = shape;
    spec.covariates = std::move(covariates);
    if (curve == Curve::incidence) {
        auto t = std::make_shared<IncidenceTable>();
        int bad = -1;
        std::string error;
        EXPECT_TRUE(IncidenceTable::make({{0, 0.0}, {20, 0.001}, {40, 0.004}, {60, 0.008}}, t.get(), &bad, &error));
        spec.table = t;
    }
    auto m = std::make_shared<Model>();
    std::string error;
    EXPECT_TRUE(Model::make(spec, m.get(), &error)) << error;
    return m;
}

std::vector<double> phi_of(const Model& m, const std::vector<std::pair<std::string, double>>& values) {
    std::vector<double> phi;
    std::string error;
    EXPECT_TRUE(m.phi_of(values, &phi, &error)) << error;
    return phi;
}

// The fit of model with p fixed, started where the library starts it.
fit::FitResult fit_fixed_p(const Model& model, UnrelatedOnsetObjective& objective, double p, fit::ModelMap* lm,
                           fit::Restriction restriction = fit::Restriction::free, size_t* own_starts = nullptr) {
    fit::ModelSpec spec;
    spec.person_model = true;
    spec.person = fit_parameters(model, spec.eps);
    spec.classes[0].restriction = restriction;
    spec.freq = p;
    std::vector<Person> persons;
    fit::FamilyMoments moments;
    for (const auto& u : objective.persons()) {
        persons.push_back(u.person);
        if (u.person.kind == Observation::none) continue;
        ++moments.phenotyped;
        if (u.person.kind == Observation::onset) ++moments.affected;
    }
    spec.starts = start_points(model, persons, moments, p);
    if (own_starts != nullptr) *own_starts = spec.starts.size();
    std::string error;
    EXPECT_TRUE(fit::compile_model(spec, lm, &error)) << error;
    return fit::fit(*lm, objective);
}

TEST(OnsetOracle, GradientAndHessianMatchDifferences) {
    const auto model = make(Curve::weibull, Shape::genotype, {"sexfemale"});
    const std::vector<double> truth = phi_of(*model, {{"scale0", 90}, {"scale1", 60}, {"scale2", 45}, {"shape0", 3},
                                                      {"shape1", 3.5}, {"shape2", 4}, {"beta.sexfemale", 0.4}});
    UnrelatedOnsetObjective objective(*model, testing::simulate_unrelated(*model, truth, 0.7, 60, 20, 90, false, 3));
    std::vector<double> x = truth;
    x.push_back(0.7);
    fit::PointResult at;
    ASSERT_EQ(objective.evaluate(x.data(), true, at), 0);
    const size_t m = x.size();
    for (size_t i = 0; i < m; ++i) {
        const double h = 1e-6;
        std::vector<double> up = x, down = x;
        up[i] += h;
        down[i] -= h;
        fit::PointResult a, b;
        objective.evaluate(up.data(), false, a);
        objective.evaluate(down.data(), false, b);
        EXPECT_NEAR(at.gradient[i], (a.loglik - b.loglik) / (2 * h), 1e-5 * std::max(1.0, std::fabs(at.gradient[i])));
        for (size_t j = 0; j < m; ++j)
            EXPECT_NEAR(at.hessian[i * m + j], (a.gradient[j] - b.gradient[j]) / (2 * h),
                        1e-5 * std::max(1.0, std::fabs(at.hessian[i * m + j])));
    }
}

// Each estimate within 3.5 of its standard errors of the truth (a false
// alarm about once in 2,000 parameters), the fit converged from the
// library's own starts.
void expect_recovered(const fit::FitResult& r, const fit::ModelMap& lm, const std::vector<double>& truth,
                      const char* what) {
    ASSERT_TRUE(r.converged) << what << ": " << r.status;
    for (int j = 0; j < lm.size(); ++j) {
        const double t = truth[static_cast<size_t>(lm.stands_for[static_cast<size_t>(j)])];
        const double se = r.se[static_cast<size_t>(j)];
        ASSERT_TRUE(se > 0.0) << what << " " << lm.names[static_cast<size_t>(j)];
        EXPECT_LT(std::fabs(r.theta[static_cast<size_t>(j)] - t), 3.5 * se)
            << what << " " << lm.names[static_cast<size_t>(j)] << ": " << r.theta[static_cast<size_t>(j)] << " for " << t
            << " (se " << se << ")";
    }
}

TEST(OnsetFit, WeibullScalesShapeAndCovariatesRecovered) {
    const auto model = make(Curve::weibull, Shape::shared, {"sexfemale", "z"});
    const std::vector<double> truth = phi_of(*model, {{"scale0", 110}, {"scale1", 65}, {"scale2", 48}, {"shape", 3.5},
                                                      {"beta.sexfemale", 0.4}, {"beta.z", -0.3}});
    UnrelatedOnsetObjective objective(*model, testing::simulate_unrelated(*model, truth, 0.7, 4000, 20, 90, true, 7));
    fit::ModelMap lm;
    size_t own = 0;
    const fit::FitResult r = fit_fixed_p(*model, objective, 0.7, &lm, fit::Restriction::free, &own);
    expect_recovered(r, lm, truth, "weibull");
    EXPECT_EQ(r.starts_at_best, static_cast<int>(r.runs.size()) - 1) << "every start reached the optimum";
    // The starts beyond the model's own are near its first one, not across the box.
    for (size_t s = own; s + 1 < r.runs.size(); ++s)
        for (size_t j = 0; j < r.runs[s].start.size(); ++j)
            EXPECT_LE(std::fabs(r.runs[s].start[j] - r.runs[0].start[j]), 1.5 + 1e-12) << "run " << s;
}

TEST(OnsetFit, IncidenceHazardRatiosRecovered) {
    const auto model = make(Curve::incidence, Shape::shared, {"sexfemale"});
    const std::vector<double> truth = phi_of(*model, {{"hr1", 1.2}, {"hr2", 2.3}, {"beta.sexfemale", -0.5}});
    UnrelatedOnsetObjective objective(*model, testing::simulate_unrelated(*model, truth, 0.6, 4000, 30, 85, true, 9));
    fit::ModelMap lm;
    const fit::FitResult r = fit_fixed_p(*model, objective, 0.6, &lm);
    expect_recovered(r, lm, truth, "incidence");
    // Dominance refused by the data: the dominant fit is far worse.
    fit::ModelMap dominant;
    const fit::FitResult d = fit_fixed_p(*model, objective, 0.6, &dominant, fit::Restriction::dominant);
    ASSERT_TRUE(d.converged) << d.status;
    EXPECT_GT(r.loglik - d.loglik, 10.0);
}

// The profile interval of a Weibull risk against a brute-force profile: with
// every person of genotype 1/1 and the other genotypes' scales fixed, the
// largest ln L at a risk's link s is a search over the shape alone (the
// scale then follows from s), and the ends are where it falls 1.92 below the
// maximum. The delta method's interval is close to it at this sample size.
TEST(OnsetFit, ProfileIntervalOfARiskMatchesABruteForceProfile) {
    const auto model = make(Curve::weibull, Shape::shared, {});
    const std::vector<double> truth = phi_of(*model, {{"scale0", 70}, {"scale1", 60}, {"scale2", 50}, {"shape", 2.5}});
    UnrelatedOnsetObjective objective(*model, testing::simulate_unrelated(*model, truth, 1.0, 400, 20, 90, true, 21));
    fit::ModelSpec spec;
    spec.person_model = true;
    spec.person = fit_parameters(*model, spec.eps);
    spec.fixed_phi = {{1, truth[1]}, {2, truth[2]}};
    spec.freq = 0.9;  // every genotype known: p plays no part
    spec.starts = {{std::log(60.0), truth[1], truth[2], 0.5, 0.9}, {std::log(90.0), truth[1], truth[2], 1.2, 0.9}};
    fit::ModelMap lm;
    std::string error;
    ASSERT_TRUE(fit::compile_model(spec, &lm, &error)) << error;
    const fit::FitResult r = fit::fit(lm, objective);
    ASSERT_TRUE(r.converged) << r.status;
    const double age = 60.0, log_t = std::log(age);
    const RiskInterval profile = risk_profile_interval(*model, lm, objective, r, 0, 0, age, 1.920729);
    ASSERT_EQ(profile.code, 0);

    // Brute force: ln L at link s, maximised over the shape by golden sections.
    auto loglik = [&](double a, double b) {
        std::vector<double> x = {a, truth[1], truth[2], b, 0.9};
        fit::PointResult pr;
        objective.evaluate(x.data(), false, pr);
        return pr.loglik;
    };
    auto profile_at = [&](double s) {
        double lo = r.x[3] - 1.0, hi = r.x[3] + 1.0;
        const double phi = (std::sqrt(5.0) - 1) / 2;
        auto at = [&](double b) { return loglik(log_t - s * std::exp(-b), b); };
        for (int it = 0; it < 60; ++it) {
            const double m1 = hi - phi * (hi - lo), m2 = lo + phi * (hi - lo);
            if (at(m1) > at(m2)) hi = m2;
            else lo = m1;
        }
        return at(0.5 * (lo + hi));
    };
    double s_hat = 0.0;
    const double risk_hat = model->risk(0, 0, age, r.x.data(), nullptr, &s_hat, nullptr);
    const double target = r.loglik - 1.920729;
    for (int side : {-1, 1}) {
        double inside = s_hat, outside = s_hat + side * 2.0;
        ASSERT_LT(profile_at(outside), target);
        for (int it = 0; it < 40; ++it) {
            const double mid = 0.5 * (inside + outside);
            (profile_at(mid) > target ? inside : outside) = mid;
        }
        const double expected = model->risk_of_link(0.5 * (inside + outside));
        EXPECT_NEAR(side < 0 ? profile.lower : profile.upper, expected, 1e-6) << "side " << side;
    }
    EXPECT_LT(profile.lower, risk_hat);
    EXPECT_GT(profile.upper, risk_hat);
    // The delta method on the link, near the profile with 400 persons.
    Estimate e{&lm, r.theta, r.covariance};
    const RiskPoint d = risk_by_age(*model, e, {age}, nullptr, 0.95)[0];
    EXPECT_NEAR(d.risk, risk_hat, 1e-15);
    EXPECT_NEAR(d.lower, profile.lower, 0.1 * (profile.upper - profile.lower));
    EXPECT_NEAR(d.upper, profile.upper, 0.1 * (profile.upper - profile.lower));
}

// Under the incidence curve the link is the log hazard ratio plus a
// constant: the risk's profile interval is the hazard ratio's, carried
// through the curve.
TEST(OnsetFit, IncidenceRiskProfileIsTheHazardRatiosProfile) {
    const auto model = make(Curve::incidence, Shape::shared, {});
    const std::vector<double> truth = phi_of(*model, {{"hr1", 0.8}, {"hr2", 1.7}});
    UnrelatedOnsetObjective objective(*model, testing::simulate_unrelated(*model, truth, 0.6, 1500, 30, 85, true, 5));
    fit::ModelMap lm;
    const fit::FitResult r = fit_fixed_p(*model, objective, 0.6, &lm);
    ASSERT_TRUE(r.converged) << r.status;
    const double age = 70.0, base = std::log(model->spec().table->cumulative(age));
    for (int g : {1, 2}) {
        const RiskInterval risk = risk_profile_interval(*model, lm, objective, r, 0, g, age, 1.920729);
        const fit::ProfileInterval hr = fit::profile_interval(lm, objective, r, g - 1, 1.920729);
        ASSERT_EQ(risk.code, 0);
        EXPECT_NEAR(risk.lower, model->risk_of_link(base + hr.lower), 1e-6) << g;
        EXPECT_NEAR(risk.upper, model->risk_of_link(base + hr.upper), 1e-6) << g;
    }
    // 1/1 is the table's curve: no parameter moves its risk.
    const RiskInterval table = risk_profile_interval(*model, lm, objective, r, 0, 0, age, 1.920729);
    EXPECT_EQ(table.lower, table.upper);
    EXPECT_NEAR(table.lower, -std::expm1(-std::exp(base)), 1e-15);
}

}  // namespace
}  // namespace pedpoly::onset

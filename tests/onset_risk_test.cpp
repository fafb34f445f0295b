// Risk by age and the parameters in the user's units, with their delta
// method intervals, against the variance written out from differences of
// the risk's link, and the edges: a fixed parameter, a parameter at a
// bound, a risk at age 0.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fit/model.h"
#include "onset/fitting.h"
#include "onset/risk.h"

namespace pedpoly::onset {
namespace {

struct Fitted {
    std::shared_ptr<Model> model = std::make_shared<Model>();
    fit::ModelMap lm;
    Estimate estimate;
};

// Weibull curves with a covariate, dominant, scale0 fixed at 80; a made-up
// estimate with a covariance that correlates every pair.
Fitted weibull_fit() {
    Fitted f;
    ModelSpec spec;
    spec.covariates = {"x"};
    std::string error;
    EXPECT_TRUE(Model::make(spec, f.model.get(), &error)) << error;
    fit::ModelSpec ms;
    ms.person_model = true;
    ms.person = fit_parameters(*f.model, ms.eps);
    ms.classes[0].restriction = fit::Restriction::dominant;
    ms.fixed_phi = {{0, std::log(80.0)}};
    ms.freq = 0.9;
    EXPECT_TRUE(fit::compile_model(ms, &f.lm, &error)) << error;
    // theta: scale1=scale2, shape, beta.x
    f.estimate.model = &f.lm;
    f.estimate.theta = {std::log(55.0), std::log(3.2), 0.4};
    f.estimate.covariance = {0.004, -0.001, 0.0005, -0.001, 0.01, 0.0002, 0.0005, 0.0002, 0.02};
    return f;
}

TEST(OnsetRisk, DeltaMethodIntervalsOnTheLink) {
    const Fitted f = weibull_fit();
    const std::vector<double> ages = {0.0, 40.0, 70.0};
    const double x = 0.5;
    const std::vector<RiskPoint> rows = risk_by_age(*f.model, f.estimate, ages, &x, 0.95);
    ASSERT_EQ(rows.size(), 9u);
    const size_t k = 3;
    for (const RiskPoint& r : rows) {
        // The link's gradient in theta by differences, and its variance.
        auto link = [&](const std::vector<double>& theta) {
            std::vector<double> nat(static_cast<size_t>(f.lm.m));
            f.lm.natural(theta.data(), nat.data());
            double s = 0.0;
            f.model->risk(r.cls, r.genotype, r.age, nat.data(), &x, &s, nullptr);
            return s;
        };
        if (r.age == 0.0) {
            EXPECT_EQ(r.risk, 0.0);
            EXPECT_EQ(r.lower, 0.0);
            EXPECT_EQ(r.upper, 0.0);
            continue;
        }
        std::vector<double> d(k);
        for (size_t j = 0; j < k; ++j) {
            std::vector<double> up = f.estimate.theta, down = f.estimate.theta;
            up[j] += 1e-6;
            down[j] -= 1e-6;
            d[j] = (link(up) - link(down)) / 2e-6;
        }
        double v = 0.0;
        for (size_t a = 0; a < k; ++a)
            for (size_t b = 0; b < k; ++b) v += d[a] * f.estimate.covariance[a * k + b] * d[b];
        EXPECT_NEAR(r.link_se, std::sqrt(v), 1e-7) << "g=" << r.genotype << " age=" << r.age;
        const double z = 1.959963984540054;
        EXPECT_NEAR(r.lower, -std::expm1(-std::exp(r.link - z * r.link_se)), 1e-15);
        EXPECT_NEAR(r.upper, -std::expm1(-std::exp(r.link + z * r.link_se)), 1e-15);
        EXPECT_LT(r.lower, r.risk);
        EXPECT_GT(r.upper, r.risk);
        EXPECT_GE(r.lower, 0.0);
        EXPECT_LE(r.upper, 1.0);
    }
    EXPECT_NEAR(normal_quantile(0.95), 1.959963984540054, 1e-15);
    EXPECT_NEAR(normal_quantile(0.5), 0.6744897501960817, 1e-15);
    EXPECT_NEAR(normal_quantile(0.999), 3.290526731491926, 1e-13);
}

TEST(OnsetRisk, ParametersInTheUsersUnits) {
    const Fitted f = weibull_fit();
    const std::vector<ReportedParameter> p = reported_parameters(*f.model, f.estimate, 0.95);
    ASSERT_EQ(p.size(), 5u);  // scale0, scale1, scale2, shape, beta.x
    EXPECT_NEAR(p[0].value, 80.0, 1e-12);
    EXPECT_TRUE(std::isnan(p[0].se)) << "a fixed scale has no error";
    EXPECT_NEAR(p[1].value, 55.0, 1e-12);
    EXPECT_NEAR(p[2].value, 55.0, 1e-12);
    EXPECT_NEAR(p[1].se, 55.0 * std::sqrt(0.004), 1e-12);
    EXPECT_NEAR(p[1].lower, 55.0 * std::exp(-1.959963984540054 * std::sqrt(0.004)), 1e-10);
    EXPECT_NEAR(p[3].value, 3.2, 1e-12);
    EXPECT_NEAR(p[4].se, std::sqrt(0.02), 1e-15);
    EXPECT_NEAR(p[4].upper, 0.4 + 1.959963984540054 * std::sqrt(0.02), 1e-15);
    // Without a covariance (singular information, a bound) the errors are NaN.
    Estimate none = f.estimate;
    none.covariance.clear();
    for (const ReportedParameter& r : reported_parameters(*f.model, none, 0.95)) EXPECT_TRUE(std::isnan(r.se));
    for (const RiskPoint& r : risk_by_age(*f.model, none, {50.0}, nullptr, 0.95)) {
        EXPECT_TRUE(std::isnan(r.lower) && std::isnan(r.upper));
        EXPECT_GT(r.risk, 0.0);
    }
}

}  // namespace
}  // namespace pedpoly::onset

// The optimiser on log-likelihoods whose maximum and information are known
// in closed form: three binomial samples, one per penetrance.
#include <gtest/gtest.h>

#include <cmath>

#include "fit.h"

namespace pedpoly::cli {
namespace {

// Marks a penetrance that is to be estimated. It lies outside the range of a probability, so it
// cannot be mistaken for a fixed value.
constexpr double none = -1;

// ln L = sum_k a_k ln pen_k + u_k ln(1 - pen_k): affected / unaffected counts.
struct Binomial {
    std::array<double, 3> a, u;
    // The returned function holds a pointer to this object, which therefore has to outlive the
    // fit.
    LogLikelihood loglik() const {
        return [this](const std::array<double, 3>& pen, std::array<double, 3>& score) {
            double f = 0;
            for (size_t k = 0; k < 3; ++k) {
                f += a[k] * std::log(pen[k]) + u[k] * std::log(1 - pen[k]);
                // The derivative of the line above with respect to pen[k]. The classes do not
                // interact, so each component depends on its own penetrance alone.
                score[k] = a[k] / pen[k] - u[k] / (1 - pen[k]);
            }
            return f;
        };
    }
};

FitResult fit(const Binomial& b, ModelKind kind, std::array<double, 3> fix = {none, none, none}) {
    std::string error;
    // 1e-6 is the distance kept from the ends of the range. At 0 or 1 a logarithm is infinite, and
    // with a count of zero the product would be NaN.
    const auto model = make_model(kind, fix, 1e-6, &error);
    EXPECT_TRUE(model) << error;
    return fit_model(*model, b.loglik(), FitOptions{});
}

// Standard error of a binomial proportion, sqrt(p(1 - p) / n). For 5 of 100 this is sqrt(0.05 *
// 0.95 / 100), about 0.0218.
double se_of(double affected, double total) {
    const double p = affected / total;
    return std::sqrt(p * (1 - p) / total);
}

TEST(Fit, FreeModelGivesEachProportionAndItsBinomialError) {
    const Binomial b{{5, 60, 90}, {95, 140, 30}};
    const FitResult r = fit(b, ModelKind::free);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_TRUE(r.information_ok);
    // Sample sizes, affected plus unaffected. The expected estimates are 5/100 = 0.05, 60/200 =
    // 0.3 and 90/120 = 0.75.
    const double n[3] = {100, 200, 120};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(r.pen[k], b.a[k] / n[k], 1e-7) << "pen" << k;
        EXPECT_NEAR(r.se_pen[k], se_of(b.a[k], n[k]), 1e-5 * r.se_pen[k]) << "pen" << k;
    }
    // The three first starts agree, so no others run.
    EXPECT_EQ(r.runs.size(), 3u);
    EXPECT_EQ(r.starts_at_best, 3);
    // The log-likelihood at the observed proportions, which is its maximum, written out without
    // the optimiser.
    double best = 0;
    for (size_t k = 0; k < 3; ++k)
        best += b.a[k] * std::log(b.a[k] / n[k]) + b.u[k] * std::log(b.u[k] / n[k]);
    EXPECT_NEAR(r.log_likelihood, best, 1e-9);
}

TEST(Fit, RestrictedModelsPoolTheSamplesTheyTie) {
    const Binomial b{{5, 60, 90}, {95, 140, 30}};
    const FitResult dom = fit(b, ModelKind::dominant);
    EXPECT_TRUE(dom.converged);
    // Tied penetrances come from one parameter, so they must agree exactly and not just within a
    // tolerance. Their samples pool: (60 + 90) / (200 + 120) = 0.46875.
    EXPECT_EQ(dom.pen[1], dom.pen[2]);
    EXPECT_NEAR(dom.pen[1], 150.0 / 320.0, 1e-7);
    EXPECT_NEAR(dom.se_pen[2], se_of(150, 320), 1e-5 * dom.se_pen[2]);
    EXPECT_EQ(dom.se_pen[1], dom.se_pen[2]);
    EXPECT_NEAR(dom.pen[0], 0.05, 1e-7);
    EXPECT_EQ(dom.runs.size(), 3u);

    const FitResult rec = fit(b, ModelKind::recessive);
    EXPECT_TRUE(rec.converged);
    // Here the tie is between the first two: (5 + 60) / (100 + 200), about 0.2167.
    EXPECT_EQ(rec.pen[0], rec.pen[1]);
    EXPECT_NEAR(rec.pen[0], 65.0 / 300.0, 1e-7);
    EXPECT_NEAR(rec.pen[2], 0.75, 1e-7);

    const FitResult add = fit(b, ModelKind::additive);
    EXPECT_TRUE(add.converged);
    EXPECT_NEAR(add.pen[1], 0.5 * (add.pen[0] + add.pen[2]), 1e-15);
    // Delta method: var(pen1) = (var0 + var2 + 2 cov02) / 4.
    const auto& c = add.covariance;
    // The covariance is that of the two free parameters, so its index 1 belongs to pen2 and not to
    // pen1.
    EXPECT_NEAR(add.se_pen[1], 0.5 * std::sqrt(c[0][0] + c[1][1] + 2 * c[0][1]), 1e-12);
    // The stationarity condition of the additive model: the score along
    // (1, 1/2, 0) and (0, 1/2, 1) vanishes.
    std::array<double, 3> score{};
    // The single components need not vanish at a restricted maximum, only the combinations along
    // directions the model can move in.
    b.loglik()(add.pen, score);
    EXPECT_NEAR(score[0] + 0.5 * score[1], 0, 1e-3);
    EXPECT_NEAR(score[2] + 0.5 * score[1], 0, 1e-3);
}

TEST(Fit, FixedValuesAreKeptExactly) {
    const Binomial b{{5, 60, 90}, {95, 140, 30}};
    const FitResult r = fit(b, ModelKind::free, {0.2, none, none});
    EXPECT_EQ(r.pen[0], 0.2);
    EXPECT_TRUE(std::isnan(r.se_pen[0])) << "a fixed value has no standard error";
    EXPECT_NEAR(r.pen[1], 0.3, 1e-7);
    EXPECT_NEAR(r.pen[2], 0.75, 1e-7);
    // With all three fixed there is nothing left to search, and the result still has to count as
    // converged.
    const FitResult all = fit(b, ModelKind::free, {0.1, 0.2, 0.3});
    EXPECT_EQ(all.pen, (std::array<double, 3>{0.1, 0.2, 0.3}));
    EXPECT_TRUE(all.converged);
}

TEST(Fit, MaximumOnABoundIsFlaggedAndStillConverges) {
    // No affected individual with genotype class 0: the maximum is pen0 = eps.
    const Binomial b{{0, 60, 90}, {100, 140, 30}};
    const FitResult r = fit(b, ModelKind::free);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_NEAR(r.pen[0], 1e-6, 1e-12);
    EXPECT_TRUE(r.at_bound[0]);
    EXPECT_FALSE(r.at_bound[1]);
}

TEST(Fit, SeveralStartsFindTheGlobalMaximumPastALocalOne) {
    // Two humps in pen0: a local one at 0.5 (where the centre start lands)
    // and a higher one at 0.9; a binomial term keeps the others regular.
    const LogLikelihood f = [](const std::array<double, 3>& pen, std::array<double, 3>& score) {
        const double x = pen[0];
        const double g1 = std::exp(-200 * (x - 0.5) * (x - 0.5)), g2 = 3 * std::exp(-200 * (x - 0.9) * (x - 0.9));
        // The humps have heights 1 and 3. At one centre the other hump is scaled by exp(-200 *
        // 0.16) = exp(-32), so they do not merge. The added 1e-3 keeps the logarithm finite and
        // nearly flat between them.
        const double h = g1 + g2 + 1e-3;
        score[0] = (-400 * (x - 0.5) * g1 - 400 * (x - 0.9) * g2) / h;
        double v = std::log(h);
        for (size_t k = 1; k < 3; ++k) {
            v += 10 * std::log(pen[k]) + 10 * std::log(1 - pen[k]);
            score[k] = 10 / pen[k] - 10 / (1 - pen[k]);
        }
        return v;
    };
    std::string error;
    const auto model = make_model(ModelKind::free, {none, none, none}, 1e-6, &error);
    FitOptions one;
    one.starts = 1;
    EXPECT_NEAR(fit_model(*model, f, one).pen[0], 0.5, 1e-4) << "the centre start alone stays local";
    const FitResult r = fit_model(*model, f, FitOptions{});
    EXPECT_NEAR(r.pen[0], 0.9, 1e-4);
    // Some runs must end on the lower hump, or the case would not show that several starts are
    // needed.
    EXPECT_LT(r.starts_at_best, static_cast<int>(r.runs.size()));
    EXPECT_GT(r.starts_at_best, 0);
}

TEST(Fit, FlatDirectionMakesTheInformationSingular) {
    // ln L depends on pen0 + pen1 only.
    const LogLikelihood f = [](const std::array<double, 3>& pen, std::array<double, 3>& score) {
        const double s = 0.5 * (pen[0] + pen[1]);
        // The inner 0.5 comes from the chain rule through s. Equal scores for pen0 and pen1 mean
        // that moving one up and the other down by the same amount changes nothing.
        score[0] = score[1] = 0.5 * (30 / s - 70 / (1 - s));
        score[2] = 20 / pen[2] - 20 / (1 - pen[2]);
        return 30 * std::log(s) + 70 * std::log(1 - s) + 20 * std::log(pen[2]) + 20 * std::log(1 - pen[2]);
    };
    std::string error;
    const auto model = make_model(ModelKind::free, {none, none, none}, 1e-6, &error);
    const FitResult r = fit_model(*model, f, FitOptions{});
    // The maximum is at s = 30 / (30 + 70) = 0.3, which fixes the sum at 0.6 but not the two
    // values, so neither is tested alone.
    EXPECT_NEAR(r.pen[0] + r.pen[1], 0.6, 1e-6);
    EXPECT_FALSE(r.information_ok);
    EXPECT_TRUE(std::isnan(r.se_pen[0]));
}

TEST(Fit, ErrorsOfTheLikelihoodReachTheCaller) {
    // The return type has to be spelled out: the body only throws, and would otherwise be deduced
    // as void.
    const LogLikelihood f = [](const std::array<double, 3>&, std::array<double, 3>&) -> double {
        throw std::runtime_error("pedigree X: broken");
    };
    std::string error;
    const auto model = make_model(ModelKind::free, {none, none, none}, 1e-6, &error);
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message and then rethrows, so that EXPECT_THROW still
                // sees the exception and checks its type.
                fit_model(*model, f, FitOptions{});
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "pedigree X: broken");
                throw;
            }
        },
        std::runtime_error);
}

// The starting points and the small-matrix inverse are the engine's: tests/fit_engine_test.cpp.

}  // namespace
}  // namespace pedpoly::cli

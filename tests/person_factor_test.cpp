// Per-person penetrance factors in the direct peel, with a model of the
// tests' own: logistic penetrance with one covariate per person,
// P(affected | g, z_r) = s(a_g + b z_r), phi = (a0, a1, a2, b). Against the
// exhaustive genotype sum with each person's own factor: ln L, score and
// Hessian in every parameter (and p), the fast and the scaled paths,
// posteriors; the model's chain rule against finite differences of the sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "core/penetrance_model.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"
#include "support/person_oracle.h"

namespace {

using pedpoly::testing::GeneralRow;

constexpr double kTol = 1e-10;

// s(t) and its first two derivatives, for any floating type.
template <class F>
void logistic(F t, F out[3]) {
    const F s = F(1) / (F(1) + std::exp(-t));
    out[0] = s;
    out[1] = s * (F(1) - s);
    out[2] = out[1] * (F(1) - F(2) * s);
}

// The bound model: each phenotyped row's factor from its covariate.
class LogisticFactors final : public pedpoly::core::PersonFactors {
public:
    LogisticFactors(std::vector<int> status, std::vector<double> z) : status_(std::move(status)), z_(std::move(z)) {}
    void evaluate(int row, const double* phi, int order, pedpoly::core::PersonFactor& out) const override {
        const auto r = static_cast<std::size_t>(row);
        const double sign = status_[r] == 2 ? 1.0 : -1.0;
        out.support = 4;
        for (int a = 0; a < 4; ++a) out.param[a] = a;
        for (int g = 0; g < 3; ++g) {
            double s[3];
            logistic(phi[g] + phi[3] * z_[r], s);
            out.value[g] = status_[r] == 2 ? s[0] : 1.0 - s[0];
            if (order < 1) continue;
            for (int a = 0; a < 4; ++a) out.gradient[g][a] = 0.0;
            const double dz[2] = {1.0, z_[r]};  // d t / d a_g, d t / d b
            const int at[2] = {g, 3};
            for (int i = 0; i < 2; ++i) out.gradient[g][at[i]] = sign * s[1] * dz[i];
            if (order < 2) continue;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) out.hessian[g][a][b] = 0.0;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) out.hessian[g][at[i]][at[j]] = sign * s[2] * dz[i] * dz[j];
        }
    }

private:
    std::vector<int> status_;
    std::vector<double> z_;
};

// The same factor for the oracle, in long double from the definition.
pedpoly::testing::RowFactor oracle_factor(const std::vector<GeneralRow>& rows, const std::vector<double>& z,
                                          const std::vector<double>& phi) {
    return [rows, z, phi](int row, int g, long double& value, std::vector<long double>& grad,
                          std::vector<long double>& hess) {
        const auto r = static_cast<std::size_t>(row);
        if (rows[r].status == 0) {
            value = 1.0L;
            return;
        }
        const long double sign = rows[r].status == 2 ? 1.0L : -1.0L;
        long double s[3];
        logistic<long double>(static_cast<long double>(phi[static_cast<std::size_t>(g)]) + phi[3] * static_cast<long double>(z[r]), s);
        value = rows[r].status == 2 ? s[0] : 1.0L - s[0];
        const long double dz[2] = {1.0L, z[r]};
        const std::size_t at[2] = {static_cast<std::size_t>(g), 3};
        for (int i = 0; i < 2; ++i) {
            grad[at[i]] = sign * s[1] * dz[i];
            for (int j = 0; j < 2; ++j) hess[at[i] * 4 + at[j]] = sign * s[2] * dz[i] * dz[j];
        }
    };
}

struct Case {
    std::vector<GeneralRow> rows;
    std::vector<double> z;
    pedpoly::core::Pedigree ped;
    std::shared_ptr<LogisticFactors> factors;
};

Case make_case(std::mt19937_64& rng, double p_twin, bool restricted) {
    Case c;
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 8;
    opt.p_twin = p_twin;
    c.rows = pedpoly::testing::random_general_pedigree(rng, opt);
    std::vector<int> status;
    for (GeneralRow& r : c.rows) {
        c.z.push_back(std::uniform_real_distribution<double>(-2.0, 2.0)(rng));
        if (restricted && std::uniform_real_distribution<double>(0.0, 1.0)(rng) < 0.25) r.genotype = 6;  // carriers: 2/2 for all fits
        status.push_back(r.status);
    }
    EXPECT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(c.rows, 1, 0.5, c.ped));
    c.factors = std::make_shared<LogisticFactors>(status, c.z);
    return c;
}

std::vector<double> random_x(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> a(-2.0, 2.0), b(-1.0, 1.0), p(0.1, 0.9);
    return {a(rng), a(rng), a(rng), b(rng), p(rng)};
}

double rel(double a, long double b) { return std::fabs(static_cast<long double>(a) - b) / std::max(1.0L, std::fabs(b)); }

TEST(PersonFactors, LikelihoodScoreAndHessianMatchTheGenotypeSum) {
    std::mt19937_64 rng(31337);
    for (int trial = 0; trial < 24; ++trial) {
        Case c = make_case(rng, trial % 3 == 0 ? 0.3 : 0.0, trial % 2 == 1);
        const std::vector<double> x = random_x(rng);
        const std::vector<double> phi(x.begin(), x.end() - 1);
        const auto o = pedpoly::testing::person_oracle(c.rows, x.back(), 4, oracle_factor(c.rows, c.z, phi));
        ASSERT_GT(o.likelihood, 0.0L);
        const std::vector<long double> lg = o.log_gradient(), lh = o.log_hessian();
        pedpoly::direct::CompiledPedigree compiled;
        ASSERT_EQ(PEDPOLY_OK, compiled.compile(c.ped, c.factors, 4, {}, nullptr));
        ASSERT_EQ(5, compiled.params());
        const std::string what = "trial " + std::to_string(trial);
        // The fast path: value and score.
        double lnl = 0.0, g[5], h[25];
        ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x.data(), pedpoly::direct::Order::gradient, false, &lnl, g, nullptr));
        EXPECT_LT(rel(lnl, std::log(o.likelihood)), kTol) << what;
        for (int k = 0; k < 5; ++k) EXPECT_LT(rel(g[k], lg[static_cast<std::size_t>(k)]), kTol) << what << " score " << k;
        // The Hessian, with the score again.
        ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &lnl, g, h));
        EXPECT_LT(rel(lnl, std::log(o.likelihood)), kTol) << what;
        long double big = 1.0L;
        for (long double v : lh) big = std::max(big, std::fabs(v));
        for (int k = 0; k < 5; ++k) EXPECT_LT(rel(g[k], lg[static_cast<std::size_t>(k)]), kTol) << what << " score " << k;
        for (int k = 0; k < 25; ++k)
            EXPECT_LT(std::fabs(static_cast<long double>(h[k]) - lh[static_cast<std::size_t>(k)]) / big, kTol) << what << " hessian " << k;
        // Posteriors with each person's own factor.
        std::vector<double> post(3 * c.rows.size());
        ASSERT_EQ(PEDPOLY_OK, compiled.posteriors(x.data(), post.data()));
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (int gg = 0; gg < 3; ++gg)
                EXPECT_NEAR(post[3 * r + static_cast<std::size_t>(gg)], static_cast<double>(o.posterior[r][static_cast<std::size_t>(gg)]), kTol)
                    << what << " posterior row " << r;
    }
}

// The chain rule itself: the oracle's analytic score and Hessian (the
// model's own derivatives) against central differences of its ln L.
TEST(PersonFactors, ChainRuleAgreesWithFiniteDifferences) {
    std::mt19937_64 rng(8);
    for (int trial = 0; trial < 4; ++trial) {
        Case c = make_case(rng, 0.0, trial % 2 == 1);
        const std::vector<double> x = random_x(rng);
        auto value = [&](const std::vector<double>& at) {
            return pedpoly::testing::person_oracle(c.rows, at.back(), 4,
                                                   oracle_factor(c.rows, c.z, std::vector<double>(at.begin(), at.end() - 1)));
        };
        const auto o = value(x);
        const std::vector<long double> lg = o.log_gradient(), lh = o.log_hessian();
        const double step = 1e-5;
        for (std::size_t k = 0; k < 5; ++k) {
            std::vector<double> up = x, down = x;
            up[k] += step, down[k] -= step;
            const auto ou = value(up), od = value(down);
            const long double fd = (std::log(ou.likelihood) - std::log(od.likelihood)) / (2.0L * step);
            EXPECT_NEAR(static_cast<double>(fd), static_cast<double>(lg[k]), 1e-7) << "trial " << trial << " d/dx" << k;
            const std::vector<long double> gu = ou.log_gradient(), gd = od.log_gradient();
            for (std::size_t l = 0; l < 5; ++l)
                EXPECT_NEAR(static_cast<double>((gu[l] - gd[l]) / (2.0L * step)), static_cast<double>(lh[k * 5 + l]), 1e-6)
                    << "trial " << trial << " d2/dx" << k << "dx" << l;
        }
    }
}

TEST(PersonFactors, BadPointsAndModelsAreRefused) {
    std::mt19937_64 rng(3);
    Case c = make_case(rng, 0.0, false);
    pedpoly::direct::CompiledPedigree compiled;
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, compiled.compile(c.ped, nullptr, 4, {}, nullptr));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, compiled.compile(c.ped, c.factors, 0, {}, nullptr));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, compiled.compile(c.ped, c.factors, 13, {}, nullptr));
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(c.ped, c.factors, 4, {}, nullptr));
    double lnl = 0.0, g[5];
    const double nan_phi[5] = {0.1, NAN, 0.0, 0.0, 0.5}, bad_p[5] = {0.1, 0.2, 0.3, 0.0, 1.5};
    EXPECT_EQ(PEDPOLY_ERR_BAD_PENETRANCE, compiled.evaluate(nan_phi, pedpoly::direct::Order::gradient, false, &lnl, g, nullptr));
    EXPECT_EQ(PEDPOLY_ERR_BAD_FREQUENCY, compiled.evaluate(bad_p, pedpoly::direct::Order::gradient, false, &lnl, g, nullptr));
}

}  // namespace

// Per-person penetrance factors in the direct peel, with a model of the
// tests' own: logistic penetrance with a covariate per person,
// P(affected | g, z_r) = s(a_g + b_k(r) z_r), phi = (a0, a1, a2, b_1..b_K),
// person r reading slot k(r) = r mod K (no slope when K = 0), so that phi's
// size, from 3 to 12, takes every size of the fast Hessian. Against the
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
#include "core/inheritance.h"
#include "support/general_pedigree.h"
#include "support/inheritance_oracle.h"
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

// Where row r's slope sits in phi (-1: none).
int slope_of(std::size_t r, int slopes) { return slopes == 0 ? -1 : 3 + static_cast<int>(r % static_cast<std::size_t>(slopes)); }

// The bound model: each phenotyped row's factor from its covariate.
class LogisticFactors final : public pedpoly::core::PersonFactors {
public:
    LogisticFactors(std::vector<int> status, std::vector<double> z, int slopes)
        : status_(std::move(status)), z_(std::move(z)), slopes_(slopes) {}
    void evaluate(int row, const double* phi, int order, pedpoly::core::PersonFactor& out) const override {
        const auto r = static_cast<std::size_t>(row);
        const double sign = status_[r] == 2 ? 1.0 : -1.0;
        const int b = slope_of(r, slopes_);
        out.support = b < 0 ? 3 : 4;
        for (int a = 0; a < 3; ++a) out.param[a] = a;
        if (b >= 0) out.param[3] = b;
        for (int g = 0; g < 3; ++g) {
            double s[3];
            logistic(phi[g] + (b < 0 ? 0.0 : phi[b] * z_[r]), s);
            out.value[g] = status_[r] == 2 ? s[0] : 1.0 - s[0];
            if (order < 1) continue;
            for (int a = 0; a < 4; ++a) out.gradient[g][a] = 0.0;
            const double dz[2] = {1.0, z_[r]};  // d t / d a_g, d t / d b
            const int at[2] = {g, 3};             // their places in the support
            const int n = b < 0 ? 1 : 2;
            for (int i = 0; i < n; ++i) out.gradient[g][at[i]] = sign * s[1] * dz[i];
            if (order < 2) continue;
            for (int a = 0; a < 4; ++a)
                for (int c = 0; c < 4; ++c) out.hessian[g][a][c] = 0.0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) out.hessian[g][at[i]][at[j]] = sign * s[2] * dz[i] * dz[j];
        }
    }

private:
    std::vector<int> status_;
    std::vector<double> z_;
    int slopes_;
};

// The same factor for the oracle, in long double from the definition.
pedpoly::testing::RowFactor oracle_factor(const std::vector<GeneralRow>& rows, const std::vector<double>& z,
                                          const std::vector<double>& phi, int slopes) {
    const std::size_t n = phi.size();
    return [rows, z, phi, slopes, n](int row, int g, long double& value, std::vector<long double>& grad,
                                     std::vector<long double>& hess) {
        const auto r = static_cast<std::size_t>(row);
        if (rows[r].status == 0) {
            value = 1.0L;
            return;
        }
        const long double sign = rows[r].status == 2 ? 1.0L : -1.0L;
        const int b = slope_of(r, slopes);
        long double s[3];
        long double t = static_cast<long double>(phi[static_cast<std::size_t>(g)]);
        if (b >= 0) t += phi[static_cast<std::size_t>(b)] * static_cast<long double>(z[r]);
        logistic<long double>(t, s);
        value = rows[r].status == 2 ? s[0] : 1.0L - s[0];
        const long double dz[2] = {1.0L, z[r]};
        const std::size_t at[2] = {static_cast<std::size_t>(g), static_cast<std::size_t>(b < 0 ? 0 : b)};
        const int k = b < 0 ? 1 : 2;
        for (int i = 0; i < k; ++i) {
            grad[at[i]] = sign * s[1] * dz[i];
            for (int j = 0; j < k; ++j) hess[at[i] * n + at[j]] = sign * s[2] * dz[i] * dz[j];
        }
    };
}

struct Case {
    std::vector<GeneralRow> rows;
    std::vector<double> z;
    int slopes = 1;
    pedpoly::core::Pedigree ped;
    std::shared_ptr<LogisticFactors> factors;
};

Case make_case(std::mt19937_64& rng, double p_twin, bool restricted, int slopes = 1) {
    Case c;
    c.slopes = slopes;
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
    c.factors = std::make_shared<LogisticFactors>(status, c.z, slopes);
    return c;
}

// (phi, p): slopes + 3 values of phi.
std::vector<double> random_x(std::mt19937_64& rng, int slopes = 1) {
    std::uniform_real_distribution<double> a(-2.0, 2.0), b(-1.0, 1.0), p(0.1, 0.9);
    std::vector<double> x = {a(rng), a(rng), a(rng)};
    for (int k = 0; k < slopes; ++k) x.push_back(b(rng));
    x.push_back(p(rng));
    return x;
}

double rel(double a, long double b) { return std::fabs(static_cast<long double>(a) - b) / std::max(1.0L, std::fabs(b)); }

// ln L, score, Hessian and posteriors of one case at x against the sum;
// Hessian entries relative to the largest, or to `terms` when the entries'
// own terms are larger (they then cancel).
void expect_matches_the_sum(const Case& c, const std::vector<double>& x, const std::string& what, long double terms = 1.0L) {
    const int n_phi = 3 + c.slopes, m = n_phi + 1;
    const std::vector<double> phi(x.begin(), x.end() - 1);
    const auto o = pedpoly::testing::person_oracle(c.rows, x.back(), n_phi, oracle_factor(c.rows, c.z, phi, c.slopes));
    ASSERT_GT(o.likelihood, 0.0L) << what;
    const std::vector<long double> lg = o.log_gradient(), lh = o.log_hessian();
    pedpoly::direct::CompiledPedigree compiled;
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(c.ped, c.factors, n_phi, {}, nullptr)) << what;
    ASSERT_EQ(m, compiled.params());
    double lnl = 0.0;
    std::vector<double> g(static_cast<std::size_t>(m)), h(static_cast<std::size_t>(m * m));
    ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x.data(), pedpoly::direct::Order::gradient, false, &lnl, g.data(), nullptr));
    EXPECT_LT(rel(lnl, std::log(o.likelihood)), kTol) << what;
    for (int k = 0; k < m; ++k) EXPECT_LT(rel(g[static_cast<std::size_t>(k)], lg[static_cast<std::size_t>(k)]), kTol) << what << " score " << k;
    // The Hessian, with the score again.
    ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &lnl, g.data(), h.data()));
    EXPECT_LT(rel(lnl, std::log(o.likelihood)), kTol) << what;
    long double big = terms;
    for (long double v : lh) big = std::max(big, std::fabs(v));
    for (int k = 0; k < m; ++k) EXPECT_LT(rel(g[static_cast<std::size_t>(k)], lg[static_cast<std::size_t>(k)]), kTol) << what << " score " << k;
    for (std::size_t k = 0; k < h.size(); ++k)
        EXPECT_LT(std::fabs(static_cast<long double>(h[k]) - lh[k]) / big, kTol) << what << " hessian " << k;
    // Posteriors with each person's own factor.
    std::vector<double> post(3 * c.rows.size());
    ASSERT_EQ(PEDPOLY_OK, compiled.posteriors(x.data(), post.data())) << what;
    for (std::size_t r = 0; r < c.rows.size(); ++r)
        for (int gg = 0; gg < 3; ++gg)
            EXPECT_NEAR(post[3 * r + static_cast<std::size_t>(gg)], static_cast<double>(o.posterior[r][static_cast<std::size_t>(gg)]), kTol)
                << what << " posterior row " << r;
}

// phi of 3, 4, 7 and 12 entries: each size of the fast Hessian (4, 7, 10
// and 13 directions), with twins and genotype restrictions.
TEST(PersonFactors, LikelihoodScoreAndHessianMatchTheGenotypeSum) {
    std::mt19937_64 rng(31337);
    const int slopes[4] = {1, 0, 4, 9};
    for (int trial = 0; trial < 24; ++trial) {
        const int k = slopes[trial % 4];
        Case c = make_case(rng, trial % 3 == 0 ? 0.3 : 0.0, trial % 2 == 1, k);
        const std::vector<double> x = random_x(rng, k);
        expect_matches_the_sum(c, x, "trial " + std::to_string(trial) + ", slopes " + std::to_string(k));
    }
}

// Nobody phenotyped: no person leaf at all, and with restrictions ln L
// still depends on p.
TEST(PersonFactors, APedigreeWithoutPhenotypesHasOnlyItsRestrictions) {
    std::mt19937_64 rng(12);
    for (int trial = 0; trial < 4; ++trial) {
        Case c = make_case(rng, 0.0, true);
        std::vector<int> status(c.rows.size(), 0);
        for (GeneralRow& r : c.rows) r.status = 0;
        ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(c.rows, 1, 0.5, c.ped));
        c.factors = std::make_shared<LogisticFactors>(status, c.z, 1);
        expect_matches_the_sum(c, random_x(rng), "trial " + std::to_string(trial));
    }
}

// Factors the doubles hold only as subnormals (a covariate far out: s(t)
// about 1e-308 for an affected person, whose exp(-t) is near the largest double) send the point to the scaled
// numbers, which the sum must still agree with.
TEST(PersonFactors, SubnormalFactorsAreCarriedByTheScaledNumbers) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 6; ++trial) {
        const int k = trial % 2 == 0 ? 1 : 4;
        Case c = make_case(rng, 0.0, trial % 3 == 2, k);
        std::vector<double> x = random_x(rng, k);
        std::size_t far = c.rows.size();
        for (std::size_t r = 0; r < c.rows.size() && far == c.rows.size(); ++r)
            if (c.rows[r].status == 2) far = r;
        if (far == c.rows.size()) continue;
        // every genotype's logit about -709 for that person: s(t) in the subnormals
        const int b = slope_of(far, k);
        for (int g = 0; g < 3; ++g) x[static_cast<std::size_t>(g)] = 0.25 * g - 0.25;
        x[static_cast<std::size_t>(b)] = -1.0;
        c.z[far] = 709.25;
        std::vector<int> status;
        for (const GeneralRow& r : c.rows) status.push_back(r.status);
        c.factors = std::make_shared<LogisticFactors>(status, c.z, k);
        double f[3];
        for (int g = 0; g < 3; ++g) f[g] = 1.0 / (1.0 + std::exp(709.25 - (0.25 * g - 0.25)));
        ASSERT_TRUE(f[0] > 0.0 && f[2] < 2.2250738585072014e-308);
        // d2 ln s / db^2 = z^2 (s'' / s - (s' / s)^2): two terms of z^2 that cancel
        expect_matches_the_sum(c, x, "trial " + std::to_string(trial), 709.25L * 709.25L);
    }
}

// Per-person factors under transmission parameters and X-linked
// inheritance, x = (phi, p, tau), against the allele sum with each row's own
// factor (support/inheritance_oracle.h): ln L, score, Hessian and
// posteriors, at points the doubles carry and with a subnormal factor.
struct InheritanceCase {
    const char* name;
    bool x_linked, transmission;
    int slopes;
};

class PersonFactorsUnderInheritance : public ::testing::TestWithParam<InheritanceCase> {};

TEST_P(PersonFactorsUnderInheritance, MatchTheAlleleSum) {
    const InheritanceCase ic = GetParam();
    std::mt19937_64 rng(4242 + 13 * ic.slopes + (ic.x_linked ? 1 : 0) + (ic.transmission ? 2 : 0));
    pedpoly::core::Inheritance inheritance;
    inheritance.chromosome = ic.x_linked ? pedpoly::core::Chromosome::x : pedpoly::core::Chromosome::autosomal;
    inheritance.transmission = ic.transmission;
    const int n_phi = 3 + ic.slopes, m = n_phi + 1 + (ic.transmission ? 3 : 0);
    for (int trial = 0; trial < 10; ++trial) {
        const std::string what = std::string(ic.name) + " trial " + std::to_string(trial);
        Case c = make_case(rng, trial % 3 == 0 ? 0.3 : 0.0, trial % 2 == 1, ic.slopes);
        std::vector<double> x = random_x(rng, ic.slopes);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        for (int g = 0; g < 3 && ic.transmission; ++g) x.push_back(u(rng));
        const bool subnormal = trial >= 8;
        if (subnormal) {
            // one affected person's factors below 2^-1022 (see above)
            std::size_t far = 0;
            while (far < c.rows.size() && c.rows[far].status != 2) ++far;
            if (far == c.rows.size() || ic.slopes == 0) continue;
            for (int g = 0; g < 3; ++g) x[static_cast<std::size_t>(g)] = 0.25 * g - 0.25;
            x[static_cast<std::size_t>(slope_of(far, ic.slopes))] = -1.0;
            c.z[far] = 709.25;
            std::vector<int> status;
            for (const GeneralRow& r : c.rows) status.push_back(r.status);
            c.factors = std::make_shared<LogisticFactors>(status, c.z, ic.slopes);
        }
        pedpoly::testing::InheritanceModel model;
        model.x_linked = ic.x_linked;
        model.transmission = ic.transmission;
        model.n_theta = n_phi;
        model.factor = oracle_factor(c.rows, c.z, std::vector<double>(x.begin(), x.begin() + n_phi), ic.slopes);
        const pedpoly::testing::OracleValue want = pedpoly::testing::inheritance_oracle(c.rows, model, x.data());
        ASSERT_GT(want.likelihood, 0.0L) << what;
        double lnl_want = 0.0;
        std::vector<double> g_want, h_want;
        pedpoly::testing::oracle_log(want, &lnl_want, g_want, h_want);
        pedpoly::direct::CompiledPedigree compiled;
        ASSERT_EQ(PEDPOLY_OK, compiled.compile(c.ped, c.factors, n_phi, {}, nullptr, inheritance)) << what;
        ASSERT_EQ(m, compiled.params());
        double lnl = 0.0;
        std::vector<double> g(static_cast<std::size_t>(m)), h(static_cast<std::size_t>(m * m));
        ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &lnl, g.data(), h.data()))
            << what;
        EXPECT_LT(rel(lnl, std::log(want.likelihood)), kTol) << what;
        double g_big = 1.0, h_big = subnormal ? 709.25 * 709.25 : 1.0;  // see above: terms of z^2 cancel
        for (double v : g_want) g_big = std::max(g_big, std::fabs(v));
        for (double v : h_want) h_big = std::max(h_big, std::fabs(v));
        for (std::size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(g[k], g_want[k], kTol * g_big) << what << " score " << k;
        for (std::size_t k = 0; k < h.size(); ++k) EXPECT_NEAR(h[k], h_want[k], kTol * h_big) << what << " hessian " << k;
        std::vector<double> post(3 * c.rows.size());
        ASSERT_EQ(PEDPOLY_OK, compiled.posteriors(x.data(), post.data())) << what;
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (std::size_t gg = 0; gg < 3; ++gg)
                EXPECT_NEAR(post[3 * r + gg], static_cast<double>(want.posterior[r][gg]), kTol) << what << " posterior row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Inheritance, PersonFactorsUnderInheritance,
                         ::testing::Values(InheritanceCase{"transmission", false, true, 1},
                                           InheritanceCase{"transmission_nine", false, true, 6},
                                           InheritanceCase{"x_linked", true, false, 1},
                                           InheritanceCase{"x_linked_twelve", true, false, 9},
                                           InheritanceCase{"x_linked_transmission", true, true, 4}),
                         [](const ::testing::TestParamInfo<InheritanceCase>& info) { return std::string(info.param.name); });

// The chain rule itself: the oracle's analytic score and Hessian (the
// model's own derivatives) against central differences of its ln L.
TEST(PersonFactors, ChainRuleAgreesWithFiniteDifferences) {
    std::mt19937_64 rng(8);
    for (int trial = 0; trial < 4; ++trial) {
        Case c = make_case(rng, 0.0, trial % 2 == 1);
        const std::vector<double> x = random_x(rng);
        auto value = [&](const std::vector<double>& at) {
            return pedpoly::testing::person_oracle(c.rows, at.back(), 4,
                                                   oracle_factor(c.rows, c.z, std::vector<double>(at.begin(), at.end() - 1), 1));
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
    pedpoly::core::Inheritance tau;
    tau.transmission = true;
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, compiled.compile(c.ped, c.factors, 10, {}, nullptr, tau));
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(c.ped, c.factors, 4, {}, nullptr));
    double lnl = 0.0, g[5];
    const double nan_phi[5] = {0.1, NAN, 0.0, 0.0, 0.5}, bad_p[5] = {0.1, 0.2, 0.3, 0.0, 1.5};
    EXPECT_EQ(PEDPOLY_ERR_BAD_PENETRANCE, compiled.evaluate(nan_phi, pedpoly::direct::Order::gradient, false, &lnl, g, nullptr));
    EXPECT_EQ(PEDPOLY_ERR_BAD_FREQUENCY, compiled.evaluate(bad_p, pedpoly::direct::Order::gradient, false, &lnl, g, nullptr));
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(c.ped, c.factors, 4, {}, nullptr, tau));
    double g8[8];
    const double bad_tau[8] = {0.1, 0.2, 0.3, 0.0, 0.5, 0.0, 1.5, 1.0};
    EXPECT_EQ(PEDPOLY_ERR_BAD_TRANSMISSION, compiled.evaluate(bad_tau, pedpoly::direct::Order::gradient, false, &lnl, g8, nullptr));
}

}  // namespace

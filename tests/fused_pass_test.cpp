// The fused pass against the separate passes it replaces (within their
// bounds), its bound against exact rational values, its two kernels against
// each other (bit for bit), and its Hessian against a literal sum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#ifdef PEDPOLY_HAVE_GMP
#include <gmpxx.h>
#endif

#include "evaluation/evaluation.h"
#include "evaluation/fused_pass.h"
#include "support/kavro_runner.h"
#include "support/literal_evaluation.h"
#include "support/random_pedigree.h"

namespace {

namespace eval = pedpoly::eval;
namespace testing = pedpoly::testing;
using testing::bit_identical;
using testing::PackedPolynomial;

#ifdef PEDPOLY_HAVE_GMP
// |L~ - L| <= bound |L| for the exact L of the stored coefficients at the
// double penetrances.
void expect_bound_holds(const PackedPolynomial& p, const double* pen, const eval::FusedResult& r) {
    if (!std::isfinite(r.bound)) return;
    const int base = p.base;
    mpq_class total = 0;
    for (int i = 0; i < p.size(); ++i) {
        const int e = p.expo[static_cast<size_t>(i)];
        const int d[3] = {e % base, (e / base) % base, e / (base * base)};
        mpq_class term = p.coef[static_cast<size_t>(i)];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < d[k]; ++j) term *= mpq_class(pen[k]);
        total += term;
    }
    const mpq_class error = abs(mpq_class(r.likelihood) - total);
    EXPECT_LE(cmp(error, mpq_class(r.bound) * abs(total)), 0)
        << "error " << error.get_d() << " beyond bound " << r.bound << " * " << total.get_d();
}
#else
void expect_bound_holds(const PackedPolynomial&, const double*, const eval::FusedResult&) {}
#endif

// The fused pass sums each run in lanes, not term after term: it agrees with
// the separate passes within both bounds (and the score within what the
// cancellation the bound measures allows), its bound holds against exact
// arithmetic, and its AVX2 and portable kernels give the same bits.
void expect_agrees_with_separate_passes(const PackedPolynomial& p, const double* pen) {
    eval::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    ASSERT_TRUE(fused.ok());
    EXPECT_EQ(p.size(), fused.terms());
    eval::FusedResult r;
    fused.evaluate(pen, true, r);
    const double ll = eval::log_likelihood(pen, p.coef.data(), p.expo.data(), p.base, p.size());
    double score[3], bounded[2];
    eval::score(pen, p.coef.data(), p.expo.data(), p.base, p.size(), score);
    eval::log_likelihood_with_bound(pen, p.coef.data(), p.expo.data(), p.base, p.size(), bounded);
    const double bound = r.bound + bounded[1];
    if (std::isfinite(bound) && bound < 1e-3) {
        if (std::isnan(ll)) {
            EXPECT_TRUE(std::isnan(r.log_likelihood)) << "L certified negative by both";
        } else {
            EXPECT_NEAR(r.log_likelihood, ll, 1.01 * bound + 4e-16 * std::max(1.0, std::fabs(ll)));
        }
        const double tolerance = 1e-9 + 1e4 * bound;
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(score[k])) continue;
            EXPECT_NEAR(r.score[k], score[k], tolerance * (1.0 + std::fabs(score[k]))) << k;
        }
    }
    expect_bound_holds(p, pen, r);

    eval::FusedResult without;
    fused.evaluate(pen, false, without);
    EXPECT_TRUE(bit_identical(without.log_likelihood, r.log_likelihood));
    EXPECT_TRUE(bit_identical(without.bound, r.bound));

    fused.set_kernel(eval::FusedKernel::portable);
    eval::FusedResult portable;
    fused.evaluate(pen, true, portable);
    EXPECT_TRUE(bit_identical(portable.likelihood, r.likelihood));
    EXPECT_TRUE(bit_identical(portable.log_likelihood, r.log_likelihood));
    EXPECT_TRUE(bit_identical(portable.bound, r.bound));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(bit_identical(portable.score[k], r.score[k])) << k;
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(bit_identical(portable.hessian[k], r.hessian[k])) << k;
}

TEST(FusedPass, AgreesWithSeparatePassesAndBoundsTheExactValueOnRandomPolynomials) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (auto kind : {testing::CoefficientKind::positive, testing::CoefficientKind::alternating,
                      testing::CoefficientKind::mixed}) {
        for (int trial = 0; trial < 200; ++trial) {
            testing::RandomPolynomialOptions opt;
            opt.kind = kind;
            const PackedPolynomial p = testing::random_sorted_polynomial(opt, rng);
            const double pen[3] = {u(rng), u(rng), u(rng)};
            expect_agrees_with_separate_passes(p, pen);
        }
        const PackedPolynomial s = testing::simplex_polynomial(25, kind, rng);
        const double edges[][3] = {{0.0, 0.5, 1.0}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {1e-300, 0.3, 1.0 - 1e-16}};
        for (const auto& pen : edges) expect_agrees_with_separate_passes(s, pen);
    }
}

TEST(FusedPass, AgreesWithSeparatePassesOnPedigreePolynomials) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.01, 0.99);
    for (int trial = 0; trial < 60; ++trial) {
        testing::RandomPedigreeOptions opt;
        opt.size = 6 + trial % 30;
        opt.max_phenotyped = 25;
        const auto rows = testing::random_pedigree(rng, opt);
        const int k = testing::phenotyped_count(rows);
        const testing::KavroResult kr = testing::run_kavro(rows, 0.2, k + 1);
        ASSERT_GT(kr.n_term, 0);
        PackedPolynomial p{kr.coef, kr.expo, k + 1};
        const double pen[3] = {u(rng), u(rng), u(rng)};
        expect_agrees_with_separate_passes(p, pen);
    }
}

// d2 ln L from the terms one by one in long double: every monomial's second
// derivatives written out, no runs, no shared powers.
void literal_hessian(const testing::KavroResult& kr, int base, const double* pen, long double* h) {
    long double L = 0, g[3] = {0, 0, 0}, H[3][3] = {{0}};
    for (int i = 0; i < kr.n_term; ++i) {
        const int e = kr.expo[static_cast<size_t>(i)];
        const int d[3] = {e % base, (e / base) % base, e / (base * base)};
        auto power = [&](int k, int by) { return d[k] - by < 0 ? 0.0L : std::pow(static_cast<long double>(pen[k]), d[k] - by); };
        const long double w = kr.coef[static_cast<size_t>(i)];
        L += w * power(0, 0) * power(1, 0) * power(2, 0);
        for (int a = 0; a < 3; ++a) {
            long double t = w * d[a];
            for (int k = 0; k < 3; ++k) t *= power(k, k == a ? 1 : 0);
            g[a] += t;
            for (int b = 0; b < 3; ++b) {
                long double u = w * d[a] * (a == b ? d[a] - 1 : d[b]);
                for (int k = 0; k < 3; ++k) u *= power(k, (k == a) + (k == b));
                H[a][b] += u;
            }
        }
    }
    const int index[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) h[index[a][b]] = H[a][b] / L - (g[a] / L) * (g[b] / L);
}

TEST(FusedPass, HessianMatchesALiteralTermByTermSum) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(0.1, 0.9);
    for (int trial = 0; trial < 40; ++trial) {
        testing::RandomPedigreeOptions opt;
        opt.size = 8 + trial % 12;
        opt.max_phenotyped = 10;
        const auto rows = testing::random_pedigree(rng, opt);
        const int k = testing::phenotyped_count(rows);
        const testing::KavroResult kr = testing::run_kavro(rows, 0.3, k + 1);
        const eval::FusedPolynomial fused(kr.coef.data(), kr.expo.data(), k + 1, kr.n_term);
        const double pen[3] = {u(rng), u(rng), u(rng)};
        eval::FusedResult at;
        fused.evaluate(pen, true, at);
        long double expected[6];
        literal_hessian(kr, k + 1, pen, expected);
        // Both sides carry the polynomial's cancellation; its bound says how much.
        const double tolerance = 1e-9 + 1e4 * at.bound;
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(at.hessian[j], static_cast<double>(expected[j]), tolerance * (1.0 + std::fabs(static_cast<double>(expected[j])))) << j;
    }
}

TEST(FusedPass, EmptyAndUnrepresentableInputs) {
    const eval::FusedPolynomial empty(nullptr, nullptr, 5, 0);
    ASSERT_TRUE(empty.ok());
    eval::FusedResult r;
    const double pen[3] = {0.2, 0.3, 0.4};
    empty.evaluate(pen, true, r);
    EXPECT_TRUE(std::isinf(r.log_likelihood) && r.log_likelihood < 0);
    EXPECT_TRUE(std::isinf(r.bound));
    const double coef[1] = {1.0};
    const int negative[1] = {-3};
    EXPECT_FALSE(eval::FusedPolynomial(coef, negative, 5, 1).ok());
    EXPECT_FALSE(eval::FusedPolynomial(coef, negative, 0, 1).ok());
}

}  // namespace

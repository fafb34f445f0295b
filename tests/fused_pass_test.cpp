// The fused pass against the separate passes it replaces (within their
// bounds), its bound against exact rational values, its two kernels against
// each other (bit for bit), and its Hessian against a literal sum; in both of
// its layouts (dense runs by Horner's rule, sparse runs term by term) and
// with both together.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#ifdef PEDPOLY_HAVE_GMP
#include <gmpxx.h>

#include "support/exact_peel.h"
#endif

#include "evaluation/evaluation.h"
#include "evaluation/fused_pass.h"
#include "support/kavro_runner.h"
#include "support/literal_evaluation.h"
#include "support/random_pedigree.h"

namespace {

namespace evaluation = pedpoly::evaluation;
namespace testing = pedpoly::testing;
using testing::bit_identical;
using testing::PackedPolynomial;

#ifdef PEDPOLY_HAVE_GMP
// |L~ - L| <= bound |L| for the exact L of the stored coefficients at the
// double penetrances.
void expect_bound_holds(const PackedPolynomial& p, const double* pen, const evaluation::FusedResult& r) {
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
void expect_bound_holds(const PackedPolynomial&, const double*, const evaluation::FusedResult&) {}
#endif

// The fused pass sums each run in lanes, not term after term: it agrees with
// the separate passes within both bounds (and the score within what the
// cancellation the bound measures allows), its bound holds against exact
// arithmetic, and its AVX2 and portable kernels give the same bits.
void expect_agrees_with_separate_passes(const PackedPolynomial& p, const double* pen) {
    evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    ASSERT_TRUE(fused.ok());
    EXPECT_EQ(p.size(), fused.terms());
    evaluation::FusedResult r;
    fused.evaluate(pen, true, r);
    const double ll = evaluation::log_likelihood(pen, p.coef.data(), p.expo.data(), p.base, p.size());
    double score[3], bounded[2];
    evaluation::score(pen, p.coef.data(), p.expo.data(), p.base, p.size(), score);
    evaluation::log_likelihood_with_bound(pen, p.coef.data(), p.expo.data(), p.base, p.size(), bounded);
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
    // The stored coefficients are the exact ones of the polynomial checked
    // against: declared exact, the bound is the evaluation's rounding alone.
    evaluation::FusedResult exact_coefficients;
    fused.evaluate(pen, false, exact_coefficients, evaluation::CoefficientError{0.0, 0.0});
    EXPECT_LE(exact_coefficients.bound, r.bound);
    expect_bound_holds(p, pen, exact_coefficients);

    evaluation::FusedResult without;
    fused.evaluate(pen, false, without);
    EXPECT_TRUE(bit_identical(without.log_likelihood, r.log_likelihood));
    EXPECT_TRUE(bit_identical(without.bound, r.bound));

    fused.set_kernel(evaluation::FusedKernel::portable);
    evaluation::FusedResult portable;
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
        const double edges[][3] = {{0.0, 0.5, 1.0},   {1.0, 1.0, 1.0},         {0.0, 0.0, 0.0},
                                   {1e-300, 0.3, 1.0 - 1e-16}, {5e-324, 1e-310, 0.5}, {0.7, 1e-160, 1e-200},
                                   {1e-20, 1e-15, 1e-10}};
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
        const evaluation::FusedPolynomial fused(kr.coef.data(), kr.expo.data(), k + 1, kr.n_term);
        const double pen[3] = {u(rng), u(rng), u(rng)};
        evaluation::FusedResult at;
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
    const evaluation::FusedPolynomial empty(nullptr, nullptr, 5, 0);
    ASSERT_TRUE(empty.ok());
    evaluation::FusedResult r;
    const double pen[3] = {0.2, 0.3, 0.4};
    empty.evaluate(pen, true, r);
    EXPECT_TRUE(std::isinf(r.log_likelihood) && r.log_likelihood < 0);
    EXPECT_TRUE(std::isinf(r.bound));
    const double coef[1] = {1.0};
    const int negative[1] = {-3};
    EXPECT_FALSE(evaluation::FusedPolynomial(coef, negative, 5, 1).ok());
    EXPECT_FALSE(evaluation::FusedPolynomial(coef, negative, 0, 1).ok());
}

// Which runs go dense: all of a simplex, none of a polynomial whose first
// digits are far apart, the runs that qualify of one that mixes both. Memory
// stays within a small multiple of the term-wise layout's in every case.
TEST(FusedPass, DenseLayoutOnlyWhereTheRunsFillTheirDigits) {
    std::mt19937_64 rng(21);
    struct Case {
        const char* name;
        PackedPolynomial p;
        int dense_terms;  // -2: all
        int column_runs;  // runs summed in columns (Horner's rule in y too); -1: some
    };
    std::vector<Case> cases;
    const PackedPolynomial simplex = testing::simplex_polynomial(30, testing::CoefficientKind::alternating, rng);
    cases.push_back({"simplex", simplex, -2, 31 * 32 / 2});
    {
        // the simplex and one full run far beyond it (c = 90): a group of its own, too thin for a column
        PackedPolynomial both = simplex;
        const int base = 100;
        both.base = base;
        for (std::size_t i = 0; i < both.expo.size(); ++i) {
            const pedpoly::evaluation::Digits d = evaluation::decode_exponent(simplex.expo[i], simplex.base);
            both.expo[i] = d.a + base * (d.b + base * d.c);
        }
        for (int a = 0; a < 12; ++a) {
            both.expo.push_back(a + base * (5 + base * 90));
            both.coef.push_back(0.5 - 0.1 * a);
        }
        cases.push_back({"columns and a single run", both, -2, 31 * 32 / 2});
    }
    {
        // digits a in {0, 100, 200, ...}: each run 1% full
        PackedPolynomial spread;
        spread.base = 1000;
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 5; ++b)
                for (int a = 0; a < 1000; a += 100) {
                    spread.expo.push_back(a + 1000 * b + 1000000 * c);
                    spread.coef.push_back(1.0 + 0.01 * a - 0.3 * b);
                }
        cases.push_back({"spread", spread, 0, 0});
        PackedPolynomial mixed = spread;
        for (int a = 0; a < 50; ++a) {  // one full run at (b, c) = (7, 4)
            mixed.expo.push_back(a + 1000 * 7 + 1000000 * 4);
            mixed.coef.push_back(a % 3 == 0 ? -0.5 : 0.25);
        }
        cases.push_back({"mixed", mixed, 50, 0});
    }
    {
        // a run with a repeated first digit (out of the sorted contract) is not
        // merged into one coefficient: it stays term by term
        PackedPolynomial repeated;
        repeated.base = 10;
        for (int a : {0, 1, 2, 2, 3}) {
            repeated.expo.push_back(a + 10 * 1 + 100 * 2);
            repeated.coef.push_back(0.1 * (a + 1));
        }
        cases.push_back({"repeated digit", repeated, 0, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const evaluation::FusedPolynomial fused(c.p.coef.data(), c.p.expo.data(), c.p.base, c.p.size());
        ASSERT_TRUE(fused.ok());
        const int expected = c.dense_terms == -2 ? c.p.size() : c.dense_terms;
        EXPECT_EQ(fused.dense_terms(), expected);
        EXPECT_EQ(fused.dense_layout().column_runs(), static_cast<std::size_t>(c.column_runs));
        EXPECT_LE(fused.bytes(), 3 * 10 * static_cast<std::size_t>(c.p.size()) + 4096);
        const double pens[][3] = {{0.3, 0.6, 0.9}, {0.95, 0.05, 0.5}};
        for (const auto& pen : pens) expect_agrees_with_separate_passes(c.p, pen);
    }
    for (int trial = 0; trial < 100; ++trial) {
        testing::RandomPolynomialOptions opt;
        opt.base = 4 + trial % 60;
        opt.max_run = 1 + trial % 20;
        opt.max_groups = 40;
        const PackedPolynomial p = testing::random_sorted_polynomial(opt, rng);
        const evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
        EXPECT_LE(fused.bytes(), 3 * 10 * static_cast<std::size_t>(p.size()) + 4096) << trial;
    }
}

#ifdef PEDPOLY_HAVE_GMP
// The bound covers the coefficients' own error: with coefficients moved by up
// to `rel` from exact ones, and that error declared, it still bounds the
// distance to the exact polynomial's value (dense, sparse and mixed shapes).
TEST(FusedPass, BoundCoversDeclaredCoefficientErrorAgainstExactValues) {
    std::mt19937_64 rng(33);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        PackedPolynomial exact;
        if (trial % 3 == 0) {
            exact = testing::simplex_polynomial(6 + trial % 9, testing::CoefficientKind::alternating, rng);
        } else {
            testing::RandomPolynomialOptions opt;
            opt.base = 5 + trial % 20;
            opt.max_run = trial % 3 == 1 ? opt.base : 3;
            opt.kind = testing::CoefficientKind::mixed;
            exact = testing::random_sorted_polynomial(opt, rng);
        }
        const double rel = trial % 2 == 0 ? 1e-12 : 1e-6;
        PackedPolynomial moved = exact;
        // |moved - exact| <= rel |exact|: half of rel drawn, the rounding far inside the rest
        for (double& c : moved.coef) c *= 1.0 + rel * (unit(rng) - 0.5);
        const evaluation::FusedPolynomial fused(moved.coef.data(), moved.expo.data(), moved.base, moved.size());
        const double pen[3] = {unit(rng), unit(rng), unit(rng)};
        evaluation::FusedResult r;
        fused.evaluate(pen, false, r, evaluation::CoefficientError{rel, 0.0});
        evaluation::FusedResult stored;
        fused.evaluate(pen, false, stored);
        EXPECT_GE(r.bound, stored.bound);
        expect_bound_holds(exact, pen, r);
    }
}

// kavro's coefficients carry the peel's rounding; with peel_coefficients()
// the fused bound covers the distance to the pedigree's exact likelihood.
TEST(FusedPass, BoundWithPeelCoefficientsCoversTheExactLikelihood) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(0.02, 0.98);
    for (int trial = 0; trial < 30; ++trial) {
        testing::RandomPedigreeOptions opt;
        opt.size = 10 + trial % 25;
        opt.max_phenotyped = 20;
        const auto rows = testing::random_pedigree(rng, opt);
        const int k = testing::phenotyped_count(rows);
        const testing::KavroResult kr = testing::run_kavro(rows, 0.2, k + 1);
        const evaluation::FusedPolynomial fused(kr.coef.data(), kr.expo.data(), k + 1, kr.n_term);
        const double pen[3] = {u(rng), u(rng), u(rng)};
        evaluation::FusedResult r;
        fused.evaluate(pen, false, r, evaluation::peel_coefficients(static_cast<long long>(rows.size()), k));
        if (!std::isfinite(r.bound)) continue;
        const double error = testing::relative_error_of(rows, 0.2, pen, r.likelihood);
        ASSERT_FALSE(std::isnan(error)) << trial;
        EXPECT_LE(error, r.bound) << trial << " with " << kr.n_term << " terms, " << fused.dense_terms() << " dense";
    }
}
#endif

// Ten million terms, all dense: within both bounds of the separate passes,
// and the two kernels bit for bit.
TEST(FusedPass, TenMillionTermsAgreeWithSeparatePassesAndAcrossKernels) {
    std::mt19937_64 rng(4);
    const PackedPolynomial p = testing::simplex_polynomial(390, testing::CoefficientKind::positive, rng);
    ASSERT_GT(p.size(), 10000000);
    evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    EXPECT_EQ(fused.dense_terms(), p.size());
    const double pen[3] = {0.15, 0.55, 0.85};
    evaluation::FusedResult r;
    fused.evaluate(pen, true, r);
    double bounded[2], score[3];
    evaluation::log_likelihood_with_bound(pen, p.coef.data(), p.expo.data(), p.base, p.size(), bounded);
    evaluation::score(pen, p.coef.data(), p.expo.data(), p.base, p.size(), score);
    ASSERT_TRUE(std::isfinite(r.bound) && std::isfinite(bounded[1]));
    EXPECT_NEAR(r.log_likelihood, bounded[0], 1.01 * (r.bound + bounded[1]));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.score[k], score[k], 1e-9 * (1.0 + std::fabs(score[k]))) << k;
    fused.set_kernel(evaluation::FusedKernel::portable);
    evaluation::FusedResult portable;
    fused.evaluate(pen, true, portable);
    EXPECT_TRUE(bit_identical(portable.likelihood, r.likelihood));
    EXPECT_TRUE(bit_identical(portable.bound, r.bound));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(bit_identical(portable.score[k], r.score[k])) << k;
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(bit_identical(portable.hessian[k], r.hessian[k])) << k;
}

// A term or two: the smallest dense blocks (one lane used) and their padding.
TEST(FusedPass, TinyPolynomialsMatchTheirValuesExactly) {
    struct Case {
        std::vector<double> coef;
        std::vector<int> expo;
        double value;  // at pen = (0.5, 0.25, 2^-3)
    };
    const int base = 8;
    const std::vector<Case> cases = {
        {{3.0}, {0}, 3.0},
        {{1.0}, {1}, 0.5},
        {{2.0, -1.0}, {0, 2}, 2.0 - 0.25},
        {{1.0}, {1 + 2 * base + 1 * base * base}, 0.5 * 0.0625 * 0.125},
        {{1.0, 1.0}, {0, 3 * base * base}, 1.0 + 0.125 * 0.125 * 0.125},
    };
    const double pen[3] = {0.5, 0.25, 0.125};
    for (const Case& c : cases) {
        evaluation::FusedPolynomial fused(c.coef.data(), c.expo.data(), base, static_cast<int>(c.coef.size()));
        ASSERT_TRUE(fused.ok());
        evaluation::FusedResult r;
        fused.evaluate(pen, true, r);
        EXPECT_EQ(r.likelihood, c.value);  // powers of two: every step exact
        EXPECT_LT(r.bound, 1e-14);
        PackedPolynomial p{c.coef, c.expo, base};
        expect_agrees_with_separate_passes(p, pen);
    }
}

// (x - t)^n (y - s)^m (z - v)^l expanded, near its root: the cancellation is
// inside each run (in x, Horner's chain) and between the runs (in y and z,
// the run level), so the bound stands on each of its parts; both checked
// against the exact value (see expect_agrees_with_separate_passes).
PackedPolynomial shifted_powers(int n, double t, int m, double s, int l, double v) {
    auto expand = [](int degree, double root) {  // coefficients of (x - root)^degree
        std::vector<double> c(static_cast<std::size_t>(degree) + 1, 0.0);
        c[0] = 1.0;
        for (int d = 0; d < degree; ++d)
            for (int j = d + 1; j >= 0; --j)
                c[static_cast<std::size_t>(j)] = (j > 0 ? c[static_cast<std::size_t>(j) - 1] : 0.0) - root * c[static_cast<std::size_t>(j)];
        return c;
    };
    const std::vector<double> cx = expand(n, t), cy = expand(m, s), cz = expand(l, v);
    PackedPolynomial p;
    p.base = std::max({n, m, l}) + 1;
    for (int c = 0; c <= l; ++c)
        for (int b = 0; b <= m; ++b)
            for (int a = 0; a <= n; ++a) {
                p.expo.push_back(a + p.base * (b + p.base * c));
                p.coef.push_back(cx[static_cast<std::size_t>(a)] * cy[static_cast<std::size_t>(b)] * cz[static_cast<std::size_t>(c)]);
            }
    return p;
}

TEST(FusedPass, BoundHoldsUnderCancellationWithinAndBetweenRuns) {
    struct Case {
        int n;
        double t;
        int m;
        double s;
        int l;
        double v;
    };
    const Case cases[] = {{10, 0.5, 0, 0.0, 0, 0.0},  {14, 0.625, 1, 0.25, 0, 0.0}, {3, 0.5, 9, 0.375, 0, 0.0},
                          {2, 0.25, 2, 0.5, 8, 0.75}, {7, 0.5, 6, 0.5, 5, 0.5},      {20, 0.75, 0, 0.0, 1, 0.5}};
    const double offsets[] = {0.3, 0.11, -0.07, 0.02, -0.013};
    for (const Case& c : cases) {
        const PackedPolynomial p = shifted_powers(c.n, c.t, c.m, c.s, c.l, c.v);
        const evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
        EXPECT_EQ(fused.dense_terms(), p.size());
        for (double e : offsets) {
            SCOPED_TRACE(::testing::Message() << c.n << " " << c.m << " " << c.l << " at offset " << e);
            const double pen[3] = {c.t + e, c.s - 0.5 * e, c.v + 0.25 * e};
            expect_agrees_with_separate_passes(p, pen);
        }
    }
}

// Polynomials whose value carries a single rounding, everything else exact:
// the bound covers it and stays within a few roundings (a loose bound fails
// tolerances that the value meets).
TEST(FusedPass, BoundSeesALoneRounding) {
    struct Case {
        const char* where;
        std::vector<double> coef;
        std::vector<int> expo;  // base 16
        double pen[3];
    };
    const int b1 = 16, b2 = 256;
    const double small = 3.0 * std::ldexp(1.0, -56);
    const std::vector<Case> cases = {
        // y z for inexact y z (y, z exact: their powers carry no radius)
        {"the run's y^b z^c", {1.0}, {1 * b1 + 1 * b2}, {0.5, 0.1, 0.3}},
        // lane 0 holds b = 0 and b = 4: 1 + 3 2^-60 rounds in the accumulation
        {"a lane's running total",
         {1.0, 0.0, 0.0, 0.0, small, 0.0, 0.0, 0.0},
         {0, 1 * b1, 2 * b1, 3 * b1, 4 * b1, 5 * b1, 6 * b1, 7 * b1},
         {0.5, 0.5, 0.5}},
        // lanes 0 and 1 meet: 1 + 3 2^-60
        {"the lanes' meeting", {1.0, small}, {0, 1 * b1}, {0.5, 1.0, 0.5}},
        // Horner's step: w0 + x w1 with x w1 = 3 2^-60
        {"Horner's step", {1.0, small}, {0, 1}, {0.0625, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const PackedPolynomial p{c.coef, c.expo, b1};
        const evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
        EXPECT_EQ(fused.dense_terms(), p.size());
        expect_agrees_with_separate_passes(p, c.pen);
        evaluation::FusedResult r;
        fused.evaluate(c.pen, false, r);
        EXPECT_LT(r.bound, 64 * 0x1p-53);
    }
}

// On positive coefficients (no cancellation) the bound is a small multiple of
// the unit roundoff times the chain lengths, like the separate passes' bound.
TEST(FusedPass, BoundIsTightWithoutCancellation) {
    std::mt19937_64 rng(8);
    for (int k : {5, 20, 60}) {
        const PackedPolynomial p = testing::simplex_polynomial(k, testing::CoefficientKind::positive, rng);
        const evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
        const double pen[3] = {0.3, 0.6, 0.9};
        evaluation::FusedResult r;
        fused.evaluate(pen, false, r);
        double separate[2];
        evaluation::log_likelihood_with_bound(pen, p.coef.data(), p.expo.data(), p.base, p.size(), separate);
        EXPECT_LT(r.bound, 2.0 * separate[1]) << k;
        EXPECT_LT(r.bound, 8.0 * (k + 4) * 0x1p-53) << k;
    }
}

}  // namespace

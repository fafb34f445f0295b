// The multi-class polynomial evaluator (evaluation/multi_pass.h) and the
// rounding bound of the general peel's build (evaluation/multi_rounding.h):
// value, score and Hessian against the genotype-sum oracle with liability
// classes; the stored coefficients and the bound against exact rationals;
// one class against the fused pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "evaluation/fused_pass.h"
#include "evaluation/multi_pass.h"
#include "evaluation/multi_rounding.h"
#include "general/general_polynomial.h"
#include "general/multi_polynomial.h"
#include "general/packed_output.h"
#include "general/plan.h"
#include "general/multi_polynomial_leaves.h"
#include "general/run.h"
#include "pedpoly.h"
#include "support/class_oracle.h"
#include "support/general_pedigree.h"
#include "support/rational_numbers.h"

namespace {

using pedpoly::evaluation::MultiResult;
using pedpoly::evaluation::PreparedMultiPolynomial;
using pedpoly::general::BuildRounding;
using pedpoly::general::MultiPolynomial;
using pedpoly::testing::GeneralPedigreeOptions;
using pedpoly::testing::GeneralRow;

// Turns pedigrees into likelihood polynomials, evaluates them at points of the unit cube and
// compares the results with values reached by other routes. The pedigree, its polynomial and the
// record of the build's rounding travel together because the exact comparisons need all three: the
// pedigree for a plan, the polynomial to evaluate, and the rounding for the error that the
// evaluator's bound must include. Points with a zero likelihood or an unusable bound are passed
// over, so three of the tests count what they did compare and demand a minimum at the end. The
// comparisons with exact rationals are compiled only when GMP is available.
struct Built {
    pedpoly::core::Pedigree ped;
    MultiPolynomial poly;
    BuildRounding rounding;
};

// Uses EXPECT rather than ASSERT because googletest's fatal assertions need a function returning
// void. A failed build is therefore recorded, and the caller still gets the struct back and
// carries on with it.
Built build(const std::vector<GeneralRow>& rows, int n_classes, double p) {
    Built b;
    b.ped = pedpoly::testing::hand_pedigree(rows, n_classes);
    EXPECT_EQ(pedpoly::general::likelihood_polynomial(b.ped, p, pedpoly::general::polynomial_budget(), b.poly, nullptr,
                                                      b.rounding),
              PEDPOLY_OK);
    return b;
}

// Puts some coordinates exactly on 0 or 1 and draws the others at random. With trial 0 and nine
// variables, x0 and x7 are 0, x1 and x8 are 1, and the other five are random. A face coordinate
// takes no draw from rng, so changing the pattern also changes the random pedigrees that later
// trials get from the same generator.
std::vector<double> random_point(std::mt19937_64& rng, int vars, int trial) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x(static_cast<size_t>(vars));
    for (int v = 0; v < vars; ++v) {
        const int kind = (trial + v) % 7;
        x[static_cast<size_t>(v)] = kind == 0 ? 0.0 : kind == 1 ? 1.0 : u(rng);
    }
    return x;
}

// Value, score and Hessian of ln L at points (some on the faces of the cube)
// against the genotype sum and its exact derivatives, on random pedigrees
// with loops, several mates, twins and one to three classes.
TEST(MultiPass, MatchesTheGenotypeSumWithItsDerivatives) {
    std::mt19937_64 rng(2026);
    int compared = 0;
    for (int trial = 0; trial < 240; ++trial) {
        GeneralPedigreeOptions opt;
        // Sizes run from 3 to 9. Founders and classes both follow trial % 3, so one class goes
        // with 2 founders, two with 3 and three with 4.
        opt.size = 3 + trial % 7;
        opt.founders = 2 + trial % 3;
        opt.p_twin = 0.12;
        opt.n_classes = 1 + trial % 3;
        const auto rows = pedpoly::testing::random_general_pedigree(rng, opt);
        const double p = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
        const Built b = build(rows, opt.n_classes, p);
        const PreparedMultiPolynomial prepared(b.poly);
        ASSERT_TRUE(prepared.ok());
        const int vars = 3 * opt.n_classes;
        ASSERT_EQ(prepared.variables(), vars);
        for (int point = 0; point < 3; ++point) {
            const std::vector<double> x = random_point(rng, vars, trial + point);
            const auto want = pedpoly::testing::class_oracle(rows, opt.n_classes, p, x.data());
            MultiResult got;
            prepared.evaluate(x.data(), true, got, pedpoly::evaluation::built_coefficients(b.rounding));
            const std::string where = "trial " + std::to_string(trial) + " point " + std::to_string(point);
            // A coordinate on a face can make the likelihood exactly zero. The relative error and
            // the derivatives of the logarithm would then divide by zero, so only the size of the
            // computed value is checked.
            if (want.likelihood == 0.0L) {
                EXPECT_LE(std::fabs(got.likelihood), 1e-300) << where;
                continue;
            }
            const long double L = want.likelihood;
            const double rel = static_cast<double>(std::fabs((got.likelihood - L) / L));
            // The bound holds wherever it is finite, and is what it claims.
            if (std::isfinite(got.bound)) {
                EXPECT_LE(rel, got.bound) << where;
            }
            // Written as a negated comparison so that a NaN bound is skipped too. The fixed
            // tolerances below are asked for only where the value itself is known to about nine
            // digits.
            if (!(got.bound <= 1e-9)) continue;
            ++compared;
            EXPECT_NEAR(got.log_likelihood, static_cast<double>(std::log(L)), 1e-9) << where;
            for (int v = 0; v < vars; ++v) {
                // The oracle differentiates L while the evaluator differentiates ln L, hence the
                // division. The factor 1 + |g| makes the tolerance absolute for small entries and
                // relative for large ones.
                const double g = static_cast<double>(want.gradient[static_cast<size_t>(v)] / L);
                EXPECT_NEAR(got.score[static_cast<size_t>(v)], g, 1e-7 * (1.0 + std::fabs(g))) << where << " d/dx" << v;
                for (int w = 0; w < vars; ++w) {
                    // The second derivative of ln L is L''/L minus the product of the two scores.
                    // For L = x^2 at x = 0.5 that is 2/0.25 - (1/0.25)^2 = 8 - 16 = -8, which
                    // matches -2/x^2. Both Hessians are full matrices stored by rows, so entry (v,
                    // w) is at v * vars + w.
                    const double h = static_cast<double>(want.hessian[static_cast<size_t>(v * vars + w)] / L -
                                                         (want.gradient[static_cast<size_t>(v)] / L) *
                                                             (want.gradient[static_cast<size_t>(w)] / L));
                    EXPECT_NEAR(got.hessian[static_cast<size_t>(v * vars + w)], h, 1e-6 * (1.0 + std::fabs(h)))
                        << where << " d2/dx" << v << "dx" << w;
                }
            }
        }
    }
    // Of the 720 points tried, more than 400 must reach the derivative checks; otherwise the skips
    // above could let the test pass while comparing almost nothing.
    EXPECT_GT(compared, 400);
}

// Without the Hessian the value, score and bound are the same bits.
TEST(MultiPass, TheHessianIsOptional) {
    std::mt19937_64 rng(5);
    GeneralPedigreeOptions opt;
    opt.size = 9;
    opt.n_classes = 3;
    const auto rows = pedpoly::testing::random_general_pedigree(rng, opt);
    const Built b = build(rows, 3, 0.3);
    const PreparedMultiPolynomial prepared(b.poly);
    const std::vector<double> x = {0.1, 0.5, 0.9, 0.2, 0.3, 0.4, 0.05, 0.6, 0.7};
    MultiResult with, without;
    prepared.evaluate(x.data(), true, with);
    prepared.evaluate(x.data(), false, without);
    // Exact equality is intended here: asking for the Hessian must not change the order of the
    // arithmetic behind the other results.
    EXPECT_EQ(with.likelihood, without.likelihood);
    EXPECT_EQ(with.bound, without.bound);
    EXPECT_EQ(with.score, without.score);
    EXPECT_TRUE(without.hessian.empty());
    // Three classes give 9 variables, and the Hessian is stored in full, not as a triangle: 9 * 9
    // = 81.
    EXPECT_EQ(with.hessian.size(), 81u);
}

// Small polynomials of every shape: constant, one variable, zero, gaps in
// the variables, against plain evaluation.
TEST(MultiPass, DegenerateShapes) {
    const pedpoly::general::MonomialLayout l(3, 4);
    auto x = [&](int v) { return MultiPolynomial::variable(l, v); };
    struct Case {
        const char* name;
        MultiPolynomial poly;
        int active;
    };
    // Uses variables 2 and 7 only, so the evaluator has to map its active variables back to their
    // original numbers. At the point below the value is 0.7 * 0.7 * 0.6 + 0.5 = 0.794.
    MultiPolynomial gap = x(2) * x(2);
    gap *= x(7);
    gap += MultiPolynomial::constant(l, 0.5);
    MultiPolynomial one_var = x(4) * x(4);
    one_var += x(4);
    // Expands to x8 - x0 x8, which has terms of opposite sign: 0.35 - 0.3 * 0.35 = 0.245 at the
    // point below.
    MultiPolynomial cancel = MultiPolynomial::constant(l, 1.0);
    cancel += MultiPolynomial::variable(l, 0, -1.0);
    cancel *= x(8);
    // The last field is the expected active_variables(). A constant reports 1, not 0, although it
    // uses no variable.
    std::vector<Case> cases = {{"constant", MultiPolynomial::constant(l, 0.25), 1},
                               {"x4^2 + x4", one_var, 1},
                               {"x2^2 x7 + 1/2", gap, 2},
                               {"(1 - x0) x8", cancel, 2}};
    const double point[9] = {0.3, 0.0, 0.7, 1.0, 0.45, 0.2, 0.9, 0.6, 0.35};
    for (const Case& c : cases) {
        const PreparedMultiPolynomial prepared(c.poly);
        ASSERT_TRUE(prepared.ok()) << c.name;
        EXPECT_EQ(prepared.active_variables(), c.active) << c.name;
        MultiResult r;
        prepared.evaluate(point, true, r);
        const double want = c.poly.evaluate(point);
        EXPECT_NEAR(r.likelihood, want, 1e-15) << c.name;
        EXPECT_LE(r.bound, 1e-14) << c.name;
        // Score by central differences of the plain value.
        for (int v = 0; v < 9; ++v) {
            double lo[9], hi[9];
            std::copy(point, point + 9, lo);
            std::copy(point, point + 9, hi);
            // Coordinates 1 and 3 sit on 0 and 1, so the step leaves the unit cube there; a
            // polynomial is still defined outside it.
            lo[v] -= 1e-6;
            hi[v] += 1e-6;
            // Dividing by the value turns the slope of L into the slope of ln L. For a variable
            // the polynomial lacks, both evaluations agree and d is 0, so the score must have a
            // zero entry for it rather than leave it out.
            const double d = (c.poly.evaluate(hi) - c.poly.evaluate(lo)) / 2e-6 / want;
            EXPECT_NEAR(r.score[static_cast<size_t>(v)], d, 1e-6) << c.name << " v" << v;
        }
    }
    // A default-constructed polynomial stands for zero. Its logarithm is minus infinity, and an
    // infinite bound says that no relative accuracy is claimed.
    const PreparedMultiPolynomial zero{MultiPolynomial{}};
    MultiResult r;
    zero.evaluate(point, true, r);
    EXPECT_EQ(r.log_likelihood, -INFINITY);
    EXPECT_EQ(r.bound, INFINITY);
}

// One class: the same polynomial through the fused pass (packed exponents)
// gives the same L, score and Hessian.
TEST(MultiPass, OneClassAgreesWithTheFusedPass) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 40; ++trial) {
        GeneralPedigreeOptions opt;
        opt.size = 10 + trial;
        opt.founders = 3 + trial / 5;
        opt.p_phenotyped = 0.6;
        const auto rows = pedpoly::testing::random_general_pedigree(rng, opt);
        const Built b = build(rows, 1, 0.2);
        // A packed digit in this base can hold any exponent from 0 to the number of phenotyped
        // people. The same base must go to packed_terms and to FusedPolynomial, or the exponents
        // would be unpacked differently from how they were packed.
        const int base = b.ped.phenotyped + 1;
        std::vector<double> coef;
        std::vector<int> expo;
        const int n = pedpoly::general::packed_terms(b.poly, base, coef, expo);
        const pedpoly::evaluation::FusedPolynomial fused(coef.data(), expo.data(), base, n);
        const PreparedMultiPolynomial multi(b.poly);
        ASSERT_TRUE(fused.ok() && multi.ok());
        const double x[3] = {0.02 + 0.01 * (trial % 5), 0.4, 0.9};
        pedpoly::evaluation::FusedResult f;
        MultiResult m;
        fused.evaluate(x, true, f);
        multi.evaluate(x, true, m);
        // Two correct results may differ where cancellation is heavy, so they are compared only
        // where both evaluators report a small bound. A NaN bound is skipped as well.
        if (!(f.bound <= 1e-10 && m.bound <= 1e-10)) continue;
        EXPECT_NEAR(m.log_likelihood, f.log_likelihood, 1e-10) << trial;
        // The fused pass keeps six Hessian entries, the upper triangle by rows: 00, 01, 02, 11,
        // 12, 22. Entries (1, 2) and (2, 1) both map to 4, while the multi-class result has
        // separate cells 5 and 7 for them.
        static const int packed[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m.score[static_cast<size_t>(i)], f.score[i], 1e-8 * (1 + std::fabs(f.score[i]))) << trial;
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.hessian[static_cast<size_t>(3 * i + j)], f.hessian[packed[i][j]],
                            1e-7 * (1 + std::fabs(f.hessian[packed[i][j]])))
                    << trial;
        }
    }
}

#ifdef PEDPOLY_HAVE_GMP
// The build's coefficients are within built_coefficients() of the exact
// rational ones, and the evaluated L within its bound of the exact L (a
// rational peel at the point), on pedigrees of 10 to 30 people with two and
// three classes; the bound is not hopelessly pessimistic where it holds.
TEST(MultiPass, TheBoundCoversTheBuildAndTheEvaluationAgainstExactValues) {
    std::mt19937_64 rng(9001);
    int tight = 0, finite = 0;
    for (int trial = 0; trial < 20; ++trial) {
        GeneralPedigreeOptions opt;
        opt.size = 10 + trial;
        opt.founders = 4 + trial / 4;
        opt.p_twin = 0.06;
        opt.p_phenotyped = 0.45;
        opt.n_classes = 2 + trial % 2;
        const auto rows = pedpoly::testing::random_general_pedigree(rng, opt);
        const double p = std::uniform_real_distribution<double>(0.02, 0.98)(rng);
        const Built b = build(rows, opt.n_classes, p);
        const auto error = pedpoly::evaluation::built_coefficients(b.rounding);
        // Without this limit the coefficient check below could pass simply because the claimed
        // error was huge.
        ASSERT_LT(error.relative, 1e-10);
        pedpoly::general::Plan plan;
        // The plan depends on the pedigree and the budget, not on p or the point. One plan
        // therefore serves both exact runs: with polynomial leaves for the coefficients, and with
        // number leaves for L at each point.
        ASSERT_EQ(pedpoly::general::make_plan(b.ped, pedpoly::general::polynomial_budget(), plan, nullptr), PEDPOLY_OK);
        const auto exact = pedpoly::general::run<pedpoly::testing::RationalPolynomial>(
            plan, pedpoly::testing::RationalPolynomialLeaves(b.ped, p));
        // Coefficient by coefficient.
        std::vector<int> e(static_cast<size_t>(b.poly.layout().variables));
        // Equal counts, together with finding each built term in the exact map, show that neither
        // side has a monomial the other lacks.
        ASSERT_EQ(static_cast<size_t>(b.poly.terms()), exact.terms.size()) << trial;
        for (int i = 0; i < b.poly.terms(); ++i) {
            b.poly.exponents(i, e.data());
            const auto it = exact.terms.find(e);
            ASSERT_NE(it, exact.terms.end()) << trial;
            // A double converts to a rational without rounding, so the difference is exact.
            // Multiplying the limit by the exact coefficient avoids a division.
            const mpq_class diff = abs(mpq_class(b.poly.coefficient(i)) - it->second);
            EXPECT_LE(diff, mpq_class(error.relative) * abs(it->second)) << "trial " << trial << " term " << i;
        }
        const PreparedMultiPolynomial prepared(b.poly);
        for (int point = 0; point < 4; ++point) {
            std::vector<double> x = random_point(rng, 3 * opt.n_classes, trial + point);
            MultiResult r;
            // Passing the build's error makes the bound cover the coefficients' rounding as well
            // as that of the evaluation.
            prepared.evaluate(x.data(), false, r, error);
            const mpq_class want =
                pedpoly::general::run<pedpoly::testing::RationalNumber>(plan, pedpoly::testing::RationalLeaves(b.ped, p, x.data())).v;
            if (want == 0) continue;
            if (!std::isfinite(r.bound)) continue;
            ++finite;
            // The divisor has no absolute value, which is enough because a likelihood that is not
            // zero is positive.
            const double actual = mpq_class(abs(mpq_class(r.likelihood) - want) / want).get_d();
            EXPECT_LE(actual, r.bound) << "trial " << trial << " point " << point;
            if (r.bound <= 1e-8) ++tight;
        }
    }
    EXPECT_GT(finite, 40);
    EXPECT_GT(tight, 15);
}
// Allele frequencies whose priors underflow (p^2 below the smallest double)
// or round (q = 1 - p inexact): the bound still holds against exact values.
TEST(MultiPass, TheBoundHoldsAtExtremeAlleleFrequencies) {
    std::mt19937_64 rng(515);
    int finite = 0;
    // The squares of 1e-170 and 1e-300 would be 1e-340 and 1e-600, below the smallest positive
    // double, about 4.9e-324. For 3e-9 the rounding of 1 - p matters, 1 - 2^-40 puts the allele
    // frequency next to 1, and 0.1 is an ordinary value for comparison.
    for (const double p : {1e-170, 1e-300, 3e-9, 1.0 - 0x1p-40, 0.1}) {
        for (int trial = 0; trial < 4; ++trial) {
            GeneralPedigreeOptions opt;
            opt.size = 8 + 3 * trial;
            opt.founders = 3 + trial;
            opt.p_phenotyped = 0.6;
            opt.n_classes = 2 + trial % 2;
            const auto rows = pedpoly::testing::random_general_pedigree(rng, opt);
            const Built b = build(rows, opt.n_classes, p);
            const auto error = pedpoly::evaluation::built_coefficients(b.rounding);
            pedpoly::general::Plan plan;
            ASSERT_EQ(pedpoly::general::make_plan(b.ped, pedpoly::general::polynomial_budget(), plan, nullptr), PEDPOLY_OK);
            const PreparedMultiPolynomial prepared(b.poly);
            for (int point = 0; point < 3; ++point) {
                std::vector<double> x = random_point(rng, 3 * opt.n_classes, trial + point);
                MultiResult r;
                prepared.evaluate(x.data(), false, r, error);
                const mpq_class want = pedpoly::general::run<pedpoly::testing::RationalNumber>(
                                           plan, pedpoly::testing::RationalLeaves(b.ped, p, x.data()))
                                           .v;
                // An infinite bound is an acceptable answer when a prior has underflowed. The
                // count at the end requires a finite one at more than 30 of the 60 points.
                if (want == 0 || !std::isfinite(r.bound)) continue;
                ++finite;
                const double actual = mpq_class(abs(mpq_class(r.likelihood) - want) / want).get_d();
                EXPECT_LE(actual, r.bound) << "p " << p << " trial " << trial << " point " << point;
            }
        }
    }
    EXPECT_GT(finite, 30);
}
#endif

}  // namespace

// The direct evaluator: ln L and score by numeric peeling, against the
// genotype-sum oracle, an exact rational peel, finite differences, and the
// polynomial wherever the polynomial's error bound says it is good.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pedpoly.h"
#include "support/exact_peel.h"
#include "support/exhaustive_oracle.h"
#include "support/kavro_runner.h"
#include "support/random_pedigree.h"

namespace {

using pedpoly::testing::PedRow;
using pedpoly::testing::RandomPedigreeOptions;

// The result of one eval_direct call: out[0] is ln L and out[1] to out[3] are its derivatives in
// the three penetrances.
struct Direct {
    int code = 0;
    double out[4] = {0, 0, 0, 0};
};

Direct direct(const std::vector<PedRow>& rows, double p, const double* pen) {
    Direct d;
    std::vector<int> table = pedpoly::testing::to_table(rows);
    int n = static_cast<int>(rows.size());
    // eval_direct takes all its arguments by pointer, so the constant penetrances are copied into
    // a local array that can be passed to it.
    double pp[3] = {pen[0], pen[1], pen[2]};
    eval_direct(&n, table.data(), &p, pp, d.out, &d.code);
    return d;
}

// The fourth point has penetrances of exactly 0 and 1, which can make a set of phenotypes
// impossible. In the last one the status does not depend on the genotype, so L is simply 0.5 to
// the number of phenotyped people.
const double kPoints[][3] = {{0.05, 0.3, 0.8}, {0.1, 0.5, 0.9}, {0.8, 0.9, 0.95}, {0.0, 0.5, 1.0}, {0.5, 0.5, 0.5}};

TEST(DirectEvaluator, AgreesWithTheGenotypeSumOnSmallPedigrees) {
    std::mt19937_64 rng(31);
    for (int rep = 0; rep < 150; ++rep) {
        RandomPedigreeOptions opt;
        // Sizes run from 3 to 9, which keeps the genotype sum to at most 3^9 = 19683 assignments
        // per likelihood.
        opt.size = 3 + static_cast<int>(rng() % 7);
        opt.max_size = 9;
        opt.max_children = 3;
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        const double p = std::uniform_real_distribution<double>(0.01, 0.99)(rng);
        for (const auto& pen : kPoints) {
            Direct d = direct(rows, p, pen);
            const long double l = pedpoly::testing::exhaustive_likelihood(rows, p, pen);
            // A sum of products that are all zero is exactly zero, so the comparison needs no
            // tolerance. This error still writes minus infinity to out[0], unlike the input errors
            // tested further down, which leave the outputs alone.
            if (l == 0.0L) {
                EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, d.code);
                EXPECT_EQ(-std::numeric_limits<double>::infinity(), d.out[0]);
                continue;
            }
            ASSERT_EQ(0, d.code);
            EXPECT_NEAR(static_cast<double>(std::log(l)), d.out[0], 1e-13 * std::max(1.0, std::fabs(d.out[0])))
                << "pedigree " << rep;
        }
    }
}

TEST(DirectEvaluator, ScoreMatchesFiniteDifferences) {
    std::mt19937_64 rng(32);
    for (int rep = 0; rep < 20; ++rep) {
        RandomPedigreeOptions opt;
        // Sizes go from 30 to 125, beyond what the genotype sum can reach, so the derivative is
        // checked against the evaluator's own values.
        opt.size = 30 + rep * 5;
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        const double pen[3] = {0.2, 0.45, 0.7};
        Direct d = direct(rows, 0.25, pen);
        ASSERT_EQ(0, d.code);
        for (int c = 0; c < 3; ++c) {
            // The penetrances lie well inside 0 and 1, so a step of 1e-6 either way stays valid.
            // The step divides the rounding error of ln L, which is why the score is compared to
            // 1e-5 only.
            const double h = 1e-6;
            double up[3] = {pen[0], pen[1], pen[2]}, down[3] = {pen[0], pen[1], pen[2]};
            up[c] += h;
            down[c] -= h;
            const double fd = (direct(rows, 0.25, up).out[0] - direct(rows, 0.25, down).out[0]) / (2 * h);
            EXPECT_NEAR(fd, d.out[1 + c], 1e-5 * std::max(1.0, std::fabs(fd))) << "pedigree " << rep << " pen " << c;
        }
    }
}

#ifdef PEDPOLY_HAVE_GMP
TEST(DirectEvaluator, MatchesAnExactRationalPeelUpToSixtyPhenotyped) {
    std::mt19937_64 rng(33);
    int checked = 0;
    for (int k : {10, 20, 30, 40, 50, 60}) {
        for (int rep = 0; rep < 4; ++rep) {
            RandomPedigreeOptions opt;
            // Asks for half as many rows again as k, so that the cap on phenotyped people can be
            // reached: for k = 60, 90 rows at 0.75 would give about 67 before the cap.
            opt.size = k + k / 2;
            opt.p_phenotyped = 0.75;
            opt.max_phenotyped = k;
            std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
            for (const auto& pen : kPoints) {
                if (pen[0] == 0.0) continue;  // ln L of the exact peel is taken of a positive value
                Direct d = direct(rows, 0.2, pen);
                auto exact = pedpoly::testing::exact_peel(rows, 0.2, pen, true);
                ASSERT_EQ(0, d.code);
                EXPECT_NEAR(exact.log_likelihood, d.out[0], 1e-12 * std::fabs(exact.log_likelihood)) << "k " << k;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(exact.score[c], d.out[1 + c], 1e-9 * std::max(1.0, std::fabs(exact.score[c])))
                        << "k " << k << " pen " << c;
                ++checked;
            }
        }
    }
    // Four of the five points have a positive first penetrance, so 6 * 4 * 4 = 96 comparisons are
    // expected.
    EXPECT_GT(checked, 80);
}

TEST(DirectEvaluator, LargePedigreesDoNotUnderflow) {
    std::mt19937_64 rng(34);
    for (int size : {500, 2000}) {
        RandomPedigreeOptions opt;
        opt.size = size;
        opt.p_phenotyped = 0.9;  // ln L far below what a double can hold as L itself
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        const double pen[3] = {0.1, 0.4, 0.8};
        Direct d = direct(rows, 0.3, pen);
        ASSERT_EQ(0, d.code);
        ASSERT_TRUE(std::isfinite(d.out[0]));
        if (size == 2000) {
            // The smallest positive double is about 4.9e-324, with a logarithm near -744.4. Below
            // -745 L itself would be stored as 0, so a finite ln L shows that the peel never holds
            // it as a plain double.
            EXPECT_LT(d.out[0], -745.0) << "the test needs L below the smallest double";
        }
        auto ref = pedpoly::testing::exact_peel(rows, 0.3, pen, false);
        EXPECT_NEAR(ref.log_likelihood, d.out[0], 1e-12 * std::fabs(ref.log_likelihood)) << size;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ref.score[c], d.out[1 + c], 1e-9 * std::max(1.0, std::fabs(ref.score[c])));
    }
}
#endif

TEST(DirectEvaluator, AgreesWithThePolynomialWhereItsBoundIsSmall) {
    std::mt19937_64 rng(35);
    int compared = 0, refused = 0;
    for (int rep = 0; rep < 60; ++rep) {
        RandomPedigreeOptions opt;
        // Size and number of phenotyped people grow together, the cap going from 5 to 34, so the
        // early pedigrees suit the polynomial and the later ones strain it.
        opt.size = 10 + rep;
        opt.max_phenotyped = 5 + rep / 2;
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        int base = pedpoly::testing::phenotyped_count(rows) + 1;
        auto poly = pedpoly::testing::run_kavro(rows, 0.2, base);
        ASSERT_GT(poly.n_term, 0);
        for (const auto& pen : kPoints) {
            double pp[3] = {pen[0], pen[1], pen[2]}, lb[2], score[3];
            eval_fr_bound(pp, poly.coef.data(), poly.expo.data(), &base, &poly.n_term, lb);
            // Written as a negation so that a bound that is not a number is refused as well; a
            // plain test for 1e-8 or more would let it through.
            if (!(lb[1] < 1e-8)) {
                ++refused;
                continue;
            }
            eval_grr(pp, poly.coef.data(), poly.expo.data(), &base, &poly.n_term, score);
            Direct d = direct(rows, 0.2, pen);
            // The difference may be as large as the polynomial's own bound, doubled for slack,
            // plus the rounding of the direct value.
            EXPECT_NEAR(lb[0], d.out[0], 2 * lb[1] + 1e-12 * std::fabs(d.out[0]));
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(score[c], d.out[1 + c], 1e-6 * std::max(1.0, std::fabs(score[c])));
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(refused, 0) << "some points should be beyond the polynomial's accuracy";
}

TEST(DirectEvaluator, ValidatesLikeKavroAndChecksPenetrances) {
    // Comparisons with NaN are false, so a check that only asks whether a value is below 0 or
    // above 1 would accept it; it therefore has a case of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<PedRow> trio = {{1, 0, 0, 0, 1}, {2, 0, 0, 0, 2}, {3, 1, 2, 0, 1}};
    std::vector<PedRow> loop = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 0}, {4, 1, 2, 0, 0}, {5, 3, 4, 0, 2}};
    std::vector<PedRow> dup = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {1, 1, 2, 0, 0}};
    struct Case {
        const std::vector<PedRow>* rows;
        double p;
        double pen[3];
        int code;
    } cases[] = {
        {&trio, 0.3, {0.1, 0.2, 0.3}, 0},
        {&trio, 1.2, {0.1, 0.2, 0.3}, PEDPOLY_ERR_BAD_FREQUENCY},
        {&trio, 0.3, {-0.1, 0.2, 0.3}, PEDPOLY_ERR_BAD_PENETRANCE},
        {&trio, 0.3, {0.1, nan, 0.3}, PEDPOLY_ERR_BAD_PENETRANCE},
        {&trio, 0.3, {0.1, 0.2, 1.5}, PEDPOLY_ERR_BAD_PENETRANCE},
        {&loop, 0.3, {0.1, 0.2, 0.3}, 0},  // loops are peeled (the general plan)
        {&dup, 0.3, {0.1, 0.2, 0.3}, PEDPOLY_ERR_DUPLICATE_ID},
    };
    for (const Case& c : cases) {
        Direct d;
        // The outputs start at 42 so that a write on an error path shows up, even a write of
        // zeros.
        for (double& x : d.out) x = 42.0;
        std::vector<int> table = pedpoly::testing::to_table(*c.rows);
        int n = static_cast<int>(c.rows->size());
        double p = c.p, pen[3] = {c.pen[0], c.pen[1], c.pen[2]};
        eval_direct(&n, table.data(), &p, pen, d.out, &d.code);
        EXPECT_EQ(c.code, d.code);
        if (c.code != 0) {
            for (double x : d.out) EXPECT_EQ(42.0, x) << "outputs untouched on error";
        }
    }
}

TEST(AutoEvaluation, PicksThePolynomialWhenAccurateAndDirectOtherwise) {
    std::mt19937_64 rng(36);
    RandomPedigreeOptions opt;
    opt.size = 60;
    opt.max_phenotyped = 40;
    opt.p_phenotyped = 0.9;
    std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
    int base = pedpoly::testing::phenotyped_count(rows) + 1;
    auto poly = pedpoly::testing::run_kavro(rows, 0.2, base);
    std::vector<int> table = pedpoly::testing::to_table(rows);
    int n = static_cast<int>(rows.size());
    double p = 0.2, tol = 1e-8;
    // Counts the choices by method number, 1 for the polynomial and 2 for direct; slot 0 stays
    // unused. The ASSERT in the loop keeps an unexpected number from indexing outside the array.
    int methods[3] = {0, 0, 0};
    for (const auto& pen : kPoints) {
        double pp[3] = {pen[0], pen[1], pen[2]}, out[5], ref[4];
        int method = 0, code = 0;
        eval_auto(&n, table.data(), &p, pp, poly.coef.data(), poly.expo.data(), &base, &poly.n_term, &tol, out, &method);
        ASSERT_TRUE(method == 1 || method == 2);
        ++methods[method];
        // Holds in both directions: the polynomial must be chosen when its bound in out[4] meets
        // the tolerance and must not be chosen when it does not.
        EXPECT_EQ(method == 1, out[4] <= tol);
        eval_direct(&n, table.data(), &p, pp, ref, &code);
        EXPECT_NEAR(ref[0], out[0], 1e-7 * std::fabs(ref[0]));
    }
    EXPECT_GT(methods[2], 0) << "40 phenotyped: the high-penetrance point defeats the polynomial";
    double pp[3] = {0.1, 0.2, 0.3}, out[5];
    int method = 0;
    // The term count is still positive here, so the missing coefficient and exponent arrays alone
    // must lead to the direct method.
    eval_auto(&n, table.data(), &p, pp, nullptr, nullptr, &base, &poly.n_term, &tol, out, &method);
    EXPECT_EQ(2, method) << "no polynomial: direct";
}

}  // namespace

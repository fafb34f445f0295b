// The host entries eval_fr, eval_grr and eval_fr_bound: all arguments by
// address, results the same as the module's functions, missing cells tolerated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "evaluation/evaluation.h"
#include "pedpoly.h"
#include "support/literal_evaluation.h"

namespace {

using pedpoly::testing::bit_identical;

// Packs 2 + 3·p0·p1 + 4·p0³·p1 + 5·p1²·p2 in base 10: an exponent is a + 10b + 100c, so 13 means
// p0³·p1 and 120 means p1²·p2.
struct Example {
    double pen[3] = {0.1, 0.5, 0.9};
    double coef[4] = {2, 3, 4, 5};
    int expo[4] = {0, 11, 13, 120};
    int base = 10;
    int n = 4;
};

TEST(EvaluationExports, ForwardToTheModule) {
    Example x;
    double fr = 0;
    eval_fr(x.pen, x.coef, x.expo, &x.base, &x.n, &fr);
    // L = 2 + 0.15 + 0.002 + 1.125 = 3.277, and ln 3.277 = 1.186928.
    EXPECT_NEAR(fr, 1.186928, 5e-7);
    // Bit equality, not a tolerance, shows that the entry adds no arithmetic of its own to the
    // module's result.
    EXPECT_TRUE(bit_identical(fr, pedpoly::evaluation::log_likelihood(x.pen, x.coef, x.expo, 10, 4)));

    double grr[3] = {0, 0, 0};
    eval_grr(x.pen, x.coef, x.expo, &x.base, &x.n, grr);
    double direct[3];
    pedpoly::evaluation::score(x.pen, x.coef, x.expo, 10, 4, direct);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(bit_identical(grr[k], direct[k]));
    // D0 / L = (3·0.5 + 4·3·0.1²·0.5) / 3.277 = 1.56 / 3.277.
    EXPECT_NEAR(grr[0], 0.476045, 5e-7);

    double bound[2] = {0, 0};
    eval_fr_bound(x.pen, x.coef, x.expo, &x.base, &x.n, bound);
    EXPECT_TRUE(bit_identical(bound[0], fr));
    // The second cell must be strictly positive, yet stay near rounding level for four terms.
    EXPECT_GT(bound[1], 0.0);
    EXPECT_LT(bound[1], 1e-14);
}

TEST(EvaluationExports, ReadOnlyTheirInputs) {
    Example x;
    // Built from the same default initialisers as x, so it holds the values x had before the
    // calls.
    const Example before;
    // Sized for the score, the widest result; the three calls overwrite each other because only
    // the inputs are checked here.
    double out[3];
    eval_fr(x.pen, x.coef, x.expo, &x.base, &x.n, out);
    eval_grr(x.pen, x.coef, x.expo, &x.base, &x.n, out);
    eval_fr_bound(x.pen, x.coef, x.expo, &x.base, &x.n, out);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(x.coef[i], before.coef[i]);
        EXPECT_EQ(x.expo[i], before.expo[i]);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x.pen[k], before.pen[k]);
    EXPECT_EQ(x.base, 10);
    EXPECT_EQ(x.n, 4);
}

TEST(EvaluationExports, MissingCellsGiveNaN) {
    Example x;
    // Each row nulls one argument; every result cell must be NaN.
    struct Row {
        // A true flag replaces that one argument with a null pointer; the other four stay valid.
        bool pen, coef, expo, base, n;
    };
    const Row rows[] = {{true, false, false, false, false}, {false, true, false, false, false},
                        {false, false, true, false, false}, {false, false, false, true, false},
                        {false, false, false, false, true}};
    for (const Row& r : rows) {
        double* pen = r.pen ? nullptr : x.pen;
        double* coef = r.coef ? nullptr : x.coef;
        int* expo = r.expo ? nullptr : x.expo;
        int* base = r.base ? nullptr : &x.base;
        int* n = r.n ? nullptr : &x.n;
        // Cells start at zero, so a NaN afterwards proves that the call wrote them.
        double fr = 0, grr[3] = {0, 0, 0}, bound[2] = {0, 0};
        eval_fr(pen, coef, expo, base, n, &fr);
        eval_grr(pen, coef, expo, base, n, grr);
        eval_fr_bound(pen, coef, expo, base, n, bound);
        EXPECT_TRUE(std::isnan(fr));
        for (double v : grr) EXPECT_TRUE(std::isnan(v));
        for (double v : bound) EXPECT_TRUE(std::isnan(v));
    }
    // No result cell: nothing is written and nothing crashes.
    eval_fr(x.pen, x.coef, x.expo, &x.base, &x.n, nullptr);
    eval_grr(x.pen, x.coef, x.expo, &x.base, &x.n, nullptr);
    eval_fr_bound(x.pen, x.coef, x.expo, &x.base, &x.n, nullptr);
    eval_fr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(EvaluationExports, CountAndBaseLimits) {
    Example x;
    const double inf = std::numeric_limits<double>::infinity();
    int zero = 0, bad_base = 0;
    double fr = 0, grr[3], bound[2];
    eval_fr(x.pen, x.coef, x.expo, &x.base, &zero, &fr);
    // With no terms the sum is 0 and its logarithm is minus infinity; the score, a quotient by
    // that sum, is NaN instead.
    EXPECT_EQ(fr, -inf);
    eval_grr(x.pen, x.coef, x.expo, &x.base, &zero, grr);
    for (double v : grr) EXPECT_TRUE(std::isnan(v));
    eval_fr_bound(x.pen, x.coef, x.expo, &x.base, &zero, bound);
    EXPECT_EQ(bound[0], -inf);
    // No finite error bound fits a result of minus infinity, so the second cell is plus infinity.
    EXPECT_EQ(bound[1], inf);
    eval_fr(x.pen, x.coef, x.expo, &bad_base, &x.n, &fr);
    // fr still held minus infinity from the zero-count call, so the NaN is newly written and comes
    // from base 0 alone.
    EXPECT_TRUE(std::isnan(fr));
}

}  // namespace

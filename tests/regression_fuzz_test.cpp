// Defects found by fuzzing (fuzz/), one test each, with the reproducer input
// kept under fuzz/corpus/<target>/.
//
// Status of each test until its fix lands:
//   KavroBase.RefusesBasesNearIntMax         passes (fixed in 65ac43b)
//   DirectPeel.AccurateForSubnormalFrequency passes (fixed in ad05d34)
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "pedpoly.h"

namespace {

// Reproducer: fuzz/corpus/fuzz_kavro/defect_base_int_max (a trio, everyone
// phenotyped, base INT_MAX). The base check multiplies (k + 1) * B * B in 64
// bits; for B near INT_MAX and k >= 2 that overflows (undefined behaviour),
// and the wrapped product is negative, so the check passes. kavro then peels
// with exponent steps B and B * B that overflow 32 bits and returns terms with
// negative, repeated, unordered exponents instead of PEDPOLY_ERR_BAD_BASE.
TEST(KavroBase, RefusesBasesNearIntMax) {
    const int bases[] = {INT_MAX, INT_MAX - 1, 2000000000, 1 << 30, 1 << 29, 46341};
    for (int k = 0; k <= 5; ++k) {
        // k phenotyped among a founder couple, their child and extra founders.
        int n = 3 + (k > 3 ? k - 3 : 0);
        std::vector<int> table(static_cast<size_t>(5 * n), 0);
        for (int i = 0; i < n; ++i) {
            table[static_cast<size_t>(i)] = i + 1;
            table[static_cast<size_t>(4 * n + i)] = i < k ? 1 + i % 2 : 0;
        }
        table[static_cast<size_t>(n + 2)] = 1;      // father of 3
        table[static_cast<size_t>(2 * n + 2)] = 2;  // mother of 3
        for (int base : bases) {
            double p = 0.25;
            std::vector<double> coef(64, -7.0);
            std::vector<int> expo(64, -7);
            int b = base, count = 12345;
            kavro(&n, table.data(), &p, &b, coef.data(), expo.data(), &count);
            EXPECT_EQ(count, PEDPOLY_ERR_BAD_BASE) << "k = " << k << ", base " << base;
            for (size_t i = 0; i < coef.size(); ++i) {
                ASSERT_EQ(coef[i], -7.0) << "output written for k = " << k << ", base " << base;
                ASSERT_EQ(expo[i], -7) << "output written for k = " << k << ", base " << base;
            }
        }
    }
}

// Reproducer: fuzz/corpus/fuzz_kavro/defect_direct_subnormal_frequency (a
// trio, the child affected, p the smallest subnormal, penetrances 0.056,
// 0.448, 0). L = 2p(1 - p) * 0.448 + p^2 * 0.056, about 0.896 p, but eval_direct
// returns ln p: the 0.896 is lost. Each value of the direct peel shares one
// binary exponent with its six derivatives; the child's genotype-4 slot has
// value 0 (pen[2] = 0) but derivative q^2, about 1, so its exponent is about
// 2^1073 above the other slots', and the sum aligns on the larger exponent,
// scaling the value by 2^-1073 into the subnormal range. The same happens
// whenever one summand's derivatives exceed the value by more than about
// 2^970; with frequencies and penetrances of at least 2^-1022 it does not.
TEST(DirectPeel, AccurateForSubnormalFrequency) {
    int n = 3;
    int table[15] = {1, 2, 3, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 2};
    double pen[3] = {0.056, 0.448, 0.0};
    for (double p : {4.9406564584124654e-324, 1e-320, 1e-315, 1e-310}) {
        double out[4] = {0, 0, 0, 0};
        int code = 1;
        eval_direct(&n, table, &p, pen, out, &code);
        ASSERT_EQ(code, 0);
        const long double L = 2.0L * p * (1.0L - p) * 0.448L + static_cast<long double>(p) * p * 0.056L;
        const double want = static_cast<double>(std::log(L));
        EXPECT_NEAR(out[0], want, 1e-12 * std::fabs(want)) << "p = " << p;
    }
}

}  // namespace

// Defects found by fuzzing (fuzz/), one test each, with the reproducer input
// kept under fuzz/corpus/<target>/.
//
// Status of each test until its fix lands:
//   KavroBase.RefusesBasesNearIntMax  FAILS (and, under UndefinedBehaviorSanitizer,
//                                     aborts with a signed-overflow report)
#include <gtest/gtest.h>

#include <climits>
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

}  // namespace

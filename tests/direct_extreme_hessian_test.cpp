// ln L's Hessian from the typed evaluator at extreme points, entry by entry
// against exact rationals (the genotype sum in GMP): every status of a trio
// at points where one entry is the difference of two of 1e300 (a subnormal
// penetrance beside p = 1e-300), and where a penetrance or p alone is tiny.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pedpoly_api.h"
#include "support/direct_reference.h"

#ifdef PEDPOLY_HAVE_GMP

namespace {

using pedpoly::testing::ExactDual;
using pedpoly::testing::SmallRow;

// d2 ln L exactly: (H v - g g') / v^2.
double exact_entry(const ExactDual& t, int m, int k, int l) {
    const mpq_class num = ExactDual::at(t.h, static_cast<std::size_t>(k * m + l)) * t.v -
                          ExactDual::at(t.g, static_cast<std::size_t>(k)) * ExactDual::at(t.g, static_cast<std::size_t>(l));
    return pedpoly::testing::exact_ratio(num, t.v * t.v);
}

TEST(DirectExtremeHessian, EveryTrioMatchesExactArithmeticEntryByEntry) {
    const double points[][4] = {
        {4e-320, 0.2, 1e-300, 1e-300},  // d2/dpen1 dp: 250 from two terms of 1e301
        {0.1, 0.2, 0.3, 1e-300},        // p alone tiny: d2/dp2 of order 1
        {4e-320, 0.5, 0.7, 0.3},        // a subnormal penetrance
        {0.2, 1e-300, 0.5, 0.3},
    };
    int id[3] = {1, 2, 3}, father[3] = {0, 0, 1}, mother[3] = {0, 0, 2};
    for (const auto& pt : points)
        for (int s = 0; s < 27; ++s) {
            int status[3] = {s % 3, (s / 3) % 3, s / 9};
            const std::vector<SmallRow> rows = {{-1, -1, status[0]}, {-1, -1, status[1]}, {0, 1, status[2]}};
            const pedpoly::core::Pedigree ped = pedpoly::testing::small_pedigree(rows, 1);
            const std::vector<double> x(pt, pt + 4);
            const pedpoly::testing::ExactLeaves leaves(ped, false, x);
            const ExactDual t = pedpoly::testing::genotype_sum<ExactDual>(ped, leaves);
            if (t.v == 0) continue;
            pedpoly_pedigree_columns c{};
            c.n = 3;
            c.id = id;
            c.father = father;
            c.mother = mother;
            c.status = status;
            c.n_classes = 1;
            pedpoly_pedigree* p = nullptr;
            int row = 0;
            ASSERT_EQ(pedpoly_pedigree_create(&c, &p, &row), PEDPOLY_OK);
            pedpoly_evaluator* ev = nullptr;
            ASSERT_EQ(pedpoly_evaluator_create(p, 0, &ev), PEDPOLY_OK);
            double lnl = 0, g[4], h[16];
            ASSERT_EQ(pedpoly_evaluator_evaluate(ev, x.data(), 0, &lnl, g, h), PEDPOLY_OK);
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 4; ++l) {
                    const double e = exact_entry(t, 4, k, l), n = h[k * 4 + l];
                    const std::string what = "statuses " + std::to_string(status[0]) + std::to_string(status[1]) +
                                             std::to_string(status[2]) + " x " + std::to_string(pt[0]) + "," +
                                             std::to_string(pt[3]) + " H[" + std::to_string(k) + "][" +
                                             std::to_string(l) + "]";
                    if (std::isinf(e)) {
                        EXPECT_EQ(e, n) << what << " is beyond the doubles";
                    } else {
                        EXPECT_NEAR(e, n, 1e-9 * std::fabs(e) + 1e-300) << what;
                    }
                }
            pedpoly_evaluator_free(ev);
            pedpoly_pedigree_free(p);
        }
}

}  // namespace

#endif

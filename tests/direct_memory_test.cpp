// The compiled direct peel's own memory on large loop-free pedigrees: the
// bytes its structures report (not the process's resident memory, which
// depends on the allocator), per person, at 10^4 and 10^5 people of three
// shapes. They must stay linear and under a bound, also once the scaled path
// has planned again; and the plan the compile holds for a while stays small.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "general/plan_detail.h"
#include "pedpoly.h"
#include "support/large_pedigrees.h"
#include "support/structured_pedigrees.h"
#include "support/table_rows.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::Order;

using Shape = pedpoly::testing::LargeShape;

// Shapes of tests/support/large_pedigrees.h, with `phenotyped` rows spread
// over the pedigree, half of them affected; with probands, every phenotyped
// row is one.
Pedigree make(Shape shape, int n, int phenotyped, bool probands) {
    const pedpoly::testing::LargeTable t = pedpoly::testing::large_pedigree(shape, n, phenotyped);
    std::vector<int> proband(static_cast<std::size_t>(t.n));
    for (int i = 0; i < t.n; ++i) proband[static_cast<std::size_t>(i)] = t.cells[4 * static_cast<std::size_t>(t.n) + i] != 0;
    pedpoly::core::PedigreeColumns columns;
    if (probands) columns.proband = proband.data();
    Pedigree ped;
    EXPECT_EQ(PEDPOLY_OK, pedpoly::core::build(t.n, t.cells.data(), 0.2, columns, ped, nullptr));
    return ped;
}

struct Figures {
    double compiled = 0.0;  // CompiledPedigree::bytes() a person after a fast point
    double replanned = 0.0; // the same after a point the scaled path took
    double plan = 0.0;      // general::plan_bytes a person
};

Figures measure(Shape shape, int n) {
    Figures f;
    Pedigree ped = make(shape, n, 10, false);
    const double people = ped.n;
    {
        pedpoly::general::Plan plan;
        EXPECT_EQ(PEDPOLY_OK, pedpoly::general::make_plan(ped, pedpoly::general::PlanBudget{}, plan, nullptr));
        f.plan = static_cast<double>(pedpoly::general::plan_bytes(plan)) / people;
    }
    pedpoly::core::keep_only_what_the_peel_reads(ped);
    CompiledPedigree c;
    EXPECT_EQ(PEDPOLY_OK, c.compile(std::move(ped), pedpoly::general::PlanBudget{}, nullptr));
    EXPECT_EQ(ped.n, 0);  // given away
    const double x[4] = {0.9, 0.5, 0.1, 0.2};
    double lnl = 0.0, g[4];
    EXPECT_EQ(PEDPOLY_OK, c.evaluate(x, Order::gradient, false, &lnl, g, nullptr));
    f.compiled = static_cast<double>(c.bytes()) / people;
    // p = 1e-300: the priors underflow in plain doubles, the scaled path plans again
    const double tiny[4] = {0.9, 0.5, 0.1, 1e-300};
    EXPECT_EQ(PEDPOLY_OK, c.evaluate(tiny, Order::gradient, false, &lnl, g, nullptr));
    EXPECT_TRUE(std::isfinite(lnl));
    f.replanned = static_cast<double>(c.bytes()) / people;
    return f;
}

TEST(DirectMemory, StructuresStayLinearAndSmall) {
    // Bounds with room above what they are (compiled 11, 66 and 142 bytes a
    // person for star, bush and pairs; the plan 69-73): a regression to the
    // layouts of before (the plan kept beside the program; a plan of 64-bit
    // offsets and 24-byte records, 114-125 bytes a person) fails. Once the scaled path has
    // run, its plan and workspace are there too (the star's workspace holds
    // every child's message at once: about 900 bytes a person), so that
    // figure is only held to be linear.
    constexpr double kCompiled = 170.0, kPlan = 85.0;
    for (const Shape shape : {Shape::bush, Shape::pairs, Shape::star}) {
        const Figures small = measure(shape, 10000), large = measure(shape, 100000);
        SCOPED_TRACE(static_cast<int>(shape));
        for (const Figures& f : {small, large}) {
            EXPECT_LE(f.compiled, kCompiled);
            EXPECT_LE(f.plan, kPlan);
            EXPECT_GE(f.replanned, f.compiled);
        }
        // linear: ten times the people, about ten times the bytes
        EXPECT_LE(large.compiled, 1.1 * small.compiled + 1.0);
        EXPECT_LE(large.plan, 1.1 * small.plan + 1.0);
        EXPECT_LE(large.replanned, 1.1 * small.replanned + 1.0);
    }
}

// The scaled path of a pedigree compiled from a pedigree given away plans
// again from what was kept, also for the probands' likelihood: the same bits
// as a compile that keeps the caller's pedigree.
TEST(DirectMemory, ReplanningGivesTheSameBits) {
    for (const Shape shape : {Shape::bush, Shape::pairs, Shape::star}) {
        Pedigree ped = make(shape, 3000, 40, true);
        CompiledPedigree kept, given;
        ASSERT_EQ(PEDPOLY_OK, kept.compile(ped, pedpoly::general::PlanBudget{}, nullptr));
        ASSERT_EQ(PEDPOLY_OK, given.compile(std::move(ped), pedpoly::general::PlanBudget{}, nullptr));
        for (const double p : {0.2, 1e-300}) {
            for (const bool probands_only : {false, true}) {
                const double x[4] = {0.9, 0.5, 0.1, p};
                double l1 = 0.0, l2 = 0.0, g1[4], g2[4], h1[16], h2[16];
                ASSERT_EQ(PEDPOLY_OK, kept.evaluate(x, Order::hessian, probands_only, &l1, g1, h1));
                ASSERT_EQ(PEDPOLY_OK, given.evaluate(x, Order::hessian, probands_only, &l2, g2, h2));
                EXPECT_EQ(l1, l2);
                for (int k = 0; k < 4; ++k) EXPECT_EQ(g1[k], g2[k]);
                for (int k = 0; k < 16; ++k) EXPECT_EQ(h1[k], h2[k]);
            }
        }
    }
}

// The plan's offsets and strides are 32-bit: whatever the budget, a plan
// whose arena would reach 2^31 entries is refused, with its estimate.
TEST(DirectMemory, APlanBeyond32BitOffsetsIsRefusedWhateverTheBudget) {
    const auto rows = pedpoly::testing::random_mating_population(20, 8, 99u);  // 160 people, a set of 24
    const std::vector<int> table = pedpoly::testing::column_major(rows);
    Pedigree ped;
    ASSERT_EQ(PEDPOLY_OK, pedpoly::core::build(static_cast<int>(rows.size()), table.data(), 0.2, {}, ped, nullptr));
    pedpoly::general::PlanBudget unlimited;
    unlimited.max_work = 1e300;
    unlimited.max_bytes = 1e300;
    pedpoly::general::Plan plan;
    pedpoly::general::PlanEstimate est;
    ASSERT_EQ(PEDPOLY_ERR_TOO_COMPLEX, pedpoly::general::make_plan(ped, unlimited, plan, &est));
    EXPECT_GE(std::pow(3.0, est.largest_set - 1), 0x1p31) << "its largest table alone is beyond the offsets";
    EXPECT_LE(est.largest_set, 40) << "the order was finished: the budget did not refuse it";
    EXPECT_LE(est.work, unlimited.max_work);
    EXPECT_LE(est.peak_bytes, unlimited.max_bytes);
    EXPECT_TRUE(plan.empty());
}

}  // namespace

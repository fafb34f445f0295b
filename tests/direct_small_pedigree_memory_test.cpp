// The compiled direct peel's own memory on many small pedigrees, as a fit of
// a family study holds them (one compiled pedigree each, evaluated through
// one workspace per thread): the bytes its structures report per person.
// Each pedigree's fixed costs (the records of its program, its column
// arrays, their headers) are what dominate there, not its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/random_pedigree.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::EvaluationScratch;
using pedpoly::direct::Order;

// A random loop-free pedigree of about `size` people, every one phenotyped
// (as the tool's simulated families are), with `classes` liability classes.
Pedigree small_pedigree(std::mt19937_64& rng, int size, int classes) {
    pedpoly::testing::RandomPedigreeOptions opt;
    opt.size = size;
    opt.p_phenotyped = 1.0;
    const auto rows = pedpoly::testing::random_pedigree(rng, opt);
    const std::vector<int> table = pedpoly::testing::to_table(rows);
    std::vector<int> liability(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) liability[r] = static_cast<int>(r % static_cast<std::size_t>(classes));
    pedpoly::core::PedigreeColumns columns;
    columns.liability = liability.data();
    columns.n_classes = classes;
    Pedigree ped;
    EXPECT_EQ(PEDPOLY_OK, pedpoly::core::build(static_cast<int>(rows.size()), table.data(), 0.3, columns, ped, nullptr));
    return ped;
}

std::vector<double> point(int classes, double p) {
    std::vector<double> x;
    for (int c = 0; c < classes; ++c) x.insert(x.end(), {0.1 + 0.01 * c, 0.5, 0.8});
    x.push_back(p);
    return x;
}

TEST(SmallPedigreeMemory, ACompiledPedigreeStaysUnderABoundAPerson) {
    // The bound has room above what they are (about 160-170 bytes a person
    // for 4-30 people, one or two classes, after a value, a score and a
    // Hessian through a shared scratch): a regression to a workspace of its
    // own in each pedigree (about 100 bytes a person more) or to columns and
    // program arrays with their spare capacity fails.
    constexpr double kBytesAPerson = 220.0;
    std::mt19937_64 rng(20261222u);
    EvaluationScratch scratch;
    for (const int classes : {1, 2}) {
        double people = 0.0, bytes = 0.0, worst = 0.0;
        for (int k = 0; k < 200; ++k) {
            const int size = 4 + static_cast<int>(rng() % 27);
            Pedigree ped = small_pedigree(rng, size, classes);
            const double n = ped.n;
            CompiledPedigree c;
            ASSERT_EQ(PEDPOLY_OK, c.compile(std::move(ped), pedpoly::general::PlanBudget{}, nullptr));
            const std::vector<double> x = point(classes, 0.3);
            const std::size_t m = x.size();
            double lnl = 0.0;
            std::vector<double> g(m), h(m * m);
            for (const Order order : {Order::value, Order::gradient, Order::hessian})
                ASSERT_EQ(PEDPOLY_OK, c.evaluate(x.data(), order, false, &lnl, g.data(), h.data(), &scratch));
            const double b = static_cast<double>(c.bytes());
            people += n;
            bytes += b;
            worst = std::max(worst, b / n);
            EXPECT_LE(b / n, kBytesAPerson * 2.0) << n << " people";  // the smallest carry the most fixed cost
        }
        SCOPED_TRACE(classes);
        EXPECT_LE(bytes / people, kBytesAPerson) << "worst " << worst;
        RecordProperty("bytes_a_person_classes_" + std::to_string(classes), static_cast<int>(bytes / people));
    }
}

// One scratch serves pedigrees of every size and class count in turn: each
// gets the bits of its own workspace, at points of the fast path and of the
// scaled one (p = 1e-300).
TEST(SmallPedigreeMemory, ASharedScratchGivesEachPedigreeItsOwnBits) {
    std::mt19937_64 rng(7u);
    std::vector<CompiledPedigree> shared(40), own(40);
    std::vector<int> classes(40);
    for (std::size_t k = 0; k < shared.size(); ++k) {
        classes[k] = 1 + static_cast<int>(k % 3);
        const Pedigree ped = small_pedigree(rng, 4 + static_cast<int>(rng() % 40), classes[k]);
        ASSERT_EQ(PEDPOLY_OK, shared[k].compile(ped, pedpoly::general::PlanBudget{}, nullptr));
        ASSERT_EQ(PEDPOLY_OK, own[k].compile(ped, pedpoly::general::PlanBudget{}, nullptr));
    }
    EvaluationScratch scratch;
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < shared.size(); ++k) {
            const std::size_t j = round == 0 ? k : shared.size() - 1 - k;  // another order the second time
            for (const double p : {0.3, 1e-300})
                for (const Order order : {Order::value, Order::gradient, Order::hessian}) {
                    const std::vector<double> x = point(classes[j], p);
                    const std::size_t m = x.size();
                    double l1 = 0.0, l2 = 0.0;
                    std::vector<double> g1(m, 0.0), g2(m, 0.0), h1(m * m, 0.0), h2(m * m, 0.0);
                    ASSERT_EQ(PEDPOLY_OK, shared[j].evaluate(x.data(), order, false, &l1, g1.data(), h1.data(), &scratch));
                    ASSERT_EQ(PEDPOLY_OK, own[j].evaluate(x.data(), order, false, &l2, g2.data(), h2.data(), nullptr));
                    EXPECT_EQ(l1, l2);
                    EXPECT_EQ(g1, g2);
                    EXPECT_EQ(h1, h2);
                }
        }
}

}  // namespace

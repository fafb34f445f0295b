// The direct peel's plan budget counts what its evaluations hold: on looped
// pedigrees, the bytes a compiled pedigree holds after points on the fast
// paths and after points only the scaled numbers carry stay under the
// estimate its plan was accepted with, at the order the budget was made for;
// and a budget below that estimate refuses the pedigree before anything is
// evaluated.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::Order;

// `width` couples a generation over `generations`, each son marrying the
// daughter of the next couple (a ring of cousin marriages).
Pedigree cousin_grid(int width, int generations) {
    std::vector<int> id, father, mother, status;
    auto row = [&](int f, int m, int s) {
        id.push_back(static_cast<int>(id.size()) + 1);
        father.push_back(f);
        mother.push_back(m);
        status.push_back(s);
        return id.back();
    };
    std::vector<std::pair<int, int>> couples;
    for (int i = 0; i < width; ++i) {
        const int f = row(0, 0, 1), m = row(0, 0, i % 2 ? 2 : 1);
        couples.emplace_back(f, m);
    }
    for (int g = 0; g < generations; ++g) {
        std::vector<int> sons, daughters;
        for (int i = 0; i < width; ++i) {
            const auto [f, m] = couples[static_cast<std::size_t>(i)];
            sons.push_back(row(f, m, (i + g) % 3 ? 1 : 2));
            daughters.push_back(row(f, m, (i + g) % 4 ? 1 : 2));
        }
        for (int i = 0; i < width; ++i)
            couples[static_cast<std::size_t>(i)] = {sons[static_cast<std::size_t>(i)],
                                                    daughters[static_cast<std::size_t>((i + 1) % width)]};
    }
    const int n = static_cast<int>(id.size());
    std::vector<int> cells;
    for (const std::vector<int>* column : {&id, &father, &mother})
        cells.insert(cells.end(), column->begin(), column->end());
    cells.insert(cells.end(), static_cast<std::size_t>(n), 0);
    cells.insert(cells.end(), status.begin(), status.end());
    Pedigree ped;
    EXPECT_EQ(PEDPOLY_OK, pedpoly::core::build(n, cells.data(), 0.3, pedpoly::core::PedigreeColumns{}, ped, nullptr));
    return ped;
}

TEST(DirectBudget, WhatEvaluationsHoldStaysUnderTheAcceptedEstimate) {
    struct Case {
        int width, generations, derivatives;
    };
    const Case cases[] = {{4, 4, 1}, {4, 4, 2}, {5, 5, 1}, {5, 5, 2}, {6, 4, 2}};
    // A usual point, and points the doubles cannot carry (p's priors or a
    // penetrance below the doubles' range in plain arithmetic).
    const double points[][4] = {{0.1, 0.5, 0.9, 0.3}, {0.1, 0.5, 0.9, 1e-300}, {4e-320, 0.5, 0.9, 0.3}};
    // What grows with the people, not the tables, and is not estimated: the
    // programs, the plan and the packed columns (under 200 bytes a person;
    // tests/direct_memory_test.cpp).
    constexpr double kLinearPart = 200.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.generations) + ", derivatives " +
                     std::to_string(c.derivatives));
        const Pedigree ped = cousin_grid(c.width, c.generations);
        ASSERT_GT(ped.loops, 0);
        pedpoly::general::PlanBudget budget;
        budget.derivatives = c.derivatives;
        pedpoly::general::PlanEstimate estimate;
        CompiledPedigree compiled;
        ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, budget, &estimate));
        const Order order = c.derivatives == 2 ? Order::hessian : Order::gradient;
        for (const auto& x : points) {
            double lnl = 0.0, g[4], h[16];
            ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x, order, false, &lnl, g, order == Order::hessian ? h : nullptr,
                                                    nullptr));
            EXPECT_TRUE(std::isfinite(lnl));
            EXPECT_LE(static_cast<double>(compiled.bytes()), estimate.peak_bytes + kLinearPart * ped.n) << "at " << x[0] << ", " << x[3];
        }
        // The same pedigree with a memory budget just under that estimate
        // is refused, with the same estimate.
        budget.max_bytes = estimate.peak_bytes * 0.999;
        pedpoly::general::PlanEstimate refused;
        CompiledPedigree again;
        EXPECT_EQ(PEDPOLY_ERR_TOO_COMPLEX, again.compile(ped, budget, &refused));
        EXPECT_EQ(refused.peak_bytes, estimate.peak_bytes);
    }
}

// The Hessian's workspaces cost more than the score's: the budget of an
// order counts its own, and the default is the Hessian's.
TEST(DirectBudget, TheHessianCountsMoreThanTheScore) {
    const Pedigree ped = cousin_grid(5, 5);
    double peak[3] = {};
    for (int d = 1; d <= 2; ++d) {
        pedpoly::general::PlanBudget budget;
        budget.derivatives = d;
        pedpoly::general::PlanEstimate estimate;
        CompiledPedigree compiled;
        ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, budget, &estimate));
        peak[d] = estimate.peak_bytes;
    }
    EXPECT_GT(peak[2], 2.0 * peak[1]);
    pedpoly::general::PlanEstimate by_default;
    CompiledPedigree compiled;
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, pedpoly::general::PlanBudget{}, &by_default));
    EXPECT_EQ(by_default.peak_bytes, peak[2]);
}

}  // namespace

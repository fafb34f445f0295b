// Memory of large pedigrees, as the structures report it (their arrays'
// capacities, not timings or the process's resident size): the validated
// pedigree and the general plan grow linearly with the people, a couple with
// very many children is planned (its elimination order once took quadratic
// time), ids far apart are indexed like dense ones, and a pedigree given to
// the compiled evaluator to release gives the same answers to the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "general/plan_detail.h"
#include "pedpoly.h"
#include "support/large_pedigrees.h"

namespace {

using pedpoly::core::Pedigree;

using Table = pedpoly::testing::LargeTable;

// shape 0: sibships of 6 with a founder mate per parent; 1: sibships of 2;
// 2: one couple and n - 2 children; 3: as 0 with every third parent's mate
// a cousin of the same generation (loops). Ten phenotyped people.
Table make(int shape, int n) {
    using pedpoly::testing::LargeShape;
    static const LargeShape shapes[] = {LargeShape::bush, LargeShape::pairs, LargeShape::star, LargeShape::cousins};
    return pedpoly::testing::large_pedigree(shapes[shape], n, 10);
}

Pedigree built(const Table& t) {
    Pedigree p;
    EXPECT_EQ(pedpoly::core::build(t.n, t.cells.data(), 0.2, {}, p, nullptr), PEDPOLY_OK);
    return p;
}

TEST(LargePedigreeMemory, PedigreeAndPlanBytesPerPersonStayFlat) {
    struct Case {
        const char* name;
        int shape;
        double pedigree_limit, plan_limit;  // bytes a person
    };
    const std::vector<Case> cases = {
        {"sibships of 6", 0, 40, 150},
        {"sibships of 2", 1, 40, 150},
        {"one couple", 2, 40, 150},
        {"loops", 3, 40, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> per_person;
        for (int n : {1000, 10000, 100000}) {
            const Table t = make(c.shape, n);
            Pedigree ped = built(t);
            EXPECT_EQ(ped.loops > 0, c.shape == 3);
            const double ped_bytes = static_cast<double>(ped.bytes()) / t.n;
            pedpoly::general::Plan plan;
            ASSERT_EQ(pedpoly::general::make_plan(ped, {}, plan, nullptr), PEDPOLY_OK);
            const double plan_bytes = static_cast<double>(pedpoly::general::plan_bytes(plan)) / t.n;
            EXPECT_LE(ped_bytes, c.pedigree_limit) << n;
            EXPECT_LE(plan_bytes, c.plan_limit) << n;
            per_person.push_back(plan_bytes);
        }
        // Linear: the bytes a person do not grow with the pedigree.
        EXPECT_LE(per_person.back(), per_person.front() * 1.1);
    }
}

TEST(LargePedigreeMemory, ACoupleWithAHundredThousandChildrenIsPlanned) {
    const Table t = make(2, 100000);
    Pedigree ped = built(t);
    pedpoly::general::Plan plan;
    pedpoly::general::PlanEstimate est;
    ASSERT_EQ(pedpoly::general::make_plan(ped, {}, plan, &est), PEDPOLY_OK);
    EXPECT_EQ(est.largest_set, 3);  // each child with its parents
    double out[4];
    int code = -1;
    double p = 0.2, pen[3] = {0.9, 0.5, 0.1};
    Table copy = t;
    eval_direct(&copy.n, copy.cells.data(), &p, pen, out, &code);
    EXPECT_EQ(code, PEDPOLY_OK);
    EXPECT_TRUE(std::isfinite(out[0]));
}

// The id index is a direct array for ids close together and sorted pairs
// otherwise: the same codes and rows either way.
TEST(LargePedigreeMemory, IdsFarApartAreCheckedLikeDenseOnes) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> rows;  // id, father, mother, status
        int code, row;
    };
    const int big = 2000000000, neg = -2000000000;
    const std::vector<Case> cases = {
        {"valid", {{big, 0, 0, 1}, {neg, 0, 0, 2}, {7, big, neg, 1}}, PEDPOLY_OK, -1},
        {"repeat blamed on its second row", {{big, 0, 0, 1}, {neg, 0, 0, 2}, {7, big, neg, 1}, {neg, 0, 0, 0}, {big, 0, 0, 0}},
         PEDPOLY_ERR_DUPLICATE_ID, 3},
        {"zero id before a repeat", {{big, 0, 0, 1}, {0, 0, 0, 2}, {7, big, neg, 1}, {big, 0, 0, 0}}, PEDPOLY_ERR_ZERO_ID, 1},
        {"repeat before a zero id", {{big, 0, 0, 1}, {big, 0, 0, 2}, {0, big, neg, 1}}, PEDPOLY_ERR_DUPLICATE_ID, 1},
        {"three of one id", {{neg, 0, 0, 1}, {big, 0, 0, 2}, {neg, 0, 0, 1}, {neg, 0, 0, 1}}, PEDPOLY_ERR_DUPLICATE_ID, 2},
        {"missing parent", {{big, 0, 0, 1}, {neg, 0, 0, 2}, {7, big, 8, 1}}, PEDPOLY_ERR_MISSING_PARENT, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int dense = 0; dense < 2; ++dense) {
            // Dense: the same pedigree with ids renumbered 1, 2, ...
            std::vector<std::vector<int>> rows = c.rows;
            if (dense == 1) {
                std::vector<int> ids;
                for (const auto& r : c.rows)
                    if (r[0] != 0 && std::find(ids.begin(), ids.end(), r[0]) == ids.end()) ids.push_back(r[0]);
                auto renum = [&](int id) {
                    if (id == 0) return 0;
                    auto it = std::find(ids.begin(), ids.end(), id);
                    return it == ids.end() ? 99 : static_cast<int>(it - ids.begin()) + 1;
                };
                for (auto& r : rows)
                    for (int k = 0; k < 3; ++k) r[static_cast<size_t>(k)] = renum(r[static_cast<size_t>(k)]);
            }
            const size_t N = rows.size();
            std::vector<int> table(5 * N, 0);
            for (size_t i = 0; i < N; ++i) {
                table[i] = rows[i][0];
                table[i + N] = rows[i][1];
                table[i + 2 * N] = rows[i][2];
                table[i + 4 * N] = rows[i][3];
            }
            int row = -2;
            EXPECT_EQ(pedpoly::core::check(static_cast<int>(N), table.data(), 0.2, {}, &row), c.code) << dense;
            EXPECT_EQ(row, c.row) << dense;
        }
    }
}

// The classic peel's lookups are flat maps, a direct array for ids close
// together and sorted pairs otherwise: ids spread over the whole int range
// (in the same order) give kavro's polynomial to the last bit.
TEST(LargePedigreeMemory, KavroIsTheSameWithIdsFarApart) {
    for (int shape : {0, 1, 2}) {
        SCOPED_TRACE(shape);
        Table dense = make(shape, 2000);
        Table sparse = dense;
        const size_t N = static_cast<size_t>(dense.n);
        auto spread = [&](int id) { return id == 0 ? 0 : -2000000000 + id * 997; };
        for (size_t i = 0; i < 3 * N; ++i) sparse.cells[i] = spread(dense.cells[i]);
        double p = 0.3;
        int base = 11;
        std::vector<double> c1(286), c2(286);
        std::vector<int> e1(286), e2(286);
        int n1 = 0, n2 = 0;
        kavro(&dense.n, dense.cells.data(), &p, &base, c1.data(), e1.data(), &n1);
        kavro(&sparse.n, sparse.cells.data(), &p, &base, c2.data(), e2.data(), &n2);
        ASSERT_GT(n1, 0);
        ASSERT_EQ(n1, n2);
        EXPECT_EQ(std::memcmp(c1.data(), c2.data(), sizeof(double) * static_cast<size_t>(n1)), 0);
        EXPECT_EQ(e1, e2);
    }
}

// Released pedigrees (what only the checks read, then everything once
// planned) change nothing: the same bits at every order, with probands.
TEST(LargePedigreeMemory, ReleasingThePedigreeGivesTheSameBits) {
    for (int shape : {0, 3}) {
        SCOPED_TRACE(shape);
        const Table t = make(shape, 3000);
        std::vector<int> proband(static_cast<size_t>(t.n), 0);
        for (int i = 0; i < t.n; ++i)
            if (t.cells[4 * static_cast<size_t>(t.n) + static_cast<size_t>(i)] == 2) {
                proband[static_cast<size_t>(i)] = 1;
                break;
            }
        pedpoly::core::PedigreeColumns cols;
        cols.proband = proband.data();
        Pedigree ped;
        ASSERT_EQ(pedpoly::core::build(t.n, t.cells.data(), 0.2, cols, ped, nullptr), PEDPOLY_OK);
        ASSERT_GT(ped.probands, 0);
        pedpoly::direct::CompiledPedigree kept, released;
        ASSERT_EQ(kept.compile(ped, {}, nullptr), PEDPOLY_OK);
        Pedigree given = ped;
        pedpoly::core::keep_only_what_the_peel_reads(given);
        EXPECT_LT(given.bytes(), ped.bytes());
        ASSERT_EQ(released.compile(std::move(given), {}, nullptr), PEDPOLY_OK);
        EXPECT_EQ(given.bytes(), 0u);
        const double points[][4] = {{0.9, 0.5, 0.1, 0.2}, {0.01, 0.3, 0.99, 0.05}, {1e-300, 0.5, 1.0, 1e-200}};
        for (const auto& x : points)
            for (bool probands_only : {false, true})
                for (auto order : {pedpoly::direct::Order::value, pedpoly::direct::Order::gradient,
                                   pedpoly::direct::Order::hessian}) {
                    double l1 = 0, l2 = 0, g1[4] = {}, g2[4] = {}, h1[16] = {}, h2[16] = {};
                    const int c1 = kept.evaluate(x, order, probands_only, &l1, g1, h1);
                    const int c2 = released.evaluate(x, order, probands_only, &l2, g2, h2);
                    EXPECT_EQ(c1, c2);
                    EXPECT_EQ(std::memcmp(&l1, &l2, sizeof l1), 0) << l1 << " " << l2;
                    EXPECT_EQ(std::memcmp(g1, g2, sizeof g1), 0);
                    EXPECT_EQ(std::memcmp(h1, h2, sizeof h1), 0);
                }
    }
}

}  // namespace

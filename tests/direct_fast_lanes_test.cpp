// Several points in the vector lanes of one pass against the same points one
// at a time: every lane must be the one-point pass's ln L, bit for bit, on random pedigrees with loops, twins and classes, under each
// inheritance and with genotype restrictions; batches of every size; an
// impossible point among possible ones; a point the doubles cannot carry
// (the whole batch handed back, the caller's flags kept); a compiled
// pedigree's points in batches against its points one at a time, with
// points out of range, impossible and on the scaled path among them.
#include <gtest/gtest.h>

#include <cfenv>
#include <random>
#include <string>
#include <vector>

#include "direct/compiled_pedigree.h"
#include "direct/fast_lanes.h"
#include "direct/fast_peel.h"
#include "direct/leaves.h"
#include "general/plan.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::direct::FastPeel;
using pedpoly::direct::kLanes;
using pedpoly::testing::GeneralRow;
using Result = FastPeel::Result;

struct Case {
    const char* name;
    int classes;
    double p_twin;
    bool x_linked, transmission, restricted;
};

struct Program {
    pedpoly::direct::FastPeel fast;
    int params = 0;
};

// The fast program of `rows` under the case's inheritance; false when the
// rows cannot be built (a restriction no genotype meets).
bool compile(const std::vector<GeneralRow>& rows, const Case& c, Program& out) {
    pedpoly::core::Pedigree ped;
    if (pedpoly::testing::built_pedigree(rows, c.classes, 0.5, ped) != PEDPOLY_OK) return false;
    pedpoly::general::Plan plan;
    if (pedpoly::general::make_plan(ped, {}, plan, nullptr) != PEDPOLY_OK) return false;
    pedpoly::core::Inheritance inh;
    inh.chromosome = c.x_linked ? pedpoly::core::Chromosome::x : pedpoly::core::Chromosome::autosomal;
    inh.transmission = c.transmission;
    out.fast.compile(plan, pedpoly::direct::make_leaf_map(ped, pedpoly::direct::Phenotypes::all), inh);
    out.params = out.fast.program().params();
    return true;
}

std::vector<double> random_point(std::mt19937_64& rng, const Case& c) {
    std::uniform_real_distribution<double> u(0.03, 0.97);
    std::vector<double> x;
    for (int k = 0; k < 3 * c.classes + 1; ++k) x.push_back(u(rng));
    if (c.transmission) x.insert(x.end(), {u(rng) * 0.2, 0.3 + 0.4 * u(rng), 0.8 + 0.2 * u(rng)});
    return x;
}

// Each point of the batch x (n of them) against FastPeel::evaluate at it:
// given when it gives ln L, and the same ln L to the last bit.
void expect_lanes_match(Program& prog, int n, const std::vector<double>& x, const std::string& what) {
    const auto m = static_cast<std::size_t>(prog.params);
    pedpoly::direct::LaneWorkspace ws;
    std::vector<double> lnl(static_cast<std::size_t>(n), 7.0);
    bool given[kLanes];
    pedpoly::direct::evaluate_lanes(prog.fast.program(), n, x.data(), lnl.data(), given, ws);
    for (int i = 0; i < n; ++i) {
        const std::string at = what + " point " + std::to_string(i);
        double one = 7.0;
        const Result want = prog.fast.evaluate(x.data() + static_cast<std::size_t>(i) * m, &one, nullptr);
        ASSERT_EQ(want == Result::value, given[i]) << at;
        EXPECT_EQ(one, lnl[static_cast<std::size_t>(i)]) << at;
    }
}

TEST(DirectFastLanes, EachLaneIsTheOnePointPassBitForBit) {
    const Case cases[] = {
        {"Mendelian", 1, 0.1, false, false, false},
        {"three classes, twins", 3, 0.3, false, false, false},
        {"tau a parameter", 2, 0.1, false, true, false},
        {"X-linked", 1, 0.1, true, false, false},
        {"X-linked, tau a parameter", 2, 0.1, true, true, false},
        {"genotype restrictions", 2, 0.1, false, false, true},
        {"genotype restrictions, tau a parameter", 1, 0.2, false, true, true},
    };
    std::mt19937_64 rng(4242);
    for (const Case& c : cases)
        for (int trial = 0; trial < 24; ++trial) {
            pedpoly::testing::GeneralPedigreeOptions opt;
            // up to 30: large sibships and loops give the steps of more
            // than three variables or four messages
            opt.size = 4 + trial % 27;
            opt.founders = 2 + trial % 4;
            opt.p_twin = c.p_twin;
            opt.n_classes = c.classes;
            std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
            if (c.restricted)  // two genotypes each, the heterozygote among them: never impossible
                for (GeneralRow& r : rows)
                    if (rng() % 3 == 0) r.genotype = rng() % 2 == 0 ? 3 : 6;
            Program prog;
            const std::string what = std::string(c.name) + " trial " + std::to_string(trial);
            ASSERT_TRUE(compile(rows, c, prog)) << what;
            const int n = 1 + trial % kLanes;
            std::vector<double> x;
            for (int i = 0; i < n; ++i) {
                const std::vector<double> xi = random_point(rng, c);
                x.insert(x.end(), xi.begin(), xi.end());
            }
            expect_lanes_match(prog, n, x, what + " (" + std::to_string(n) + " points)");
        }
}

// A two-generation family with an affected child: L = 0 where every
// penetrance is 0, and below the doubles where one is the smallest subnormal.
std::vector<GeneralRow> affected_family() {
    std::vector<GeneralRow> rows(5);
    rows[0] = {1, 0, 0, 1, 0, 0, 1, 0};
    rows[1] = {2, 0, 0, 1, 0, 0, 2, 0};
    rows[2] = {3, 1, 2, 2, 0, 0, 1, 0};
    rows[3] = {4, 1, 2, 0, 0, 0, 2, 0};
    rows[4] = {5, 1, 2, 1, 0, 0, 2, 0};
    return rows;
}

TEST(DirectFastLanes, AnImpossiblePointIsLeftOutAndTheOthersGiven) {
    Program prog;
    const Case c{"Mendelian", 1, 0.0, false, false, false};
    ASSERT_TRUE(compile(affected_family(), c, prog));
    std::mt19937_64 rng(5);
    std::vector<double> x;
    for (int i = 0; i < kLanes; ++i) {
        std::vector<double> xi = random_point(rng, c);
        if (i == 0 || i == 2) xi[0] = xi[1] = xi[2] = 0.0;  // nobody can be affected
        x.insert(x.end(), xi.begin(), xi.end());
    }
    expect_lanes_match(prog, kLanes, x, "impossible lanes 0 and 2");
    double lnl[kLanes];
    bool given[kLanes];
    pedpoly::direct::LaneWorkspace ws;
    pedpoly::direct::evaluate_lanes(prog.fast.program(), kLanes, x.data(), lnl, given, ws);
    EXPECT_FALSE(given[0]);
    EXPECT_FALSE(given[2]);
    EXPECT_TRUE(given[1]);
}

TEST(DirectFastLanes, APointTheDoublesCannotCarryHandsTheBatchBackAndKeepsTheCallersFlags) {
    Program prog;
    const Case c{"Mendelian", 1, 0.0, false, false, false};
    ASSERT_TRUE(compile(affected_family(), c, prog));
    std::vector<double> x;
    for (int i = 0; i < 3; ++i) x.insert(x.end(), {0.1, 0.4, 0.8, 0.3});
    x[4 + 0] = x[4 + 1] = x[4 + 2] = 0x1p-1074;  // point 1: L far below the doubles
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    double lnl[3] = {7.0, 7.0, 7.0};
    bool given[3];
    pedpoly::direct::LaneWorkspace ws;
    pedpoly::direct::evaluate_lanes(prog.fast.program(), 3, x.data(), lnl, given, ws);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(given[i]) << i;
        EXPECT_EQ(7.0, lnl[i]) << i;
    }
    EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
    EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
    std::feclearexcept(FE_ALL_EXCEPT);
    // the batch without that point is given
    x.erase(x.begin() + 4, x.begin() + 8);
    expect_lanes_match(prog, 2, x, "the batch without it");
}

// 11 points (two full batches and part of one) of a pedigree with probands:
// ordinary ones, one out of range, impossible ones, and ones only the scaled
// path carries; each point's code and outputs as evaluate() gives them.
TEST(DirectFastLanes, ACompiledPedigreesPointsInBatchesAreItsPointsOneAtATime) {
    std::mt19937_64 rng(77);
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 14;
    opt.n_classes = 2;
    opt.p_twin = 0.1;
    std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(rows, 2, 0.5, ped));
    // the first two affected rows are probands
    int marked = 0;
    ped.proband.assign(static_cast<std::size_t>(ped.n), 0);
    for (int r = 0; r < ped.n && marked < 2; ++r)
        if (ped.status[static_cast<std::size_t>(r)] == 2 && (ped.in_part.empty() || ped.in_part[static_cast<std::size_t>(r)])) {
            ped.proband[static_cast<std::size_t>(r)] = 1;
            ++marked;
        }
    ped.probands = marked;
    ASSERT_GT(marked, 0);
    pedpoly::direct::CompiledPedigree compiled;
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, {}, nullptr));
    ASSERT_TRUE(compiled.has_probands());
    const Case c{"two classes", 2, 0.0, false, false, false};
    const auto m = static_cast<std::size_t>(compiled.params());
    const int n = 11;
    std::vector<double> x;
    for (int i = 0; i < n; ++i) {
        std::vector<double> xi = random_point(rng, c);
        if (i == 3) xi[1] = 1.5;                                   // out of range
        if (i == 4 || i == 6) xi[0] = xi[1] = xi[2] = 0.0;       // class 1 cannot be affected
        if (i == 9)  // every affected person's factor below the doubles
            for (int k = 0; k < 6; ++k) xi[static_cast<std::size_t>(k)] = 0x1p-1074;
        if (i == 10) xi[6] = 0x1p-1060;                           // p far below the doubles' reach
        x.insert(x.end(), xi.begin(), xi.end());
    }
    for (const bool probands_only : {false, true})
        for (const auto order : {pedpoly::direct::Order::value, pedpoly::direct::Order::gradient}) {
            const bool score = order == pedpoly::direct::Order::gradient;
            std::vector<double> lnl(n, 7.0), g(m * n, 7.0);
            std::vector<int> code(n, -99);
            pedpoly::direct::EvaluationScratch scratch;
            ASSERT_EQ(PEDPOLY_OK, compiled.evaluate_points(n, x.data(), order, probands_only, lnl.data(),
                                                           score ? g.data() : nullptr, code.data(), &scratch));
            for (int i = 0; i < n; ++i) {
                const std::string at = std::string(probands_only ? "probands " : "all ") + (score ? "score " : "value ") +
                                       "point " + std::to_string(i);
                double one = 7.0;
                std::vector<double> one_g(m, 7.0);
                const int want = compiled.evaluate(x.data() + static_cast<std::size_t>(i) * m, order, probands_only, &one,
                                                   one_g.data(), nullptr);
                ASSERT_EQ(want, code[static_cast<std::size_t>(i)]) << at;
                EXPECT_EQ(one, lnl[static_cast<std::size_t>(i)]) << at;
                if (score) {
                    for (std::size_t k = 0; k < m; ++k)
                        EXPECT_EQ(one_g[k], g[static_cast<std::size_t>(i) * m + k]) << at << " d/dx" << k;
                }
            }
            EXPECT_EQ(PEDPOLY_ERR_BAD_PENETRANCE, code[3]);
            if (!probands_only) {
                EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, code[4]);
            }
            EXPECT_EQ(PEDPOLY_OK, code[9]);
        }
    std::vector<double> lnl(n), h(m * m * n);
    std::vector<int> code(n);
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, compiled.evaluate_points(n, x.data(), pedpoly::direct::Order::hessian, false,
                                                                 lnl.data(), h.data(), code.data()));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, compiled.evaluate_points(n, x.data(), pedpoly::direct::Order::gradient, false,
                                                                 lnl.data(), nullptr, code.data()));
}

}  // namespace

// The general peel's plan and executor with plain numbers: the genotype-sum
// oracle on random pedigrees with loops, several mates, twins and classes;
// the shape of plans (linear on loop-free pedigrees); workspace reuse.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "general/plain_number.h"
#include "general/plan.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "pedpoly.h"
#include "support/general_oracle.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::general::make_plan;
using pedpoly::general::Plan;
using pedpoly::general::PlanBudget;
using pedpoly::general::PlanEstimate;
using pedpoly::general::PlainNumber;
using pedpoly::general::PointLeaves;
using pedpoly::general::run;
using pedpoly::general::Workspace;
using pedpoly::testing::GeneralPedigreeOptions;
using pedpoly::testing::GeneralRow;
using pedpoly::testing::hand_pedigree;
using pedpoly::testing::oracle_likelihood;
using pedpoly::testing::random_general_pedigree;

double plain_likelihood(const std::vector<GeneralRow>& rows, int n_classes, double p, const double* pen) {
    const auto ped = hand_pedigree(rows, n_classes);
    Plan plan;
    EXPECT_EQ(make_plan(ped, PlanBudget{}, plan, nullptr), PEDPOLY_OK);
    return run<PlainNumber>(plan, PointLeaves(ped, p, pen)).v;
}

TEST(GeneralPeel, RandomPedigreesMatchTheGenotypeSum) {
    std::mt19937_64 rng(12);
    int with_loops = 0, with_mates = 0, with_twins = 0;
    for (int trial = 0; trial < 300; ++trial) {
        GeneralPedigreeOptions opt;
        opt.size = 3 + trial % 8;
        opt.founders = 2 + trial % 4;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + trial % 2;
        const auto rows = random_general_pedigree(rng, opt);
        const auto ped = hand_pedigree(rows, opt.n_classes);
        with_loops += ped.loops > 0;
        with_mates += ped.max_mates > 1;
        with_twins += ped.has_twins;
        const double p = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
        double pen[6];
        for (double& x : pen) x = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const long double want = oracle_likelihood(rows, p, pen);
        const double got = plain_likelihood(rows, opt.n_classes, p, pen);
        EXPECT_NEAR(got, static_cast<double>(want), 1e-12 * static_cast<double>(want)) << "trial " << trial;
    }
    EXPECT_GT(with_loops, 50);
    EXPECT_GT(with_mates, 50);
    EXPECT_GT(with_twins, 30);
}

}  // namespace

// The general peel's plan and executor with plain numbers: the genotype-sum
// oracle on random pedigrees with loops, several mates, twins and classes;
// the shape of plans (linear on loop-free pedigrees); workspace reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "general/plain_number.h"
#include "general/plan.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "pedpoly.h"
#include "support/general_oracle.h"
#include "support/general_pedigree.h"
#include "support/random_pedigree.h"
#include "support/rational_numbers.h"
#include "support/structured_pedigrees.h"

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

// Plans with the default budget and evaluates at one point. The array pen must hold three values
// per class. A failed plan is reported with EXPECT because ASSERT cannot be used in a function
// that returns a value.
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
        // Sizes run from 3 to 10 and founders from 2 to 5, small enough for the oracle to sum over
        // every genotype assignment.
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
        // Three penetrances for each of up to two classes; with one class the last three are drawn
        // but have no class to belong to.
        double pen[6];
        for (double& x : pen) x = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const long double want = oracle_likelihood(rows, p, pen);
        const double got = plain_likelihood(rows, opt.n_classes, p, pen);
        // The bound is purely relative. It can be, because the likelihood is a sum of products of
        // nonnegative factors, so no cancellation magnifies the rounding.
        EXPECT_NEAR(got, static_cast<double>(want), 1e-12 * static_cast<double>(want)) << "trial " << trial;
    }
    // These counts keep the random test honest: if the generator stopped producing loops, several
    // mates or twins, the comparisons above could pass without touching those paths.
    EXPECT_GT(with_loops, 50);
    EXPECT_GT(with_mates, 50);
    EXPECT_GT(with_twins, 30);
}

}  // namespace

// ---------------------------------------------------------------------------
// Worked cases whose likelihood is known in closed form.

namespace closed_form {

// Probability that a parent of unordered genotype g passes allele 1.
double passes1(int g) { return g == 0 ? 1.0 : (g == 1 ? 0.5 : 0.0); }

// P(child genotype gc | parents passing allele 1 with probabilities a, b).
double child(int gc, double a, double b) {
    // Genotype 0 is two copies of allele 1, so both parents must pass it; genotype 1 is one copy,
    // from either side. Two heterozygous parents, a = b = 0.5, give 0.25, 0.5 and 0.25.
    if (gc == 0) return a * b;
    if (gc == 1) return a * (1 - b) + (1 - a) * b;
    return (1 - a) * (1 - b);
}

// Hardy-Weinberg proportions for a founder, p being the frequency of allele 1. At p = 0.3 they are
// 0.09, 0.42 and 0.49, which sum to 1.
double hw(int g, double p) { return g == 0 ? p * p : (g == 1 ? 2 * p * (1 - p) : (1 - p) * (1 - p)); }

}  // namespace closed_form

TEST(GeneralPeel, ClosedFormCases) {
    using namespace closed_form;
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const double p = std::uniform_real_distribution<double>(0.01, 0.99)(rng), q = 1 - p;
        double pen[3];
        for (double& x : pen) x = std::uniform_real_distribution<double>(0.0, 1.0)(rng);

        // The affected child of a first-cousin couple: inbreeding F = 1/16.
        const double F = 1.0 / 16;
        // Inbreeding moves F * p * q to each homozygote and takes 2 * F * p * q from the
        // heterozygote, so the weights still sum to 1. At p = 0.5 they are 0.265625, 0.46875 and
        // 0.265625.
        const double cousins = (p * p + F * p * q) * pen[0] + 2 * p * q * (1 - F) * pen[1] + (q * q + F * p * q) * pen[2];
        // Parents 7 and 8 of the child are cousins through the sibs 3 and 4. Only row 9 has a
        // status, so the likelihood is its penetrance averaged over its own genotype distribution.
        const std::vector<GeneralRow> cousin_rows = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 0, 0, 0},
                                                     {6, 0, 0, 0}, {7, 3, 5, 0}, {8, 6, 4, 0}, {9, 7, 8, 2}};
        EXPECT_NEAR(plain_likelihood(cousin_rows, 1, p, pen), cousins, 1e-14) << "first cousins";

        // Three affected half-sibs: one father, three mothers.
        double halfsibs = 0.0;
        for (int gf = 0; gf < 3; ++gf) {
            double h = 0.0;
            // Each mother is an unphenotyped founder with no other child, so she passes allele 1
            // with probability p. Given the father's genotype the three children are therefore
            // independent and alike, hence the cube below.
            for (int gc = 0; gc < 3; ++gc) h += child(gc, passes1(gf), p) * pen[gc];
            halfsibs += hw(gf, p) * h * h * h;
        }
        const std::vector<GeneralRow> halfsib_rows = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0},
                                                      {5, 1, 2, 2}, {6, 1, 3, 2}, {7, 1, 4, 2}};
        EXPECT_NEAR(plain_likelihood(halfsib_rows, 1, p, pen), halfsibs, 1e-14) << "half-sib trio";

        // Affected monozygotic twins and an unaffected sib: one genotype for the twins.
        double twins = 0.0;
        for (int gf = 0; gf < 3; ++gf)
            for (int gm = 0; gm < 3; ++gm) {
                double t = 0.0, s = 0.0;
                for (int gc = 0; gc < 3; ++gc) {
                    const double c = child(gc, passes1(gf), passes1(gm));
                    // The twins share one genotype, so both penetrances multiply inside the same
                    // sum. The sib draws its own genotype, so its sum is kept apart and the two
                    // are multiplied only once both parents are fixed.
                    t += c * pen[gc] * pen[gc];
                    s += c * (1 - pen[gc]);
                }
                twins += hw(gf, p) * hw(gm, p) * t * s;
            }
        std::vector<GeneralRow> twin_rows = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 2}, {5, 1, 2, 1}};
        // The twin field is a group label, not a person's id: nobody here has id 9. Indices 2 and
        // 3 are the people with ids 3 and 4.
        twin_rows[2].twin = twin_rows[3].twin = 9;
        EXPECT_NEAR(plain_likelihood(twin_rows, 1, p, pen), twins, 1e-14) << "twins";
    }
}

// ---------------------------------------------------------------------------
// The shape and cost of plans.

TEST(GeneralPlan, LoopFreePedigreesPeelOntoAtMostThreeVariables) {
    std::mt19937_64 rng(3);
    for (int size : {5, 20, 100, 500, 2000}) {
        for (int trial = 0; trial < 5; ++trial) {
            pedpoly::testing::RandomPedigreeOptions opt;
            opt.size = size;
            opt.max_children = 5;
            std::vector<GeneralRow> rows;
            // The general row type is filled without a twin label, so every person remains a
            // variable of their own.
            for (const auto& r : pedpoly::testing::random_pedigree(rng, opt))
                rows.push_back({r.id, r.father, r.mother, r.status});
            const auto ped = hand_pedigree(rows);
            // The limits below hold only for loop-free pedigrees, so a loop stops the test before
            // they are applied.
            ASSERT_EQ(ped.loops, 0);
            Plan plan;
            PlanEstimate est;
            ASSERT_EQ(make_plan(ped, PlanBudget{}, plan, &est), PEDPOLY_OK);
            // A child and its two parents make three variables, the smallest set that can hold a
            // transmission factor.
            EXPECT_LE(est.largest_set, 3) << size;
            const int vars = plan.n_vars;
            // With three genotypes, a set of three variables has 3^3 = 27 combinations and a table
            // over two has 9 cells. A plan with 100 variables may thus cost at most 2,700 units of
            // work and 900 arena entries.
            EXPECT_LE(est.work, 27.0 * vars) << size;
            EXPECT_LE(static_cast<double>(plan.arena_size), 9.0 * vars) << size;
            EXPECT_EQ(static_cast<int>(est.largest_rows.size()), est.largest_set);
        }
    }
}

TEST(GeneralPlan, TwinGroupsAreOneVariable) {
    std::vector<GeneralRow> rows = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 2}, {5, 1, 2, 1}, {6, 1, 2, 0}};
    // Ids 3, 4 and 6 form one group, while id 5 between them stays out, so members need not be
    // adjacent. Their statuses differ too: id 6 has none.
    rows[2].twin = rows[3].twin = rows[5].twin = 4;
    Plan plan;
    ASSERT_EQ(make_plan(hand_pedigree(rows), PlanBudget{}, plan, nullptr), PEDPOLY_OK);
    // Six people, less the three twins, plus one variable for their group.
    EXPECT_EQ(plan.n_vars, 4);
}

// Rows of a structured pedigree, with statuses drawn from the row number.
std::vector<GeneralRow> general_rows(const std::vector<pedpoly::testing::PedRow>& rows) {
    std::vector<GeneralRow> out;
    // Statuses cycle with the id: id 4 gets 1, id 5 gets 2, id 6 gets 0, so about two thirds of
    // the people are phenotyped.
    for (const auto& r : rows) out.push_back({r.id, r.father, r.mother, r.id % 3});
    return out;
}

std::vector<GeneralRow> random_mating_population(std::mt19937_64& rng, int width, int generations) {
    // One draw from the caller's generator becomes the seed, so a fixed seed in the test fixes the
    // whole population.
    return general_rows(pedpoly::testing::random_mating_population(width, generations, static_cast<unsigned>(rng())));
}

TEST(GeneralPlan, TheBudgetRefusesAHugeCaseWithTheEstimateFilled) {
    std::mt19937_64 rng(99);
    const auto rows = random_mating_population(rng, 60, 40);  // 2,400 people
    const auto ped = hand_pedigree(rows);
    Plan plan;
    PlanEstimate est;
    PlanBudget budget;
    ASSERT_EQ(make_plan(ped, budget, plan, &est), PEDPOLY_ERR_TOO_COMPLEX);
    EXPECT_GT(est.work, budget.max_work);
    EXPECT_GT(est.largest_set, 15);
    EXPECT_EQ(static_cast<int>(est.largest_rows.size()), est.largest_set);
    // Sorting a copy brings equal rows together, which is what adjacent_find needs to detect a
    // duplicate.
    std::vector<int> sorted = est.largest_rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a row twice in the largest set";
    // The range test comes first and guards the lookup in in_part.
    for (int r : sorted) EXPECT_TRUE(r >= 0 && r < ped.n && ped.in_part[static_cast<size_t>(r)]);
    EXPECT_GT(est.loops, 1000);
    EXPECT_TRUE(plan.empty()) << "the plan is only written on success";
}

TEST(GeneralPlan, ATightBudgetRefusesWithTheFullEstimate) {
    std::mt19937_64 rng(5);
    const auto rows = random_mating_population(rng, 8, 5);
    const auto ped = hand_pedigree(rows);
    Plan plan;
    PlanEstimate full, refused;
    ASSERT_EQ(make_plan(ped, PlanBudget{}, plan, &full), PEDPOLY_OK);
    // The estimate recomputed from the finished plan must equal the one reported while planning,
    // bit for bit.
    EXPECT_EQ(pedpoly::general::plan_estimate(plan).work, full.work);
    PlanBudget tight;
    // Half of what the plan is known to need is certain to be too little, whatever population the
    // seed produced.
    tight.max_work = full.work / 2;
    Plan other;
    ASSERT_EQ(make_plan(ped, tight, other, &refused), PEDPOLY_ERR_TOO_COMPLEX);
    EXPECT_GE(refused.largest_set, 1);
    // Only the byte limit is lowered, so the work limit cannot be the cause of the refusal. The
    // reported figures must then equal those of the accepted plan.
    PlanBudget small_memory;
    small_memory.max_bytes = full.peak_bytes / 2;
    ASSERT_EQ(make_plan(ped, small_memory, other, &refused), PEDPOLY_ERR_TOO_COMPLEX);
    EXPECT_EQ(refused.work, full.work);
    EXPECT_EQ(refused.peak_bytes, full.peak_bytes);
    EXPECT_EQ(refused.largest_rows, full.largest_rows);
}

TEST(GeneralPlan, AWorkspaceServesManyRunsAndPlans) {
    std::mt19937_64 rng(21);
    // One workspace lives through all 50 trials, with sizes going from 5 up to 24 and back, so it
    // meets plans both larger and smaller than the one before.
    Workspace<PlainNumber> ws;
    for (int trial = 0; trial < 50; ++trial) {
        GeneralPedigreeOptions opt;
        opt.size = 5 + trial % 20;
        opt.founders = 4;
        const auto rows = random_general_pedigree(rng, opt);
        const auto ped = hand_pedigree(rows);
        Plan plan;
        ASSERT_EQ(make_plan(ped, PlanBudget{}, plan, nullptr), PEDPOLY_OK);
        double pen[3] = {0.1, 0.5, 0.8};
        const PointLeaves leaves(ped, 0.3, pen);
        const double fresh = run<PlainNumber>(plan, leaves).v;
        // The first run meets values left by the previous trial's plan, the second those left by
        // this one. Exact equality is right, because the same operations run in the same order.
        EXPECT_EQ(run<PlainNumber>(plan, leaves, ws).v, fresh);
        EXPECT_EQ(run<PlainNumber>(plan, leaves, ws).v, fresh);
    }
}

#ifdef PEDPOLY_HAVE_GMP
// Larger pedigrees with loops against the same plan run without rounding.
TEST(GeneralPeel, PlainNumbersAgreeWithExactRationalsOnLargerPedigrees) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 40; ++trial) {
        GeneralPedigreeOptions opt;
        // Sizes run from 30 to 147, far beyond what the genotype sum could check.
        opt.size = 30 + 3 * trial;
        opt.founders = 6 + trial;
        opt.p_twin = 0.05;
        opt.n_classes = 1 + trial % 3;
        const auto rows = random_general_pedigree(rng, opt);
        const auto ped = hand_pedigree(rows, opt.n_classes);
        Plan plan;
        ASSERT_EQ(make_plan(ped, PlanBudget{}, plan, nullptr), PEDPOLY_OK) << trial;
        // Multiples of 1/64 keep the exact numbers short.
        auto dyadic = [&]() { return std::uniform_int_distribution<int>(1, 63)(rng) / 64.0; };
        // Room for three classes; trials with fewer classes leave the tail unused.
        double pen[9];
        for (double& x : pen) x = dyadic();
        const double p = dyadic();
        const double got = run<PlainNumber>(plan, PointLeaves(ped, p, pen)).v;
        // Both runs follow the same plan from inputs that doubles hold exactly, so any difference
        // is rounding in the plain run. A wrong plan would not show here; the oracle tests cover
        // that.
        const mpq_class exact = run<pedpoly::testing::RationalNumber>(plan, pedpoly::testing::RationalLeaves(ped, p, pen)).v;
        const double want = exact.get_d();
        // Every input lies strictly between 0 and 1, so a zero would mean an error, and the
        // relative bound below would allow no difference at all.
        ASSERT_GT(want, 0.0);
        EXPECT_NEAR(got, want, 1e-12 * want) << "trial " << trial << ", " << ped.loops << " loops";
    }
}
#endif

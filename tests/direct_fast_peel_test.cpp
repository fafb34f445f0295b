// The direct peel's fast path (plain doubles, a scale per table, the score by
// adjoints) against the scaled path on the same plan: random pedigrees with
// loops, several mates, twins and classes, and loop-free pedigrees of
// thousands of people whose L is far below the doubles; the points it must
// hand over (underflow, L = 0); the caller's floating-point flags kept.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <algorithm>
#include <string>
#include <tuple>

#include "direct/fast_peel.h"
#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "general/run.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::FastPeel;
using pedpoly::testing::GeneralRow;
using Result = FastPeel::Result;


// ln L and its derivatives by each parameter, as the scaled path gives them; score has 3 * classes
// + 1 entries, in the order of x.
struct Reference {
    double lnl;
    std::vector<double> score;
};

// M is the number of parameters and must equal x.size(), since the point goes in as a bare
// pointer. Each ScaledNumber carries the value together with its M first derivatives, so one
// forward run over the plan yields ln L and the score without any adjoints: a second way to the
// numbers the fast path computes.
template <int M>
Reference scaled(const pedpoly::general::Plan& plan, const pedpoly::direct::LeafMap& map, const std::vector<double>& x) {
    using T = pedpoly::direct::ScaledNumber<M, 1>;
    pedpoly::direct::ModelLeaves<T> leaves(map);
    leaves.set_point(x.data());
    const T t = pedpoly::general::run<T>(plan, leaves);
    Reference r{t.ln_value(), std::vector<double>(M)};
    for (int k = 0; k < M; ++k) r.score[static_cast<std::size_t>(k)] = t.log_gradient(k);
    return r;
}

// Turns the class count into the template argument 3 * classes + 1: one class gives 4, two give 7.
// Everything else runs with 10, which fits three classes only, so callers must stay within one to
// three.
Reference scaled_reference(const pedpoly::general::Plan& plan, const pedpoly::direct::LeafMap& map,
                           const std::vector<double>& x) {
    switch (map.n_classes) {
        case 1: return scaled<4>(plan, map, x);
        case 2: return scaled<7>(plan, map, x);
        default: return scaled<10>(plan, map, x);
    }
}

// One pedigree made ready for both paths. The plan and the leaf map stay beside the fast program
// because the reference runs on the same two; what differs between the answers is then the
// arithmetic and not the elimination order.
struct Compiled {
    pedpoly::general::Plan plan;
    pedpoly::direct::LeafMap map;
    FastPeel fast;
    explicit Compiled(const Pedigree& ped) {
        pedpoly::general::PlanEstimate est;
        // A fatal assertion cannot be used in a constructor, so a failed plan is recorded here and
        // construction goes on.
        EXPECT_EQ(0, pedpoly::general::make_plan(ped, {}, plan, &est));
        map = pedpoly::direct::make_leaf_map(ped, pedpoly::direct::Phenotypes::all);
        fast.compile(plan, map);
    }
};

// Three values per class and one more, all kept away from 0 and 1 so that the fast path has no
// reason to hand the point over.
std::vector<double> ordinary_point(std::mt19937_64& rng, int classes) {
    std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
    for (double& v : x) v = std::uniform_real_distribution<double>(0.02, 0.98)(rng);
    return x;
}

// Evaluates x by both paths and compares them, then asks the fast path again for the value alone.
// The fatal assertions leave only this function; the calling test goes on to its next point.
void expect_agree(Compiled& c, const std::vector<double>& x, const std::string& what) {
    const Reference e = scaled_reference(c.plan, c.map, x);
    double lnl = 0;
    // The filler makes an entry that evaluate leaves unwritten show up as a mismatch.
    std::vector<double> g(x.size(), 7.0);
    ASSERT_EQ(Result::value_and_gradient, c.fast.evaluate(x.data(), &lnl, g.data())) << what;
    // The tolerance is relative for large values and absolute below 1: ln L = -5000 may differ by
    // 5e-9, ln L = -0.3 by 1e-12. The score below follows the same rule with 1e-9.
    EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::max(1.0, std::fabs(e.lnl))) << what;
    for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR(e.score[k], g[k], 1e-9 * std::max(1.0, std::fabs(e.score[k]))) << what << " d/dx" << k;
    // A null gradient asks for the value only, and the result code says so. The comparison is
    // exact, to the last bit, because both calls should do the same forward arithmetic.
    double value_only = 0;
    ASSERT_EQ(Result::value, c.fast.evaluate(x.data(), &value_only, nullptr));
    EXPECT_EQ(lnl, value_only) << what << ": the value does not depend on the score being asked for";
}

TEST(DirectFastPeel, AgreesWithTheScaledPathOnRandomGeneralPedigrees) {
    std::mt19937_64 rng(81);
    // Sizes run from 4 to 28, founders from 2 to 5 and classes from 1 to 3. The cycles of 25, 4
    // and 3 share no factor, so no combination comes twice in 150 trials.
    for (int trial = 0; trial < 150; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 4 + trial % 25;
        opt.founders = 2 + trial % 4;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + trial % 3;
        const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), opt.n_classes);
        Compiled c(ped);
        // The three points go through one compiled object, so anything an evaluation left behind
        // that changed the next answer would show too.
        for (int point = 0; point < 3; ++point)
            expect_agree(c, ordinary_point(rng, opt.n_classes), "trial " + std::to_string(trial));
    }
}

TEST(DirectFastPeel, KeepsLikelihoodsFarBelowTheDoubles) {
    std::mt19937_64 rng(82);
    for (int n : {500, 3000, 20000}) {
        const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_loop_free_rows(n, rng), 1);
        Compiled c(ped);
        const std::vector<double> x = {0.05, 0.4, 0.85, 0.2};
        expect_agree(c, x, std::to_string(n) + " people");
        double lnl = 0;
        c.fast.evaluate(x.data(), &lnl, nullptr);
        // The logarithm of the smallest positive double is about -744, so a value under -1100
        // cannot come from an L held in one double. The bound is asked of the larger sizes only;
        // 500 people need not reach it.
        if (n >= 3000) {
            EXPECT_LT(lnl, -1100.0) << "L below the smallest double: the tables' scales carry it";
        }
    }
}

TEST(DirectFastPeel, HandsOverWhatTheDoublesCannotCarry) {
    // A trio of unaffected people and one affected child.
    const std::vector<GeneralRow> rows = {{1, 0, 0, 1, 0, 0, 1}, {2, 0, 0, 1, 0, 0, 2}, {3, 1, 2, 1, 0, 0, 1},
                                          {4, 1, 2, 2, 0, 0, 2}};
    const Pedigree ped = pedpoly::testing::hand_pedigree(rows, 1);
    Compiled c(ped);
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<std::vector<double>> hand_over = {
        {0.0, 1.0, 1.0, 1e-300},  // p^2 underflows
        {tiny, 0.5, 0.5, 0.4},    // a subnormal penetrance
        {0.0, 0.0, 0.0, 0.3},     // L = 0: the affected child has no genotype
    };
    for (const auto& x : hand_over) {
        // Sentinels: when evaluate answers none, the caller must find its own values still there
        // and can pass the same buffers to another path.
        double lnl = 42, g[4] = {7, 7, 7, 7};
        EXPECT_EQ(Result::none, c.fast.evaluate(x.data(), &lnl, g)) << x[0] << " " << x[3];
        EXPECT_EQ(42, lnl) << "outputs untouched";
        EXPECT_EQ(7, g[0]);
    }
    // The caller's flags survive, whatever the point raised.
    std::feclearexcept(FE_ALL_EXCEPT);
    // One flag is up and the underflow flag is down before a point that underflows. Afterwards
    // both must be as they were, which catches flags that were lost as well as flags that leaked
    // out.
    std::feraiseexcept(FE_INEXACT);
    double lnl, g[4];
    c.fast.evaluate(hand_over[0].data(), &lnl, g);
    EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
    EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW));
    // Leaves the floating-point environment clear for the tests that run after this one in the
    // same process.
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The program runs its steps in runs of one shape, in an order that is not
// the plan's: each run's kernel fits each of its steps, every message is
// written by a step of an earlier run, the adjoints do not overlap, and a
// step that repeats another's table reads nothing and has that step's
// constants and leaves. (That the numbers are right is checked above.)
void expect_valid_schedule(const pedpoly::direct::FastProgram& prog, const std::string& what) {
    using Run = pedpoly::direct::FastProgram::Run;
    const auto n = static_cast<std::int32_t>(prog.steps.size());
    // The run each step belongs to, filled by the loop below; the later checks compare runs
    // through it.
    std::vector<std::int32_t> run_of(static_cast<std::size_t>(n), -1);
    std::int32_t next = 0;
    for (std::size_t r = 0; r < prog.runs.size(); ++r) {
        const Run& run = prog.runs[r];
        // Each run must start where the last one ended. Runs [0, 4) and [4, 9) move next to 4 and
        // then 9, and the check after the loop wants that to be the number of steps, so there is
        // no gap and no overlap.
        ASSERT_EQ(next, run.begin) << what << ": the runs cover the steps in order";
        ASSERT_LT(run.begin, run.end) << what;
        ASSERT_LE(run.begin, run.distinct_end) << what;
        ASSERT_LE(run.distinct_end, run.end) << what;
        next = run.end;
        for (std::int32_t s = run.begin; s < run.end; ++s) {
            const auto& st = prog.steps[static_cast<std::size_t>(s)];
            const int n_in = st.in_end - st.in_begin;
            // Fixed kernels are numbered by k from 1 to 3 and by 0 to 4 inputs, five to each k: k
            // = 2 with 3 inputs is 5 + 3 = 8, and the highest is 14. A larger k or a fifth input
            // needs the general kernel.
            const std::int32_t kernel = st.k <= 3 && n_in <= 4 ? 5 * (st.k - 1) + n_in : Run::kGeneral;
            EXPECT_EQ(kernel, run.kernel) << what << ": step " << s;
            run_of[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(r);
        }
    }
    ASSERT_EQ(n, next) << what;
    // who writes each entry of the arena, who owns each adjoint
    std::vector<std::int32_t> writer(static_cast<std::size_t>(prog.arena_size), -1), owner(static_cast<std::size_t>(prog.adjoint_size), -1);
    // For a repeat, the step whose table it shares; -1 for a step that computes its own.
    std::vector<std::int32_t> repeats(static_cast<std::size_t>(n), -1);
    for (const auto& [s, of] : prog.repeats) repeats[static_cast<std::size_t>(s)] = of;
    for (std::int32_t s = 0; s < n; ++s) {
        const auto& st = prog.steps[static_cast<std::size_t>(s)];
        const Run& run = prog.runs[static_cast<std::size_t>(run_of[static_cast<std::size_t>(s)])];
        const std::int32_t of = repeats[static_cast<std::size_t>(s)];
        // Checked both ways: a repeat lies at or after distinct_end, and a step that is no repeat
        // lies before it.
        EXPECT_EQ(of >= 0, s >= run.distinct_end) << what << ": the repeats end their run";
        if (of >= 0) {
            const auto& first = prog.steps[static_cast<std::size_t>(of)];
            EXPECT_EQ(st.in_begin, st.in_end) << what;
            EXPECT_EQ(first.out, st.out) << what;
            EXPECT_EQ(first.in_begin, first.in_end) << what;
            EXPECT_EQ(std::make_tuple(first.k, first.coef, first.unary_set), std::make_tuple(st.k, st.coef, st.unary_set)) << what;
            // The step referred to computes its own table, so repeats never form a chain.
            EXPECT_EQ(-1, repeats[static_cast<std::size_t>(of)]) << what;
        }
        for (std::int32_t j = 0; j < st.out_size; ++j) {
            // A repeat shares the arena entries of its first step, so it is not counted as a
            // second writer. It still needs an adjoint range of its own, because its message goes
            // to a different reader.
            if (of < 0) {
                ASSERT_EQ(-1, writer[static_cast<std::size_t>(st.out + j)]) << what << ": two tables in one place";
                writer[static_cast<std::size_t>(st.out + j)] = s;
            }
            ASSERT_EQ(-1, owner[static_cast<std::size_t>(st.adj + j)]) << what << ": two adjoints in one place";
            owner[static_cast<std::size_t>(st.adj + j)] = s;
        }
    }
    std::vector<int> readers(static_cast<std::size_t>(n), 0);
    for (std::int32_t s = 0; s < n; ++s) {
        const auto& st = prog.steps[static_cast<std::size_t>(s)];
        for (std::int32_t i = st.in_begin; i < st.in_end; ++i) {
            const auto& in = prog.inputs[static_cast<std::size_t>(i)];
            // The writer tells when the table is ready, the owner of the adjoint tells whose
            // message it is. They differ for repeats: if step 7 repeats step 5, an input taking
            // 7's message has writer 5 and owner 7.
            const std::int32_t w = writer[static_cast<std::size_t>(in.offset)];
            ASSERT_GE(w, 0) << what;
            // An earlier step is not enough; it must be in an earlier run, so steps within one run
            // never depend on each other.
            EXPECT_LT(run_of[static_cast<std::size_t>(w)], run_of[static_cast<std::size_t>(s)]) << what << ": read before it is written";
            const std::int32_t o = owner[static_cast<std::size_t>(in.adj)];
            ASSERT_GE(o, 0) << what;
            const auto& producer = prog.steps[static_cast<std::size_t>(o)];
            EXPECT_EQ(producer.adj, in.adj) << what;
            EXPECT_EQ(producer.out, in.offset) << what << ": the adjoint is the message's";
            EXPECT_EQ(producer.out_size, in.size) << what;
            ++readers[static_cast<std::size_t>(o)];
        }
    }
    // Zero is allowed, since the message of a final step has no reader. With at most one reader,
    // no adjoint has to gather contributions from two steps.
    for (std::int32_t s = 0; s < n; ++s) EXPECT_LE(readers[static_cast<std::size_t>(s)], 1) << what << ": one reader a message";
    // Sorted, a permutation of n steps reads 0, 1, 2 and so on; a duplicate such as 0, 2, 2 fails
    // at index 1.
    std::vector<std::int32_t> sorted = prog.plan_order;
    std::sort(sorted.begin(), sorted.end());
    for (std::int32_t s = 0; s < n; ++s) ASSERT_EQ(s, sorted[static_cast<std::size_t>(s)]) << what << ": plan_order is a permutation";
}

TEST(DirectFastPeel, RunsItsStepsInRunsOfOneShapeInAnOrderThatReadsOnlyWhatIsWritten) {
    std::mt19937_64 rng(83);
    for (int trial = 0; trial < 120; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 4 + trial % 40;
        opt.founders = 2 + trial % 5;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + trial % 3;
        const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), opt.n_classes);
        Compiled c(ped);
        expect_valid_schedule(c.fast.program(), "trial " + std::to_string(trial));
    }
    for (int n : {200, 5000}) {
        Compiled c(pedpoly::testing::hand_pedigree(pedpoly::testing::random_loop_free_rows(n, rng), 1));
        const auto& prog = c.fast.program();
        expect_valid_schedule(prog, std::to_string(n) + " people");
        // More than three steps to a run on average: 3000 steps would have to fit in at most 999
        // runs.
        EXPECT_LT(prog.runs.size() * 3, prog.steps.size()) << n << " people: runs, not one call a step (" << prog.runs.size() << " runs)";
        EXPECT_FALSE(prog.repeats.empty()) << "children without descendants share their tables";
    }
}

}  // namespace

// The general peel: planning and running on loop-free pedigrees of 20 to
// 2,000 people against today's (classic) peel, and on the structures only it
// takes: full-sib mating chains, double first cousins, a 2,000-person
// pedigree with 20 marriage loops, half-sib designs. Values use plain
// doubles (PlainNumber); polynomials use MultiPolynomial. Counters: the
// largest set peeled onto, the estimated work and table memory, and for the
// polynomial cases the measured peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_pedigrees.h"
#include "core/pedigree.h"
#include "core/term_bound.h"
#include "general/general_polynomial.h"
#include "general/plain_number.h"
#include "general/plan.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "pedpoly.h"
#include "support/structured_pedigrees.h"

namespace {

using namespace pedpoly;
using testing::PedRow;

// Builds the checked pedigree that the general peel starts from. The rows come from generators in
// this program, so a refusal by core::build ends the whole run with abort instead of leaving a
// case that times nothing useful.
core::Pedigree built(const std::vector<PedRow>& rows) {
    const std::vector<int> table = testing::to_table(rows);
    core::Pedigree ped;
    if (core::build(static_cast<int>(rows.size()), table.data(), 0.2, {}, ped, nullptr) != PEDPOLY_OK) std::abort();
    return ped;
}

// Call after est has been filled by make_plan or likelihood_polynomial. The table_MB counter is
// the plan's estimate in units of 10^6 bytes (2,500,000 bytes shows as 2.5), not a measurement;
// peak_KiB in run_polynomial is the measured figure.
void shape_counters(benchmark::State& st, const core::Pedigree& ped, const general::PlanEstimate& est) {
    st.counters["people"] = ped.n;
    st.counters["loops"] = static_cast<double>(ped.loops);
    st.counters["largest_set"] = est.largest_set;
    st.counters["work"] = est.work;
    st.counters["table_MB"] = est.peak_bytes / 1e6;
}

// Shared by run_plain and BM_LoopFree_ClassicDirect, so that both evaluate the likelihood at the
// same point.
const double kPen[3] = {0.05, 0.4, 0.85};

// Plan once, then time runs with plain doubles and a reused workspace.
void run_plain(benchmark::State& st, const std::vector<PedRow>& rows) {
    const core::Pedigree ped = built(rows);
    general::Plan plan;
    general::PlanEstimate est;
    // Planning stays outside the timed loop. A refusal has to return here, before the leaves and
    // the workspace are made from a plan that was not completed.
    if (general::make_plan(ped, {}, plan, &est) != PEDPOLY_OK) {
        st.SkipWithError("refused by the budget");
        return;
    }
    // The 0.2 repeats the value that built() gives to core::build; change the two together, along
    // with the 0.2 in run_polynomial and in the classic cases, or the rows no longer describe the
    // same problem.
    const general::PointLeaves leaves(ped, 0.2, kPen);
    general::Workspace<general::PlainNumber> ws(plan);
    double L = 0.0;
    for (auto _ : st) {
        L = general::run<general::PlainNumber>(plan, leaves, ws).v;
        benchmark::DoNotOptimize(L);
    }
    shape_counters(st, ped, est);
    // The value from the last run, shown beside the timings so that a change in the result is
    // noticed along with a change in speed.
    st.counters["L"] = L;
}

// Plan and polynomial, from the validated pedigree (what kavro does beyond validation).
void run_polynomial(benchmark::State& st, const std::vector<PedRow>& rows) {
    const core::Pedigree ped = built(rows);
    general::PlanEstimate est;
    general::MultiPolynomial poly;
    int code = 0;
    for (auto _ : st) {
        // Each iteration plans and builds the polynomial again, into the same poly. Only the last
        // code is looked at, after the loop, and the last result supplies the terms counter; the
        // inputs do not change between iterations.
        code = general::likelihood_polynomial(ped, 0.2, general::polynomial_budget(), poly, &est);
        benchmark::DoNotOptimize(poly);
    }
    if (code != PEDPOLY_OK) {
        st.SkipWithError("refused by the budget");
        return;
    }
    shape_counters(st, ped, est);
    st.counters["phenotyped"] = ped.phenotyped_in_part;
    st.counters["terms"] = poly.terms();
    // One more call, outside the timing, into a polynomial of its own, so that the storage of the
    // result counts towards the peak and nothing is reused from poly. It is reached only after the
    // timed calls succeeded.
    st.counters["peak_KiB"] = static_cast<double>(bench::peak_extra_kib([&] {
        general::MultiPolynomial p;
        general::likelihood_polynomial(ped, 0.2, general::polynomial_budget(), p, nullptr);
    }));
}

// ---- loop-free pedigrees: the general peel against today's ----------------

std::vector<PedRow> loop_free(int size, int k) { return bench::pedigree_with_phenotypes(size, k, 500u + static_cast<unsigned>(size)); }

// Times planning alone; the pedigree is built before the loop. This is the one loop-free case that
// goes up to 100,000 people, as it runs no peel.
void BM_LoopFree_Plan(benchmark::State& st) {
    const core::Pedigree ped = built(loop_free(static_cast<int>(st.range(0)), 30));
    general::PlanEstimate est;
    for (auto _ : st) {
        // A new plan in each iteration, so that its allocation and release are part of the time.
        general::Plan plan;
        general::make_plan(ped, {}, plan, &est);
        benchmark::DoNotOptimize(plan);
    }
    shape_counters(st, ped, est);
}
BENCHMARK(BM_LoopFree_Plan)->Arg(20)->Arg(100)->Arg(500)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Uses the same pedigrees as BM_LoopFree_ClassicDirect: loop_free takes its seed from the size
// alone (2,000 people gives seed 2500) and both ask for 30 phenotyped, so rows of equal size can
// be compared.
void BM_LoopFree_GeneralValue(benchmark::State& st) { run_plain(st, loop_free(static_cast<int>(st.range(0)), 30)); }
BENCHMARK(BM_LoopFree_GeneralValue)->Arg(20)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Today's value: the classic direct peel (value and score).
void BM_LoopFree_ClassicDirect(benchmark::State& st) {
    const auto rows = loop_free(static_cast<int>(st.range(0)), 30);
    std::vector<int> table = testing::to_table(rows);
    int n = static_cast<int>(rows.size()), code = 0;
    double p = 0.2, pen[3] = {kPen[0], kPen[1], kPen[2]}, out[4];
    for (auto _ : st) {
        // This call gets the raw table every time, while run_plain's loop starts from a built
        // pedigree and a finished plan. The two rows therefore cover different spans of work.
        eval_direct(&n, table.data(), &p, pen, out, &code);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LoopFree_ClassicDirect)->Arg(20)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_LoopFree_GeneralPolynomial(benchmark::State& st) {
    run_polynomial(st, loop_free(static_cast<int>(st.range(0)), static_cast<int>(st.range(1))));
}
BENCHMARK(BM_LoopFree_GeneralPolynomial)
    ->ArgsProduct({{20, 100, 500, 2000}, {10, 30}})
    ->Unit(benchmark::kMillisecond);

// Today's polynomial: kavro's classic peel.
void BM_LoopFree_ClassicKavro(benchmark::State& st) {
    const int k = static_cast<int>(st.range(1));
    const auto rows = loop_free(static_cast<int>(st.range(0)), k);
    std::vector<int> table = testing::to_table(rows);
    // The base is one more than k, so that a count from 0 to k fits in one digit of a packed
    // exponent: 31 for k = 30.
    int n = static_cast<int>(rows.size()), base = k + 1, terms = 0;
    double p = 0.2;
    // No buffer length is passed to kavro, so both arrays must have room for the largest result k
    // phenotyped people can give. They are made once, outside the timing.
    std::vector<double> coef(static_cast<size_t>(core::max_terms(k)));
    std::vector<int> expo(coef.size());
    for (auto _ : st) {
        kavro(&n, table.data(), &p, &base, coef.data(), expo.data(), &terms);
        benchmark::DoNotOptimize(terms);
    }
    st.counters["terms"] = terms;
}
BENCHMARK(BM_LoopFree_ClassicKavro)->ArgsProduct({{20, 100, 500, 2000}, {10, 30}})->Unit(benchmark::kMillisecond);

// ---- structures only the general peel takes --------------------------------

void BM_SibMatingChain_Value(benchmark::State& st) {
    const int g = static_cast<int>(st.range(0));
    // The number phenotyped grows with the chain, from 15 at g = 5 to 150 at g = 50; a run with
    // plain doubles carries single numbers, not polynomials that grow with it.
    run_plain(st, testing::with_phenotypes(testing::sib_mating_chain(g, 3), 3 * g, 7));
}
BENCHMARK(BM_SibMatingChain_Value)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_SibMatingChain_Polynomial(benchmark::State& st) {
    const int g = static_cast<int>(st.range(0));
    // Capped at 30 phenotyped to bound the size of the polynomial: g = 5 gives 15, while g = 10,
    // 20 and 50 all give 30. From g = 10 on, only the length of the chain changes.
    run_polynomial(st, testing::with_phenotypes(testing::sib_mating_chain(g, 3), std::min(3 * g, 30), 7));
}
BENCHMARK(BM_SibMatingChain_Polynomial)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_DoubleFirstCousins_Value(benchmark::State& st) {
    run_plain(st, testing::with_phenotypes(testing::double_first_cousins(), 8, 3));
}
BENCHMARK(BM_DoubleFirstCousins_Value)->Unit(benchmark::kMicrosecond);

void BM_DoubleFirstCousins_Polynomial(benchmark::State& st) {
    // 14 phenotyped here against 8 in the value case, so the two cases share the structure but not
    // the phenotypes.
    run_polynomial(st, testing::with_phenotypes(testing::double_first_cousins(), 14, 3));
}
BENCHMARK(BM_DoubleFirstCousins_Polynomial)->Unit(benchmark::kMillisecond);

// Both seeds are fixed, so the value and polynomial cases use the same 2,000-person structure and
// differ only in how many are phenotyped.
std::vector<PedRow> marriage_loops(int k) {
    return testing::with_phenotypes(testing::pedigree_with_marriage_loops(2000, 20, 11), k, 13);
}

void BM_MarriageLoops2000_Value(benchmark::State& st) { run_plain(st, marriage_loops(1500)); }
BENCHMARK(BM_MarriageLoops2000_Value)->Unit(benchmark::kMillisecond);

void BM_MarriageLoops2000_Polynomial(benchmark::State& st) {
    run_polynomial(st, marriage_loops(static_cast<int>(st.range(0))));
}
BENCHMARK(BM_MarriageLoops2000_Polynomial)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// (sires, dams, children per sire and dam, sires per dam)
void half_sib_args(benchmark::internal::Benchmark* b) {
    // The order must stay that of half_sib_design's first four parameters, because both half-sib
    // cases pass range(0) to range(3) straight on.
    b->Args({1, 30, 3, 1})->Args({5, 40, 2, 2})->Args({20, 200, 2, 2})->Args({10, 100, 1, 3});
}

void BM_HalfSibs_Value(benchmark::State& st) {
    const auto rows = testing::half_sib_design(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)),
                                               static_cast<int>(st.range(2)), static_cast<int>(st.range(3)), 17);
    // Three quarters of the people, rounded down; multiplying before dividing keeps the fraction
    // (10 rows give 30 / 4 = 7).
    run_plain(st, testing::with_phenotypes(rows, static_cast<int>(rows.size() * 3 / 4), 19));
}
BENCHMARK(BM_HalfSibs_Value)->Apply(half_sib_args)->Unit(benchmark::kMicrosecond);

void BM_HalfSibs_Polynomial(benchmark::State& st) {
    const auto rows = testing::half_sib_design(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)),
                                               static_cast<int>(st.range(2)), static_cast<int>(st.range(3)), 17);
    // A fixed 20 phenotyped for every design, so that the rows differ by structure and not by the
    // degree of the polynomial.
    run_polynomial(st, testing::with_phenotypes(rows, 20, 19));
}
BENCHMARK(BM_HalfSibs_Polynomial)->Apply(half_sib_args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

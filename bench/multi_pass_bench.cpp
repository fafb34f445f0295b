// Multi-class likelihood polynomials: the general peel's build (by size, k
// phenotyped and classes) and the multi-class pass per term (ln L, score,
// bound; with and without the Hessian), beside the fused pass on the same
// polynomial with one class.
#include <benchmark/benchmark.h>

#include <map>
#include <tuple>

#include "bench_pedigrees.h"
#include "evaluation/fused_pass.h"
#include "evaluation/multi_pass.h"
#include "evaluation/multi_rounding.h"
#include "general/general_polynomial.h"
#include "general/packed_output.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::general::MultiPolynomial;

// A pedigree of `size` people, k phenotyped, the phenotyped spread over
// `classes` liability classes in turn.
pedpoly::core::Pedigree pedigree(int size, int k, int classes) {
    // The same third argument as in fused_pass_bench.cpp, so that 100 people with 20 phenotyped
    // asks for the same rows in both programs.
    const auto rows = pedpoly::bench::pedigree_with_phenotypes(size, k, 17);
    std::vector<pedpoly::testing::GeneralRow> g(rows.size());
    int next = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        g[i].id = rows[i].id;
        g[i].father = rows[i].father;
        g[i].mother = rows[i].mother;
        g[i].status = rows[i].status;
        // The counter moves on only at a phenotyped row, so the classes are dealt out evenly
        // whatever lies between: with 3 classes the phenotyped rows get 0, 1, 2, 0 and so on in
        // row order. The others get class 0 and use up no turn.
        g[i].liability = rows[i].status != 0 ? next++ % classes : 0;
    }
    return pedpoly::testing::hand_pedigree(g, classes);
}

// The rounding record stays beside its polynomial because BM_MultiPass derives from it the
// coefficient error that it hands to evaluate.
struct Built {
    MultiPolynomial poly;
    pedpoly::general::BuildRounding rounding;
};

// Builds on the first request for a key and then returns the stored entry, so the Hessian and
// no-Hessian cases share one build. Entries are never erased and a std::map does not move its
// nodes, so a returned reference stays valid while later cases add theirs.
const Built& built(int size, int k, int classes) {
    static std::map<std::tuple<int, int, int>, Built> cache;
    const auto key = std::make_tuple(size, k, classes);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Built b;
    const auto ped = pedigree(size, k, classes);
    pedpoly::general::likelihood_polynomial(ped, 0.2, pedpoly::general::polynomial_budget(), b.poly, nullptr, b.rounding);
    return cache.emplace(key, std::move(b)).first->second;
}

// Three numbers a class laid end to end, class c at positions 3c to 3c + 2. Two classes give 0.1,
// 0.5, 0.85, 0.15, 0.5, 0.75. With the at most three classes used here each triple stays
// increasing and inside (0, 1).
std::vector<double> point(int classes) {
    std::vector<double> x;
    for (int c = 0; c < classes; ++c) x.insert(x.end(), {0.1 + 0.05 * c, 0.5, 0.85 - 0.1 * c});
    return x;
}

void per_term(benchmark::State& state, int terms) {
    state.counters["terms"] = terms;
    // The rate flag divides by the elapsed time and the invert flag turns the result over, which
    // leaves time per term: 1,000 terms over 1,000,000 iterations in 2 s give 2e-9 s, or 2 ns.
    state.counters["ns_per_term"] = benchmark::Counter(
        static_cast<double>(terms) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: people, phenotyped, classes, Hessian (0/1).
void BM_MultiPass(benchmark::State& state) {
    const int classes = static_cast<int>(state.range(2));
    const Built& b = built(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), classes);
    // Prepared before the loop, so the figure is evaluation alone; BM_MultiBuild is where the
    // layout's cost is counted.
    const pedpoly::evaluation::PreparedMultiPolynomial prepared(b.poly);
    const auto error = pedpoly::evaluation::built_coefficients(b.rounding);
    const std::vector<double> x = point(classes);
    pedpoly::evaluation::MultiResult r;
    for (auto _ : state) {
        prepared.evaluate(x.data(), state.range(3) != 0, r, error);
        benchmark::DoNotOptimize(r.likelihood);
    }
    per_term(state, prepared.terms());
    state.counters["runs"] = prepared.runs();
    // Left by the last iteration, which stands for all of them since the point and the polynomial
    // do not change.
    state.counters["bound"] = r.bound;
}

// The same one-class polynomial through the fused pass.
void BM_FusedPassSamePolynomial(benchmark::State& state) {
    // The class count is fixed at 1 here rather than read from the arguments, which gives the same
    // cache key as BM_MultiPass with one class.
    const Built& b = built(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
    // Exponents that count phenotyped people run from 0 to k, so k + 1 is the smallest base whose
    // digits hold them: 21 for k = 20.
    const int base = static_cast<int>(state.range(1)) + 1;
    std::vector<double> coef;
    std::vector<int> expo;
    const int n = pedpoly::general::packed_terms(b.poly, base, coef, expo);
    const pedpoly::evaluation::FusedPolynomial fused(coef.data(), expo.data(), base, n);
    const std::vector<double> x = point(1);
    pedpoly::evaluation::FusedResult r;
    for (auto _ : state) {
        fused.evaluate(x.data(), state.range(3) != 0, r);
        benchmark::DoNotOptimize(r.likelihood);
    }
    per_term(state, n);
}

// The build: plan and general peel with exact polynomials, and the prepared layout.
void BM_MultiBuild(benchmark::State& state) {
    // Calls likelihood_polynomial directly, since built() would do the work once and then only
    // look it up. The pedigree is made outside the loop and is not timed.
    const int classes = static_cast<int>(state.range(2));
    const auto ped = pedigree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), classes);
    int terms = 0;
    for (auto _ : state) {
        // Declared inside the loop so that each iteration starts from empty objects and also pays
        // for freeing them.
        MultiPolynomial poly;
        pedpoly::general::BuildRounding rounding;
        pedpoly::general::likelihood_polynomial(ped, 0.2, pedpoly::general::polynomial_budget(), poly, nullptr, rounding);
        const pedpoly::evaluation::PreparedMultiPolynomial prepared(poly);
        terms = prepared.terms();
        benchmark::DoNotOptimize(terms);
    }
    state.counters["terms"] = terms;
}

// The order of the values must match the range indices read in BM_MultiPass. Two Hessian settings,
// three pedigrees and three class counts make 18 cases.
void pass_args(benchmark::internal::Benchmark* b) {
    for (int hessian : {0, 1})
        for (auto [size, k] : {std::pair{30, 12}, std::pair{100, 20}, std::pair{100, 30}})
            for (int classes : {1, 2, 3}) b->Args({size, k, classes, hessian});
}

// The constant 1 fills the class position so that the Hessian flag stays at index 3, as in
// pass_args.
void fused_args(benchmark::internal::Benchmark* b) {
    for (int hessian : {0, 1})
        for (auto [size, k] : {std::pair{30, 12}, std::pair{100, 20}, std::pair{100, 30}}) b->Args({size, k, 1, hessian});
}

// No Hessian flag, because nothing is evaluated: four pedigrees by three class counts, 12 cases.
void build_args(benchmark::internal::Benchmark* b) {
    for (auto [size, k] : {std::pair{30, 6}, std::pair{30, 12}, std::pair{100, 20}, std::pair{100, 30}})
        for (int classes : {1, 2, 3}) b->Args({size, k, classes});
}

BENCHMARK(BM_MultiPass)->Apply(pass_args);
BENCHMARK(BM_FusedPassSamePolynomial)->Apply(fused_args);
BENCHMARK(BM_MultiBuild)->Apply(build_args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

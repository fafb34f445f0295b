// ln L, score and bounded ln L of packed polynomials: the one-pass cached
// evaluation against the step-by-step reference, on polynomials of about one
// thousand, forty thousand and one million terms.
//
// Shapes: "simplex" is every a + b + c <= k with B = k + 1 (long runs, as a
// pedigree's likelihood), with positive or alternating-sign coefficients;
// "sparse" is a random sorted polynomial with short runs and many lone terms.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <utility>

#include "evaluation/evaluation.h"
#include "support/literal_evaluation.h"

namespace {

using pedpoly::testing::CoefficientKind;
using pedpoly::testing::PackedPolynomial;

// Every benchmark evaluates at this one point, so their times differ by method and polynomial, not
// by penetrances.
constexpr double kPen[3] = {0.15, 0.55, 0.85};

// Unscoped on purpose of use: the values travel as plain int benchmark arguments and are compared
// with an int shape again in polynomial().
enum Shape { kSimplexPositive = 0, kSimplexAlternating = 1, kSparse = 2 };

// Simplex degree giving about the wanted number of terms.
int simplex_degree(int terms) {
    // Degree k has (k+1)(k+2)(k+3)/6 terms, so the loop tests the count of degree k + 1 and stops
    // before exceeding the request. For 1000 terms, k = 16 gives 969 and 17 would give 1140, so 16
    // is returned. A request below 4 yields degree 0, a single term.
    int k = 0;
    while (static_cast<long long>(k + 2) * (k + 3) * (k + 4) / 6 <= terms) ++k;
    return k;
}

const PackedPolynomial& polynomial(int shape, int terms) {
    // Shared by all the benchmarks here, so each shape and size is built once. References handed
    // out stay valid because std::map does not move its nodes on insertion. Nothing locks it, so
    // calls must not run concurrently.
    static std::map<std::pair<int, int>, PackedPolynomial> cache;
    auto it = cache.find({shape, terms});
    if (it != cache.end()) return it->second;
    // Seeding from the key alone makes a polynomial independent of which benchmarks ran earlier.
    std::mt19937_64 rng(static_cast<std::uint64_t>(shape * 1000003 + terms));
    PackedPolynomial p;
    if (shape == kSparse) {
        pedpoly::testing::RandomPolynomialOptions opt;
        opt.base = 200;
        opt.max_c = 199;
        opt.max_run = 3;
        // The generator's result varies in size, so draws repeat until one is large enough: for
        // 40000 terms, at most 20000 groups and at least 13333 terms. The rng carries on between
        // draws, so a retry is a new polynomial.
        opt.max_groups = terms / 2;
        opt.kind = CoefficientKind::alternating;
        do {
            p = pedpoly::testing::random_sorted_polynomial(opt, rng);
        } while (p.size() < terms / 3);
    } else {
        const auto kind = shape == kSimplexPositive ? CoefficientKind::positive
                                                    : CoefficientKind::alternating;
        p = pedpoly::testing::simplex_polynomial(simplex_degree(terms), kind, rng);
    }
    return cache.emplace(std::make_pair(shape, terms), std::move(p)).first->second;
}

void finish(benchmark::State& state, const PackedPolynomial& p) {
    state.counters["terms"] = p.size();
    // Rate divides terms times iterations by elapsed time, and invert turns that into seconds per
    // term: 969 terms over 1000 iterations in 1 ms is about 1.03 ns.
    state.counters["per_term"] = benchmark::Counter(
        static_cast<double>(p.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LogLikelihood(benchmark::State& state) {
    // Fetched before the loop, so building the polynomial is not timed.
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pedpoly::evaluation::log_likelihood(kPen, p.coef.data(), p.expo.data(), p.base, p.size()));
    finish(state, p);
}

void BM_LogLikelihoodLiteral(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pedpoly::testing::literal_log_likelihood(
            kPen, p.coef.data(), p.expo.data(), p.base, p.size()));
    finish(state, p);
}

void BM_Score(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double out[3];
    for (auto _ : state) {
        pedpoly::evaluation::score(kPen, p.coef.data(), p.expo.data(), p.base, p.size(), out);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat the writes to out as observed, so the stores cannot be dropped
        // between iterations.
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

void BM_ScoreLiteral(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double out[3];
    for (auto _ : state) {
        pedpoly::testing::literal_score(kPen, p.coef.data(), p.expo.data(), p.base, p.size(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

void BM_LogLikelihoodWithBound(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double out[2];
    for (auto _ : state) {
        pedpoly::evaluation::log_likelihood_with_bound(kPen, p.coef.data(), p.expo.data(), p.base,
                                                 p.size(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    finish(state, p);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "terms"});
    // Two simplex shapes at three sizes plus one sparse case make seven runs per benchmark.
    for (int shape : {kSimplexPositive, kSimplexAlternating})
        for (int terms : {1000, 40000, 1000000}) b->Args({shape, terms});
    b->Args({kSparse, 40000});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_LogLikelihood)->Apply(sizes);
BENCHMARK(BM_LogLikelihoodLiteral)->Apply(sizes);
BENCHMARK(BM_Score)->Apply(sizes);
BENCHMARK(BM_ScoreLiteral)->Apply(sizes);
BENCHMARK(BM_LogLikelihoodWithBound)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();

// Polynomial arithmetic: the product (fast against the literal stream merge) on
// factors drawn from a packed simplex a + b + c <= 60 with B = 61, the four-way
// sum and the penetrance factor.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"
#include "support/literal_polynomial.h"
#include "pedpoly_blocks.h"

namespace {

using pedpoly::testing::PolyTerm;
using pedpoly::testing::ScopedPolynomial;
namespace polynomial = pedpoly::polynomial;

constexpr int kDegree = 60;
// One more than the degree, so that an exponent of up to 60 is a single digit in this base and
// different triples get different packed exponents.
constexpr int kBase = 61;

// The generator is seeded here on each call, so the same n and seed give the same terms. The
// product benchmarks rely on it: with seeds 1 and 2 they all multiply the same pair of factors.
std::vector<PolyTerm> simplex_terms(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    return pedpoly::testing::random_simplex_terms(rng, n, kDegree, kBase);
}

void BM_ProductFast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ScopedPolynomial a(simplex_terms(n, 1)), b(simplex_terms(n, 2)), target;
    for (auto _ : state) {
        // The target is made once and reused by each iteration, so constructing and destroying it
        // stays outside the timing.
        polynomial::product(a.get(), b.get(), target.get());
        benchmark::DoNotOptimize(target->coef);
    }
    state.counters["terms"] = target->n_term;
}
BENCHMARK(BM_ProductFast)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ProductLiteral(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ScopedPolynomial a(simplex_terms(n, 1)), b(simplex_terms(n, 2)), target;
    for (auto _ : state) {
        pedpoly::testing::literal_prod_polynomial(a.get(), b.get(), target.get());
        benchmark::DoNotOptimize(target->coef);
    }
    // The size of the last product. It should agree with the fast product's counter at the same n,
    // as the factors are the same.
    state.counters["terms"] = target->n_term;
}
BENCHMARK(BM_ProductLiteral)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// Each general strategy on its own, to place the range at which the dense
// accumulator stops paying off against the heap merge.
template <void (*Multiply)(const Polynomial*, const Polynomial*, Polynomial*)>
void BM_ProductStrategy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ScopedPolynomial a(simplex_terms(n, 1)), b(simplex_terms(n, 2)), target;
    for (auto _ : state) {
        // The strategy is a template argument, so it is called directly and whatever selection
        // product() makes is bypassed.
        Multiply(a.get(), b.get(), target.get());
        benchmark::DoNotOptimize(target->coef);
    }
    state.counters["terms"] = target->n_term;
}
BENCHMARK(BM_ProductStrategy<polynomial::detail::product_general_dense>)
    ->Name("BM_ProductDense")->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductStrategy<polynomial::detail::product_general_heap>)
    ->Name("BM_ProductHeap")->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// Sparse factors (exponents spread far apart) take the heap merge.
void BM_ProductFastSparse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937_64 rng(3);
    std::vector<PolyTerm> ta, tb;
    int ea = 0, eb = 0;
    // Each step is between 1 and 100,000, so the exponents rise strictly and no two are equal. At
    // n = 1000 they stay at or below 10^8, well inside an int, and are on average about 50,000
    // apart.
    for (int i = 0; i < n; ++i) {
        ta.push_back(PolyTerm{1.0 / (i + 1), ea});
        tb.push_back(PolyTerm{1.0 / (i + 2), eb});
        ea += 1 + static_cast<int>(rng() % 100000);
        eb += 1 + static_cast<int>(rng() % 100000);
    }
    ScopedPolynomial a(ta), b(tb), target;
    for (auto _ : state) {
        polynomial::product(a.get(), b.get(), target.get());
        benchmark::DoNotOptimize(target->coef);
    }
    state.counters["terms"] = target->n_term;
}
BENCHMARK(BM_ProductFastSparse)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Sum4(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    PolynomialIndividual in;
    std::vector<ScopedPolynomial> slots;
    for (int g = 0; g < 4; ++g) {
        // Seeds 10 to 13 give four different polynomials with the same number of terms asked for.
        // The slots vector stays alive through the timed loop, since the input handed to sum4 is
        // filled from it.
        slots.emplace_back(simplex_terms(n, 10 + g));
        in.slot[g] = *slots.back();
    }
    ScopedPolynomial target;
    for (auto _ : state) {
        polynomial::sum4(&in, target.get());
        benchmark::DoNotOptimize(target->coef);
    }
    // Items are input terms: n = 3000 counts 12,000 an iteration.
    state.SetItemsProcessed(state.iterations() * 4 * n);
}
BENCHMARK(BM_Sum4)->Arg(3000)->Arg(10000);

void BM_PenetranceUnaffected(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<PolyTerm> terms = simplex_terms(n, 20);
    ScopedPolynomial source(terms), p;
    for (auto _ : state) {
        // The factor is applied to p in place, so p is restored from the source first; otherwise
        // each iteration would start from the previous one's result. The time reported therefore
        // includes the copy.
        polynomial::copy(p.get(), source.get());
        polynomial::penetrance(1, 2, p.get(), kBase);
        benchmark::DoNotOptimize(p->coef);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PenetranceUnaffected)->Arg(3000)->Arg(10000);

void BM_PenetranceAffected(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ScopedPolynomial p(simplex_terms(n, 21));
    for (auto _ : state) {
        // Alternates the shift up and back so exponents stay in range.
        polynomial::penetrance(2, 2, p.get(), kBase);
        // Undoing the shift leaves p as it was, so no copy is needed and only penetrance calls are
        // timed.
        polynomial::penetrance(2, 2, p.get(), -kBase);
        benchmark::DoNotOptimize(p->expo);
    }
    // Each iteration passes over the terms twice, once for each shift, hence the factor 2.
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_PenetranceAffected)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();

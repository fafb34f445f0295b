// Posterior genotype probabilities of every person of a pedigree against one
// evaluation of ln L and the score on the same compiled peel: loop-free
// "bush" pedigrees of 10^3 and 10^5 people and the looped "cousins", half
// phenotyped, every tenth person a tested carrier. The posteriors' program
// (which keeps every step) is made before timing, as a caller asking again
// and again has it.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/large_pedigrees.h"

namespace {

using pedpoly::testing::LargeShape;

struct Case {
    pedpoly::direct::CompiledPedigree compiled;
    int n = 0;
    Case(LargeShape shape, int size) {
        const pedpoly::testing::LargeTable t = pedpoly::testing::large_pedigree(shape, size, size / 2);
        n = t.n;
        std::vector<int> genotype(static_cast<std::size_t>(n), 0);
        for (int r = 0; r < n; r += 10) genotype[static_cast<std::size_t>(r)] = PEDPOLY_GENOTYPE_CARRIER;
        pedpoly::core::PedigreeColumns cols;
        cols.genotype = genotype.data();
        pedpoly::core::Pedigree ped;
        if (pedpoly::core::build(n, t.cells.data(), 0.5, cols, ped, nullptr) != PEDPOLY_OK) return;
        compiled.compile(ped, {}, nullptr);
    }
};

const double kX[4] = {0.05, 0.4, 0.85, 0.7};
const double kScaledX[4] = {0.05, 0.4, 0.85, 1e-300};

void Evaluate(benchmark::State& state, LargeShape shape, const double* x) {
    Case c(shape, static_cast<int>(state.range(0)));
    double lnl = 0.0, g[4];
    for (auto _ : state) {
        c.compiled.evaluate(x, pedpoly::direct::Order::gradient, false, &lnl, g, nullptr);
        benchmark::DoNotOptimize(lnl);
    }
    state.counters["persons"] = c.n;
}

void Posteriors(benchmark::State& state, LargeShape shape, const double* x) {
    Case c(shape, static_cast<int>(state.range(0)));
    std::vector<double> post(3 * static_cast<std::size_t>(c.n));
    if (c.compiled.posteriors(x, post.data()) != PEDPOLY_OK) {
        state.SkipWithError("posteriors failed");
        return;
    }
    for (auto _ : state) {
        c.compiled.posteriors(x, post.data());
        benchmark::DoNotOptimize(post.data());
    }
    state.counters["persons"] = c.n;
}

BENCHMARK_CAPTURE(Evaluate, bush, LargeShape::bush, kX)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Posteriors, bush, LargeShape::bush, kX)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Evaluate, cousins, LargeShape::cousins, kX)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Posteriors, cousins, LargeShape::cousins, kX)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Evaluate, bush_scaled, LargeShape::bush, kScaledX)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Posteriors, bush_scaled, LargeShape::bush, kScaledX)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Evaluate, cousins_scaled, LargeShape::cousins, kScaledX)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Posteriors, cousins_scaled, LargeShape::cousins, kScaledX)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

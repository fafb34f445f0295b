// kavro on random loop-free pedigrees of 20 to 2,000 people with 10, 30 and
// 60 of them phenotyped: time per call, result size and peak memory.
#include <benchmark/benchmark.h>

#include "bench_pedigrees.h"
#include "core/term_bound.h"
#include "pedpoly.h"

namespace {

void BM_Kavro(benchmark::State& st) {
    const int size = static_cast<int>(st.range(0));
    const int k = static_cast<int>(st.range(1));
    // The seed depends on size and k together (20 and 10 give 1030), so cases of equal size but
    // different k use separately seeded pedigrees.
    auto rows = pedpoly::bench::pedigree_with_phenotypes(size, k, 1000u + static_cast<unsigned>(size + k));
    std::vector<int> table = pedpoly::testing::to_table(rows);
    int n = static_cast<int>(rows.size()), base = k + 1, terms = 0;
    double p = 0.2;
    // Room for the largest result possible with k phenotyped, since kavro is told no buffer
    // length.
    std::vector<double> coef(static_cast<size_t>(pedpoly::core::max_terms(k)));
    std::vector<int> expo(coef.size());
    for (auto _ : st) {
        kavro(&n, table.data(), &p, &base, coef.data(), expo.data(), &terms);
        benchmark::DoNotOptimize(terms);
    }
    st.counters["terms"] = terms;
    // An extra call after the timing; its count goes to t, leaving the reported terms alone.
    st.counters["peak_KiB"] = static_cast<double>(pedpoly::bench::peak_extra_kib([&] {
        int t = 0;
        kavro(&n, table.data(), &p, &base, coef.data(), expo.data(), &t);
    }));
}

// Twelve cases, each timed for at least 0.2 seconds.
BENCHMARK(BM_Kavro)
    ->ArgsProduct({{20, 100, 500, 2000}, {10, 30, 60}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();

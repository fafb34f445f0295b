// Time per penetrance point: evaluating the stored polynomial (eval_fr,
// eval_fr_bound, eval_grr) against direct numeric peeling (eval_direct), by
// number of phenotyped people k and pedigree size. The crossover is where the
// polynomial's per-point cost (which grows with its term count, ~k^3/6)
// exceeds the peel's (which grows with pedigree size).
#include <benchmark/benchmark.h>

#include "bench_pedigrees.h"
#include "core/term_bound.h"
#include "pedpoly.h"

namespace {

struct Case {
    std::vector<int> table;
    int n = 0, base = 0, terms = 0;
    std::vector<double> coef;
    std::vector<int> expo;
};

Case make_case(int size, int k) {
    Case c;
    auto rows = pedpoly::bench::pedigree_with_phenotypes(size, k, 77u + static_cast<unsigned>(size * 131 + k));
    c.table = pedpoly::testing::to_table(rows);
    c.n = static_cast<int>(rows.size());
    c.base = k + 1;
    c.coef.resize(static_cast<size_t>(pedpoly::core::max_terms(k)));
    c.expo.resize(c.coef.size());
    double p = 0.2;
    kavro(&c.n, c.table.data(), &p, &c.base, c.coef.data(), c.expo.data(), &c.terms);
    return c;
}

double kPen[3] = {0.1, 0.5, 0.9};

void BM_PolynomialLogLik(benchmark::State& st) {
    Case c = make_case(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    double out = 0;
    for (auto _ : st) {
        eval_fr(kPen, c.coef.data(), c.expo.data(), &c.base, &c.terms, &out);
        benchmark::DoNotOptimize(out);
    }
    st.counters["terms"] = c.terms;
}

void BM_PolynomialLogLikScoreBound(benchmark::State& st) {
    Case c = make_case(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    double lb[2], score[3];
    for (auto _ : st) {
        eval_fr_bound(kPen, c.coef.data(), c.expo.data(), &c.base, &c.terms, lb);
        eval_grr(kPen, c.coef.data(), c.expo.data(), &c.base, &c.terms, score);
        benchmark::DoNotOptimize(lb);
        benchmark::DoNotOptimize(score);
    }
    st.counters["terms"] = c.terms;
    st.counters["bound"] = lb[1];
}

void BM_DirectLogLikScore(benchmark::State& st) {
    Case c = make_case(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    double p = 0.2, out[4];
    int code = 0;
    for (auto _ : st) {
        eval_direct(&c.n, c.table.data(), &p, kPen, out, &code);
        benchmark::DoNotOptimize(out);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{20, 100, 500, 2000}, {10, 20, 40, 60}});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PolynomialLogLik)->Apply(sizes);
BENCHMARK(BM_PolynomialLogLikScoreBound)->Apply(sizes);
BENCHMARK(BM_DirectLogLikScore)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();

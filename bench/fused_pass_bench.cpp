// The fused pass (ln L, score, Hessian and bound in one pass over unpacked
// digits) against what eval_auto pays today for the same answers: the bound
// pass and the score pass over the packed exponents. Also a vectorised
// streaming read of the same bytes, the memory-bandwidth limit for
// polynomials beyond the cache (AVX2 on x86-64).
#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <map>
#include <random>

#include "bench_pedigrees.h"
#include "evaluation/evaluation.h"
#include "evaluation/fused_pass.h"
#include "support/kavro_runner.h"
#include "support/literal_evaluation.h"

namespace {

using pedpoly::testing::PackedPolynomial;
constexpr double kPen[3] = {0.15, 0.55, 0.85};

// A pedigree polynomial: `size` people, k phenotyped (k = 20 at 100 people
// gives about 1,700 terms), or a simplex of about `terms` terms when size = 0.
const PackedPolynomial& polynomial(int size, int k) {
    static std::map<std::pair<int, int>, PackedPolynomial> cache;
    auto it = cache.find({size, k});
    if (it != cache.end()) return it->second;
    PackedPolynomial p;
    if (size > 0) {
        const auto rows = pedpoly::bench::pedigree_with_phenotypes(size, k, 17);
        const auto kr = pedpoly::testing::run_kavro(rows, 0.2, k + 1);
        p = PackedPolynomial{kr.coef, kr.expo, k + 1};
    } else {
        std::mt19937_64 rng(3);
        p = pedpoly::testing::simplex_polynomial(k, pedpoly::testing::CoefficientKind::alternating, rng);
    }
    return cache.emplace(std::make_pair(size, k), std::move(p)).first->second;
}

void per_term(benchmark::State& state, int terms) {
    state.counters["terms"] = terms;
    state.counters["ns_per_term"] = benchmark::Counter(
        static_cast<double>(terms) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SeparatePasses(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double out[2], score[3];
    for (auto _ : state) {
        pedpoly::eval::log_likelihood_with_bound(kPen, p.coef.data(), p.expo.data(), p.base, p.size(), out);
        pedpoly::eval::score(kPen, p.coef.data(), p.expo.data(), p.base, p.size(), score);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(score);
    }
    per_term(state, p.size());
}

void BM_FusedPass(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const pedpoly::eval::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    const bool hessian = state.range(2) != 0;
    pedpoly::eval::FusedResult r;
    for (auto _ : state) {
        fused.evaluate(kPen, hessian, r);
        benchmark::DoNotOptimize(r);
    }
    per_term(state, p.size());
    state.counters["dense_share"] = static_cast<double>(fused.dense_terms()) / p.size();
    state.counters["bytes_per_term"] = static_cast<double>(fused.bytes()) / p.size();
}

// Reads the fused representation's bytes once (8 + 2 bytes a term), four
// AVX2 accumulators deep so that the read, not an addition's latency, is the
// limit: the memory-bandwidth limit for polynomials beyond the cache.
#if defined(__x86_64__)
__attribute__((target("avx2"))) double streaming_read(const double* x, std::size_t n, const std::uint16_t* d) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m256i di = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        a0 = _mm256_add_pd(a0, _mm256_loadu_pd(x + i));
        a1 = _mm256_add_pd(a1, _mm256_loadu_pd(x + i + 4));
        a2 = _mm256_add_pd(a2, _mm256_loadu_pd(x + i + 8));
        a3 = _mm256_add_pd(a3, _mm256_loadu_pd(x + i + 12));
        di = _mm256_add_epi16(di, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)));
    }
    double tail = 0.0;
    unsigned dt = 0;
    for (; i < n; ++i) {
        tail += x[i];
        dt += d[i];
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3)));
    alignas(32) std::uint16_t dl[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(dl), di);
    for (std::uint16_t v : dl) dt += v;
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + tail + static_cast<double>(dt);
}
#else
double streaming_read(const double* x, std::size_t n, const std::uint16_t* d) {
    double a[8] = {};
    unsigned dt = 0;
    for (std::size_t i = 0; i < n; ++i) {
        a[i % 8] += x[i];
        dt += d[i];
    }
    return a[0] + a[1] + a[2] + a[3] + a[4] + a[5] + a[6] + a[7] + static_cast<double>(dt);
}
#endif

void BM_StreamingRead(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> coef = p.coef;
    std::vector<std::uint16_t> digits(coef.size(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(streaming_read(coef.data(), coef.size(), digits.data()));
    per_term(state, p.size());
}

// (size, k): a 100-person pedigree with 20 phenotyped; simplexes of about
// 40 thousand (k = 60) and 10 million (k = 390) terms.
void cases(benchmark::internal::Benchmark* b, bool with_flag) {
    for (auto [size, k] : {std::pair{100, 20}, std::pair{0, 60}, std::pair{0, 390}}) {
        if (with_flag) {
            b->Args({size, k, 0});
            b->Args({size, k, 1});
        } else {
            b->Args({size, k});
        }
    }
}

BENCHMARK(BM_SeparatePasses)->Apply([](auto* b) { cases(b, false); });
BENCHMARK(BM_FusedPass)->Apply([](auto* b) { cases(b, true); });
BENCHMARK(BM_StreamingRead)->Apply([](auto* b) { cases(b, false); });

}  // namespace

BENCHMARK_MAIN();

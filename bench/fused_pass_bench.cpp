// The fused pass (ln L, score, Hessian and bound in one pass; dense runs by
// Horner's rule, the rest term by term) against what eval_auto pays for the
// same answers: the bound pass and the score pass over the packed exponents.
// Also vectorised streaming reads, the memory-bandwidth limit for polynomials
// beyond the cache (AVX2 on x86-64): of the term-wise layout's 10 bytes a
// term, and of exactly the bytes the fused polynomial holds.
//
//   fused_pass_bench [benchmark flags]
//   fused_pass_bench --write-linkage DIR   writes the 100-person pedigree with
//                                          20 phenotyped for FASTLINK
//                                          (bench/fastlink_compare.sh)
#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <random>
#include <string>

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
        pedpoly::evaluation::log_likelihood_with_bound(kPen, p.coef.data(), p.expo.data(), p.base, p.size(), out);
        pedpoly::evaluation::score(kPen, p.coef.data(), p.expo.data(), p.base, p.size(), score);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(score);
    }
    per_term(state, p.size());
}

void BM_FusedPass(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const pedpoly::evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    const bool hessian = state.range(2) != 0;
    pedpoly::evaluation::FusedResult r;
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
        if (d != nullptr) di = _mm256_add_epi16(di, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)));
    }
    double tail = 0.0;
    unsigned dt = 0;
    for (; i < n; ++i) {
        tail += x[i];
        dt += d != nullptr ? d[i] : 0u;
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
        dt += d != nullptr ? d[i] : 0u;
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

// Building the fused form (once a pedigree, before a fit's points): a
// family of 12 with 6 phenotyped, and the cases above.
void BM_FusedBuild(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        pedpoly::evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
        benchmark::DoNotOptimize(fused);
    }
    per_term(state, p.size());
}
BENCHMARK(BM_FusedBuild)->Args({12, 6})->Args({100, 20})->Args({0, 60});

// The same number of bytes as the fused polynomial holds, read as doubles.
void BM_StreamingReadFused(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const pedpoly::evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    std::vector<double> bytes((fused.bytes() + sizeof(double) - 1) / sizeof(double), 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(streaming_read(bytes.data(), bytes.size(), nullptr));
    per_term(state, p.size());
    state.counters["bytes_per_term"] = static_cast<double>(fused.bytes()) / p.size();
}

BENCHMARK(BM_SeparatePasses)->Apply([](auto* b) { cases(b, false); });
BENCHMARK(BM_FusedPass)->Apply([](auto* b) { cases(b, true); });
BENCHMARK(BM_StreamingRead)->Apply([](auto* b) { cases(b, false); });
BENCHMARK(BM_StreamingReadFused)->Apply([](auto* b) { cases(b, false); });

// The FASTLINK comparison's grid (bench/fastlink_compare.sh, point(i)).
std::vector<std::array<double, 3>> comparison_points() {
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < 60; ++i) pts.push_back({0.01 + 0.004 * i, 0.2 + 0.01 * (i % 30), 0.5 + 0.008 * i});
    return pts;
}

// One point of the comparison grid after another on the 100-person pedigree
// with 20 phenotyped, everything included (ln L, score, Hessian, bound):
// microseconds a point, the fused row of bench/fastlink_compare.sh.
void BM_FusedComparisonPoint(benchmark::State& state) {
    const PackedPolynomial& p = polynomial(100, 20);
    const pedpoly::evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    const auto pts = comparison_points();
    pedpoly::evaluation::FusedResult r;
    std::size_t i = 0;
    for (auto _ : state) {
        fused.evaluate(pts[i].data(), true, r);
        benchmark::DoNotOptimize(r);
        i = i + 1 == pts.size() ? 0 : i + 1;
    }
    state.counters["terms"] = p.size();
}
BENCHMARK(BM_FusedComparisonPoint)->Unit(benchmark::kMicrosecond);

// DIR/ped_fused.dat in LINKAGE's processed pedigree format (as
// direct_plan_bench --write-linkage: pointers to first child and next
// siblings, an affection locus and a marker everybody carries); prints
// "people phenotyped terms lnL" with ln L at the grid's first point.
int write_linkage(const char* dir) {
    // ids renumbered 1..m in row order (the random pedigree's are arbitrary)
    auto rows = pedpoly::bench::pedigree_with_phenotypes(100, 20, 17);
    const std::size_t m = rows.size();
    std::map<int, int> number;
    for (std::size_t i = 0; i < m; ++i) number[rows[i].id] = static_cast<int>(i) + 1;
    for (auto& r : rows) {
        r.id = number[r.id];
        r.father = r.father == 0 ? 0 : number[r.father];
        r.mother = r.mother == 0 ? 0 : number[r.mother];
    }
    std::vector<int> first_child(m + 1, 0), next_pat(m + 1, 0), next_mat(m + 1, 0), last_pat(m + 1, 0),
        last_mat(m + 1, 0), sex(m + 1, 1);
    for (const auto& r : rows) {
        if (r.father == 0) continue;
        const auto f = static_cast<std::size_t>(r.father), mo = static_cast<std::size_t>(r.mother);
        sex[mo] = 2;
        if (first_child[f] == 0) first_child[f] = r.id;
        if (first_child[mo] == 0) first_child[mo] = r.id;
        if (last_pat[f] != 0) next_pat[static_cast<std::size_t>(last_pat[f])] = r.id;
        if (last_mat[mo] != 0) next_mat[static_cast<std::size_t>(last_mat[mo])] = r.id;
        last_pat[f] = r.id;
        last_mat[mo] = r.id;
    }
    const std::string path = std::string(dir) + "/ped_fused.dat";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return 1;
    int k = 0;
    for (const auto& r : rows) {
        const auto i = static_cast<std::size_t>(r.id);
        k += r.status != 0;
        std::fprintf(f, "1 %d %d %d %d %d %d %d 0  %d 1  1 1\n", r.id, r.father, r.mother, first_child[i], next_pat[i],
                     next_mat[i], sex[i], r.status);
    }
    std::fclose(f);
    const PackedPolynomial& p = polynomial(100, 20);
    const pedpoly::evaluation::FusedPolynomial fused(p.coef.data(), p.expo.data(), p.base, p.size());
    pedpoly::evaluation::FusedResult r;
    fused.evaluate(comparison_points()[0].data(), false, r);
    std::printf("%zu %d %d %.10f\n", m, k, p.size(), r.log_likelihood);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-linkage") == 0) return write_linkage(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "evaluation/dense_runs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "evaluation/bound_arithmetic.h"

namespace pedpoly::eval::dense {

namespace {

// A kernel's lanes, before they meet.
struct Lanes4 {
    double total[kLanes], radius[kLanes], magnitude[kLanes], d[3][kLanes], h[6][kLanes];
};

namespace portable {

struct V {
    double v[kLanes];
};

inline V zero() { return V{{0.0, 0.0, 0.0, 0.0}}; }
inline V broadcast(double x) { return V{{x, x, x, x}}; }
inline V load(const double* p) { return V{{p[0], p[1], p[2], p[3]}}; }
inline void store(double* p, const V& a) { std::copy(a.v, a.v + kLanes, p); }
inline V fmadd(const V& a, const V& b, const V& c) {
    V r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = std::fma(a.v[l], b.v[l], c.v[l]);
    return r;
}
inline V mul(const V& a, const V& b) {
    V r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = a.v[l] * b.v[l];
    return r;
}
inline V add(const V& a, const V& b) {
    V r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = a.v[l] + b.v[l];
    return r;
}
inline V absolute(const V& a) {
    V r;
    for (int l = 0; l < kLanes; ++l) r.v[l] = std::fabs(a.v[l]);
    return r;
}
// Row `index[l]` of a table of four-double rows into lane l of p, d, dd, r.
inline void rows(const double* table, const std::uint16_t* index, V& p, V& d, V& dd, V& r) {
    for (int l = 0; l < kLanes; ++l) {
        const double* row = table + 4 * index[l];
        p.v[l] = row[0];
        d.v[l] = row[1];
        dd.v[l] = row[2];
        r.v[l] = row[3];
    }
}

#include "evaluation/dense_kernel.inc"

}  // namespace portable

#if defined(__x86_64__) && defined(__GNUC__)
#define PEDPOLY_DENSE_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#endif
namespace avx2 {

using V = __m256d;

inline V zero() { return _mm256_setzero_pd(); }
inline V broadcast(double x) { return _mm256_set1_pd(x); }
inline V load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, V a) { _mm256_storeu_pd(p, a); }
inline V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline V add(V a, V b) { return _mm256_add_pd(a, b); }
inline V absolute(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline void rows(const double* table, const std::uint16_t* index, V& p, V& d, V& dd, V& r) {
    const V q0 = _mm256_loadu_pd(table + 4 * index[0]), q1 = _mm256_loadu_pd(table + 4 * index[1]);
    const V q2 = _mm256_loadu_pd(table + 4 * index[2]), q3 = _mm256_loadu_pd(table + 4 * index[3]);
    const V lo01 = _mm256_unpacklo_pd(q0, q1), hi01 = _mm256_unpackhi_pd(q0, q1);
    const V lo23 = _mm256_unpacklo_pd(q2, q3), hi23 = _mm256_unpackhi_pd(q2, q3);
    p = _mm256_permute2f128_pd(lo01, lo23, 0x20);
    d = _mm256_permute2f128_pd(hi01, hi23, 0x20);
    dd = _mm256_permute2f128_pd(lo01, lo23, 0x31);
    r = _mm256_permute2f128_pd(hi01, hi23, 0x31);
}

#include "evaluation/dense_kernel.inc"

}  // namespace avx2
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options
#endif

// Rows {p^e, e p^(e-1), e (e-1) p^(e-2), radius of p^e} for e = 0..max, the
// powers by repeated multiplication (radii by the product rule).
void power_rows(double p, int max, double* rows) {
    double power = 1.0, radius = 0.0, below = 0.0, below2 = 0.0;  // p^e, its radius, p^(e-1), p^(e-2)
    for (int e = 0; e <= max; ++e) {
        if (e == 1) {
            power = p;
        } else if (e > 1) {
            const double next = power * p;
            radius = bound::product_radius(next, power, radius, p, 0.0);
            power = next;
        }
        double* row = rows + 4 * e;
        row[0] = power;
        row[1] = static_cast<double>(e) * below;
        row[2] = static_cast<double>(e) * static_cast<double>(e - 1) * below2;
        row[3] = radius;
        below2 = e == 0 ? 0.0 : below;
        below = power;
    }
}

// kTiny G_L for L = 0..max: G_L >= sum_(j < L) |x|^j, as L |x|^(L-1) rounded
// up when |x| > 1 (+inf once it overflows: no bound then).
void tiny_by_length(double x, int max, double* out) {
    const double ax = std::fabs(x);
    double power = 1.0;  // >= |x|^(L-1)
    for (int L = 0; L <= max; ++L) {
        if (ax <= 1.0) {
            out[L] = bound::kTiny * static_cast<double>(L);
            continue;
        }
        if (L > 1) power = (power * ax) * (1.0 + 4.0 * bound::kU);
        out[L] = (bound::kTiny * static_cast<double>(L)) * power * (1.0 + 4.0 * bound::kU);
    }
}

}  // namespace

bool has_avx2_fma() {
#ifdef PEDPOLY_DENSE_AVX2
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

bool worth_dense(int count, int max_a) { return count > 0 && max_a < 2 * count; }

Layout::Layout(std::vector<RunTerms> runs) {
    std::vector<int> length(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RunTerms& run = runs[r];
        int top = 0;
        for (int i = 0; i < run.count; ++i) top = std::max(top, static_cast<int>(run.a[i]));
        length[r] = top + 1;
        max_digit_[0] = std::max(max_digit_[0], top);
        max_digit_[1] = std::max(max_digit_[1], static_cast<int>(run.b));
        max_digit_[2] = std::max(max_digit_[2], static_cast<int>(run.c));
    }
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return length[x] > length[y]; });
    std::size_t total = 0;
    for (std::size_t g = 0; g < order.size(); g += kLanes) total += kLanes * static_cast<std::size_t>(length[order[g]]);
    coef_.assign(total, 0.0);
    blocks_.reserve((order.size() + kLanes - 1) / kLanes);
    std::size_t next = 0;
    for (std::size_t g = 0; g < order.size(); g += kLanes) {
        Block block{};
        block.first = static_cast<std::int64_t>(next);
        block.length = length[order[g]];
        for (int l = 0; l < kLanes && g + l < order.size(); ++l) {
            const RunTerms& run = runs[order[g + l]];
            block.b[l] = run.b;
            block.c[l] = run.c;
            // highest power first: step j holds digit length - 1 - j
            for (int i = 0; i < run.count; ++i)
                coef_[next + kLanes * static_cast<std::size_t>(block.length - 1 - run.a[i]) + l] = run.w[i];
        }
        next += kLanes * static_cast<std::size_t>(block.length);
        blocks_.push_back(block);
    }
}

void Layout::evaluate(const double* pen, bool want_hessian, bool avx2, Sums& out) const {
    using bound::kU;
    thread_local std::vector<double> table;
    const std::size_t y_size = 4 * (static_cast<std::size_t>(max_digit_[1]) + 1);
    const std::size_t z_size = 4 * (static_cast<std::size_t>(max_digit_[2]) + 1);
    table.resize(y_size + z_size + static_cast<std::size_t>(max_digit_[0]) + 2);
    double* const y_rows = table.data();
    double* const z_rows = y_rows + y_size;
    double* const tiny = z_rows + z_size;
    power_rows(pen[1], max_digit_[1], y_rows);
    power_rows(pen[2], max_digit_[2], z_rows);
    tiny_by_length(pen[0], max_digit_[0] + 1, tiny);

    Lanes4 lanes;
    const Block* blocks = blocks_.data();
    const std::size_t n = blocks_.size();
#ifdef PEDPOLY_DENSE_AVX2
    if (avx2 && has_avx2_fma()) {
        if (want_hessian)
            avx2::walk_blocks<true>(blocks, n, coef_.data(), pen[0], y_rows, z_rows, tiny, lanes);
        else
            avx2::walk_blocks<false>(blocks, n, coef_.data(), pen[0], y_rows, z_rows, tiny, lanes);
    } else
#endif
    {
        (void)avx2;
        if (want_hessian)
            portable::walk_blocks<true>(blocks, n, coef_.data(), pen[0], y_rows, z_rows, tiny, lanes);
        else
            portable::walk_blocks<false>(blocks, n, coef_.data(), pen[0], y_rows, z_rows, tiny, lanes);
    }

    // The lanes meet as (0 + 1) + (2 + 3); each addition adds u |sum| to the radius.
    auto meet = [](const double* x) { return (x[0] + x[1]) + (x[2] + x[3]); };
    const double* t = lanes.total;
    const double s01 = t[0] + t[1], s23 = t[2] + t[3];
    out.total = s01 + s23;
    const double* r = lanes.radius;
    const double r01 = kU * std::fabs(s01) + (r[0] + r[1]);
    const double r23 = kU * std::fabs(s23) + (r[2] + r[3]);
    out.radius = kU * std::fabs(out.total) + (r01 + r23);
    out.magnitude = meet(lanes.magnitude);
    for (int j = 0; j < 3; ++j) out.d[j] = meet(lanes.d[j]);
    for (int j = 0; j < 6; ++j) out.h[j] = want_hessian ? meet(lanes.h[j]) : 0.0;
    out.h[0] *= 2.0;  // the Horner chain carries half the second derivative in pen[0]
}

}  // namespace pedpoly::eval::dense

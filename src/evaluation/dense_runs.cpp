/*
 * Evaluates a polynomial in three penetrances, with its rounding radius, gradient and optional
 * Hessian, from runs of terms that share the digits b and c. The constructor packs the runs once
 * into dense coefficient blocks, four runs side by side: those that fill a grid of neighbouring c
 * and successive b become columns, the rest go into single-run blocks. For each point, evaluate
 * builds power tables, passes them with the blocks to one of two builds of the same kernel, and
 * adds the four lanes together. It leaves the layout unchanged and keeps its tables in a
 * per-thread buffer.
 */
#include "evaluation/dense_runs.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "evaluation/bound_arithmetic.h"

namespace pedpoly::evaluation::dense {

namespace {

#if defined(__GNUC__)
#define KERNEL_INLINE inline __attribute__((always_inline))
#define KERNEL_PREFETCH(address) __builtin_prefetch(address)
#else
#define KERNEL_INLINE inline
#define KERNEL_PREFETCH(address) ((void)(address))
#endif

// A kernel's lanes, before they meet.
struct Lanes4 {
    // Six entries are enough for h because the 3 by 3 Hessian is symmetric.
    double total[kLanes], radius[kLanes], magnitude[kLanes], d[3][kLanes], h[6][kLanes];
};

namespace portable {

// Offers the same operation names as the AVX2 set below, so that one kernel text compiles against
// either.
struct V {
    double v[kLanes];
};

inline V zero() { return V{{0.0, 0.0, 0.0, 0.0}}; }
inline V broadcast(double x) { return V{{x, x, x, x}}; }
inline V load(const double* p) { return V{{p[0], p[1], p[2], p[3]}}; }
inline void store(double* p, const V& a) { std::copy(a.v, a.v + kLanes, p); }
// std::fma rounds once, as the AVX2 instruction does; a separate multiply and add would round
// twice and could differ from the vector build.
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
// The unaligned form is needed because std::vector<double> storage does not promise 32-byte
// alignment.
inline V load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, V a) { _mm256_storeu_pd(p, a); }
inline V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline V add(V a, V b) { return _mm256_add_pd(a, b); }
// -0.0 has only the sign bit set, so and-not clears the sign and keeps every other bit.
inline V absolute(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline void rows(const double* table, const std::uint16_t* index, V& p, V& d, V& dd, V& r) {
    const V q0 = _mm256_loadu_pd(table + 4 * index[0]), q1 = _mm256_loadu_pd(table + 4 * index[1]);
    const V q2 = _mm256_loadu_pd(table + 4 * index[2]), q3 = _mm256_loadu_pd(table + 4 * index[3]);
    // A 4 by 4 transpose: unpacklo pairs p and dd of two rows as (p0, p1, dd0, dd1), unpackhi does
    // the same for d and r, and the permutes then join the low halves (0x20) or the high halves
    // (0x31).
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
    // The derivative columns use the two powers before the current one instead of dividing by p,
    // so p = 0 works: row 1 is {0, 1, 0, 0}. With p = 0.5, row 3 starts 0.125, 3 * 0.25 = 0.75, 6
    // * 0.5 = 3.
    double power = 1.0, radius = 0.0, below = 0.0, below2 = 0.0;  // p^e, its radius, p^(e-1), p^(e-2)
    for (int e = 0; e <= max; ++e) {
        if (e == 1) {
            power = p;
        } else if (e > 1) {
            // Multiplication starts at e = 2; 1 and p itself are exact, so rows 0 and 1 keep
            // radius 0.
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
    // For |x| <= 1 each of the L summands is at most 1; above 1 each is at most |x|^(L-1). With x
    // = 2 and L = 3 the sum is 7 and the bound 3 * 4 = 12.
    const double ax = std::fabs(x);
    double power = 1.0;  // >= |x|^(L-1)
    for (int L = 0; L <= max; ++L) {
        if (ax <= 1.0) {
            out[L] = bound::kTiny * static_cast<double>(L);
            continue;
        }
        // The factor 1 + 4u outweighs the two roundings of this step, so power stays an upper
        // bound.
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

// A dense run stores max_a + 1 coefficients, zeros included, so this accepts at most two slots a
// term: three terms may reach power 5 but not 6.
bool worth_dense(int count, int max_a) { return count > 0 && max_a < 2 * count; }

namespace {

// Gaps between powers take a step too, so the length follows from the highest power, not from the
// term count.
int run_length(const RunTerms& run) {
    int top = 0;
    for (int i = 0; i < run.count; ++i) top = std::max(top, static_cast<int>(run.a[i]));
    return top + 1;
}

// Run `run`'s coefficients into lane `lane` of the block at `first` of
// `length` steps, highest power first.
void place(const RunTerms& run, std::size_t first, int length, int lane, std::vector<double>& coef) {
    // The slots must already be zero, and a power may occur only once in a run, since this assigns
    // rather than adds. In a block of 4 steps, power 1 lands on step 2; a shorter run thus begins
    // with zeros.
    for (int i = 0; i < run.count; ++i)
        coef[first + kLanes * static_cast<std::size_t>(length - 1 - run.a[i]) + static_cast<std::size_t>(lane)] = run.w[i];
}

}  // namespace

Layout::Layout(std::vector<RunTerms> runs) {
    std::vector<int> length(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RunTerms& run = runs[r];
        length[r] = run_length(run);
        max_digit_[0] = std::max(max_digit_[0], length[r] - 1);
        max_digit_[1] = std::max(max_digit_[1], static_cast<int>(run.b));
        max_digit_[2] = std::max(max_digit_[2], static_cast<int>(run.c));
    }
    // Columns: the runs of digits c in [4 g, 4 g + 4), one a cell (b, c); a
    // column is kept when its blocks are at most twice its runs and its
    // coefficients at most three times its terms (then its runs' memory and
    // work stay near the terms'); everything else goes to single-run blocks.
    std::vector<std::vector<std::size_t>> groups(static_cast<std::size_t>(max_digit_[2] / kLanes) + 1);
    for (std::size_t r = 0; r < runs.size(); ++r) groups[runs[r].c / kLanes].push_back(r);
    std::vector<std::size_t> single;
    // Offset in coef_ of the next free block, carried on from the columns to the single blocks; it
    // equals coef_.size() before each resize.
    std::size_t next = 0;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        const std::vector<std::size_t>& members = groups[static_cast<std::size_t>(g)];
        if (members.empty()) continue;
        int top_b = 0;
        for (std::size_t r : members) top_b = std::max(top_b, static_cast<int>(runs[r].b));
        const std::size_t n_blocks = static_cast<std::size_t>(top_b) + 1;
        // Holds the run index for each b and lane, or -1 when empty: b = 2, c = 5 belongs to group
        // 1 and takes slot 2 * 4 + 1 = 9.
        std::vector<std::ptrdiff_t> cell(n_blocks * kLanes, -1);
        std::size_t placed = 0, terms = 0;
        for (std::size_t r : members) {
            std::ptrdiff_t& slot = cell[static_cast<std::size_t>(runs[r].b) * kLanes + runs[r].c % kLanes];
            if (slot >= 0) {
                single.push_back(r);  // a second run of the same digits b, c
                continue;
            }
            slot = static_cast<std::ptrdiff_t>(r);
            ++placed;
            terms += static_cast<std::size_t>(runs[r].count);
        }
        std::vector<int> steps(n_blocks, 0);
        std::size_t stored = 0;
        for (std::size_t b = 0; b < n_blocks; ++b) {
            for (int l = 0; l < kLanes; ++l)
                if (cell[b * kLanes + l] >= 0) steps[b] = std::max(steps[b], length[static_cast<std::size_t>(cell[b * kLanes + l])]);
            stored += kLanes * static_cast<std::size_t>(steps[b]);
        }
        // Runs at b = 0 and b = 5 alone would need six blocks for two runs, so they are sent to
        // the single blocks. Duplicates are already there and count in neither total.
        if (n_blocks > 2 * placed || stored > 3 * terms) {
            for (const std::ptrdiff_t r : cell)
                if (r >= 0) single.push_back(static_cast<std::size_t>(r));
            continue;
        }
        Column column{column_blocks_.size(), n_blocks, {}};
        for (int l = 0; l < kLanes; ++l) column.c[l] = static_cast<std::uint16_t>(kLanes * g + l);
        // Lanes without a run still carry a digit c, so the table of pen[2] must reach the group's
        // last one: a largest c of 5 needs rows up to 7.
        max_digit_[2] = std::max(max_digit_[2], kLanes * g + kLanes - 1);
        coef_.resize(coef_.size() + stored, 0.0);
        // Blocks are stored from the highest b down to 0, with one of length 0 where no run has
        // that b, so each step along the column lowers b by exactly one.
        for (std::size_t b = n_blocks; b-- > 0;) {
            Block block{};
            block.first = static_cast<std::int64_t>(next);
            block.length = steps[b];
            for (int l = 0; l < kLanes; ++l) {
                block.b[l] = static_cast<std::uint16_t>(b);
                block.c[l] = column.c[l];
                const std::ptrdiff_t r = cell[b * kLanes + l];
                if (r >= 0) place(runs[static_cast<std::size_t>(r)], next, block.length, l, coef_);
            }
            next += kLanes * static_cast<std::size_t>(block.length);
            column_blocks_.push_back(block);
        }
        column_runs_ += placed;
        columns_.push_back(column);
    }
    // The single runs, longest first, four to a block.
    std::stable_sort(single.begin(), single.end(), [&](std::size_t x, std::size_t y) { return length[x] > length[y]; });
    std::size_t stored = 0;
    // The first run of each four is the longest and sets the block's length: lengths 9, 7, 7, 2
    // take 4 * 9 = 36 doubles.
    for (std::size_t i = 0; i < single.size(); i += kLanes) stored += kLanes * static_cast<std::size_t>(length[single[i]]);
    coef_.resize(coef_.size() + stored, 0.0);
    blocks_.reserve((single.size() + kLanes - 1) / kLanes);
    for (std::size_t i = 0; i < single.size(); i += kLanes) {
        Block block{};
        block.first = static_cast<std::int64_t>(next);
        block.length = length[single[i]];
        // The last block may have fewer than four runs; its spare lanes keep zero digits and zero
        // coefficients.
        for (int l = 0; l < kLanes && i + l < single.size(); ++l) {
            const RunTerms& run = runs[single[i + l]];
            block.b[l] = run.b;
            block.c[l] = run.c;
            place(run, next, block.length, l, coef_);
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
    // The tiny table covers lengths 0 to max_digit_[0] + 1, hence the + 2. The pointers are taken
    // after the resize, which may move the storage.
    table.resize(y_size + z_size + static_cast<std::size_t>(max_digit_[0]) + 2);
    double* const y_rows = table.data();
    double* const z_rows = y_rows + y_size;
    double* const tiny = z_rows + z_size;
    power_rows(pen[1], max_digit_[1], y_rows);
    power_rows(pen[2], max_digit_[2], z_rows);
    tiny_by_length(pen[0], max_digit_[0] + 1, tiny);

    Lanes4 lanes;
    const Column* columns = columns_.data();
    const std::size_t n_columns = columns_.size();
    const Block* column_blocks = column_blocks_.data();
    const Block* blocks = blocks_.data();
    const std::size_t n = blocks_.size();
    const double* coef = coef_.data();
#ifdef PEDPOLY_DENSE_AVX2
    // A request for AVX2 is honoured only if the processor has it; otherwise the portable kernel
    // runs.
    if (avx2 && has_avx2_fma()) {
        if (want_hessian)
            avx2::walk<true>(columns, n_columns, column_blocks, blocks, n, coef, pen, y_rows, z_rows, tiny, lanes);
        else
            avx2::walk<false>(columns, n_columns, column_blocks, blocks, n, coef, pen, y_rows, z_rows, tiny, lanes);
    } else
#endif
    {
        (void)avx2;
        if (want_hessian)
            portable::walk<true>(columns, n_columns, column_blocks, blocks, n, coef, pen, y_rows, z_rows, tiny, lanes);
        else
            portable::walk<false>(columns, n_columns, column_blocks, blocks, n, coef, pen, y_rows, z_rows, tiny, lanes);
    }

    // The lanes meet as (0 + 1) + (2 + 3); each addition adds u |sum| to the radius.
    auto meet = [](const double* x) { return (x[0] + x[1]) + (x[2] + x[3]); };
    // The total is added by hand because its radius needs the partial sums s01 and s23, which meet
    // does not expose.
    const double* t = lanes.total;
    const double s01 = t[0] + t[1], s23 = t[2] + t[3];
    out.total = s01 + s23;
    const double* r = lanes.radius;
    const double r01 = kU * std::fabs(s01) + (r[0] + r[1]);
    const double r23 = kU * std::fabs(s23) + (r[2] + r[3]);
    out.radius = kU * std::fabs(out.total) + (r01 + r23);
    out.magnitude = meet(lanes.magnitude);
    for (int j = 0; j < 3; ++j) out.d[j] = meet(lanes.d[j]);
    // lanes starts uninitialised, so its h is read only when the kernel was asked for the Hessian.
    for (int j = 0; j < 6; ++j) out.h[j] = want_hessian ? meet(lanes.h[j]) : 0.0;
    out.h[0] *= 2.0;  // the Horner chain carries half the second derivative in pen[0]
}

}  // namespace pedpoly::evaluation::dense

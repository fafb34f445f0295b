#include "evaluation/fused_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "evaluation/bound_arithmetic.h"
#include "evaluation/run_walk.h"

namespace pedpoly::evaluation {

namespace {

using namespace bound;

inline int lowered(int k) { return k > 0 ? k - 1 : 0; }
inline int lowered2(int k) { return k > 1 ? k - 2 : 0; }

// Per point, for each digit a of the first penetrance, side by side at
// quad[4 a ..]: p^a, its radius, and the derivatives' factors a p^(a-1) and
// a (a-1) p^(a-2) (one 32-byte load a term).
struct DigitTables {
    const double* quad;
};

// A run's sums: s = sum w p^a, s0 = sum w a p^(a-1), s00 = sum w a (a-1)
// p^(a-2); radius bounds |s~ - s| by the running-error rules of
// bound_arithmetic.h; magnitude bounds sum |w p^a|.
struct RunSums {
    double s = 0.0, s0 = 0.0, s00 = 0.0, radius = 0.0, magnitude = 0.0;
};

// Lane l of the kLanes partial sums takes terms first + l, first + l +
// kLanes, ...; each addition adds kU |partial| + the term's radius to its
// lane's radius. The lanes then meet as (0 + 1) + (2 + 3), each addition
// again adding kU |sum| and both radii: the same rules, so the radius still
// bounds the computed s against the exact one.
struct Lanes {
    double s[kFusedLanes], s0[kFusedLanes], s00[kFusedLanes], radius[kFusedLanes], magnitude[kFusedLanes];
};

inline RunSums combine(const Lanes& l) {
    RunSums r;
    const double s01 = l.s[0] + l.s[1], s23 = l.s[2] + l.s[3];
    r.s = s01 + s23;
    const double r01 = kU * std::fabs(s01) + (l.radius[0] + l.radius[1]);
    const double r23 = kU * std::fabs(s23) + (l.radius[2] + l.radius[3]);
    r.radius = kU * std::fabs(r.s) + (r01 + r23);
    r.s0 = (l.s0[0] + l.s0[1]) + (l.s0[2] + l.s0[3]);
    r.s00 = (l.s00[0] + l.s00[1]) + (l.s00[2] + l.s00[3]);
    r.magnitude = (l.magnitude[0] + l.magnitude[1]) + (l.magnitude[2] + l.magnitude[3]);
    return r;
}

// The portable kernel: terms [first, end), a multiple of kLanes, lane by lane.
template <bool kHessian>
inline RunSums run_sums_portable(const double* coef, const std::uint16_t* digit, int first, int end, const DigitTables& t) {
    Lanes l{};
    for (int j = first; j < end; j += kFusedLanes)
        for (int k = 0; k < kFusedLanes; ++k) {
            const double w = coef[j + k];
            const int a = digit[j + k];
            const double* q = t.quad + 4 * a;
            const double term = w * q[0];
            double rt = kU * std::fabs(term) + std::fabs(w) * q[1];
            rt = rt + (rt < kFloor ? kTiny : 0.0);
            l.s[k] = l.s[k] + term;
            l.radius[k] = l.radius[k] + (rt + kU * std::fabs(l.s[k]));
            l.magnitude[k] = l.magnitude[k] + (std::fabs(term) + rt);
            l.s0[k] = l.s0[k] + w * q[2];
            if (kHessian) l.s00[k] = l.s00[k] + w * q[3];
        }
    return combine(l);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define PEDPOLY_FUSED_AVX2 1
// The same operations, four lanes in one AVX2 register (no fused
// multiply-add: every result is the portable kernel's, bit for bit).
template <bool kHessian>
__attribute__((target("avx2"), always_inline)) inline RunSums run_sums_avx2(const double* coef, const std::uint16_t* digit, int first,
                                                       int end, const DigitTables& t) {
    const __m256d u = _mm256_set1_pd(kU), floor = _mm256_set1_pd(kFloor), tiny = _mm256_set1_pd(kTiny);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d s = _mm256_setzero_pd(), s0 = s, s00 = s, rad = s, mag = s;
    for (int j = first; j < end; j += kFusedLanes) {
        const __m256d w = _mm256_loadu_pd(coef + j);
        // the four terms' rows of the table, transposed into p^a, radius, d1, d2
        const __m256d q0 = _mm256_loadu_pd(t.quad + 4 * digit[j]), q1 = _mm256_loadu_pd(t.quad + 4 * digit[j + 1]);
        const __m256d q2 = _mm256_loadu_pd(t.quad + 4 * digit[j + 2]), q3 = _mm256_loadu_pd(t.quad + 4 * digit[j + 3]);
        const __m256d lo01 = _mm256_unpacklo_pd(q0, q1), hi01 = _mm256_unpackhi_pd(q0, q1);
        const __m256d lo23 = _mm256_unpacklo_pd(q2, q3), hi23 = _mm256_unpackhi_pd(q2, q3);
        const __m256d pa = _mm256_permute2f128_pd(lo01, lo23, 0x20);
        const __m256d ra = _mm256_permute2f128_pd(hi01, hi23, 0x20);
        const __m256d d1 = _mm256_permute2f128_pd(lo01, lo23, 0x31);
        const __m256d term = _mm256_mul_pd(w, pa);
        const __m256d aterm = _mm256_andnot_pd(sign, term);
        __m256d rt = _mm256_add_pd(_mm256_mul_pd(u, aterm), _mm256_mul_pd(_mm256_andnot_pd(sign, w), ra));
        rt = _mm256_add_pd(rt, _mm256_and_pd(_mm256_cmp_pd(rt, floor, _CMP_LT_OQ), tiny));
        s = _mm256_add_pd(s, term);
        rad = _mm256_add_pd(rad, _mm256_add_pd(rt, _mm256_mul_pd(u, _mm256_andnot_pd(sign, s))));
        mag = _mm256_add_pd(mag, _mm256_add_pd(aterm, rt));
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(w, d1));
        if (kHessian) s00 = _mm256_add_pd(s00, _mm256_mul_pd(w, _mm256_permute2f128_pd(hi01, hi23, 0x31)));
    }
    Lanes l;
    _mm256_storeu_pd(l.s, s);
    _mm256_storeu_pd(l.s0, s0);
    _mm256_storeu_pd(l.s00, s00);
    _mm256_storeu_pd(l.radius, rad);
    _mm256_storeu_pd(l.magnitude, mag);
    return combine(l);
}

bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

struct Totals {
    double total = 0.0, d0 = 0.0, d1 = 0.0, d2 = 0.0;
    double h[6] = {0, 0, 0, 0, 0, 0};
    double radius = 0.0, magnitude = 0.0;
    bool first = true;
};

// Powers of one penetrance by repeated multiplication, each with its radius
// by the product rule (p^0 = 1 and p^1 = p are exact).
struct PowerTable {
    const double *power, *radius;
};

// A run's sums into the totals: L, the score, the Hessian and the bound's
// radius and magnitude.
template <bool kHessian>
inline __attribute__((always_inline)) void add_run(int b, int c, const RunSums& r, const PowerTable& t1,
                                                   const PowerTable& t2, Totals& t) {
    const double* p1 = t1.power;
    const double* p2 = t2.power;
    const double pb = p1[b], pc = p2[c];
    const double pb_low = p1[lowered(b)], pc_low = p2[lowered(c)];
    const double rb = t1.radius[b], rc = t2.radius[c];
    t.total += pb * r.s * pc;
    t.d0 += pb * r.s0 * pc;
    t.d1 += pb_low * (static_cast<double>(b) * r.s) * pc;
    t.d2 += pb * (static_cast<double>(c) * r.s) * pc_low;
    const double z = pb * r.s;
    const double rz = product_radius(z, pb, rb, r.s, r.radius);
    const double value = z * pc;
    const double radius = product_radius(value, z, rz, pc, rc);
    // The bound's total is t.total, value for value.
    t.radius += t.first ? radius : radius + kU * std::fabs(t.total);
    t.first = false;
    t.magnitude += r.magnitude * (std::fabs(pb) + rb) * (std::fabs(pc) + rc);
    if (kHessian) {
        const double db = static_cast<double>(b) * pb_low, dc = static_cast<double>(c) * pc_low;
        const double ddb = static_cast<double>(b * (b - 1)) * p1[lowered2(b)];
        const double ddc = static_cast<double>(c * (c - 1)) * p2[lowered2(c)];
        t.h[0] += pb * r.s00 * pc;
        t.h[1] += db * r.s0 * pc;
        t.h[2] += pb * r.s0 * dc;
        t.h[3] += ddb * r.s * pc;
        t.h[4] += db * r.s * dc;
        t.h[5] += pb * r.s * ddc;
    }
}

template <bool kHessian, class Run>
void walk_portable(const Run* runs, std::size_t n_runs, const double* coef, const std::uint16_t* digit,
                   const DigitTables& d, const PowerTable& t1, const PowerTable& t2, Totals& t) {
    for (std::size_t i = 0; i < n_runs; ++i) {
        const Run& run = runs[i];
        add_run<kHessian>(run.b, run.c, run_sums_portable<kHessian>(coef, digit, run.first, run.end, d), t1, t2, t);
    }
}

#ifdef PEDPOLY_FUSED_AVX2
template <bool kHessian, class Run>
__attribute__((target("avx2"))) void walk_avx2(const Run* runs, std::size_t n_runs, const double* coef,
                                               const std::uint16_t* digit, const DigitTables& d,
                                               const PowerTable& t1, const PowerTable& t2, Totals& t) {
    for (std::size_t i = 0; i < n_runs; ++i) {
        const Run& run = runs[i];
        add_run<kHessian>(run.b, run.c, run_sums_avx2<kHessian>(coef, digit, run.first, run.end, d), t1, t2, t);
    }
}
#endif

// The term-wise runs at pen, into t.
template <class Run>
void walk_sparse(const std::vector<Run>& runs_, const std::vector<double>& coef_, const std::vector<std::uint16_t>& a_,
                 const int* max_digit_, const double* pen, bool want_hessian, bool vector_kernel, Totals& t) {
    // Power tables by repeated multiplication, with their radii; for the
    // first penetrance also the derivatives' factors a p^(a-1), a (a-1) p^(a-2).
    thread_local std::vector<double> table;
    const size_t sizes[3] = {static_cast<size_t>(max_digit_[0]) + 1, static_cast<size_t>(max_digit_[1]) + 1,
                             static_cast<size_t>(max_digit_[2]) + 1};
    table.resize(2 * (sizes[0] + sizes[1] + sizes[2]) + 4 * sizes[0]);
    PowerTable pt[3];
    double* next = table.data();
    for (int k = 0; k < 3; ++k) {
        double* pw = next;
        double* rad = next + sizes[k];
        next += 2 * sizes[k];
        pw[0] = 1.0;
        rad[0] = 0.0;
        for (size_t e = 1; e < sizes[k]; ++e) {
            pw[e] = e == 1 ? pen[k] : pw[e - 1] * pen[k];
            rad[e] = e == 1 ? 0.0 : product_radius(pw[e], pw[e - 1], rad[e - 1], pen[k], 0.0);
        }
        pt[k] = PowerTable{pw, rad};
    }
    const double* p0 = pt[0].power;
    double* const quad = next;
    for (size_t e = 0; e < sizes[0]; ++e) {
        const int a = static_cast<int>(e);
        quad[4 * e] = p0[e];
        quad[4 * e + 1] = pt[0].radius[e];
        quad[4 * e + 2] = static_cast<double>(a) * p0[lowered(a)];
        quad[4 * e + 3] = static_cast<double>(a * (a - 1)) * p0[lowered2(a)];
    }
    const DigitTables digits{quad};

    const std::size_t n_runs = runs_.size();
#ifdef PEDPOLY_FUSED_AVX2
    if (vector_kernel && cpu_has_avx2()) {
        if (want_hessian)
            walk_avx2<true>(runs_.data(), n_runs, coef_.data(), a_.data(), digits, pt[1], pt[2], t);
        else
            walk_avx2<false>(runs_.data(), n_runs, coef_.data(), a_.data(), digits, pt[1], pt[2], t);
    } else
#endif
    {
        (void)vector_kernel;
        if (want_hessian)
            walk_portable<true>(runs_.data(), n_runs, coef_.data(), a_.data(), digits, pt[1], pt[2], t);
        else
            walk_portable<false>(runs_.data(), n_runs, coef_.data(), a_.data(), digits, pt[1], pt[2], t);
    }
}

}  // namespace

bool fused_pass_has_avx2() {
#ifdef PEDPOLY_FUSED_AVX2
    return cpu_has_avx2();
#else
    return false;
#endif
}

FusedPolynomial::FusedPolynomial(const double* coef, const int* expo, int base, int n) {
    if (base < 1 || n < 0 || (n > 0 && (coef == nullptr || expo == nullptr))) return;
    const detail::Decoder decode(base);
    coef_.assign(coef, coef + n);
    a_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n;) {
        const Digits head = decode(expo[i]);
        if (head.a < 0 || head.b < 0 || head.c < 0 || head.a > 65535 || head.b > 65535 || head.c > 65535) return;
        Run run{i, i + 1, static_cast<std::uint16_t>(head.b), static_cast<std::uint16_t>(head.c)};
        a_[static_cast<size_t>(i)] = static_cast<std::uint16_t>(head.a);
        max_digit_[0] = std::max(max_digit_[0], head.a);
        max_digit_[1] = std::max(max_digit_[1], head.b);
        max_digit_[2] = std::max(max_digit_[2], head.c);
        int j = i + 1;
        for (; j < n; ++j) {
            const Digits d = decode(expo[j]);
            if (d.b != head.b || d.c != head.c) break;
            if (d.a < 0 || d.a > 65535) return;
            a_[static_cast<size_t>(j)] = static_cast<std::uint16_t>(d.a);
            max_digit_[0] = std::max(max_digit_[0], d.a);
        }
        run.end = j;
        runs_.push_back(run);
        i = j;
    }
    // Runs of distinct first digits that fill at least half of 0..max go to
    // the dense layout; the others stay term by term.
    std::vector<dense::RunTerms> dense_runs;
    std::vector<Run> sparse_runs;
    std::vector<std::int32_t> seen(static_cast<std::size_t>(max_digit_[0]) + 1, -1);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        int top = 0;
        bool distinct = true;
        for (int t = run.first; t < run.end && distinct; ++t) {
            const int a = a_[static_cast<std::size_t>(t)];
            distinct = seen[static_cast<std::size_t>(a)] != static_cast<std::int32_t>(r);
            seen[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(r);
            top = std::max(top, a);
        }
        const int count = run.end - run.first;
        if (distinct && dense::worth_dense(count, top)) {
            dense_runs.push_back(dense::RunTerms{coef_.data() + run.first, a_.data() + run.first, count, run.b, run.c});
            dense_terms_ += count;
        } else {
            sparse_runs.push_back(run);
        }
    }
    if (!dense_runs.empty()) dense_ = dense::Layout(std::move(dense_runs));
    runs_ = std::move(sparse_runs);
    // Each term-wise run padded to whole lanes with zero terms (w = 0, a = 0):
    // they add nothing to the sums and only kTiny + kU |s| to the radius.
    std::vector<double> padded_coef;
    std::vector<std::uint16_t> padded_digit;
    std::size_t sparse_terms = 0;
    for (const Run& run : runs_) sparse_terms += static_cast<std::size_t>(run.end - run.first);
    padded_coef.reserve(sparse_terms + kFusedLanes * runs_.size());
    padded_digit.reserve(padded_coef.capacity() + kFusedLanes);
    for (Run& run : runs_) {
        const int first = static_cast<int>(padded_coef.size());
        for (int t = run.first; t < run.end; ++t) {
            padded_coef.push_back(coef_[static_cast<std::size_t>(t)]);
            padded_digit.push_back(a_[static_cast<std::size_t>(t)]);
        }
        while (padded_coef.size() % kFusedLanes != 0) {
            padded_coef.push_back(0.0);
            padded_digit.push_back(0);
        }
        run.first = first;
        run.end = static_cast<std::int32_t>(padded_coef.size());
    }
    terms_ = n;
    coef_ = std::move(padded_coef);
    a_ = std::move(padded_digit);
    ok_ = true;
}

void FusedPolynomial::evaluate(const double* pen, bool want_hessian, FusedResult& out,
                               const CoefficientError& coefficients) const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    out = FusedResult{};
    const int n = terms();
    if (n == 0) {
        out.log_likelihood = std::log(0.0);
        for (double& s : out.score) s = detail::quiet_nan();
        for (double& h : out.hessian) h = detail::quiet_nan();
        out.bound = kInf;
        return;
    }
    Totals t;
    const bool vector_kernel = kernel_ != FusedKernel::portable;
    if (!runs_.empty()) walk_sparse(runs_, coef_, a_, max_digit_, pen, want_hessian, vector_kernel, t);
    if (!dense_.empty()) {
        dense::Sums d;
        dense_.evaluate(pen, want_hessian, vector_kernel, d);
        // The dense part's sums join the term-wise part's (if any) in one addition.
        const bool alone = runs_.empty();
        t.total = alone ? d.total : t.total + d.total;
        t.radius = alone ? d.radius : kU * std::fabs(t.total) + (t.radius + d.radius);
        t.magnitude = alone ? d.magnitude : t.magnitude + d.magnitude;
        t.d0 = alone ? d.d[0] : t.d0 + d.d[0];
        t.d1 = alone ? d.d[1] : t.d1 + d.d[1];
        t.d2 = alone ? d.d[2] : t.d2 + d.d[2];
        for (int k = 0; k < 6; ++k) t.h[k] = alone ? d.h[k] : t.h[k] + d.h[k];
    }

    out.likelihood = t.total;
    out.log_likelihood = std::log(t.total);
    out.score[0] = t.d0 / t.total;
    out.score[1] = t.d1 / t.total;
    out.score[2] = t.d2 / t.total;
    if (want_hessian) {
        static const int row[6] = {0, 0, 0, 1, 1, 2}, col[6] = {0, 1, 2, 1, 2, 2};
        for (int k = 0; k < 6; ++k)
            out.hessian[k] = t.h[k] / t.total - out.score[row[k]] * out.score[col[k]];
    }
    // Operations along any chain: fewer than the stored entries of both
    // layouts (padding included) + 25.
    const std::size_t entries = coef_.size() + dense_.entries();
    out.bound = entries > static_cast<std::size_t>(std::numeric_limits<int>::max())
                    ? kInf
                    : finish_bound(t.total, t.radius, t.magnitude, static_cast<int>(entries), coefficients);
}

}  // namespace pedpoly::evaluation

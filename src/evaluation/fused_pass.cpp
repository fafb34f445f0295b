#include "evaluation/fused_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "evaluation/bound_arithmetic.h"
#include "evaluation/run_walk.h"

namespace pedpoly::eval {

namespace {

using namespace bound;

inline int lowered(int k) { return k > 0 ? k - 1 : 0; }
inline int lowered2(int k) { return k > 1 ? k - 2 : 0; }

// Per-run sums, in the order and grouping of the separate passes: s and the
// score's s0, s1, s2 as ScoreSums forms them, the bound's radius and
// magnitude as BoundedSum does, and s00 for the Hessian.
struct RunSums {
    double s, s0, s1, s2, s00, radius, magnitude;
};

template <bool kHessian>
inline RunSums run_sums(const double* coef, const std::uint16_t* digit, int first, int end, const double* p0,
                        double b, double c) {
    RunSums r;
    {
        const int a = digit[first];
        const double w = coef[first];
        const double pa = p0[a];
        r.s = w * pa;
        r.s0 = (w * static_cast<double>(a)) * p0[lowered(a)];
        r.s1 = (w * b) * pa;
        r.s2 = (w * c) * pa;
        r.s00 = kHessian ? (w * static_cast<double>(a * (a - 1))) * p0[lowered2(a)] : 0.0;
        r.radius = product_radius(r.s, w, 0.0, pa, pow_radius(pa, a));
        r.magnitude = std::fabs(r.s) + r.radius;
    }
    for (int j = first + 1; j < end; ++j) {
        const int a = digit[j];
        const double w = coef[j];
        const double pa = p0[a];
        const double t = w * pa;
        const double rt = product_radius(t, w, 0.0, pa, pow_radius(pa, a));
        r.s += t;
        r.s0 += (w * static_cast<double>(a)) * p0[lowered(a)];
        r.s1 += (w * b) * pa;
        r.s2 += (w * c) * pa;
        if (kHessian) r.s00 += (w * static_cast<double>(a * (a - 1))) * p0[lowered2(a)];
        r.radius += rt + kU * std::fabs(r.s);
        r.magnitude += std::fabs(t) + rt;
    }
    return r;
}

struct Totals {
    double total = 0.0, d0 = 0.0, d1 = 0.0, d2 = 0.0;
    double h[6] = {0, 0, 0, 0, 0, 0};
    double radius = 0.0, magnitude = 0.0;
};

}  // namespace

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
    // Power tables, each power std::pow as the cached passes compute it.
    thread_local std::vector<double> table;
    const size_t sizes[3] = {static_cast<size_t>(max_digit_[0]) + 1, static_cast<size_t>(max_digit_[1]) + 1,
                             static_cast<size_t>(max_digit_[2]) + 1};
    table.resize(sizes[0] + sizes[1] + sizes[2]);
    double* power[3] = {table.data(), table.data() + sizes[0], table.data() + sizes[0] + sizes[1]};
    for (int k = 0; k < 3; ++k)
        for (size_t e = 0; e < sizes[k]; ++e) power[k][e] = std::pow(pen[k], static_cast<double>(e));
    const double* p0 = power[0];
    const double* p1 = power[1];
    const double* p2 = power[2];

    Totals t;
    bool first = true;
    for (const Run& run : runs_) {
        const int b = run.b, c = run.c;
        const RunSums r = want_hessian
                              ? run_sums<true>(coef_.data(), a_.data(), run.first, run.end, p0, b, c)
                              : run_sums<false>(coef_.data(), a_.data(), run.first, run.end, p0, b, c);
        const double pb = p1[b], pc = p2[c];
        const double pb_low = p1[lowered(b)], pc_low = p2[lowered(c)];
        const double rb = pow_radius(pb, b), rc = pow_radius(pc, c);
        double value, radius, size;
        if (run.end - run.first == 1) {
            t.total += r.s * pb * pc;
            t.d0 += r.s0 * pb * pc;
            t.d1 += r.s1 * pb_low * pc;
            t.d2 += r.s2 * pb * pc_low;
            const double z = r.s * pb;
            const double rz = product_radius(z, r.s, r.radius, pb, rb);
            value = z * pc;
            radius = product_radius(value, z, rz, pc, rc);
            size = std::fabs(value) + radius;
        } else {
            t.total += pb * r.s * pc;
            t.d0 += pb * r.s0 * pc;
            t.d1 += pb_low * r.s1 * pc;
            t.d2 += pb * r.s2 * pc_low;
            const double z = pb * r.s;
            const double rz = product_radius(z, pb, rb, r.s, r.radius);
            value = z * pc;
            radius = product_radius(value, z, rz, pc, rc);
            size = r.magnitude * (std::fabs(pb) + rb) * (std::fabs(pc) + rc);
        }
        // The bound's own total is the same sum as t.total, value for value.
        t.radius += first ? radius : radius + kU * std::fabs(t.total);
        first = false;
        t.magnitude += size;
        if (want_hessian) {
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

    out.log_likelihood = std::log(t.total);
    out.score[0] = t.d0 / t.total;
    out.score[1] = t.d1 / t.total;
    out.score[2] = t.d2 / t.total;
    if (want_hessian) {
        static const int row[6] = {0, 0, 0, 1, 1, 2}, col[6] = {0, 1, 2, 1, 2, 2};
        for (int k = 0; k < 6; ++k)
            out.hessian[k] = t.h[k] / t.total - out.score[row[k]] * out.score[col[k]];
    }
    out.bound = finish_bound(t.total, t.radius, t.magnitude, n, coefficients);
}

}  // namespace pedpoly::eval

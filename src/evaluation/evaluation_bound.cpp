// ln L together with a rigorous bound on the relative error of the computed L.
//
// Every computed quantity x~ carries a radius r with |x~ - x| <= r, x being
// the value in exact arithmetic from the stored coefficients and exact powers:
//   pow:      r = (2u / (1 - 2u)) |p~|                 (within one ulp; 0 for k = 0)
//   x * y:    r = u |z~| + |x~| ry + (|y~| + ry) rx
//   x + y:    r = u |z~| + rx + ry
// Alongside, sum |c_i m_i| is bounded from above by |value| + radius of each
// lone term and, for a run, by (sum of |t~| + r_t) * (|p1~| + r1) * (|p2~| + r2).
// The coefficients' own error (relative rel to the exact ones, plus an
// absolute part abs in the value: see peel_rounding.h) adds
// rel * sum |c_i m_i| + abs; the magnitude bound is of the stored c~_i,
// and |c_i| <= |c~_i| / (1 - rel), so rel enters as rel / (1 - rel).
//
// Near underflow the relative model fails: a product or pow result may lose up
// to half a subnormal ulp (2^-1075), and so may the radius products. Whenever
// a radius comes out below kFloor, kTiny = 8 * 2^-1075 is added to it, which
// covers its own operation's losses; above kFloor those losses are below
// 2^-70 of the radius and go into the final margin with the relative rounding
// of the radius arithmetic itself. Along any chain of at most 2n + 25
// operations that rounding is covered by the factor 1 + 4 (n + 16) u.
#include <cmath>
#include <cstdint>
#include <limits>

#include "evaluation/bound_arithmetic.h"
#include "evaluation/evaluation.h"
#include "evaluation/peel_rounding.h"
#include "evaluation/run_walk.h"

namespace pedpoly::evaluation {

namespace {

using detail::PowerCache;

using namespace bound;

struct RunBound {
    double sum, radius, magnitude;
};

// The rest of a run whose powers of pen0 are all in the table, a = e - start;
// out of line so that its sums stay in registers.
__attribute__((noinline)) RunBound bound_tail(RunBound r, const double* coef, const int* expo,
                                              const double* power, int from, int to,
                                              std::int64_t start) {
    for (int j = from; j < to; ++j) {
        const int a = static_cast<int>(expo[j] - start);
        const double w = coef[j];
        const double pa = power[a];
        const double t = w * pa;
        const double rt = product_radius(t, w, 0.0, pa, pow_radius(pa, a));
        r.sum += t;
        r.radius += rt + kU * std::fabs(r.sum);
        r.magnitude += std::fabs(t) + rt;
    }
    return r;
}

// The same sums as ln L, with the same operations in the same order, plus
// the radii and the magnitude bound.
struct BoundedSum {
    const double* coef;
    PowerCache& p0;
    PowerCache& p1;
    PowerCache& p2;
    double run = 0.0, run_radius = 0.0, run_magnitude = 0.0;
    double total = 0.0, total_radius = 0.0, magnitude = 0.0;
    bool first = true;

    bool ready(int a) const { return p0.ready(a); }
    bool prepare(int a) { return p0.prepare(a); }
    void head(int i, const Digits& d) {
        const double w = coef[i];
        const double pa = p0(d.a);
        run = w * pa;
        run_radius = product_radius(run, w, 0.0, pa, pow_radius(pa, d.a));
        run_magnitude = std::fabs(run) + run_radius;
    }
    void next(int i, int a) {
        const double w = coef[i];
        const double pa = p0(a);
        const double t = w * pa;
        const double rt = product_radius(t, w, 0.0, pa, pow_radius(pa, a));
        run += t;
        run_radius += rt + kU * std::fabs(run);
        run_magnitude += std::fabs(t) + rt;
    }
    void tail(int from, int to, const int* expo, std::int64_t start) {
        const RunBound r = bound_tail(RunBound{run, run_radius, run_magnitude}, coef, expo,
                                      p0.table(), from, to, start);
        run = r.sum;
        run_radius = r.radius;
        run_magnitude = r.magnitude;
    }
    void close(int length, const Digits& d) {
        const double pb = p1(d.b), pc = p2(d.c);
        const double rb = pow_radius(pb, d.b), rc = pow_radius(pc, d.c);
        double value, radius, size;
        if (length == 1) {
            const double z = run * pb;
            const double rz = product_radius(z, run, run_radius, pb, rb);
            value = z * pc;
            radius = product_radius(value, z, rz, pc, rc);
            size = std::fabs(value) + radius;
        } else {
            const double z = pb * run;
            const double rz = product_radius(z, pb, rb, run, run_radius);
            value = z * pc;
            radius = product_radius(value, z, rz, pc, rc);
            size = run_magnitude * (std::fabs(pb) + rb) * (std::fabs(pc) + rc);
        }
        total += value;
        // 0.0 + value is exact, so the first addition rounds nothing.
        total_radius += first ? radius : radius + kU * std::fabs(total);
        first = false;
        magnitude += size;
    }
};

}  // namespace

void log_likelihood_with_bound(const double* pen, const double* coef, const int* expo, int base,
                               int n, double* out) {
    log_likelihood_with_bound(pen, coef, expo, base, n, stored_coefficients(), out);
}

void log_likelihood_with_bound(const double* pen, const double* coef, const int* expo, int base,
                               int n, const CoefficientError& coefficients, double* out) {
    if (out == nullptr) return;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (!detail::usable(pen, coef, expo, base, n)) {
        out[0] = out[1] = detail::quiet_nan();
        return;
    }
    out[1] = kInf;
    if (n <= 0) {
        out[0] = std::log(0.0);
        return;
    }
    PowerCache p0(pen[0]), p1(pen[1]), p2(pen[2]);
    const BoundedSum sum = detail::walk_runs(expo, n, base, BoundedSum{coef, p0, p1, p2});
    out[0] = std::log(sum.total);
    if (!std::isfinite(sum.total)) return;

    out[1] = finish_bound(sum.total, sum.total_radius, sum.magnitude, n, coefficients);
}

}  // namespace pedpoly::evaluation

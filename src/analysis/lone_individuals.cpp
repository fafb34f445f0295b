#include "analysis/lone_individuals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "evaluation/bound_arithmetic.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

bool no_individuals(const ClassCounts& counts) {
    for (const auto& k : counts)
        for (const long long c : k)
            if (c != 0) return false;
    return true;
}

namespace {

// Kind k's status side (0 affected, 1 unaffected, 2 unknown) and allowed genotypes.
struct Kind {
    int side, mask;
    explicit Kind(int k) : side(k < 2 ? k : (k - 2) % 3), mask(k < 2 ? 7 : (k - 2) / 3 + 1) {}
    bool allows(int g) const { return ((mask >> g) & 1) != 0; }
    double factor(const double* pen, int g) const { return side == 0 ? pen[g] : (side == 1 ? 1.0 - pen[g] : 1.0); }
    double sign() const { return side == 0 ? 1.0 : (side == 1 ? -1.0 : 0.0); }  // d factor / d pen
};

}  // namespace

int lone_loglik(const ClassCounts& counts, const double* x, int classes, double* loglik, double* g, double* h) {
    const core::ParameterLayout layout = core::ParameterLayout::fixed_penetrances(classes);
    const std::size_t m = static_cast<std::size_t>(layout.size());
    std::fill(g, g + m, 0.0);
    if (h != nullptr) std::fill(h, h + m * m, 0.0);
    *loglik = 0.0;
    return add_lone_loglik(counts, x, layout, false, loglik, g, h);
}

namespace {

// ln a of one kind's factor a = w.f and its derivatives in (pen0, pen1,
// pen2, p) of its class: ln_a, g[4], h[16].
struct LocalLog {
    double ln_a = 0.0, g[4] = {}, h[16] = {};
};

// In plain doubles; false when they cannot carry it (a near or below the
// doubles' range, p * p or w.pen underflowing; a non-finite entry).
bool factor_in_doubles(const Kind& kd, const double* pen, const Weights& w, LocalLog& out) {
    // A genotype the restriction leaves out has factor and weight 0.
    double f[3], ww[3], wd[3], wdd[3];
    for (int j = 0; j < 3; ++j) {
        const bool in = kd.allows(j);
        f[j] = kd.factor(pen, j);
        ww[j] = in ? w.w[j] : 0.0;
        wd[j] = in ? w.d[j] : 0.0;
        wdd[j] = in ? w.dd[j] : 0.0;
    }
    const double sgn = kd.sign();
    double a = 0.0, a1 = 0.0, a2 = 0.0;
    for (int j = 0; j < 3; ++j) {
        a += ww[j] * f[j];
        a1 += wd[j] * f[j];
        a2 += wdd[j] * f[j];
    }
    if (!(a >= 0x1p-900)) return false;
    out.ln_a = std::log(a);
    for (int j = 0; j < 3; ++j) out.g[j] = sgn * ww[j] / a;
    out.g[3] = a1 / a;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) out.h[4 * j + i] = -sgn * sgn * ww[j] * ww[i] / (a * a);
        out.h[4 * j + 3] = out.h[12 + j] = sgn * (wd[j] / a - ww[j] * a1 / (a * a));
    }
    out.h[15] = a2 / a - (a1 / a) * (a1 / a);
    for (const double v : out.h)
        if (!std::isfinite(v)) return false;
    for (const double v : out.g)
        if (!std::isfinite(v)) return false;
    return true;
}

// In the direct peel's scaled numbers, which carry it wherever it is above
// 0; false when a = 0 exactly.
bool factor_scaled(const Kind& kd, const double* pen, double p, bool male, LocalLog& out) {
    using T = direct::ScaledNumber<4, 2>;
    T weight[3];
    if (male) {
        const double dp[4] = {0.0, 0.0, 0.0, 1.0}, dq[4] = {0.0, 0.0, 0.0, -1.0};
        weight[0] = T::leaf(p, dp, nullptr);
        weight[2] = T::leaf(1.0 - p, dq, nullptr);
    } else {
        const double local[4] = {0.0, 0.0, 0.0, p};
        direct::hardy_weinberg_priors(local, 3, weight);
    }
    T a;
    for (int j = 0; j < 3; ++j) {
        if (!kd.allows(j)) continue;
        double d[4] = {0.0, 0.0, 0.0, 0.0};
        d[j] = kd.sign();
        a += weight[j] * T::leaf(kd.factor(pen, j), d, nullptr);
    }
    if (a.is_zero()) return false;
    out.ln_a = a.ln_value();
    for (int i = 0; i < 4; ++i) {
        out.g[i] = a.log_gradient(i);
        for (int j = 0; j < 4; ++j) out.h[4 * i + j] = a.log_hessian(i, j);
    }
    return true;
}

}  // namespace

int add_lone_loglik(const ClassCounts& counts, const double* x, const core::ParameterLayout& layout, bool male,
                    double* loglik, double* g, double* h) {
    const std::size_t m = static_cast<std::size_t>(layout.size());
    const std::size_t ip = static_cast<std::size_t>(layout.freq());
    const Weights w(x[ip], male);
    const int classes = layout.penetrance / 3;
    double l = 0.0;
    for (int c = 0; c < classes; ++c) {
        const auto& k = counts[static_cast<std::size_t>(c)];
        const double* pen = x + 3 * c;
        for (int kind = 0; kind < kLoneKinds; ++kind) {  // affected factor w.pen, unaffected w.(1 - pen)
            const double count = static_cast<double>(k[static_cast<std::size_t>(kind)]);
            if (count == 0.0) continue;
            const Kind kd(kind);
            LocalLog f;
            if (!factor_in_doubles(kd, pen, w, f) && !factor_scaled(kd, pen, x[ip], male, f))
                return PEDPOLY_ERR_IMPOSSIBLE;
            l += count * f.ln_a;
            const std::size_t at[4] = {static_cast<std::size_t>(3 * c), static_cast<std::size_t>(3 * c + 1),
                                       static_cast<std::size_t>(3 * c + 2), ip};
            for (int i = 0; i < 4; ++i) {
                g[at[i]] += count * f.g[i];
                if (h == nullptr) continue;
                for (int j = 0; j < 4; ++j) h[at[i] * m + at[j]] += count * f.h[4 * i + j];
            }
        }
    }
    *loglik += l;
    return PEDPOLY_OK;
}

double lone_bound(const ClassCounts& counts, const double* x, int classes) {
    namespace b = evaluation::bound;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The weights as Weights forms them, each with its radius (running
    // error, bound_arithmetic.h): q = fl(1 - p), p * p, (2p) * q (2p exact), q * q.
    const double p = x[3 * classes];
    const Weights w(p);
    const double q = 1.0 - p;
    const double rq = b::kU * q;
    const double rw[3] = {b::product_radius(w.w[0], p, 0.0, p, 0.0), b::product_radius(w.w[1], 2.0 * p, 0.0, q, rq),
                          b::product_radius(w.w[2], q, rq, q, rq)};
    // The product of the factors, each a^count: ln(1 + its relative error)
    // added up, rounded up at every step.
    double log_growth = 0.0;
    for (int c = 0; c < classes; ++c) {
        const auto& k = counts[static_cast<std::size_t>(c)];
        const double* pen = x + 3 * c;
        for (int kind = 0; kind < kLoneKinds; ++kind) {
            const long long count = k[static_cast<std::size_t>(kind)];
            if (count == 0) continue;
            const Kind kd(kind);
            double a = 0.0, ra = 0.0;
            for (int j = 0; j < 3; ++j) {
                if (!kd.allows(j)) continue;
                const double f = kd.factor(pen, j);
                const double rf = kd.side == 1 ? b::kU * f : 0.0;
                const double t = w.w[j] * f;
                const double rt = b::product_radius(t, w.w[j], rw[j], f, rf);
                a += t;
                ra = b::kU * a + ra + rt;  // the sum's rounding and both operands' radii
            }
            // All terms are nonnegative: the magnitude bound is a itself.
            const double rel = b::finish_bound(a, ra, a, 3, evaluation::CoefficientError{0.0, 0.0});
            if (!(rel < 0.5)) return kInf;
            log_growth += static_cast<double>(count) * std::log1p(rel) * (1.0 + 8.0 * b::kU);
        }
    }
    if (log_growth == 0.0) return 0.0;
    const double bound = std::expm1(log_growth) * (1.0 + 8.0 * b::kU);
    return std::isfinite(bound) ? std::nextafter(bound, kInf) : kInf;
}

}  // namespace pedpoly::analysis

#include "analysis/lone_individuals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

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
            if (!(a > 0.0)) return PEDPOLY_ERR_IMPOSSIBLE;
            l += count * std::log(a);
            const std::size_t base = static_cast<std::size_t>(3 * c);
            for (int j = 0; j < 3; ++j) g[base + static_cast<std::size_t>(j)] += count * sgn * ww[j] / a;
            g[ip] += count * a1 / a;
            if (h == nullptr) continue;
            for (int j = 0; j < 3; ++j) {
                const std::size_t rj = base + static_cast<std::size_t>(j);
                for (int i = 0; i < 3; ++i)
                    h[rj * m + base + static_cast<std::size_t>(i)] -= count * sgn * sgn * ww[j] * ww[i] / (a * a);
                const double cross = count * sgn * (wd[j] / a - ww[j] * a1 / (a * a));
                h[rj * m + ip] += cross;
                h[ip * m + rj] += cross;
            }
            h[ip * m + ip] += count * (a2 / a - (a1 / a) * (a1 / a));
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

// The numeric number of the direct peel: a value with its gradient and
// Hessian in the model's natural parameters x (3 penetrances per liability
// class, then the allele frequency p), kept as double mantissas with binary
// exponents from the first multiplication on.
//
// The value and every gradient and curvature entry carry their own binary
// exponent. Separate exponents matter: at a subnormal penetrance the gradient
// of an entry is 2^1074 times its value, and d/dp at p = 2^-1074 is 2^1074
// times d/dpen, beyond the range of one double beside another; in the
// Hessian d2/dp2 at p = 1e-300 is 1e300 times d2/dpen dp. Exponents are
// 64-bit: a 10^6-person pedigree at p = 2^-1074 forms entries near
// 2^-(2*10^9).
//
// Second order: each entry in two forms, each with a running bound on its
// rounding error, and ln L's Hessian entry taken from the form whose bound is
// smaller. The Hessian form H (d2 ln v = H / v - (g / v)(g / v)') is exact
// where the likelihood is a sum of terms in a variable near 0 (p = 1e-300:
// ln L's d2/dp2 of order 1), but there cancels two entries of 1e300 down to
// one of order 1 where it is a product (a trio at pen0 = 4e-320, p =
// 1e-300: d2/dpen1 dp). The curvature form C = v H - g g' (d2 ln v = C /
// v^2, one division) is the other way round: C(ab) = b^2 C(a) + a^2 C(b)
// and C(a + b) = (a+b)/a C(a) + (a+b)/b C(b) + w w' / (ab), w = a g_b -
// b g_a; a zero-valued number keeps its Hessian there. An entry both forms
// cancel (both bounds far above it) is still as accurate as the better.
//
// Invariants: the value and each gradient and second-order mantissa are 0
// or in [1, 2); zero has exponent kZero. Every scaling is by a power of two,
// so normalising never rounds. Accuracy: the value is accurate to about
// (number of operations) * 2^-53 relative (only nonnegative numbers meet);
// each gradient and curvature entry to that relative to the largest term
// summed into it (signed sums), and so is each entry of d ln L and d2 ln L
// (log_gradient, log_hessian).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

// The second order's sum of terms with its bound, one copy rather than one
// at each of its many uses (inlined, they doubled the size of the library's
// peels; the call costs little beside the scaled arithmetic around it).
#if defined(__GNUC__)
#define PEDPOLY_SCALED_OUTLINE __attribute__((noinline))
#else
#define PEDPOLY_SCALED_OUTLINE
#endif

namespace pedpoly::direct {

using Exponent = std::int64_t;
// Exponent of an all-zero group; sums of two stay far from overflow and every
// result that is zero is reset to it.
inline constexpr Exponent kZero = INT64_MIN / 4;

namespace scaled_detail {

// 2^k for k in [-1022, 1023], exactly, without a libm call.
inline double pow2(Exponent k) {
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

// Multiplier aligning a group of exponent e to exponent top >= e: 2^(e - top),
// or 0 when the group cannot change a sum at exponent top by a rounding
// (mantissas are below 2^32 and at least 2^-32 at their largest, so a gap of
// 900 bits leaves every product normal and an ignored term below 2^-800).
inline double align(Exponent e, Exponent top) {
    const Exponent d = e - top;
    return d < -900 ? 0.0 : pow2(d);
}

// Binary exponent of a finite x != 0 (subnormals included).
inline int exponent_of(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased != 0) return biased - 1023;
    int e;
    std::frexp(x, &e);
    return e - 1;
}

// (x, e) with x in [1, 2) or x = 0, e = kZero.
inline void normalize_value(double& x, Exponent& e) {
    if (x == 0.0) {
        e = kZero;
        return;
    }
    const int k = exponent_of(x);
    if (k == 0) return;
    x = k >= -1022 ? x * pow2(-k) : std::ldexp(x, -k);
    e += k;
}

// normalize_value for a result of the arithmetic below (never subnormal: its
// operands are normalised and aligned by at most 2^-900), without branches.
inline void normalize_entry(double& x, Exponent& e) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const Exponent biased = static_cast<Exponent>((bits >> 52) & 0x7ff);
    const std::uint64_t mant = (bits & 0x800fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    std::memcpy(&m, &mant, sizeof m);
    const bool zero = biased == 0;
    x = zero ? 0.0 : m;
    e = zero ? kZero : e + biased - 1023;
}

// align() without a branch.
inline double align_fast(Exponent e, Exponent top) {
    const Exponent d = e - top;
    const std::uint64_t bits = static_cast<std::uint64_t>((d < -900 ? -1023 : d) + 1023) << 52;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;  // 2^d, or +0 (bits 0) when d < -900
}

// sum_i m[i] * 2^e[i] as a normalised entry (out, eout): each m[i] a product
// of at most three normalised mantissas (|m| < 8), summed at the largest
// exponent; zero terms have exponents at or below kZero.
template <std::size_t N>
inline void sum_terms(const double (&m)[N], const Exponent (&e)[N], double& out, Exponent& eout) {
    Exponent top = e[0];
    for (std::size_t i = 1; i < N; ++i) top = e[i] > top ? e[i] : top;
    double s = 0.0;
    for (std::size_t i = 0; i < N; ++i) s += m[i] * align_fast(e[i], top);
    out = s;
    eout = top;
    normalize_entry(out, eout);
}

// The sum of n terms m[i] * 2^e[i] (as sum_terms) into (out, eout), and
// into (bound, ebound) the np propagated bounds pb plus 4 times the sum of
// |m[i]| (n + np <= 8).
PEDPOLY_SCALED_OUTLINE inline void combine_terms(const double* m, const Exponent* e, int n, const double* pb,
                                                 const Exponent* pe, int np, double& out, Exponent& eout,
                                                 double& bound, Exponent& ebound) {
    Exponent top = e[0], btop = pe[0];
    for (int i = 1; i < n; ++i) top = e[i] > top ? e[i] : top;
    for (int i = 1; i < np; ++i) btop = pe[i] > btop ? pe[i] : btop;
    btop = top > btop ? top : btop;
    double s = 0.0, b = 0.0;
    for (int i = 0; i < n; ++i) {
        s += m[i] * align_fast(e[i], top);
        b += 4.0 * std::fabs(m[i]) * align_fast(e[i], btop);
    }
    for (int i = 0; i < np; ++i) b += pb[i] * align_fast(pe[i], btop);
    out = s;
    eout = top;
    normalize_entry(out, eout);
    bound = b;
    ebound = btop;
    normalize_entry(bound, ebound);
}

// x * 2^e as a double: 0 or +-inf beyond the range (x finite, |x| < 2^1000).
inline double to_double(double x, Exponent e) {
    if (x == 0.0) return 0.0;
    const Exponent clamped = e > 100000 ? 100000 : (e < -100000 ? -100000 : e);
    return std::ldexp(x, static_cast<int>(clamped));
}

}  // namespace scaled_detail

// M parameters; Order 0 (value), 1 (value and gradient) or 2 (and Hessian).
template <int M, int Order>
class ScaledNumber {
public:
    static constexpr int params = M;
    static constexpr int order = Order;
    static constexpr std::size_t kGrad = Order >= 1 ? static_cast<std::size_t>(M) : 0;
    static constexpr std::size_t kHess = Order >= 2 ? static_cast<std::size_t>(M * (M + 1) / 2) : 0;

    double v = 0.0;
    Exponent ev = kZero;
    std::array<double, kGrad> g{};
    std::array<Exponent, kGrad> eg;  // kZero: set by the constructor
    // Second order, upper triangle: the Hessian H; the curvature v H - g g'
    // (the Hessian when v = 0); and the two error bounds, in units of the
    // rounding unit (>= 0).
    std::array<double, kHess> h{}, curv{}, hbound{}, cbound{};
    std::array<Exponent, kHess> eh, ecurv, ehbound, ecbound;  // kZero: set by the constructor

    ScaledNumber() {
        if constexpr (Order >= 1) clear_exponents();
    }

    // A leaf: value x (finite, >= 0) with gradient entries d[k] and Hessian
    // entries hh (upper triangle), plain doubles; null means zero.
    static ScaledNumber leaf(double x, const double* d, const double* hh) {
        ScaledNumber r;
        r.v = x;
        r.ev = 0;
        scaled_detail::normalize_value(r.v, r.ev);
        r.set_derivatives(d, hh);
        return r;
    }
    static ScaledNumber constant(double x) { return leaf(x, nullptr, nullptr); }
    // A leaf whose value is the product x1 * x2 * c (c a small exact constant),
    // formed without rounding to a double first: p * p at p = 2^-1074.
    static ScaledNumber leaf_product(double x1, double x2, double c, const double* d, const double* hh) {
        ScaledNumber r;
        r.v = x1;
        r.ev = 0;
        scaled_detail::normalize_value(r.v, r.ev);
        Exponent e2 = 0;
        double m2 = x2 * c;
        if (m2 == 0.0 || r.v == 0.0) {
            r.v = 0.0;
            r.ev = kZero;
        } else {
            // x2 * c may round only if it leaves the double range: keep them apart.
            m2 = x2;
            scaled_detail::normalize_value(m2, e2);
            r.v *= m2;
            r.ev += e2;
            r.v *= c;
            scaled_detail::normalize_value(r.v, r.ev);
        }
        r.set_derivatives(d, hh);
        return r;
    }

    bool is_zero() const { return v == 0.0; }

    ScaledNumber& operator+=(const ScaledNumber& b) {
        using scaled_detail::align;
        if constexpr (Order >= 2) add_second_order(b);  // reads both operands' values and gradients
        {
            if (ev == b.ev) {
                v += b.v;
            } else if (ev > b.ev) {
                v += b.v * align(b.ev, ev);
            } else {
                v = v * align(ev, b.ev) + b.v;
                ev = b.ev;
            }
            if (v >= 2.0) {
                v *= 0.5;
                ++ev;
            } else if (v < 1.0) {
                scaled_detail::normalize_value(v, ev);
            }
        }
        if constexpr (Order >= 1) add_entries(g, eg, b.g, b.eg);
        return *this;
    }

    friend ScaledNumber operator*(const ScaledNumber& a, const ScaledNumber& b) {
        ScaledNumber r;
        r.v = a.v * b.v;
        if (r.v == 0.0) {
            r.ev = kZero;
        } else {
            r.ev = a.ev + b.ev;
            if (r.v >= 2.0) {
                r.v *= 0.5;
                ++r.ev;
            }
        }
        if constexpr (Order >= 1) {
            // d(ab) = a db + b da, entry by entry
            for (std::size_t k = 0; k < kGrad; ++k) {
                const Exponent e1 = a.ev + b.eg[k], e2 = a.eg[k] + b.ev;
                const Exponent top = e1 > e2 ? e1 : e2;
                r.g[k] = a.v * b.g[k] * scaled_detail::align_fast(e1, top) +
                         b.v * a.g[k] * scaled_detail::align_fast(e2, top);
                r.eg[k] = top;
                scaled_detail::normalize_entry(r.g[k], r.eg[k]);
            }
        }
        if constexpr (Order >= 2) multiply_second_order(a, b, r);
        return r;
    }

    ScaledNumber& operator*=(const ScaledNumber& b) { return *this = *this * b; }

    // Multiplication by a constant c >= 0 (transmission probabilities).
    ScaledNumber& scale(double c) {
        if (c == 0.0) return *this = ScaledNumber{};
        if (c == 1.0) return *this;
        // the curvature scales with c^2 (a Hessian in its place, v = 0, with c)
        const int curvature = v != 0.0 ? 2 : 1;
        {
            // A power of two (the transmission constants 1/2, 1/4): exponents only.
            std::uint64_t bits;
            std::memcpy(&bits, &c, sizeof bits);
            const int biased = static_cast<int>(bits >> 52);  // c > 0: no sign bit
            if ((bits & 0xfffffffffffffULL) == 0 && biased != 0) {
                const Exponent k = biased - 1023;
                ev += k;  // a zero's exponent drifts below kZero harmlessly: it is reset at its next use
                if constexpr (Order >= 1)
                    for (std::size_t i = 0; i < kGrad; ++i) eg[i] += k;
                if constexpr (Order >= 2)
                    for (std::size_t i = 0; i < kHess; ++i) {
                        eh[i] += k;
                        ehbound[i] += k;
                        ecurv[i] += curvature * k;
                        ecbound[i] += curvature * k;
                    }
                return *this;
            }
        }
        int k;
        const double cm = std::frexp(c, &k);  // c = cm * 2^k, cm in [0.5, 1)
        v *= cm;
        if (v != 0.0) {
            ev += k;
            if (v < 1.0) {
                v *= 2.0;
                --ev;
            }
        }
        if constexpr (Order >= 1) scale_entries(g, eg, cm, k);
        if constexpr (Order >= 2) {
            scale_entries(h, eh, cm, k);
            scale_entries(hbound, ehbound, cm, k);
            for (int j = 0; j < curvature; ++j) {
                scale_entries(curv, ecurv, cm, k);
                scale_entries(cbound, ecbound, cm, k);
            }
        }
        return *this;
    }

    // The value as a double (0 or +inf beyond the range): for tests.
    double value() const { return scaled_detail::to_double(v, ev); }
    double ln_value() const { return v == 0.0 ? -INFINITY : std::log(v) + static_cast<double>(ev) * 0.69314718055994530942; }
    // d ln(value) / dx_k = g_k / v (0 or +-inf beyond the doubles).
    double log_gradient(int k) const {
        const std::size_t i = static_cast<std::size_t>(k);
        return v == 0.0 ? 0.0 : scaled_detail::to_double(g[i] / v, eg[i] - ev);
    }
    // d2 ln(value) / dx_k dx_l from the form whose error bound is smaller:
    // H_kl / v - (g_k / v)(g_l / v) or C_kl / v^2; 0 or +-inf beyond the
    // doubles, 0 at v = 0.
    double log_hessian(int k, int l) const {
        using scaled_detail::sum_terms;
        if (v == 0.0) return 0.0;
        if (k > l) std::swap(k, l);
        const std::size_t i = index(k, l), a = static_cast<std::size_t>(k), b = static_cast<std::size_t>(l);
        const double vv = v * v;
        const Exponent evv = 2 * ev;
        // the Hessian form: the difference of two entries, each with its rounding
        double rh, bh;
        Exponent erh, ebh;
        {
            const double t1 = h[i] / v, t2 = g[a] * g[b] / vv;
            const Exponent e1 = eh[i] - ev, e2 = eg[a] + eg[b] - evv;
            const double m[2] = {t1, -t2};
            const Exponent e[2] = {e1, e2};
            sum_terms(m, e, rh, erh);
            const double mb[3] = {hbound[i] / v, 4.0 * std::fabs(t1), 4.0 * std::fabs(t2)};
            const Exponent eb[3] = {ehbound[i] - ev, e1, e2};
            sum_terms(mb, eb, bh, ebh);
        }
        // the curvature form: one division
        const double rc = curv[i] / vv;
        const Exponent erc = ecurv[i] - evv;
        double bc;
        Exponent ebc;
        {
            const double mb[2] = {cbound[i] / vv, 4.0 * std::fabs(rc)};
            const Exponent eb[2] = {ecbound[i] - evv, erc};
            sum_terms(mb, eb, bc, ebc);
        }
        const bool curvature = less(bc, ebc, bh, ebh);
        const double r = curvature ? rc : rh;
        const Exponent er = curvature ? erc : erh;
        return scaled_detail::to_double(r, er);
    }
    // (d2 value / dx_k dx_l) / value = H_kl / v, upper-triangle index i.
    double hessian_over_value(std::size_t i) const {
        return v == 0.0 ? 0.0 : scaled_detail::to_double(h[i] / v, eh[i] - ev);
    }

private:
    // The derivatives' exponents all kZero, in one copy rather than
    // unrolled at every number made.
    PEDPOLY_SCALED_OUTLINE void clear_exponents() {
        for (std::size_t i = 0; i < kGrad; ++i) eg[i] = kZero;
        for (std::size_t i = 0; i < kHess; ++i) eh[i] = ecurv[i] = ehbound[i] = ecbound[i] = kZero;
    }
    static constexpr std::size_t index(int k, int l) {  // k <= l
        return static_cast<std::size_t>(k * M - k * (k - 1) / 2 + (l - k));
    }

    // The gradient d and Hessian hh (null: zero) of a leaf whose value is
    // set: the Hessian kept as the curvature v hh - d d' when v != 0.
    void set_derivatives(const double* d, const double* hh) {
        if constexpr (Order >= 1) {
            for (std::size_t k = 0; k < kGrad; ++k) {
                g[k] = d != nullptr ? d[k] : 0.0;
                eg[k] = 0;
                scaled_detail::normalize_value(g[k], eg[k]);
            }
        }
        if constexpr (Order >= 2) {
            std::size_t i = 0;
            for (std::size_t k = 0; k < kGrad; ++k)
                for (std::size_t l = k; l < kGrad; ++l, ++i) {
                    double x = hh != nullptr ? hh[i] : 0.0;
                    Exponent e = 0;
                    scaled_detail::normalize_value(x, e);
                    h[i] = x;
                    eh[i] = e;
                    hbound[i] = std::fabs(x);
                    ehbound[i] = e;
                    if (v == 0.0) {
                        curv[i] = x;
                        ecurv[i] = e;
                        cbound[i] = std::fabs(x);
                        ecbound[i] = e;
                    } else {
                        const double m[2] = {v * x, -g[k] * g[l]};
                        const Exponent f[2] = {ev + e, eg[k] + eg[l]};
                        combine(m, f, curv[i], ecurv[i], cbound[i], ecbound[i]);
                    }
                }
        }
    }

    // a < b for nonnegative (a, ea), (b, eb), mantissas 0 or in [1, 8).
    static bool less(double a, Exponent ea, double b, Exponent eb) {
        if (a == 0.0) return b != 0.0;
        if (b == 0.0) return false;
        const Exponent top = ea > eb ? ea : eb;
        return a * scaled_detail::align(ea, top) < b * scaled_detail::align(eb, top);
    }

    template <std::size_t N>
    static void combine(const double (&m)[N], const Exponent (&e)[N], double& out, Exponent& eout, double& bound,
                        Exponent& ebound) {
        static constexpr double none[1] = {0.0};
        static constexpr Exponent enone[1] = {kZero};
        combine(m, e, &none, &enone, out, eout, bound, ebound);
    }
    // out = sum of the terms m (exponents e); its bound = the propagated
    // bounds pb (exponents pe) plus 4 times the sum of |m|.
    template <std::size_t N, std::size_t P>
    static void combine(const double (&m)[N], const Exponent (&e)[N], const double (*pb)[P], const Exponent (*pe)[P],
                        double& out, Exponent& eout, double& bound, Exponent& ebound) {
        scaled_detail::combine_terms(m, e, static_cast<int>(N), *pb, *pe, static_cast<int>(P), out, eout, bound, ebound);
    }

    // The second-order part of *this + b, from both operands' values and
    // gradients (before they are summed).
    void add_second_order(const ScaledNumber& b) {
        const ScaledNumber& a = *this;
        for (std::size_t i = 0; i < kHess; ++i) {
            const double m[2] = {a.h[i], b.h[i]};
            const Exponent e[2] = {a.eh[i], b.eh[i]};
            const double pb[2] = {a.hbound[i], b.hbound[i]};
            const Exponent pe[2] = {a.ehbound[i], b.ehbound[i]};
            combine(m, e, &pb, &pe, h[i], eh[i], hbound[i], ehbound[i]);
        }
        if (a.v == 0.0 && b.v == 0.0) {
            for (std::size_t i = 0; i < kHess; ++i) {  // two Hessians
                const double m[2] = {a.curv[i], b.curv[i]};
                const Exponent e[2] = {a.ecurv[i], b.ecurv[i]};
                const double pb[2] = {a.cbound[i], b.cbound[i]};
                const Exponent pe[2] = {a.ecbound[i], b.ecbound[i]};
                combine(m, e, &pb, &pe, curv[i], ecurv[i], cbound[i], ecbound[i]);
            }
            return;
        }
        if (a.v == 0.0 || b.v == 0.0) {
            // C(z + n) = C(n) + n H(z) - g_z g_z' - g_z g_n' - g_n g_z', z of value 0
            const ScaledNumber& z = a.v == 0.0 ? a : b;
            const ScaledNumber& n = a.v == 0.0 ? b : a;
            std::size_t i = 0;
            for (std::size_t k = 0; k < kGrad; ++k)
                for (std::size_t l = k; l < kGrad; ++l, ++i) {
                    const double m[5] = {n.curv[i], n.v * z.curv[i], -z.g[k] * z.g[l], -z.g[k] * n.g[l],
                                         -n.g[k] * z.g[l]};
                    const Exponent e[5] = {n.ecurv[i], n.ev + z.ecurv[i], z.eg[k] + z.eg[l], z.eg[k] + n.eg[l],
                                           n.eg[k] + z.eg[l]};
                    const double pb[2] = {n.cbound[i], n.v * z.cbound[i]};
                    const Exponent pe[2] = {n.ecbound[i], n.ev + z.ecbound[i]};
                    combine(m, e, &pb, &pe, curv[i], ecurv[i], cbound[i], ecbound[i]);
                }
            return;
        }
        // C(a + b) = (a+b)/a C(a) + (a+b)/b C(b) + w w' / (ab), w = a g_b - b g_a
        double s = 0.0;
        Exponent es = 0;
        {
            const double m[2] = {a.v, b.v};
            const Exponent e[2] = {a.ev, b.ev};
            scaled_detail::sum_terms(m, e, s, es);
        }
        const double ra = s / a.v, rb = s / b.v, iab = 1.0 / (a.v * b.v);
        const Exponent era = es - a.ev, erb = es - b.ev, eiab = -(a.ev + b.ev);
        std::array<double, kGrad> w, wb;  // w and the bound on its rounding
        std::array<Exponent, kGrad> ew, ewb;
        for (std::size_t k = 0; k < kGrad; ++k) {
            const double m[2] = {a.v * b.g[k], -b.v * a.g[k]};
            const Exponent e[2] = {a.ev + b.eg[k], b.ev + a.eg[k]};
            combine(m, e, w[k], ew[k], wb[k], ewb[k]);
        }
        std::size_t i = 0;
        for (std::size_t k = 0; k < kGrad; ++k)
            for (std::size_t l = k; l < kGrad; ++l, ++i) {
                const double m[3] = {ra * a.curv[i], rb * b.curv[i], w[k] * w[l] * iab};
                const Exponent e[3] = {era + a.ecurv[i], erb + b.ecurv[i], ew[k] + ew[l] + eiab};
                // w's rounding enters w w' through each factor
                const double pb[4] = {ra * a.cbound[i], rb * b.cbound[i], std::fabs(w[k]) * wb[l] * iab,
                                      wb[k] * std::fabs(w[l]) * iab};
                const Exponent pe[4] = {era + a.ecbound[i], erb + b.ecbound[i], ew[k] + ewb[l] + eiab,
                                        ewb[k] + ew[l] + eiab};
                combine(m, e, &pb, &pe, curv[i], ecurv[i], cbound[i], ecbound[i]);
            }
    }

    // The second-order part of r = a b (r's value set).
    static void multiply_second_order(const ScaledNumber& a, const ScaledNumber& b, ScaledNumber& r) {
        std::size_t i = 0;
        for (std::size_t k = 0; k < kGrad; ++k)
            for (std::size_t l = k; l < kGrad; ++l, ++i) {
                // H(ab) = a H(b) + b H(a) + g_a g_b' + g_b g_a'
                const double m[4] = {a.v * b.h[i], b.v * a.h[i], a.g[k] * b.g[l], a.g[l] * b.g[k]};
                const Exponent e[4] = {a.ev + b.eh[i], b.ev + a.eh[i], a.eg[k] + b.eg[l], a.eg[l] + b.eg[k]};
                const double pb[2] = {a.v * b.hbound[i], b.v * a.hbound[i]};
                const Exponent pe[2] = {a.ev + b.ehbound[i], b.ev + a.ehbound[i]};
                combine(m, e, &pb, &pe, r.h[i], r.eh[i], r.hbound[i], r.ehbound[i]);
            }
        if (a.v != 0.0 && b.v != 0.0) {
            // C(ab) = b^2 C(a) + a^2 C(b)
            const double aa = a.v * a.v, bb = b.v * b.v;
            for (i = 0; i < kHess; ++i) {
                const double m[2] = {bb * a.curv[i], aa * b.curv[i]};
                const Exponent e[2] = {2 * b.ev + a.ecurv[i], 2 * a.ev + b.ecurv[i]};
                const double pb[2] = {bb * a.cbound[i], aa * b.cbound[i]};
                const Exponent pe[2] = {2 * b.ev + a.ecbound[i], 2 * a.ev + b.ecbound[i]};
                combine(m, e, &pb, &pe, r.curv[i], r.ecurv[i], r.cbound[i], r.ecbound[i]);
            }
            return;
        }
        // of value 0: its Hessian, an operand of value 0 entering through its own
        i = 0;
        for (std::size_t k = 0; k < kGrad; ++k)
            for (std::size_t l = k; l < kGrad; ++l, ++i) {
                const bool az = a.v == 0.0, bz = b.v == 0.0;
                const double m[4] = {az ? b.v * a.curv[i] : 0.0, bz ? a.v * b.curv[i] : 0.0, a.g[k] * b.g[l],
                                     a.g[l] * b.g[k]};
                const Exponent e[4] = {b.ev + a.ecurv[i], a.ev + b.ecurv[i], a.eg[k] + b.eg[l], a.eg[l] + b.eg[k]};
                const double pb[2] = {az ? b.v * a.cbound[i] : 0.0, bz ? a.v * b.cbound[i] : 0.0};
                const Exponent pe[2] = {b.ev + a.ecbound[i], a.ev + b.ecbound[i]};
                combine(m, e, &pb, &pe, r.curv[i], r.ecurv[i], r.cbound[i], r.ecbound[i]);
            }
    }

    // x += y entry by entry, each at the larger of its two exponents.
    template <std::size_t N>
    static void add_entries(std::array<double, N>& x, std::array<Exponent, N>& e, const std::array<double, N>& y,
                            const std::array<Exponent, N>& f) {
        for (std::size_t k = 0; k < N; ++k) {
            const Exponent top = e[k] > f[k] ? e[k] : f[k];
            x[k] = x[k] * scaled_detail::align_fast(e[k], top) + y[k] * scaled_detail::align_fast(f[k], top);
            e[k] = top;
            scaled_detail::normalize_entry(x[k], e[k]);
        }
    }

    // Each entry times cm * 2^k (cm in [0.5, 1)), back into [1, 2).
    template <std::size_t N>
    static void scale_entries(std::array<double, N>& x, std::array<Exponent, N>& e, double cm, int k) {
        for (std::size_t i = 0; i < N; ++i) {
            x[i] *= cm;
            if (x[i] == 0.0) continue;
            e[i] += k;
            if (x[i] < 1.0 && x[i] > -1.0) {
                x[i] *= 2.0;
                --e[i];
            }
        }
    }
};

}  // namespace pedpoly::direct

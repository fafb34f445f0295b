// The numeric number of the direct peel: a value with its gradient and
// Hessian in the model's natural parameters x (3 penetrances per liability
// class, then the allele frequency p), kept as double mantissas with binary
// exponents from the first multiplication on.
//
// The value and every gradient entry carry their own binary exponent; the
// Hessian entries share one. Separate exponents matter: at a subnormal
// penetrance the gradient of an entry is 2^1074 times its value, and d/dp at
// p = 2^-1074 is 2^1074 times d/dpen, beyond the range of one double beside
// another. Exponents are 64-bit: a 10^6-person pedigree at p = 2^-1074 forms
// entries near 2^-(2*10^9).
//
// Invariants: the value and each gradient mantissa are 0 or in [1, 2); the
// Hessian's largest |mantissa| is 0 or in [2^-32, 2^32) (normalised lazily:
// only when it leaves that range); zero has exponent kZero. Every scaling is
// by a power of two, so normalising never rounds. Accuracy: the value is
// accurate to about (number of operations) * 2^-53 relative (only
// nonnegative numbers meet); each gradient entry to that relative to the
// largest term summed into it (signed sums); the Hessian entries relative to
// the largest Hessian entry.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// A group's largest |entry| back into [2^-32, 2^32); zero groups get kZero.
template <std::size_t N>
inline void normalize_group(std::array<double, N>& x, Exponent& e) {
    double big = 0.0;
    for (std::size_t i = 0; i < N; ++i) big = std::fmax(big, std::fabs(x[i]));
    if (big >= 0x1p-32 && big < 0x1p32) return;
    if (big == 0.0) {
        e = kZero;
        return;
    }
    const int k = exponent_of(big);
    if (k >= -1022) {
        const double s = pow2(-k);
        for (std::size_t i = 0; i < N; ++i) x[i] *= s;
    } else {
        for (std::size_t i = 0; i < N; ++i) x[i] = std::ldexp(x[i], -k);
    }
    e += k;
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
    std::array<Exponent, kGrad> eg = zero_exponents();
    std::array<double, kHess> h{};
    Exponent eh = kZero;

    ScaledNumber() = default;

    // A leaf: value x (finite, >= 0) with gradient entries d[k] and Hessian
    // entries hh (upper triangle), plain doubles; null means zero.
    static ScaledNumber leaf(double x, const double* d, const double* hh) {
        ScaledNumber r;
        r.v = x;
        r.ev = 0;
        scaled_detail::normalize_value(r.v, r.ev);
        if constexpr (Order >= 1) {
            for (std::size_t k = 0; k < kGrad; ++k) {
                r.g[k] = d != nullptr ? d[k] : 0.0;
                r.eg[k] = 0;
                scaled_detail::normalize_value(r.g[k], r.eg[k]);
            }
        }
        if constexpr (Order >= 2) {
            r.eh = 0;
            for (std::size_t k = 0; k < kHess; ++k) r.h[k] = hh != nullptr ? hh[k] : 0.0;
            scaled_detail::normalize_group(r.h, r.eh);
        }
        return r;
    }
    static ScaledNumber constant(double x) { return leaf(x, nullptr, nullptr); }
    // A leaf whose value is the product x1 * x2 * c (c a small exact constant),
    // formed without rounding to a double first: p * p at p = 2^-1074.
    static ScaledNumber leaf_product(double x1, double x2, double c, const double* d, const double* hh) {
        ScaledNumber r = leaf(x1, d, hh);
        Exponent e2 = 0;
        double m2 = x2 * c;
        if (m2 == 0.0 || r.v == 0.0) {
            r.v = 0.0;
            r.ev = kZero;
            return r;
        }
        // x2 * c may round only if it leaves the double range: keep them apart.
        m2 = x2;
        scaled_detail::normalize_value(m2, e2);
        r.v *= m2;
        r.ev += e2;
        r.v *= c;
        scaled_detail::normalize_value(r.v, r.ev);
        return r;
    }

    bool is_zero() const { return v == 0.0; }

    ScaledNumber& operator+=(const ScaledNumber& b) {
        using scaled_detail::align;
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
        if constexpr (Order >= 1) {
            for (std::size_t k = 0; k < kGrad; ++k) {
                const Exponent top = eg[k] > b.eg[k] ? eg[k] : b.eg[k];
                g[k] = g[k] * scaled_detail::align_fast(eg[k], top) + b.g[k] * scaled_detail::align_fast(b.eg[k], top);
                eg[k] = top;
                scaled_detail::normalize_entry(g[k], eg[k]);
            }
        }
        if constexpr (Order >= 2) add_group(h, eh, b.h, b.eh);
        return *this;
    }

    friend ScaledNumber operator*(const ScaledNumber& a, const ScaledNumber& b) {
        using scaled_detail::align;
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
        if constexpr (Order >= 2) {
            // d2(ab) = a d2b + b d2a + da db' + db da'; the gradients brought to
            // their largest exponents A and B first
            Exponent ea = kZero, eb = kZero;
            for (std::size_t k = 0; k < kGrad; ++k) {
                ea = a.eg[k] > ea ? a.eg[k] : ea;
                eb = b.eg[k] > eb ? b.eg[k] : eb;
            }
            const Exponent e1 = a.ev + b.eh, e2 = a.eh + b.ev, e3 = ea + eb;
            Exponent top = e1 > e2 ? e1 : e2;
            top = top > e3 ? top : e3;
            const double c1 = a.v * align(e1, top), c2 = b.v * align(e2, top), c3 = align(e3, top);
            std::array<double, kGrad> ag, bg;
            for (std::size_t k = 0; k < kGrad; ++k) {
                ag[k] = c3 * a.g[k] * align(a.eg[k], ea);
                bg[k] = b.g[k] * align(b.eg[k], eb);
            }
            std::size_t i = 0;
            for (std::size_t k = 0; k < kGrad; ++k)
                for (std::size_t l = k; l < kGrad; ++l, ++i)
                    r.h[i] = c1 * b.h[i] + c2 * a.h[i] + (ag[k] * bg[l] + ag[l] * bg[k]);
            r.eh = top;
            scaled_detail::normalize_group(r.h, r.eh);
        }
        return r;
    }

    ScaledNumber& operator*=(const ScaledNumber& b) { return *this = *this * b; }

    // Multiplication by a constant c >= 0 (transmission probabilities).
    ScaledNumber& scale(double c) {
        if (c == 0.0) return *this = ScaledNumber{};
        if (c == 1.0) return *this;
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
                if constexpr (Order >= 2) eh += k;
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
        if constexpr (Order >= 1) {
            for (std::size_t i = 0; i < kGrad; ++i) {
                g[i] *= cm;
                if (g[i] == 0.0) continue;
                eg[i] += k;
                if (g[i] < 1.0 && g[i] > -1.0) {
                    g[i] *= 2.0;
                    --eg[i];
                }
            }
        }
        if constexpr (Order >= 2) scale_group(h, eh, cm, k);
        return *this;
    }

    // The value as a double (0 or +inf beyond the range): for tests.
    double value() const { return v == 0.0 ? 0.0 : std::ldexp(v, clamp_int(ev)); }
    double ln_value() const { return v == 0.0 ? -INFINITY : std::log(v) + static_cast<double>(ev) * 0.69314718055994530942; }
    // d ln(value) / dx_k = g_k / v.
    double log_gradient(int k) const {
        return g[static_cast<std::size_t>(k)] == 0.0 || v == 0.0 ? 0.0
                                                     : std::ldexp(g[static_cast<std::size_t>(k)] / v, clamp_int(eg[static_cast<std::size_t>(k)] - ev));
    }
    // (d2 value / dx_k dx_l) / value, upper-triangle index i.
    double hessian_over_value(std::size_t i) const {
        return h[i] == 0.0 || v == 0.0 ? 0.0 : std::ldexp(h[i] / v, clamp_int(eh - ev));
    }

private:
    static constexpr std::array<Exponent, kGrad> zero_exponents() {
        std::array<Exponent, kGrad> e{};
        for (std::size_t k = 0; k < kGrad; ++k) e[k] = kZero;
        return e;
    }
    static int clamp_int(Exponent e) { return e > 100000 ? 100000 : (e < -100000 ? -100000 : static_cast<int>(e)); }

    template <std::size_t N>
    static void add_group(std::array<double, N>& x, Exponent& e, const std::array<double, N>& y, Exponent f) {
        using scaled_detail::align;
        const Exponent top = e > f ? e : f;
        const double s = align(e, top), t = align(f, top);
        for (std::size_t k = 0; k < N; ++k) x[k] = x[k] * s + y[k] * t;
        e = top;
        scaled_detail::normalize_group(x, e);
    }

    template <std::size_t N>
    static void scale_group(std::array<double, N>& x, Exponent& e, double cm, int k) {
        for (std::size_t i = 0; i < N; ++i) x[i] *= cm;
        if (e != kZero) e += k;
        scaled_detail::normalize_group(x, e);
    }
};

}  // namespace pedpoly::direct

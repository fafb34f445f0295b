// Internal machinery shared by the evaluation functions: cached powers and a
// single pass over the terms that decodes exponents on the fly and hands each
// run (or single term) to an accumulator.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "evaluation/evaluation.h"

namespace pedpoly::evaluation::detail {

// Powers x^k for 0 <= k < kSize are computed once with std::pow and reused;
// any other k (negative, or too large) goes straight to std::pow. Flags are
// cleared lazily up to the largest exponent seen, so a call touching only
// small exponents pays only for those.
class PowerCache {
public:
    static constexpr int kSize = 1024;

    explicit PowerCache(double x) : x_(x) {}
    PowerCache(const PowerCache&) = delete;
    PowerCache& operator=(const PowerCache&) = delete;

    // Makes x^k available to cached(k); false when k is outside the cache.
    bool prepare(int k) {
        const auto uk = static_cast<unsigned>(k);
        if (uk < ready_) {
            if (have_[uk]) return true;
        } else if (uk < static_cast<unsigned>(kSize)) {
            std::memset(have_ + ready_, 0, uk + 1 - ready_);
            ready_ = uk + 1;
        } else {
            return false;
        }
        have_[uk] = 1;
        value_[uk] = std::pow(x_, static_cast<double>(k));
        return true;
    }

    // Whether x^k is already cached (no call, so it can sit in a tight loop).
    bool ready(int k) const {
        const auto uk = static_cast<unsigned>(k);
        return uk < ready_ && have_[uk];
    }

    // x^k for a k that prepare() accepted.
    double cached(int k) const { return value_[k]; }
    const double* table() const { return value_; }

    double operator()(int k) {
        return prepare(k) ? value_[k] : std::pow(x_, static_cast<double>(k));
    }

private:
    double x_;
    unsigned ready_ = 0;  // have_[0 .. ready_) are initialised
    unsigned char have_[kSize];
    double value_[kSize];
};

// Decodes exponents with the truncating division of the packed encoding.
// When B^2 exceeds INT_MAX every int is below B^2 in magnitude, so c = 0 and
// the remainder is e itself. Nonnegative exponents divide by multiplying with
// a precomputed reciprocal, ceil(2^64 / d), which gives the exact quotient for
// every 32-bit numerator and divisor d >= 2; the rest use integer division.
class Decoder {
public:
    explicit Decoder(int base)
        : base_(base),
          wide_(base > 46340),
          square_(wide_ ? 0 : base * base),
          base_inverse_(base > 1 ? inverse(static_cast<std::uint32_t>(base)) : 0),
          square_inverse_(!wide_ && base > 1 ? inverse(static_cast<std::uint32_t>(square_)) : 0) {}

    Digits operator()(int e) const {
        if (e < 0 || base_ == 1) return divided(e);
        const auto ue = static_cast<std::uint32_t>(e);
        std::uint32_t c = 0, r = ue;
        if (!wide_) {
            c = quotient(ue, square_inverse_);
            r = ue - c * static_cast<std::uint32_t>(square_);
        }
        const std::uint32_t b = quotient(r, base_inverse_);
        return Digits{static_cast<int>(r - b * static_cast<std::uint32_t>(base_)),
                      static_cast<int>(b), static_cast<int>(c)};
    }

private:
    __extension__ typedef unsigned __int128 Wide;

    static std::uint64_t inverse(std::uint32_t d) { return UINT64_MAX / d + 1; }
    static std::uint32_t quotient(std::uint32_t n, std::uint64_t inverse) {
        return static_cast<std::uint32_t>((static_cast<Wide>(inverse) * n) >> 64);
    }

    Digits divided(int e) const {
        int c = 0, r = e;
        if (!wide_) {
            c = e / square_;
            r = e % square_;
        }
        const int b = r / base_;
        return Digits{r - b * base_, b, c};
    }

    int base_;
    bool wide_;
    int square_;
    std::uint64_t base_inverse_;
    std::uint64_t square_inverse_;
};

// Start of the stretch [lo, lo + B) of nonnegative exponents sharing (b, c)
// with e; a value no int can fall into follows a negative e, whose terms are
// always compared digit by digit.
constexpr std::int64_t kNoStretch = -(std::int64_t{1} << 40);

inline std::int64_t stretch_start(int e, const Digits& d) {
    return e >= 0 ? std::int64_t{e} - d.a : kNoStretch;
}

// Walks the terms in array order, one maximal stretch of adjacent terms with
// equal (b, c) at a time. A first scan finds the stretch's end and asks the
// accumulator whether the powers it needs are cached (acc.ready(a)); if not,
// a second scan fills them (acc.prepare(a), false when a power lies outside
// the caches). Neither the first scan nor the summing loop calls anything in
// the common case, so loop variables and sums stay in registers. Then
// acc.head(i, digits) for the first term, and for the others either
// acc.tail(from, to, expo, start) when every term lies in [start, start + B)
// and all powers are cached (a = e - start), or acc.next(i, a) one by one;
// finally acc.close(length, digits of the first term).
template <class Acc>
inline Acc walk_runs(const int* expo, int n, int base, Acc acc) {
    if (n <= 0) return acc;
    const Decoder decode(base);
    const auto width = static_cast<std::uint64_t>(base);
    Digits head = decode(expo[0]);
    std::int64_t lo = stretch_start(expo[0], head);
    auto offset_of = [&](int e) { return static_cast<std::uint64_t>(std::int64_t{e} - lo); };
    auto digit_a = [&](int e) {
        const std::uint64_t offset = offset_of(e);
        return offset < width ? static_cast<int>(offset) : decode(e).a;
    };
    int t = 0;
    while (t < n) {
        bool cached = acc.ready(head.a);
        bool in_stretch = true;
        int i = t + 1;
        Digits following{0, 0, 0};
        for (; i < n; ++i) {
            const int e = expo[i];
            const std::uint64_t offset = offset_of(e);
            if (offset < width) {
                cached = acc.ready(static_cast<int>(offset)) && cached;
                continue;
            }
            following = decode(e);
            if (following.b == head.b && following.c == head.c) {
                cached = acc.ready(following.a) && cached;
                in_stretch = false;
                continue;
            }
            break;
        }
        if (!cached) {
            cached = acc.prepare(head.a);
            for (int j = t + 1; j < i; ++j) cached = acc.prepare(digit_a(expo[j])) && cached;
        }
        acc.head(t, head);
        if (cached && in_stretch) {
            acc.tail(t + 1, i, expo, lo);
        } else {
            for (int j = t + 1; j < i; ++j) acc.next(j, digit_a(expo[j]));
        }
        acc.close(i - t, head);
        if (i < n) {
            head = following;
            lo = stretch_start(expo[i], head);
        }
        t = i;
    }
    return acc;
}

// A base below 1 cannot be decoded; arrays are needed only when there are terms.
inline bool usable(const double* pen, const double* coef, const int* expo, int base, int n) {
    return base >= 1 && (n <= 0 || (pen != nullptr && coef != nullptr && expo != nullptr));
}

inline double quiet_nan() { return std::numeric_limits<double>::quiet_NaN(); }

}  // namespace pedpoly::evaluation::detail

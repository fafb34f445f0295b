// eval_fr, eval_grr and eval_fr_bound on arbitrary coefficient and exponent
// arrays, bases, term counts and penetrances. Checked: NaN in every result for
// a base below 1 or a missing argument; the documented answers for a term
// count of 0 or less; otherwise bit-identity with the literal reference
// evaluation, eval_fr_bound's ln L bit-identical to eval_fr's, and its bound
// rigorous against a quadruple-precision evaluation of the same polynomial.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_common.h"
#include "pedpoly.h"
#include "evaluation/evaluation.h"
#include "support/literal_evaluation.h"

using namespace pedpoly::fuzz;

namespace {

using quad = __float128;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The first 192 byte values give small bases, 1 to 48, each from four bytes. The other 64 choose a
// table entry, also four bytes each. 46340 and 46341 lie on either side of the largest int whose
// square fits in an int. Indices 14 and 15 read four more bytes as any int, so the last two table
// cells are placeholders.
int read_base(ByteReader& in) {
    const std::uint8_t b = in.byte();
    if (b < 0xC0) return 1 + b % 48;
    const int special[16] = {0, -1, INT_MIN, INT_MAX, 46340, 46341, 1, 2, 65536, 1 << 20, 1000, -46341, 3, 100, 0, 0};
    const int idx = (b - 0xC0) % 16;
    if (idx >= 14) return in.i32();
    return special[idx];
}

// Bytes 0 to 239 give evenly spaced probabilities with both ends included: 239 / 239.0 is exactly
// 1. From 0xF0 on come edge values, many of them no probability at all, and 0xFF takes eight more
// bytes as a raw double.
double read_penetrance(ByteReader& in) {
    const std::uint8_t b = in.byte();
    if (b < 0xF0) return b / 239.0;
    const double special[16] = {kNaN, -0.5, 1.5, kInf, -kInf, 1e-300, 4.9e-324, -0.0,
                                2.0, 1e300, 0.0, 0.999999, 1e-10, -1e-300, 0.5, 0.0};
    if (b == 0xFF) return in.raw_double();
    return special[b - 0xF0];
}

// Style 0 uses eight bytes per coefficient and can yield any bit pattern, NaN and infinities
// included; every other style uses one byte.
double read_coefficient(ByteReader& in, int style) {
    if (style == 0) return in.raw_double();
    const std::uint8_t b = in.byte();
    if (b < 0xE0) {
        // Signed magnitudes over many binades.
        const double m = 1.0 + (b & 0x0F) / 16.0;
        // The high nibble, 0 to 13 here, sets the scale and its lowest bit the sign. For example
        // 0x93 gives m = 1 + 3/16, scale 9 - 7 = 2 and a set sign bit: -1.1875 * 2^8 = -304.
        const int scale = (b >> 4) % 14 - 7;
        return ((b & 0x10) ? -m : m) * std::ldexp(1.0, 4 * scale);
    }
    const double special[32] = {0.0, -0.0, kNaN, kInf, -kInf, 1.0, -1.0, 0.5, 1e-300, -1e-300, 4.9e-324, 1e300,
                                -1e300, 0.1, 0.25, 1e-17, 1.0 + 1e-15, 3.0, -3.0, 1e-200, 1e200, 0.75, 2.0, -2.0,
                                0.125, 1e-5, -1e-5, 7.0, 1e-308, 2.2e-308, 1.0, 0.0};
    return special[b - 0xE0];
}

// |x| for quads.
quad qabs(quad x) { return x < 0 ? -x : x; }

// Binary powering: k = 5 multiplies x by x^4. An exponent of 0 gives 1 even for x = 0, so a term
// that lacks a penetrance keeps its value when that penetrance is 0.
quad qpow(double x, long long k) {
    quad result = 1, base = x;
    while (k > 0) {
        if (k & 1) result *= base;
        base *= base;
        k >>= 1;
    }
    return result;
}

// The bound claims |L~ - L| <= bound * |L| for the exact value L of the
// polynomial with the stored coefficients; L is taken here in quadruple
// precision with its own (tiny, generously charged) rounding error.
void check_bound(const double* pen, const double* coef, const int* expo, int base, int n, const double* bound) {
    // An infinite bound promises nothing, so there is nothing to test.
    if (!std::isfinite(bound[1])) return;
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(pen[c])) return;
    // Squared as long long, since a base above 46340 has a square beyond int.
    const long long b1 = base, b2 = b1 * b1;
    quad value = 0, magnitude = 0;
    for (int t = 0; t < n; ++t) {
        // One such term ends the whole check: a negative exponent has no (a, b, c), and a
        // coefficient that is not finite leaves no exact value to compare with.
        if (expo[t] < 0 || !std::isfinite(coef[t])) return;
        const long long e = expo[t];
        // An exponent is a + b * base + c * base^2. With base 10, 253 stands for pen[0]^3 *
        // pen[1]^5 * pen[2]^2.
        const quad m = qpow(pen[0], (e % b2) % b1) * qpow(pen[1], (e % b2) / b1) * qpow(pen[2], e / b2);
        value += static_cast<quad>(coef[t]) * m;
        // Terms of opposite sign can cancel in the value but not in this sum, so the rounding
        // error of the quad sum is scaled by it and not by the value.
        magnitude += qabs(static_cast<quad>(coef[t]) * m);
    }
    const quad inf = static_cast<quad>(kInf);
    // Written as negated comparisons so that NaN leaves here too.
    if (!(magnitude < inf) || !(qabs(value) < inf)) return;
    static const quad eps = [] {
        quad x = 1;
        for (int i = 0; i < 110; ++i) x /= 2;
        return x;
    }();
    static const quad tiny = [] {  // far below any double, above the quad underflow
        quad x = 1;
        for (int i = 0; i < 16000; ++i) x /= 2;
        return x;
    }();
    // A relative share for rounding plus an absolute one per term, because a product that
    // underflows has no useful relative error.
    const quad err_q = magnitude * eps * static_cast<quad>(n + 400) + tiny * static_cast<quad>(n + 1);
    const double computed = pedpoly::evaluation::likelihood(pen, coef, expo, base, n);
    FUZZ_CHECK(same_bits(std::log(computed), bound[0]), "ln of the computed L is not the ln L reported");
    const quad diff = qabs(static_cast<quad>(computed) - value);
    // The bound is relative to the exact |L|, which is known only to within err_q, so |L| is
    // widened by that much; the last err_q covers the quad value's own error in diff.
    const quad allowed = static_cast<quad>(bound[1]) * (qabs(value) + err_q) * static_cast<quad>(1.0 + 1e-12) + err_q;
    FUZZ_CHECK(diff <= allowed,
               "bound %.6g does not hold: computed L %.17g, quad L %.17g, relative error %.6g (n %d, base %d)",
               bound[1], computed, static_cast<double>(value), static_cast<double>(diff / qabs(value)), n, base);
}

}  // namespace

// The order of the reads is the input format: flags, base, counts, penetrances, then an exponent
// and a coefficient per term. Moving a read gives saved inputs another meaning. Input that runs
// out reads as zeros, so short inputs still make a full case.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const int flags = in.byte();
    const int base = read_base(in);
    const int n_alloc = in.u16() % 2049;
    int n_term = n_alloc;
    // The count passed never exceeds the cells allocated, so a read past the arrays is the
    // callee's error. Half of the byte values keep the full count.
    switch (in.byte() % 8) {
        case 0: n_term = 0; break;
        case 1: n_term = -1; break;
        case 2: n_term = INT_MIN; break;
        case 3: n_term = n_alloc > 0 ? in.u16() % (n_alloc + 1) : 0; break;
        default: break;
    }
    double pen[3];
    for (double& p : pen) p = read_penetrance(in);

    // Exponents: sorted and decodable (mostly), or anything.
    GuardedArray<int> expo(static_cast<std::size_t>(n_alloc), 0, 0);
    GuardedArray<double> coef(static_cast<std::size_t>(n_alloc), 0, 0.0);
    // Bit 0 of flags asks for a missing argument, bits 1-2 choose the exponent style and bits 3-4
    // the coefficient style.
    const int expo_style = (flags >> 1) % 4;
    const int coef_style = (flags >> 3) % 4;
    // Stands in for a base below 1, which the ascending style could not divide by.
    const long long b1 = base >= 1 ? base : 1;
    long long e = 0;
    for (int t = 0; t < n_alloc; ++t) {
        if (expo_style == 0) {
            expo[t] = in.i32();
        } else if (expo_style == 1) {
            // Small values from -128 to 127, in no order and often repeated or negative.
            expo[t] = static_cast<std::int8_t>(in.byte());
        } else {
            // Ascending: a step of one a, or on to a later (b, c).
            const std::uint8_t step = in.byte();
            // With base 10 and e = 23, step 0xC2 moves on to (2 + 1 + 2) * 10 = 50 and the next
            // byte adds an a of 0 to 7.
            if (step < 0xC0) e += 1 + step % 4;
            else e = (e / b1 + 1 + step % 8) * b1 + in.byte() % std::min<long long>(b1, 8);
            // Once the top is reached, the remaining exponents repeat INT_MAX.
            if (e > INT_MAX) e = INT_MAX;
            expo[t] = static_cast<int>(e);
        }
        coef[t] = read_coefficient(in, coef_style);
    }

    // Missing arguments.
    if (flags & 1) {
        const int which = in.byte() % 6;
        double* p = which == 0 ? nullptr : pen;
        double* c = which == 1 ? nullptr : coef.data();
        int* x = which == 2 ? nullptr : expo.data();
        int b = base, nt = n_term;
        int* bp = which == 3 ? nullptr : &b;
        int* np = which == 4 ? nullptr : &nt;
        // Results start at 0, which is none of the expected answers, so a result left unwritten
        // fails the checks below.
        double fr = 0.0, grr[3] = {0, 0, 0}, bd[2] = {0, 0};
        eval_fr(p, c, x, bp, np, which == 5 ? nullptr : &fr);
        eval_grr(p, c, x, bp, np, which == 5 ? nullptr : grr);
        eval_fr_bound(p, c, x, bp, np, which == 5 ? nullptr : bd);
        if (which == 5) {
            FUZZ_CHECK(fr == 0.0 && grr[0] == 0.0 && bd[0] == 0.0, "wrote through a null result pointer?");
        } else if (which <= 2 && n_term <= 0 && base >= 1) {
            // Nothing is read: the answers for an empty polynomial.
            FUZZ_CHECK(fr == -kInf && std::isnan(grr[0]) && std::isnan(grr[1]) && std::isnan(grr[2]) &&
                           bd[0] == -kInf && bd[1] == kInf,
                       "missing array %d with n = %d: results %g %g %g %g %g %g", which, n_term, fr, grr[0], grr[1],
                       grr[2], bd[0], bd[1]);
        } else {
            // A missing base or count, a base below 1, or a missing array that has terms to read:
            // NaN throughout.
            FUZZ_CHECK(std::isnan(fr) && std::isnan(grr[0]) && std::isnan(grr[1]) && std::isnan(grr[2]) &&
                           std::isnan(bd[0]) && std::isnan(bd[1]),
                       "missing argument %d (n = %d, base %d): results %g %g %g %g %g %g", which, n_term, base, fr,
                       grr[0], grr[1], grr[2], bd[0], bd[1]);
        }
        return 0;
    }

    int b = base, nt = n_term;
    double fr = 0.0, grr[3] = {0, 0, 0}, bd[2] = {0, 0};
    const double pen_in[3] = {pen[0], pen[1], pen[2]};
    eval_fr(pen, coef.data(), expo.data(), &b, &nt, &fr);
    eval_grr(pen, coef.data(), expo.data(), &b, &nt, grr);
    eval_fr_bound(pen, coef.data(), expo.data(), &b, &nt, bd);
    FUZZ_CHECK(b == base && nt == n_term && same_bits(pen[0], pen_in[0]) && same_bits(pen[1], pen_in[1]) &&
                   same_bits(pen[2], pen_in[2]),
               "an input cell was changed");

    // Tested before the count: a base below 1 gives NaN even when there are no terms.
    if (base < 1) {
        FUZZ_CHECK(std::isnan(fr) && std::isnan(grr[0]) && std::isnan(grr[1]) && std::isnan(grr[2]) &&
                       std::isnan(bd[0]) && std::isnan(bd[1]),
                   "base %d: results %g %g %g %g %g %g", base, fr, grr[0], grr[1], grr[2], bd[0], bd[1]);
        return 0;
    }
    // An empty sum is L = 0: its logarithm is -inf, the score is undefined, and no finite relative
    // bound exists.
    if (n_term <= 0) {
        FUZZ_CHECK(fr == -kInf && std::isnan(grr[0]) && std::isnan(grr[1]) && std::isnan(grr[2]) && bd[0] == -kInf &&
                       bd[1] == kInf,
                   "n = %d: results %g %g %g %g %g %g", n_term, fr, grr[0], grr[1], grr[2], bd[0], bd[1]);
        return 0;
    }

    FUZZ_CHECK(same_bits(bd[0], fr), "eval_fr_bound ln L %.17g, eval_fr %.17g", bd[0], fr);
    FUZZ_CHECK(std::isnan(bd[1]) ? false : bd[1] >= 0.0, "bound %g", bd[1]);
    // Without references: a computed L of 0 cannot be certified.
    if (fr == -kInf) FUZZ_CHECK(bd[1] == kInf, "L~ = 0 with the finite bound %g", bd[1]);
    if (!kOracles) return 0;

    // Equality is to the last bit, so summing the terms in another order can already fail here.
    const double want = pedpoly::testing::literal_log_likelihood(pen, coef.data(), expo.data(), base, n_term);
    FUZZ_CHECK(same_bits(fr, want), "eval_fr %.17g, literal %.17g (n %d, base %d)", fr, want, n_term, base);
    double want_score[3];
    pedpoly::testing::literal_score(pen, coef.data(), expo.data(), base, n_term, want_score);
    for (int c = 0; c < 3; ++c)
        FUZZ_CHECK(same_bits(grr[c], want_score[c]), "eval_grr[%d] %.17g, literal %.17g (n %d, base %d)", c, grr[c],
                   want_score[c], n_term, base);
    check_bound(pen, coef.data(), expo.data(), base, n_term, bd);
    return 0;
}

/*
 * Evaluates packed polynomials in three variables, and their log-derivatives, with a fixed order
 * of floating-point operations, and makes random polynomials to feed them. An exponent packs three
 * digits in a given base, which are decoded first and then used both as powers and to find runs of
 * terms. Results can depend on term order in their last bits, so the generators emit sorted terms
 * with long runs and shuffled breaks those runs up.
 */
#include "support/literal_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

namespace pedpoly::testing {

namespace {

struct Decoded {
    std::vector<int> a, b, c;
};

// B^2 is formed as a 64-bit integer so that bases above 46340 stay defined;
// for every exponent that fits the 32-bit encoding the digits are the same.
Decoded decode_all(const int* expo, int base, int n) {
    Decoded d;
    const int count = n > 0 ? n : 0;
    d.a.resize(count);
    d.b.resize(count);
    d.c.resize(count);
    const long long b1 = base;
    const long long b2 = b1 * b1;
    for (int t = 0; t < count; ++t) {
        const long long e = expo[t];
        d.a[t] = static_cast<int>((e % b2) % b1);
        d.b[t] = static_cast<int>((e % b2) / b1);
        d.c[t] = static_cast<int>(e / b2);
    }
    return d;
}

double power(double x, int k) { return std::pow(x, static_cast<double>(k)); }

// Run-wise sum of w[t] * pen0^ap[t] * pen1^bp[t] * pen2^cp[t]; runs are the
// maximal stretches of adjacent terms with equal b and c.
double run_wise_sum(const double* pen, const std::vector<double>& w, const std::vector<int>& ap,
                    const std::vector<int>& bp, const std::vector<int>& cp, const Decoded& d) {
    const int n = static_cast<int>(w.size());
    double total = 0.0;
    int t = 0;
    while (t < n) {
        if (t + 1 < n && d.c[t + 1] == d.c[t] && d.b[t + 1] == d.b[t]) {
            double s = w[t] * power(pen[0], ap[t]);
            int i = t + 1;
            while (i < n && d.b[i] == d.b[t] && d.c[i] == d.c[t]) {
                s = s + w[i] * power(pen[0], ap[i]);
                ++i;
            }
            // The multiplication order is part of the result: a run is pen1 power, sum, pen2
            // power, while a lone term multiplies from left to right. Regrouping could change the
            // last bits.
            const double value = power(pen[1], bp[t]) * s * power(pen[2], cp[t]);
            total = total + value;
            t = i;
        } else {
            const double value =
                w[t] * power(pen[0], ap[t]) * power(pen[1], bp[t]) * power(pen[2], cp[t]);
            total = total + value;
            t = t + 1;
        }
    }
    return total;
}

std::vector<double> as_vector(const double* coef, int n) {
    return n > 0 ? std::vector<double>(coef, coef + n) : std::vector<double>();
}

}  // namespace

double literal_log_likelihood(const double* pen, const double* coef, const int* expo, int base,
                              int n) {
    // Decoding divides by base and its square, so a base below 1 is answered with NaN before it
    // can divide by zero.
    if (base < 1) return std::numeric_limits<double>::quiet_NaN();
    const Decoded d = decode_all(expo, base, n);
    return std::log(run_wise_sum(pen, as_vector(coef, n), d.a, d.b, d.c, d));
}

void literal_score(const double* pen, const double* coef, const int* expo, int base, int n,
                   double* out) {
    if (base < 1) {
        out[0] = out[1] = out[2] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const Decoded d = decode_all(expo, base, n);
    const std::vector<double> w = as_vector(coef, n);
    const double likelihood = run_wise_sum(pen, w, d.a, d.b, d.c, d);

    const auto count = w.size();
    std::vector<double> w0(count), w1(count), w2(count);
    std::vector<int> a_low(count), b_low(count), c_low(count);
    for (std::size_t t = 0; t < count; ++t) {
        // Differentiating w * x^a gives (w * a) * x^(a - 1), so the digit moves into the weight
        // and the power drops by one.
        w0[t] = w[t] * static_cast<double>(d.a[t]);
        w1[t] = w[t] * static_cast<double>(d.b[t]);
        w2[t] = w[t] * static_cast<double>(d.c[t]);
        // At a = 0 the weight is already 0; keeping the power at 0 avoids x^-1, which at x = 0
        // would turn the term into NaN.
        a_low[t] = d.a[t] > 0 ? d.a[t] - 1 : 0;
        b_low[t] = d.b[t] > 0 ? d.b[t] - 1 : 0;
        c_low[t] = d.c[t] > 0 ? d.c[t] - 1 : 0;
    }
    const double d0 = run_wise_sum(pen, w0, a_low, d.b, d.c, d);
    const double d1 = run_wise_sum(pen, w1, d.a, b_low, d.c, d);
    const double d2 = run_wise_sum(pen, w2, d.a, d.b, c_low, d);
    // The derivative of log L is L' / L, so each partial sum is divided by the same likelihood.
    out[0] = d0 / likelihood;
    out[1] = d1 / likelihood;
    out[2] = d2 / likelihood;
}

// Adds term by term without looking for runs, so it can differ from the run-wise sum by rounding.
// The base must not be 0.
double plain_value(const double* pen, const double* coef, const int* expo, int base, int n) {
    const Decoded d = decode_all(expo, base, n);
    double total = 0.0;
    for (int t = 0; t < n; ++t)
        total += coef[t] * power(pen[0], d.a[t]) * power(pen[1], d.b[t]) * power(pen[2], d.c[t]);
    return total;
}

bool bit_identical(double x, double y) {
    // Any two NaNs count as equal whatever their payload, while +0 and -0 differ because their
    // bits do.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

double draw_coefficient(CoefficientKind kind, int degree, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0.5, 1.5);
    switch (kind) {
        case CoefficientKind::positive:
            return unit(rng);
        case CoefficientKind::alternating:
            return (degree % 2 == 0 ? 1.0 : -1.0) * unit(rng);
        case CoefficientKind::mixed: {
            std::uniform_int_distribution<int> pick(0, 15);
            // One draw in 16 gives an exact zero; the others span about 60 powers of two with
            // either sign, which provokes cancellation and rounding.
            if (pick(rng) == 0) return 0.0;
            std::uniform_int_distribution<int> binade(-30, 30);
            const double sign = pick(rng) % 2 == 0 ? 1.0 : -1.0;
            return sign * std::ldexp(unit(rng), binade(rng));
        }
    }
    return 0.0;
}

// Emits every (a, b, c) with a + b + c <= k, so k = 2 gives 10 terms. Base k + 1 is just large
// enough for a digit of k. The largest exponent, k * (k + 1)^2, must fit an int, which holds up to
// k = 1289.
PackedPolynomial simplex_polynomial(int k, CoefficientKind kind, std::mt19937_64& rng) {
    PackedPolynomial p;
    p.base = k + 1;
    const int b1 = p.base, b2 = p.base * p.base;
    // Ascending packed order: c outermost, then b, then a.
    for (int c = 0; c <= k; ++c)
        for (int b = 0; b + c <= k; ++b)
            for (int a = 0; a + b + c <= k; ++a) {
                p.expo.push_back(a + b * b1 + c * b2);
                p.coef.push_back(draw_coefficient(kind, a + b + c, rng));
            }
    return p;
}

PackedPolynomial random_sorted_polynomial(const RandomPolynomialOptions& opt,
                                          std::mt19937_64& rng) {
    const long long b1 = opt.base, b2 = b1 * b1;
    std::uniform_int_distribution<int> digit(0, opt.base - 1);
    std::uniform_int_distribution<int> c_digit(0, opt.max_c);
    std::uniform_int_distribution<int> groups(1, opt.max_groups);
    std::uniform_int_distribution<int> run(1, opt.max_run);
    // The set sorts the exponents and drops repeats, so a run may be shorter than drawn, and
    // groups with the same b and c merge.
    std::set<long long> exponents;
    const int n_groups = groups(rng);
    for (int g = 0; g < n_groups; ++g) {
        const int b = digit(rng), c = c_digit(rng);
        const int length = run(rng);
        for (int j = 0; j < length; ++j) {
            const long long e = digit(rng) + b * b1 + c * b2;
            // Exponents that do not fit an int are skipped, so the result can have fewer terms
            // than drawn.
            if (e <= std::numeric_limits<int>::max()) exponents.insert(e);
        }
    }
    PackedPolynomial p;
    p.base = opt.base;
    for (long long e : exponents) {
        p.expo.push_back(static_cast<int>(e));
        const int degree = static_cast<int>(e % b1 + (e % b2) / b1 + e / b2);
        p.coef.push_back(draw_coefficient(opt.kind, degree, rng));
    }
    return p;
}

PackedPolynomial shuffled(PackedPolynomial p, std::mt19937_64& rng) {
    // Permuting indices rather than the two vectors keeps each coefficient with its exponent.
    std::vector<std::size_t> order(p.coef.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    PackedPolynomial q;
    q.base = p.base;
    for (std::size_t i : order) {
        q.coef.push_back(p.coef[i]);
        q.expo.push_back(p.expo[i]);
    }
    return q;
}

}  // namespace pedpoly::testing

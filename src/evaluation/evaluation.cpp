// ln L and score of a packed polynomial, evaluated run by run in one pass.
#include "evaluation/evaluation.h"

#include <cmath>
#include <cstdint>

#include "evaluation/run_walk.h"

namespace pedpoly::evaluation {

namespace {

using detail::PowerCache;

inline int lowered(int k) { return k > 0 ? k - 1 : 0; }

// The rest of a run whose powers of pen0 are all in the table, a = e - start.
// Kept out of line: with no calls inside, its sums stay in registers, which
// they do not when the loop is merged into a caller that calls std::pow.
__attribute__((noinline)) double likelihood_tail(double s, const double* coef, const int* expo,
                                                 const double* power, int from, int to,
                                                 std::int64_t start) {
    for (int j = from; j < to; ++j) s += coef[j] * power[expo[j] - start];
    return s;
}

struct RunSums {
    double s, s0, s1, s2;
};

__attribute__((noinline)) RunSums score_tail(RunSums r, const double* coef, const int* expo,
                                             const double* power, int from, int to,
                                             std::int64_t start, double b, double c) {
    for (int j = from; j < to; ++j) {
        const int a = static_cast<int>(expo[j] - start);
        const double w = coef[j];
        const double pa = power[a];
        r.s += w * pa;
        r.s0 += (w * static_cast<double>(a)) * power[lowered(a)];
        r.s1 += (w * b) * pa;
        r.s2 += (w * c) * pa;
    }
    return r;
}

// Sum of the run-wise scheme with weights coef and exponents a, b, c.
struct LikelihoodSum {
    const double* coef;
    PowerCache& p0;
    PowerCache& p1;
    PowerCache& p2;
    double run = 0.0;
    double total = 0.0;

    bool ready(int a) const { return p0.ready(a); }
    bool prepare(int a) { return p0.prepare(a); }
    void head(int i, const Digits& d) { run = coef[i] * p0(d.a); }
    void next(int i, int a) { run += coef[i] * p0(a); }
    void tail(int from, int to, const int* expo, std::int64_t start) {
        run = likelihood_tail(run, coef, expo, p0.table(), from, to, start);
    }
    void close(int length, const Digits& d) {
        // A lone term is w * p0^a * p1^b * p2^c; a run is p1^b * S * p2^c.
        if (length == 1)
            total += run * p1(d.b) * p2(d.c);
        else
            total += p1(d.b) * run * p2(d.c);
    }
};

// L and the three derivative sums over the same runs, each with its own
// order of additions. Weights are coef * exponent, formed term by term.
struct ScoreSums {
    const double* coef;
    PowerCache& p0;
    PowerCache& p1;
    PowerCache& p2;
    double b = 0.0, c = 0.0;  // the run's b and c as weights
    double s = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0;
    double total = 0.0, d0 = 0.0, d1 = 0.0, d2 = 0.0;

    bool ready(int a) const { return p0.ready(a) && p0.ready(lowered(a)); }
    bool prepare(int a) { return p0.prepare(a) && p0.prepare(lowered(a)); }
    void head(int i, const Digits& d) {
        b = static_cast<double>(d.b);
        c = static_cast<double>(d.c);
        const double w = coef[i];
        const double pa = p0(d.a);
        s = w * pa;
        s0 = (w * static_cast<double>(d.a)) * p0(lowered(d.a));
        s1 = (w * b) * pa;
        s2 = (w * c) * pa;
    }
    void next(int i, int a) {
        const double w = coef[i];
        const double pa = p0(a);
        s += w * pa;
        s0 += (w * static_cast<double>(a)) * p0(lowered(a));
        s1 += (w * b) * pa;
        s2 += (w * c) * pa;
    }
    void tail(int from, int to, const int* expo, std::int64_t start) {
        const RunSums r = score_tail(RunSums{s, s0, s1, s2}, coef, expo, p0.table(), from, to,
                                     start, b, c);
        s = r.s;
        s0 = r.s0;
        s1 = r.s1;
        s2 = r.s2;
    }
    void close(int length, const Digits& d) {
        const double pb = p1(d.b), pc = p2(d.c);
        const double pb_low = p1(lowered(d.b)), pc_low = p2(lowered(d.c));
        if (length == 1) {
            total += s * pb * pc;
            d0 += s0 * pb * pc;
            d1 += s1 * pb_low * pc;
            d2 += s2 * pb * pc_low;
        } else {
            total += pb * s * pc;
            d0 += pb * s0 * pc;
            d1 += pb_low * s1 * pc;
            d2 += pb * s2 * pc_low;
        }
    }
};

}  // namespace

Digits decode_exponent(int e, int base) { return detail::Decoder(base)(e); }

double likelihood(const double* pen, const double* coef, const int* expo, int base, int n) {
    if (!detail::usable(pen, coef, expo, base, n)) return detail::quiet_nan();
    if (n <= 0) return 0.0;
    PowerCache p0(pen[0]), p1(pen[1]), p2(pen[2]);
    const LikelihoodSum sum = detail::walk_runs(expo, n, base, LikelihoodSum{coef, p0, p1, p2});
    return sum.total;
}

double log_likelihood(const double* pen, const double* coef, const int* expo, int base, int n) {
    return std::log(likelihood(pen, coef, expo, base, n));
}

void score(const double* pen, const double* coef, const int* expo, int base, int n, double* out) {
    if (out == nullptr) return;
    if (!detail::usable(pen, coef, expo, base, n) || n <= 0) {
        out[0] = out[1] = out[2] = detail::quiet_nan();  // n <= 0: 0 / 0
        return;
    }
    PowerCache p0(pen[0]), p1(pen[1]), p2(pen[2]);
    const ScoreSums sums = detail::walk_runs(expo, n, base, ScoreSums{coef, p0, p1, p2});
    out[0] = sums.d0 / sums.total;
    out[1] = sums.d1 / sums.total;
    out[2] = sums.d2 / sums.total;
}

}  // namespace pedpoly::evaluation

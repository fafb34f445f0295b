/*
 * Carries a fit's covariance over to the natural parameters, and from there to standard errors of
 * the values of a function. The matrix natural_covariance returns has the layout delta_method
 * takes, which evaluates f at x, then at two shifted points for each parameter with a positive
 * variance, and weights the resulting slopes by the covariance. A nonzero code from f ends the
 * work at once.
 */
#include "fit/delta_method.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pedpoly::fit {

std::vector<double> natural_covariance(const std::vector<double>& a, int m, const std::vector<double>& covariance,
                                       bool singular) {
    const std::size_t M = static_cast<std::size_t>(m);
    if (singular || M == 0 || a.size() % M != 0) return {};
    // The number of estimated parameters follows from the size of a, which is m rows of k: 6
    // entries with m = 3 give k = 2.
    const std::size_t k = a.size() / M;
    if (covariance.size() != k * k) return {};
    // A parameter at a bound has NaN rows: held, it adds no variance.
    auto c = [&](std::size_t i, std::size_t j) {
        const double v = covariance[i * k + j];
        return std::isfinite(covariance[i * k + i]) && std::isfinite(covariance[j * k + j]) && std::isfinite(v) ? v : 0.0;
    };
    std::vector<double> out(M * M, 0.0);
    for (std::size_t r = 0; r < M; ++r)
        for (std::size_t s = 0; s < M; ++s) {
            double v = 0.0;
            for (std::size_t i = 0; i < k; ++i) {
                const double ari = a[r * k + i];
                if (ari == 0.0) continue;
                for (std::size_t j = 0; j < k; ++j) v += ari * c(i, j) * a[s * k + j];
            }
            // With a = (1, -1), m = 2 and a single variance of 0.04, out is 0.04 on the diagonal
            // and -0.04 off it.
            out[r * M + s] = v;
        }
    return out;
}

int delta_method(int m, const double* x, const std::vector<double>& covariance, int n, const NaturalFunction& f,
                 double* values, double* se) {
    const std::size_t M = static_cast<std::size_t>(m), N = static_cast<std::size_t>(n);
    // The values are filled before the covariance is looked at, so they are delivered even when no
    // standard error can be; they also serve as f(x) in the one-sided difference.
    int code = f(x, values);
    if (code != 0) return code;
    const bool usable = covariance.size() == M * M &&
                        std::all_of(covariance.begin(), covariance.end(), [](double v) { return std::isfinite(v); });
    std::fill(se, se + N, usable ? 0.0 : std::numeric_limits<double>::quiet_NaN());
    if (!usable) return 0;
    // d[i * n + o] = d f_o / d x_i, for the parameters with a variance.
    std::vector<double> d(M * N, 0.0), one(N), two(N), moved(x, x + M);
    std::vector<char> used(M, 0);
    auto at = [&](std::size_t i, double step, double* out) {
        moved[i] = x[i] + step;
        const int c = f(moved.data(), out);
        // Restoring the coordinate keeps each evaluation one parameter away from x.
        moved[i] = x[i];
        return c;
    };
    const double h = kDeltaStep;
    for (std::size_t i = 0; i < M; ++i) {
        if (!(covariance[i * M + i] > 0.0)) continue;
        used[i] = 1;
        const double down = x[i], up = 1.0 - x[i];
        double* di = d.data() + i * N;
        if (down >= h && up >= h) {
            if ((code = at(i, -h, one.data())) != 0 || (code = at(i, h, two.data())) != 0) return code;
            for (std::size_t o = 0; o < N; ++o) di[o] = (two[o] - one[o]) / (2.0 * h);
        } else if (up >= 2.0 * h || down >= 2.0 * h) {
            // At x_i = 0.00005 there is no room for h below, so s = h and f is taken at 0.00015
            // and 0.00025. Near 1 s is negative, and its sign carries through the formula below.
            const double s = up >= 2.0 * h ? h : -h;
            if ((code = at(i, s, one.data())) != 0 || (code = at(i, 2.0 * s, two.data())) != 0) return code;
            for (std::size_t o = 0; o < N; ++o) di[o] = (-3.0 * values[o] + 4.0 * one[o] - two[o]) / (2.0 * s);
        } else {
            const double s = std::min(down, up);
            if (!(s > 0.0)) continue;
            if ((code = at(i, -s, one.data())) != 0 || (code = at(i, s, two.data())) != 0) return code;
            for (std::size_t o = 0; o < N; ++o) di[o] = (two[o] - one[o]) / (2.0 * s);
        }
    }
    for (std::size_t o = 0; o < N; ++o) {
        double v = 0.0;
        for (std::size_t a = 0; a < M; ++a) {
            if (!used[a]) continue;
            for (std::size_t b = 0; b < M; ++b)
                if (used[b]) v += d[a * N + o] * covariance[a * M + b] * d[b * N + o];
        }
        // Rounding can leave a tiny negative v, whose root would be NaN. One parameter with slope
        // 2 and variance 0.01 gives v = 0.04 and an error of 0.2.
        se[o] = std::sqrt(std::max(v, 0.0));
    }
    return 0;
}

}  // namespace pedpoly::fit

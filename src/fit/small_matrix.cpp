/*
 * Factors, solves with and inverts small symmetric positive definite matrices. The factorization
 * yields a lower triangular L, which the solver uses in a forward and then a backward pass. The
 * inverse is built column by column, by solving for one unit vector at a time with the same
 * factor.
 */
#include "fit/small_matrix.h"

#include <algorithm>
#include <cmath>

namespace pedpoly::fit {

// Reads only the lower triangle of a. l_out must not be a itself, since it is cleared before the
// entries of a are used. Rows (4, 2) and (2, 3) give the rows (2, 0) and (1, sqrt 2) of L.
bool cholesky(const std::vector<double>& a, size_t n, double relative_pivot, std::vector<double>* l_out) {
    double scale = 0.0;
    for (size_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(a[i * n + i]));
    std::vector<double>& l = *l_out;
    l.assign(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j <= i; ++j) {
            double s = a[i * n + j];
            for (size_t q = 0; q < j; ++q) s -= l[i * n + q] * l[j * n + q];
            if (i == j) {
                // On failure the factor is left partly filled, so callers must not use it.
                if (!std::isfinite(s) || !(s > relative_pivot * scale)) return false;
                l[i * n + i] = std::sqrt(s);
            } else {
                l[i * n + j] = s / l[j * n + j];
            }
        }
    }
    return true;
}

void cholesky_solve(const std::vector<double>& l, size_t n, double* b) {
    for (size_t i = 0; i < n; ++i) {
        double s = b[i];
        for (size_t q = 0; q < i; ++q) s -= l[i * n + q] * b[q];
        b[i] = s / l[i * n + i];
    }
    // L' is upper triangular: its entry (i, q) is read as l[q * n + i].
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t q = i + 1; q < n; ++q) s -= l[q * n + i] * b[q];
        b[i] = s / l[i * n + i];
    }
}

bool invert_spd(const std::vector<double>& a, size_t n, double relative_pivot, std::vector<double>* inverse) {
    std::vector<double> l;
    // A failure returns before the output is touched.
    if (!cholesky(a, n, relative_pivot, &l)) return false;
    inverse->assign(n * n, 0.0);
    std::vector<double> col(n);
    for (size_t c = 0; c < n; ++c) {
        std::fill(col.begin(), col.end(), 0.0);
        col[c] = 1.0;
        cholesky_solve(l, n, col.data());
        for (size_t i = 0; i < n; ++i) (*inverse)[i * n + c] = col[i];
    }
    for (size_t i = 0; i < n; ++i)  // exact symmetry
        for (size_t j = 0; j < i; ++j)
            (*inverse)[i * n + j] = (*inverse)[j * n + i] = 0.5 * ((*inverse)[i * n + j] + (*inverse)[j * n + i]);
    return true;
}

}  // namespace pedpoly::fit

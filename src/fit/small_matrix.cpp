/*
 * Factors, solves, inverts and diagonalises small dense symmetric matrices. cholesky() gives the
 * factor that cholesky_solve() needs, and invert_spd() chains the two over the unit vectors.
 * symmetric_eigen() stands apart and needs no positive definiteness, only symmetry.
 */
#include "fit/small_matrix.h"

#include <algorithm>
#include <cmath>

namespace pedpoly::fit {

// Builds L row by row, reading only the lower triangle of a. For a = (4 2; 2 3) the rows are (2,
// 0) and (1, sqrt(2)). The output is cleared first, so it must not be a itself, and after a false
// return it is only partly filled.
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
                // The threshold scales with a, so the units of the parameters do not matter. For
                // (1 1; 1 1) the second pivot is 0 and the matrix is refused.
                if (!std::isfinite(s) || !(s > relative_pivot * scale)) return false;
                l[i * n + i] = std::sqrt(s);
            } else {
                l[i * n + j] = s / l[j * n + j];
            }
        }
    }
    return true;
}

// Forward substitution with L, then backward with L', overwriting b as it goes. With the factor of
// (4 2; 2 3), b = (6, 5) becomes (3, sqrt(2)) and then (1, 1).
void cholesky_solve(const std::vector<double>& l, size_t n, double* b) {
    for (size_t i = 0; i < n; ++i) {
        double s = b[i];
        for (size_t q = 0; q < i; ++q) s -= l[i * n + q] * b[q];
        b[i] = s / l[i * n + i];
    }
    // The decrement inside the condition lets the unsigned index reach 0 without wrapping in the
    // body.
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t q = i + 1; q < n; ++q) s -= l[q * n + i] * b[q];
        b[i] = s / l[i * n + i];
    }
}

bool invert_spd(const std::vector<double>& a, size_t n, double relative_pivot, std::vector<double>* inverse) {
    std::vector<double> l;
    if (!cholesky(a, n, relative_pivot, &l)) return false;
    // Written only after the factorisation succeeds, so a false return leaves *inverse as it was.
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

void symmetric_eigen(const std::vector<double>& a, size_t n, std::vector<double>* values, std::vector<double>* vectors) {
    // m is rotated towards a diagonal matrix while v collects the product of the rotations.
    std::vector<double> m = a, v(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0, all = 0.0;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                all += m[i * n + j] * m[i * n + j];
                if (i != j) off += m[i * n + j] * m[i * n + j];
            }
        // The sums are of squares, so 1e-30 means off-diagonal entries near 1e-15 of the whole. An
        // all-zero matrix stops here too.
        if (!(off > 1e-30 * all)) break;
        for (size_t p = 0; p + 1 < n; ++p)
            for (size_t q = p + 1; q < n; ++q) {
                const double apq = m[p * n + q];
                if (apq == 0.0) continue;
                const double theta = (m[q * n + q] - m[p * n + p]) / (2.0 * apq);
                // The smaller root for the tangent, at most 1 in size, keeps the rotation within
                // 45 degrees. For (2 1; 1 2), theta = 0 gives t = 1, and the diagonal becomes 1
                // and 3.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (size_t k = 0; k < n; ++k) {  // columns p and q
                    const double mkp = m[k * n + p], mkq = m[k * n + q];
                    m[k * n + p] = c * mkp - s * mkq;
                    m[k * n + q] = s * mkp + c * mkq;
                }
                // Works on the columns just updated; both passes together make the similarity
                // transform that keeps the eigenvalues.
                for (size_t k = 0; k < n; ++k) {  // rows p and q
                    const double mpk = m[p * n + k], mqk = m[q * n + k];
                    m[p * n + k] = c * mpk - s * mqk;
                    m[q * n + k] = s * mpk + c * mqk;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double vkp = v[k * n + p], vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Sorts indices, not values, so each eigenvector column can follow its eigenvalue.
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return m[x * n + x] < m[y * n + y]; });
    values->assign(n, 0.0);
    vectors->assign(n * n, 0.0);
    for (size_t e = 0; e < n; ++e) {
        (*values)[e] = m[order[e] * n + order[e]];
        for (size_t k = 0; k < n; ++k) (*vectors)[k * n + e] = v[k * n + order[e]];
    }
}

}  // namespace pedpoly::fit

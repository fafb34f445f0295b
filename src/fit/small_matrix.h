// Dense symmetric positive definite algebra for the few parameters of a fit
// (row-major n x n matrices in std::vector).
#pragma once

#include <cstddef>
#include <vector>

namespace pedpoly::fit {

// Cholesky factor L (a = L L', lower triangle of *l). False when a pivot is
// not above relative_pivot times the largest diagonal entry of a (or is not
// finite): a is then not positive definite to working accuracy.
bool cholesky(const std::vector<double>& a, size_t n, double relative_pivot, std::vector<double>* l);

// Solves L L' x = b in place.
void cholesky_solve(const std::vector<double>& l, size_t n, double* b);

// Inverse of a through its Cholesky factor; false as for cholesky().
bool invert_spd(const std::vector<double>& a, size_t n, double relative_pivot, std::vector<double>* inverse);

// Eigenvalues (ascending) and unit eigenvectors (column e of *vectors,
// row-major n x n) of the symmetric a, by cyclic Jacobi rotations.
void symmetric_eigen(const std::vector<double>& a, size_t n, std::vector<double>* values, std::vector<double>* vectors);

}  // namespace pedpoly::fit

// Evaluation of packed likelihood polynomials at one point of penetrance space.
#pragma once

namespace pedpoly::eval {

double log_likelihood(const double* pen, const double* coef, const int* expo, int base, int n);
void score(const double* pen, const double* coef, const int* expo, int base, int n, double* out);

// ln L and a rigorous bound on the relative error of the computed L (and so
// an absolute bound on ln L's error up to a factor ~1). out[0] = ln L, out[1] = bound.
void log_likelihood_with_bound(const double* pen, const double* coef, const int* expo, int base,
                               int n, double* out);

}  // namespace pedpoly::eval

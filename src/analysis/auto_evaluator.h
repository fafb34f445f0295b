#pragma once

#include "analysis/method_policy.h"

namespace pedpoly::analysis {

// ln L and score of one pedigree at pen[0..2]: from its likelihood
// polynomial while the polynomial's rigorous relative error bound at that
// point stays at or below `tolerance`, otherwise by direct numeric peeling of
// the table. out[0] = ln L, out[1..3] = score, out[4] = the polynomial's
// bound at this point against the pedigree's exact likelihood, kavro's
// rounding included (+inf when no polynomial or no table was given). Returns
// the method used (Method::polynomial or Method::direct); PEDPOLY_ERR_IMPOSSIBLE when L = 0 exactly (out
// defined: -inf, a zero score, the bound); or another negative PedpolyError
// code with out untouched.
int auto_evaluation(int n, const int* table, double allele_freq, const double* pen, const double* coef,
                    const int* expo, int base, int n_term, double tolerance, double* out);

}  // namespace pedpoly::analysis

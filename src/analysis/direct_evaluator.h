#pragma once

namespace pedpoly::analysis {

// ln L and its score at penetrances pen[0..2] by the compiled direct peel of
// the pedigree (validated pedigree, general-peel plan: loops and several
// mates are accepted): out[0] = ln L, out[1..3] = d ln L / d pen[k]. Returns
// 0; PEDPOLY_ERR_IMPOSSIBLE when L = 0 exactly, with out[0] = -inf and
// out[1..3] = 0; or another negative PedpolyError code with out untouched.
int direct_evaluation(int n, const int* table, double allele_freq, const double* pen, double* out);

}  // namespace pedpoly::analysis

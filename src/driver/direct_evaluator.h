#pragma once

namespace pedpoly::driver {

// ln L and its score at penetrances pen[0..2] by numeric peeling of the
// pedigree: out[0] = ln L, out[1..3] = d ln L / d pen[k]. Returns 0, or a
// negative PedpolyError code with out untouched.
int direct_evaluation(int n, const int* table, double allele_freq, const double* pen, double* out);

}  // namespace pedpoly::driver

#pragma once

namespace pedpoly::driver {

// Validates the table, peels it and copies the likelihood polynomial's terms
// into coef_out / expo_out. Returns the term count, or a negative PedpolyError
// code with the output arrays untouched and nothing left allocated.
// Pedigrees with loops or several mates are peeled by the general peel
// (PEDPOLY_ERR_TOO_COMPLEX above its budget); the others by the classic peel.
int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out);

}  // namespace pedpoly::driver

#pragma once

namespace pedpoly::driver {

// Validates the table, peels it and copies the likelihood polynomial's terms
// into coef_out / expo_out. Returns the term count, or a negative PedpolyError
// code with the output arrays untouched and nothing left allocated.
int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out);

}  // namespace pedpoly::driver

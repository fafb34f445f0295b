// kavro: a pedigree's likelihood polynomial in its packed one-class form,
// by the classic peel where it applies, else by the general peel.
#pragma once

#include "classic/polynomial_peel.h"
#include "core/pedigree.h"

namespace pedpoly::analysis {

// The host's entry: validates the table (core::build, kavro's checks and
// the base rule), peels it and copies the likelihood polynomial's terms into
// coef_out / expo_out. Returns the term count, or a negative PedpolyError
// code with the output arrays untouched and nothing left allocated.
// Pedigrees with loops or several mates are peeled by the general peel
// (PEDPOLY_ERR_TOO_COMPLEX above its budget); the others by the classic peel,
// whose footprint is written to `footprint` when one is given (zero for the
// general peel's).
int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out, classic::PeelFootprint* footprint = nullptr);

// The same for a pedigree already validated (one class, no twins): no
// second check, one load. PEDPOLY_ERR_BAD_BASE when `base` does not decode
// its exponents (core::base_fits).
int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, int base, double* coef_out,
                          int* expo_out, classic::PeelFootprint* footprint = nullptr);

}  // namespace pedpoly::analysis

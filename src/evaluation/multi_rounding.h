// How far the general peel's stored coefficients (a MultiPolynomial built by
// general::likelihood_polynomial, any number of liability classes) can be
// from the exact coefficients of the pedigree's likelihood polynomial at the
// same allele frequency: from the rounding count the build carried and the
// plan's count of multiplications (the proof is in multi_rounding.cpp).
#pragma once

#include "evaluation/peel_rounding.h"
#include "general/general_polynomial.h"

namespace pedpoly::evaluation {

// The error of the build's coefficients, in the form the evaluators take
// (peel_rounding.h). A count that cannot be bounded below 1 gives +inf.
CoefficientError built_coefficients(const general::BuildRounding& build);

}  // namespace pedpoly::evaluation

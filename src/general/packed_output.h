// A one-class polynomial in kavro's output form: packed exponents
// e = a + b*B + c*B^2 for pen0^a pen1^b pen2^c, terms in ascending packed
// exponent, no exact-zero coefficient, and the zero polynomial written as
// one term 0.0 at exponent 0.
#pragma once

#include <vector>

#include "general/multi_polynomial.h"

namespace pedpoly::general {

// Fills coef/expo (resized to the term count) and returns the count. The
// base must exceed every exponent and keep c*B^2 + b*B + a within int.
int packed_terms(const MultiPolynomial& p, int base, std::vector<double>& coef, std::vector<int>& expo);

}  // namespace pedpoly::general

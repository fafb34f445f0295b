// Likelihood of individuals without parents or children in the data: each is
// an independent founder, so the likelihood is a product of Hardy-Weinberg
// marginals, affected: p^2 pen0 + 2pq pen1 + q^2 pen2, unaffected: 1 minus that.
#pragma once

#include <map>

#include "family_split.h"

namespace pedpoly::cli {

// ln L and its score (out[0], out[1..3]) of the independent individuals of `ped`.
void independent_log_likelihood(const Pedigree& ped, double allele_freq, const double* pen, double* out);

// The same likelihood expanded as a polynomial: packed exponent a + b*B + c*B^2 -> coefficient.
std::map<long long, double> independent_polynomial(const Pedigree& ped, double allele_freq, int base);

}  // namespace pedpoly::cli

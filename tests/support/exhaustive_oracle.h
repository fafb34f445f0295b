// Independent oracle for pedigree likelihoods: the sum over every assignment
// of ordered genotypes of founder priors, Mendelian transmissions and status
// factors, expanded into the monomial basis of the three penetrances. It
// shares no code with the peel.
#pragma once

#include <map>
#include <vector>

#include "support/random_pedigree.h"

namespace pedpoly::testing {

// Packed exponent -> coefficient, exact zeros removed. Exponential in the
// number of individuals: meant for pedigrees of up to about 9 people.
std::map<int, double> exhaustive_polynomial(const std::vector<PedRow>& rows, double allele_freq, int base);

// L at one penetrance point straight from the genotype sum (no expansion),
// in long double: accurate because only nonnegative terms are added.
long double exhaustive_likelihood(const std::vector<PedRow>& rows, double allele_freq, const double* pen);

}  // namespace pedpoly::testing

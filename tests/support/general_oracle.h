// Independent oracle for the general peel: the sum over every assignment of
// ordered genotypes (4 per individual; one per monozygotic twin group) of
// founder priors, Mendelian transmissions and status factors, with liability
// classes, expanded into monomials of pen[c][g]. Handles loops, several mates
// and twins because it never peels; it shares no code with any peel.
// Exponential: meant for pedigrees of up to about 10 people, at most 2
// classes. Every row counts (give it connected pedigrees).
#pragma once

#include <map>
#include <vector>

#include "support/general_pedigree.h"

namespace pedpoly::testing {

// Exponent vector (3 per class: pen[c][0..2]) -> coefficient, exact zeros removed.
using ExponentPolynomial = std::map<std::vector<int>, double>;

ExponentPolynomial oracle_polynomial(const std::vector<GeneralRow>& rows, int n_classes, double allele_freq);

// L at pen (3 per class) straight from the genotype sum, in long double.
long double oracle_likelihood(const std::vector<GeneralRow>& rows, double allele_freq, const double* pen);

}  // namespace pedpoly::testing

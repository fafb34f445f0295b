// Independent oracle for likelihoods with any number of liability classes:
// the sum over every assignment of ordered genotypes (4 per individual; one
// per monozygotic twin group) of founder priors, Mendelian transmissions and
// status factors, and with it the exact derivatives of that sum in every
// penetrance pen[c][g] (each assignment's product differentiated factor by
// factor). It never peels and shares no code with any peel or evaluator.
// Exponential: meant for pedigrees of up to about 10 people.
#pragma once

#include <vector>

#include "support/general_pedigree.h"

namespace pedpoly::testing {

struct ClassOracleValue {
    long double likelihood = 0.0L;
    std::vector<long double> gradient;  // dL / d pen[v], v = 3c + g
    std::vector<long double> hessian;   // d2L / d pen[v] d pen[w], row-major
};

// L, its gradient and Hessian (not of ln L) at pen (3 per class).
ClassOracleValue class_oracle(const std::vector<GeneralRow>& rows, int n_classes, double allele_freq, const double* pen);

}  // namespace pedpoly::testing

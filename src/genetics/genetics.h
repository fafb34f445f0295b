// The one-locus, two-allele model: genotype coding and allele transmission.
// Founder priors and genotype indicators (genetics/genotype_terms.h), the
// classic peel's offspring and sibship likelihoods (classic/offspring_likelihood.h) are
// templates over the peel's number type.
#pragma once

#include "pedpoly.h"

namespace pedpoly::genetics {

// Genotype class of an ordered genotype 1..4 (1 -> 0, 2 and 3 -> 1, 4 -> 2).
inline int genotype_class(int g) { return g == 1 ? 0 : (g == 4 ? 2 : 1); }

// Probabilities that a parent of ordered genotype g passes allele 1 / allele 2.
void transmission_pair(int g, double* allele1, double* allele2);
// P1..P4: probabilities of the child's ordered genotypes given parents F and M.
void child_genotype_probabilities(int father_genotype, int mother_genotype, double* prob4);

double inherit_probability(int parent_genotype, int side, int child_genotype);

}  // namespace pedpoly::genetics

// The model's factors as exact polynomials, for running a plan with
// MultiPolynomial: founder priors p^2, 2pq, q^2 of genotypes 1/1, 1/2, 2/2
// (p is the frequency of allele 1, q = 1 - p, as in the classic peel) and,
// for a row of liability class c at genotype g, x[3c + g] = pen[c][g] when
// affected, 1 - x[3c + g] when unaffected, 1 when unknown.
#pragma once

#include <vector>

#include "core/pedigree.h"
#include "general/multi_polynomial.h"

namespace pedpoly::general {

class MultiPolynomialLeaves {
public:
    // The layout holds exponents up to the part's phenotyped count.
    MultiPolynomialLeaves(const core::Pedigree& ped, double allele_freq);

    const MonomialLayout& layout() const { return layout_; }
    MultiPolynomial one() const { return one_; }
    MultiPolynomial prior(int g) const { return prior_[g]; }
    MultiPolynomial penetrance(int row, int g) const;

private:
    const core::Pedigree& ped_;
    MonomialLayout layout_;
    MultiPolynomial one_;
    MultiPolynomial prior_[3];
    std::vector<MultiPolynomial> affected_, unaffected_;  // index 3c + g
};

}  // namespace pedpoly::general

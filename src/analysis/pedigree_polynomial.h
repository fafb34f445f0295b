// The likelihood polynomial of a validated pedigree at one allele frequency,
// in the form the peel that built it gives, with the error of its stored
// coefficients that an evaluation's bound takes:
//   - one class, no twins: kavro's packed terms (the classic peel, bit for
//     bit, or the general peel for loops and several mates), whose
//     coefficients carry the rounding of the whole peel;
//   - twins or several classes, which kavro's table cannot carry, or
//     X-linked inheritance, which kavro's peel does not know: the general
//     peel's multi-class polynomial, whose build counts its own rounding.
// The one place that decides which; the objective and the typed API wrap the
// result in their own passes.
#pragma once

#include <vector>

#include "core/inheritance.h"
#include "core/pedigree.h"
#include "evaluation/multi_rounding.h"
#include "general/multi_polynomial.h"

namespace pedpoly::analysis {

struct PedigreePolynomial {
    bool packed = false;              // kavro's form (coef, expo, base), else `classes`
    std::vector<double> coef;         // packed: the terms, exponents packed with base
    std::vector<int> expo;
    int base = 0;                     // packed: phenotyped + 1
    general::MultiPolynomial classes;  // not packed
    evaluation::CoefficientError coefficients{0.0, 0.0};
};

// Builds `ped`'s polynomial at p; term_bound is its most terms
// (core::term_bound), the packed form's capacity. Mendelian transmission
// on `chromosome`. Returns 0 or the peel's error code
// (PEDPOLY_ERR_NO_MEMORY, PEDPOLY_ERR_TOO_COMPLEX, ...). Throws
// std::bad_alloc.
int pedigree_polynomial(const core::Pedigree& ped, double p, long long term_bound, PedigreePolynomial& out,
                        core::Chromosome chromosome = core::Chromosome::autosomal);

}  // namespace pedpoly::analysis

// The likelihood of a validated pedigree's part as an exact polynomial, by
// the general peel: plan, budget, run. What kavro uses for pedigrees the
// classic peel does not take (loops, several mates).
#pragma once

#include "core/inheritance.h"
#include "core/pedigree.h"
#include "general/multi_polynomial.h"
#include "general/plan.h"

namespace pedpoly::general {

// The default budget for polynomials: about a minute of polynomial
// arithmetic, the term bound of every table from the phenotyped individuals
// that entered it, and the bytes of a term and of a workspace entry.
PlanBudget polynomial_budget();

// 0 and the polynomial in `out`, or the code of make_plan (`out` untouched);
// `estimate` (may be null) is filled either way. Mendelian transmission on
// `chromosome` (X-linked: its tables and a male founder's prior (p, 0, q)
// are the constants; every person's sex must be known,
// core::check_inheritance).
int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget,
                          MultiPolynomial& out, PlanEstimate* estimate,
                          core::Chromosome chromosome = core::Chromosome::autosomal);

// What the build's rounding can be, for the rigorous bound on the stored
// coefficients (evaluation/multi_rounding.h turns it into one).
struct BuildRounding {
    double roundings = 0.0;       // the result's MultiPolynomial::rounding()
    double log2_products = 0.0;   // log2 of more coefficient multiplications (and scalings) than the build did
    int phenotyped = 0;           // rows with status 1 or 2 (each factor 1 - x is at most 2 in the bound)
};

// The same, also filling `rounding` (on success).
int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget,
                          MultiPolynomial& out, PlanEstimate* estimate, BuildRounding& rounding,
                          core::Chromosome chromosome = core::Chromosome::autosomal);

}  // namespace pedpoly::general

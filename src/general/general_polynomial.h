// The likelihood of a validated pedigree's part as an exact polynomial, by
// the general peel: plan, budget, run. What kavro uses for pedigrees the
// classic peel does not take (loops, several mates).
#pragma once

#include "core/pedigree.h"
#include "general/multi_polynomial.h"
#include "general/plan.h"

namespace pedpoly::general {

// The default budget for polynomials: about a minute of polynomial
// arithmetic, the term bound of every table from the phenotyped individuals
// that entered it, and the bytes of a term and of a workspace entry.
PlanBudget polynomial_budget();

// 0 and the polynomial in `out`, or the code of make_plan (`out` untouched);
// `estimate` (may be null) is filled either way.
int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget,
                          MultiPolynomial& out, PlanEstimate* estimate);

}  // namespace pedpoly::general

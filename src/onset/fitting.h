// What a fit of an onset model needs from it: its parameters as the fit
// model ties and bounds them, and where it starts.
//
// The boxes (in phi's units) are wide enough never to hold a fit of ages in
// years and narrow enough to keep every factor inside the doubles: scale in
// [0.1, 1e5], shape in [0.05, 50], log hazard ratios and coefficients in
// [-15, 15], penetrances in [eps, 1 - eps].
//
// Where a fit of a per-person model starts: one curve fitted to every
// phenotyped person with the genotypes pooled (a censored Weibull by
// Newton's method; the incidence table's overall rate ratio; the
// prevalence), then the genotypes' curves spread as the affection moments'
// penetrances spread (fit/moment_start.h: the risk raised by allele 2, then
// by allele 1, with and without dominance), each genotype's curve passing
// through its penetrance at the typical age. Covariate coefficients start
// at 0, every class alike.
#pragma once

#include <vector>

#include "fit/model.h"
#include "fit/moment_start.h"
#include "onset/model.h"

namespace pedpoly::onset {

// The model's parameters for a fit model (fit::ModelSpec::person), penetrances kept eps from 0 and 1.
fit::PersonParameters fit_parameters(const Model& model, double eps);

// Natural points (phi, then p) for a fit at allele frequency p (in (0, 1):
// a fixed one, or where an estimated one starts). persons: every phenotyped
// person the fit reads, as the model observed them.
std::vector<std::vector<double>> start_points(const Model& model, const std::vector<Person>& persons,
                                              const fit::FamilyMoments& moments, double p);

}  // namespace pedpoly::onset

// Standard errors of functions of a fit's estimate by the delta method, the
// function's derivatives taken by finite differences of a documented step,
// for quantities the library gives as values only (a person's posterior
// genotype probabilities and risk).
#pragma once

#include <functional>
#include <vector>

namespace pedpoly::fit {

// f(x, out) fills n values at natural parameters x and returns 0, or a code
// that stops the work.
using NaturalFunction = std::function<int(const double* x, double* out)>;

// The step along x_i, which must stay inside [0, 1]: central with
// h = kDeltaStep where x_i has that room both ways; else one-sided of
// second order (f(x), f(x + h), f(x + 2h)) with h = kDeltaStep toward the
// side that has room for 2h; else central with the room there is.
constexpr double kDeltaStep = 1e-4;

// The covariance of the natural parameters x = offset + A theta of a fit
// (m x m, row-major): A C A' over the estimated parameters with a finite
// variance, those at a bound held (as their standard errors are). Empty
// when the fit's information is singular.
std::vector<double> natural_covariance(const std::vector<double>& a, int m, const std::vector<double>& covariance,
                                       bool singular);

// values (n) receives f at x (m values), se (n) its delta-method standard
// error sqrt(d' V d), d = df / dx over the natural parameters with a
// positive variance in V (m x m, row-major); every se NaN when V is empty
// or holds a NaN. Returns 0 or f's code.
int delta_method(int m, const double* x, const std::vector<double>& covariance, int n, const NaturalFunction& f,
                 double* values, double* se);

}  // namespace pedpoly::fit

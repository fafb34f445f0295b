// Posterior genotype probabilities at the points the fast path's doubles
// cannot carry (p near 2^-1074, a subnormal penetrance or factor, L below
// the smallest double): FastPeel's forward and adjoint passes over the same
// flat program (compiled with every_step), in numbers that keep their own
// binary exponent (direct/scaled_number.h). Each variable's posterior is its
// unary product times that product's adjoint, normalised, as on the fast
// path; every posterior is then accurate relative to itself, and the cost is
// the fast passes' times a constant: linear in the pedigree, not a peel per
// person.
//
// Cold code: it runs only where the fast path said no, and is not
// instantiated per parameter count.
#pragma once

#include "direct/fast_peel.h"

namespace pedpoly::direct {

// The point, as the program's leaves read it.
struct PosteriorPoint {
    const double* pen = nullptr;     // the classes' penetrances, 3 a class (prog.classes of them)
    const double* person = nullptr;  // a per-person model's factors, 3 a person (prog.persons)
    const double* pt = nullptr;      // p, then tau0..tau2 when the program's inheritance has them
};

// P(g_v = g | data) for every variable v of prog into posterior[3 v + g].
// false when L = 0 (posterior is then not to be read) or prog was not
// compiled with every_step.
bool scaled_posteriors(const FastProgram& prog, const PosteriorPoint& point, double* posterior);

}  // namespace pedpoly::direct

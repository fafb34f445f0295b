// What the fitting engine maximises: the total log-likelihood of a set of
// pedigrees as a function of the model's natural parameters
//   x = (pen[c][0], pen[c][1], pen[c][2] for every class c, p, [tau0, tau1, tau2])
// (core/parameters.h), with its gradient and Hessian in x.
#pragma once

#include <vector>

#include "core/parameters.h"
#include "fit/moment_start.h"

namespace pedpoly::fit {

struct PointResult {
    double loglik = 0.0;             // total ln L (minus ln L of the probands when conditioning)
    std::vector<double> gradient;    // d ln L / d x, size m
    std::vector<double> hessian;     // d2 ln L / dx dx', row-major m x m; empty when not asked
    int code = 0;                    // 0, PEDPOLY_ERR_IMPOSSIBLE (L = 0 somewhere) or another error
    bool accurate = true;            // false when a forced path could not meet its tolerance
};

class Objective {
public:
    virtual ~Objective() = default;
    virtual int classes() const = 0;  // n_classes
    // m, the length of x: 3 * classes() + 1, and 3 more when transmission
    // is a parameter (core/parameters.h).
    virtual int params() const { return 3 * classes() + 1; }
    // Evaluates at x (size m). The gradient is always filled; the Hessian
    // when want_hessian. Returns result.code.
    virtual int evaluate(const double* x, bool want_hessian, PointResult& result) = 0;
    // The affection counts of the data, for data-driven starts
    // (fit/moment_start.h); false when the objective has none.
    virtual bool moments(FamilyMoments* out) const {
        (void)out;
        return false;
    }
};

// Where the penetrances, p and tau sit in the objective's x.
inline core::ParameterLayout layout_of(const Objective& objective) {
    return core::ParameterLayout::fixed_penetrances(objective.classes(),
                                                    objective.params() > 3 * objective.classes() + 1);
}

}  // namespace pedpoly::fit

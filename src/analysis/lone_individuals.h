// Individuals whose genotypes are independent Hardy-Weinberg draws, each
// with its own phenotype: unlinked individuals (no parent or child in the
// data), and a proband whose only relatives in the probands' likelihood are
// its non-inbred ancestors (every other status unknown). Each affected one
// contributes w.pen and each unaffected one w.(1 - pen), with w the
// Hardy-Weinberg weights at p and pen its own class's penetrances, the sums
// over its allowed genotypes alone when it is tested, so their ln L is a
// closed form in the counts alone.
#pragma once

#include <array>
#include <vector>

#include "core/parameters.h"

namespace pedpoly::analysis {

// Hardy-Weinberg weights of genotypes 1/1, 1/2, 2/2 and their first and
// second derivatives in p.
// male: the weights of an X-linked male's one allele instead, (p, 0, q).
struct Weights {
    double w[3], d[3], dd[3];
    explicit Weights(double p, bool male = false) {
        const double q = 1.0 - p;
        if (male) {
            w[0] = p, w[1] = 0.0, w[2] = q;
            d[0] = 1.0, d[1] = 0.0, d[2] = -1.0;
            dd[0] = dd[1] = dd[2] = 0.0;
            return;
        }
        w[0] = p * p, w[1] = 2.0 * p * q, w[2] = q * q;
        d[0] = 2.0 * p, d[1] = 2.0 - 4.0 * p, d[2] = -2.0 * q;
        dd[0] = 2.0, dd[1] = -4.0, dd[2] = 2.0;
    }
};

// Per class: how many individuals of each kind (lone_kind): untested
// affected (0) and unaffected (1), then each genotype restriction with each
// status, an unknown status counting for its restriction alone.
constexpr int kLoneKinds = 2 + 6 * 3;
using ClassCounts = std::vector<std::array<long long, kLoneKinds>>;

// The kind of an individual of status s (0 unknown, 1 unaffected, 2
// affected) allowed genotypes `mask` (7: untested), -1 when it contributes
// nothing (unknown status, untested).
constexpr int lone_kind(int s, int mask) {
    if (mask == 7 || mask == 0) return s == 0 ? -1 : (s == 2 ? 0 : 1);
    return 2 + 3 * (mask - 1) + (s == 2 ? 0 : (s == 1 ? 1 : 2));
}

bool no_individuals(const ClassCounts& counts);

// Their ln L at x = (pen[c][0..2] for each class c, then p) with its
// gradient (m = 3 * classes + 1 values, overwritten) and, when h is given,
// Hessian (m * m, row-major, overwritten). 1 - w.pen is formed as
// w.(1 - pen): the weights sum to 1 and 1 - pen is exact near pen = 1.
// Returns 0, or PEDPOLY_ERR_IMPOSSIBLE when some factor is 0 (loglik, g and
// h then partly written: the caller discards them).
int lone_loglik(const ClassCounts& counts, const double* x, int classes, double* loglik, double* g, double* h);

// The same at x of `layout` (m = layout.size() entries of g and h, tau's
// left 0: founders do not depend on it), added to *loglik, g and h; male:
// X-linked males' weights.
int add_lone_loglik(const ClassCounts& counts, const double* x, const core::ParameterLayout& layout, bool male,
                    double* loglik, double* g, double* h);

// A rigorous bound on the relative error of the L that lone_loglik computes
// (the product of its factors, each rounded as lone_loglik forms it) against
// the exact product at the same x; +inf when none can be certified (a
// factor at or near underflow).
double lone_bound(const ClassCounts& counts, const double* x, int classes);

}  // namespace pedpoly::analysis

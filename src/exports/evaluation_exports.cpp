// C entry points of the evaluation functions, in the host's all-addresses
// convention. Missing cells are answered with NaN rather than dereferenced.
#include <limits>

#include "evaluation/evaluation.h"
#include "pedpoly.h"

namespace {
// Stands for "no answer" in the output cells; as NaN compares unequal even to itself, the host has
// to test for it with an isnan check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

extern "C" {

PEDPOLY_API void eval_fr(double* pen, double* coef, int* expo, int* base, int* n_term,
                         double* out) {
    // Without an output cell there is nowhere to report a problem, so this test comes before the
    // others.
    if (out == nullptr) return;
    // Only these two cells are read here, so only they are tested; pen, coef and expo are passed
    // on as pointers.
    if (base == nullptr || n_term == nullptr) {
        out[0] = kNaN;
        return;
    }
    out[0] = pedpoly::eval::log_likelihood(pen, coef, expo, *base, *n_term);
}

PEDPOLY_API void eval_grr(double* pen, double* coef, int* expo, int* base, int* n_term,
                          double* out) {
    if (out == nullptr) return;
    if (base == nullptr || n_term == nullptr) {
        // The output has three cells, and all are set so that none keeps an old value.
        out[0] = out[1] = out[2] = kNaN;
        return;
    }
    pedpoly::eval::score(pen, coef, expo, *base, *n_term, out);
}

PEDPOLY_API void eval_fr_bound(double* pen, double* coef, int* expo, int* base, int* n_term,
                               double* out) {
    if (out == nullptr) return;
    if (base == nullptr || n_term == nullptr) {
        // Two cells are answered here, so out needs room for two doubles even when the call fails.
        out[0] = out[1] = kNaN;
        return;
    }
    pedpoly::eval::log_likelihood_with_bound(pen, coef, expo, *base, *n_term, out);
}

}  // extern "C"

/*
 * Evaluates one point from a ready polynomial when that is accurate enough, and from the pedigree
 * table otherwise. The polynomial's log-likelihood and error bound come out of one call, and the
 * score is computed only once the bound is accepted. The direct peel then runs only as the
 * fallback.
 */
#include "analysis/auto_evaluator.h"

#include <climits>
#include <cmath>
#include <limits>

#include "analysis/direct_evaluator.h"
#include "evaluation/evaluation.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

int auto_evaluation(int n, const int* table, double allele_freq, const double* pen, const double* coef,
                    const int* expo, int base, int n_term, double tolerance, double* out) {
    // The negated test also refuses NaN, which fails both comparisons.
    for (int c = 0; c < 3; ++c)
        if (!(pen[c] >= 0.0 && pen[c] <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;
    double bound = std::numeric_limits<double>::infinity();
    if (coef != nullptr && expo != nullptr && n_term > 0) {
        // The bound covers kavro's peel too, which needs the pedigree's size.
        // (A count the table cannot have is left to the direct peel to refuse.)
        const bool counted = table != nullptr && n > 0 && n <= INT_MAX / 5;
        long long phenotyped = 0;
        // The table is stored by column: with n = 3, the fifth column is entries 12 to 14.
        for (int i = 0; counted && i < n; ++i) phenotyped += table[i + 4 * static_cast<long long>(n)] != 0;
        double lb[2];
        evaluation::log_likelihood_with_bound(pen, coef, expo, base, n_term,
                                        evaluation::peel_coefficients(counted ? n : 0, phenotyped), lb);
        bound = lb[1];
        if (bound <= tolerance) {
            out[0] = lb[0];
            evaluation::score(pen, coef, expo, base, n_term, out + 1);
            out[4] = bound;
            return static_cast<int>(Method::polynomial);
        }
    }
    // A local buffer keeps out untouched when the peel refuses; an impossible pedigree still has
    // its values copied.
    double direct[4];
    const int code = direct_evaluation(n, table, allele_freq, pen, direct);
    if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
    for (int k = 0; k < 4; ++k) out[k] = direct[k];
    out[4] = bound;
    return code == PEDPOLY_ERR_IMPOSSIBLE ? code : static_cast<int>(Method::direct);
}

}  // namespace pedpoly::analysis

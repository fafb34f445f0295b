// Direct evaluation: the same peel as kavro, run on values with derivatives
// at one penetrance point instead of polynomials.
#include "driver/direct_evaluator.h"

#include <cmath>

#include "driver/driver.h"
#include "core/pedigree.h"
#include "peeling/value_algebra.h"
#include "pedpoly.h"

namespace pedpoly::driver {

int direct_evaluation(int n, const int* table, double allele_freq, const double* pen, double* out) {
    core::Pedigree ped;
    int code = core::build(n, table, allele_freq, core::PedigreeColumns{}, ped, nullptr);
    if (code == PEDPOLY_OK && !ped.classic) code = ped.max_mates > 1 ? PEDPOLY_ERR_TWO_MATES : PEDPOLY_ERR_LOOP;
    if (code != PEDPOLY_OK) return code;
    for (int c = 0; c < 3; ++c)
        if (!(pen[c] >= 0.0 && pen[c] <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;

    peel::ValueAlgebra alg(n, allele_freq, pen);
    const peel::ScaledDual total = peel_total(alg, n, table, allele_freq);

    // L = v * 2^ev and dL = d * 2^ed: the score is (d / v) * 2^(ed - ev).
    out[0] = std::log(total.v.m) + total.v.e * std::log(2.0);
    for (int c = 0; c < 3; ++c)
        out[1 + c] = std::ldexp((total.d.m[c] - total.d.m[3 + c]) / total.v.m, total.d.e - total.v.e);
    return PEDPOLY_OK;
}

}  // namespace pedpoly::driver

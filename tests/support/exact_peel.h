// The peel run in exact (GMP rational) or high-precision (GMP float)
// arithmetic: the reference against which the double-precision direct
// evaluator's rounding is measured. It shares the peel's algorithm, so it
// checks accuracy, not the algorithm (the genotype-sum oracle does that).
#pragma once

#ifdef PEDPOLY_HAVE_GMP

#include <gmpxx.h>

#include <vector>

#include "support/random_pedigree.h"

namespace pedpoly::testing {

struct ExactResult {
    int code = 0;
    double log_likelihood = 0.0;  // rounded from the exact value
    double score[3] = {0, 0, 0};
};

// exact = true: rationals; false: 1024-bit floats (no underflow, fast enough
// for pedigrees of thousands).
ExactResult exact_peel(const std::vector<PedRow>& rows, double allele_freq, const double* pen, bool exact);

// |approx - L| / L for the pedigree's likelihood L at pen (256-bit floats,
// whose own error is far below any double's); NaN when the table is refused
// or L is not positive.
double relative_error_of(const std::vector<PedRow>& rows, double allele_freq, const double* pen, double approx);

}  // namespace pedpoly::testing

#endif

// A likelihood polynomial prepared once for many evaluations: exponents
// unpacked into their digits (no division at evaluation time) and the runs of
// the run-wise scheme found in advance. One pass over the terms then gives
// ln L, the score, the Hessian of ln L and the rigorous error bound together.
//
// Runs that fill most of their range of first digits go to the dense layout
// (dense_runs.h: all coefficients, no exponents, Horner's rule in the first
// penetrance, its own bound); the rest stay term by term as below, and the two
// parts' sums meet at the end (one more addition for the bound).
//
// Each term-wise run of terms (same digits of the second and third penetrances) is
// summed in kFusedLanes interleaved partial sums, which AVX2 adds in one
// instruction where the processor has it (checked at run time; a portable
// kernel otherwise, with the same operations in the same order, so both give
// the same bits). That order is not the separate passes' (log_likelihood,
// score, log_likelihood_with_bound), so the results differ from theirs in the
// last bits; the bound is derived for this order (each partial sum and each
// meeting of two adds its rounding to the radius, bound_arithmetic.h) and
// bounds the relative error of L against the exact value of the stored
// polynomial, as theirs does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "evaluation/dense_runs.h"
#include "evaluation/peel_rounding.h"

namespace pedpoly::evaluation {

inline constexpr int kFusedLanes = 4;

// True when evaluate() runs the AVX2 kernel on this processor.
bool fused_pass_has_avx2();

enum class FusedKernel { automatic, portable };

struct FusedResult {
    double likelihood = 0.0;  // L itself, whose relative error `bound` bounds
    double log_likelihood = 0.0;
    double score[3] = {0.0, 0.0, 0.0};  // d ln L / d pen[k]
    double hessian[6] = {0, 0, 0, 0, 0, 0};  // d2 ln L: (0,0) (0,1) (0,2) (1,1) (1,2) (2,2)
    double bound = 0.0;  // as log_likelihood_with_bound's out[1]
};

class FusedPolynomial {
public:
    FusedPolynomial() = default;
    // Unpacks n terms of a packed polynomial with base B (>= 1). Exponents
    // with negative digits or digits beyond 65535 are not representable here:
    // ok() is then false and evaluate() must not be called.
    FusedPolynomial(const double* coef, const int* expo, int base, int n);

    bool ok() const { return ok_; }
    int terms() const { return terms_; }
    // The portable kernel even where AVX2 is there (for tests: same bits).
    void set_kernel(FusedKernel kernel) { kernel_ = kernel; }
    // Largest digit of each penetrance: the power tables' sizes minus one.
    int max_digit(int k) const { return max_digit_[k]; }
    // Terms held in the dense layout, and the bytes both layouts hold.
    int dense_terms() const { return dense_terms_; }
    const dense::Layout& dense_layout() const { return dense_; }
    std::size_t bytes() const {
        return coef_.size() * (sizeof(double) + sizeof(std::uint16_t)) + runs_.size() * sizeof(Run) + dense_.bytes();
    }

    // Everything at pen[0..2]; the Hessian only when want_hessian. The bound
    // takes the coefficients' error as given (one rounding each by default;
    // peel_coefficients() for kavro's, which carry the peel's rounding).
    void evaluate(const double* pen, bool want_hessian, FusedResult& out,
                  const CoefficientError& coefficients = stored_coefficients()) const;

private:
    struct Run {
        std::int32_t first, end;  // terms [first, end)
        std::uint16_t b, c;
    };
    std::vector<double> coef_;     // runs padded to whole lane groups with zero terms
    std::vector<std::uint16_t> a_;
    int terms_ = 0;
    FusedKernel kernel_ = FusedKernel::automatic;
    std::vector<Run> runs_;
    dense::Layout dense_;
    int dense_terms_ = 0;
    int max_digit_[3] = {0, 0, 0};
    bool ok_ = false;
};

}  // namespace pedpoly::evaluation

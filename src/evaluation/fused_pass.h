// A likelihood polynomial prepared once for many evaluations: exponents
// unpacked into their digits (no division at evaluation time) and the runs of
// the run-wise scheme found in advance. One pass over the terms then gives
// ln L, the score, the Hessian of ln L and the rigorous error bound together.
//
// ln L, the score and the bound are bit for bit what log_likelihood, score and
// log_likelihood_with_bound return on the packed polynomial: the same powers
// (std::pow, cached), the same products and sums in the same order. The
// Hessian has no separate pass to agree with; its sums follow the score's.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/peel_rounding.h"

namespace pedpoly::eval {

struct FusedResult {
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
    int terms() const { return static_cast<int>(coef_.size()); }
    // Largest digit of each penetrance: the power tables' sizes minus one.
    int max_digit(int k) const { return max_digit_[k]; }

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
    std::vector<double> coef_;
    std::vector<std::uint16_t> a_;
    std::vector<Run> runs_;
    int max_digit_[3] = {0, 0, 0};
    bool ok_ = false;
};

}  // namespace pedpoly::eval

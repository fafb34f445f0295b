// A likelihood polynomial in several liability classes (a
// general::MultiPolynomial: 3 penetrances a class) prepared once for many
// evaluations. One pass over the terms gives L, ln L, the score and the
// Hessian of ln L in every penetrance, and a rigorous bound on the relative
// error of L.
//
// Representation. Only the active variables (those with a nonzero exponent
// in some term; at least one) are kept, in the polynomial's own order, and
// the terms are read as a tree of nested sums: with active variables
// y_0 .. y_(A-1),
//   L = sum_(e_(A-1)) y_(A-1)^e ( ... sum_(e_1) y_1^e ( sum_(e_0) c y_0^e ) ),
// where a run (consecutive terms with the same exponents of y_1 .. y_(A-1),
// as the key order keeps them) is the innermost sum. The prepared layout is
// flat and unpacked: every term's coefficient and y_0 exponent side by side
// (16-bit), and per run its extent, the outermost level whose exponent
// changed from the run before, and its exponents of y_1 .. y_(A-1). No key
// is decoded at evaluation time: exponents index power tables directly.
//
// Evaluation walks the runs once. A run's sums (value, first and second
// derivative in y_0) are folded into the open sum of level 2, and a change
// at level h first folds the open sums of levels 2 .. h into their parents.
// Folding a sum s(y_0 .. y_(l-1)) with gradient g and Hessian H into level
// l + 1 with exponent e adds y_l^e s, y_l^e g and e y_l^(e-1) s, and
// y_l^e H, e y_l^(e-1) g and e (e-1) y_l^(e-2) s: no division, and the
// gradient and Hessian of a level are prefixes of its parent's (H stored
// as a lower triangle, row by row).
//
// The bound follows the running-error rules of bound_arithmetic.h for the
// value: each product of a power with a sum, and each addition, adds its
// rounding to the radius, and the magnitude bound sum |c_i m_i| goes up
// with the folds. It bounds |L~ - L| / L against the exact likelihood once
// the coefficients' own error is given (multi_rounding.h for the general
// peel's build).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "evaluation/peel_rounding.h"
#include "general/multi_polynomial.h"

namespace pedpoly::evaluation {

struct MultiResult {
    double likelihood = 0.0;  // L itself, whose relative error `bound` bounds
    double log_likelihood = 0.0;
    std::vector<double> score;    // d ln L / d x[v] for every variable v (0 where v has no exponent)
    std::vector<double> hessian;  // d2 ln L / dx[v] dx[w], variables x variables, row-major; empty without want_hessian
    double bound = std::numeric_limits<double>::infinity();
};

class PreparedMultiPolynomial {
public:
    PreparedMultiPolynomial() = default;
    // Exponents beyond 65535 are not representable here: ok() is then false
    // and evaluate() must not be called.
    explicit PreparedMultiPolynomial(const general::MultiPolynomial& p);

    bool ok() const { return ok_; }
    int variables() const { return variables_; }
    int terms() const { return static_cast<int>(coef_.size()); }
    int active_variables() const { return static_cast<int>(active_.size()); }
    int runs() const { return static_cast<int>(runs_.size()); }

    // Everything at x[0 .. variables()-1] (x[3c + g] = pen[c][g]); the
    // Hessian only when want_hessian. `coefficients` is the stored
    // coefficients' error (one rounding each by default).
    void evaluate(const double* x, bool want_hessian, MultiResult& out,
                  const CoefficientError& coefficients = stored_coefficients()) const;

    // One innermost sum of the prepared layout.
    struct Run {
        std::int32_t first, end;  // terms [first, end)
        std::int32_t level;       // outermost active variable whose exponent differs from the run before
    };

private:
    int variables_ = 0;
    std::vector<int> active_;             // active variable -> polynomial variable
    std::vector<int> max_digit_;          // per active variable
    std::vector<double> coef_;
    std::vector<std::uint16_t> digit0_;   // exponent of y_0, per term
    std::vector<Run> runs_;
    std::vector<std::uint16_t> run_digits_;  // exponents of y_1 .. y_(A-1), per run
    std::vector<int> table_offset_;       // per active variable: its power table in the point's scratch
    std::vector<int> level_offset_;       // per level 2 .. A: its open sum in the scratch
    int scratch_size_ = 0, tables_size_ = 0;
    double chain_ = 0.0;                  // longest chain of the radius's operations (for finish_bound)
    bool ok_ = false;
};

}  // namespace pedpoly::evaluation

// The rounding of the general peel's coefficients, carried through the build.
//
// 1. Signs. The leaves are the priors (positive constants), pen (affected)
//    and 1 - pen (unaffected) for one variable x = pen[c][g], and 1; the
//    peel adds and multiplies them and scales by products of transmission
//    weights 1/4, 1/2, 1. Every table entry, every partial product of a step
//    and every result covers one set S of phenotype factors, and each
//    expansion term of monomial alpha in it carries the sign (-1)^(|alpha| -
//    a_S), a_S the affected in S (each unaffected factor's -x flips it). So
//    every coefficient of every intermediate polynomial has the sign of its
//    monomial's degree parity, a sum (of two polynomials over the same S, or
//    of a product's partial products of one output monomial) adds numbers of
//    one sign, and a product multiplies signs. Rounding to nearest is
//    symmetric, so the floating-point peel is, to the bit, the peel of the
//    absolute values with the signs attached: every coefficient's error is
//    that of a computation with + and x of nonnegative numbers whose exact
//    result is |c|.
//
// 2. Rounding counts. In such a computation every result equals the exact
//    one with each of its expansion terms multiplied by a product of at most
//    N factors (1 + delta), |delta| <= u = 2^-53, as long as nothing
//    underflows, so |c~ - c| <= gamma_N |c|, gamma_N = N u / (1 - N u).
//    N is what MultiPolynomial::rounding() carries (multi_polynomial.h): a
//    product's coefficient is a sum of at most min(terms) products added one
//    after another, so N_a + N_b + min(terms) bounds its count; a sum adds
//    one; the transmission scalings are powers of two (exact); the priors
//    p^2, 2pq, q^2 carry at most 3 roundings against the exact p (q = 1 - p
//    rounds once), the factors pen and 1 - pen none. The count is a maximum
//    over coefficients, so reusing a table in several products costs
//    nothing extra.
//
// 3. Underflow. A product or a scaling that underflows errs by at most
//    2^-1075 absolutely (additions of subnormals are exact). An error eta in
//    one coefficient of one intermediate entry reaches the value at any pen
//    in [0, 1]^(3C) with a weight at most the rest of the absolute peel at
//    pen = 1, summed over every use of the entry: the genotype weights of the
//    rest (priors and transmissions of the variables not yet eliminated,
//    each a distribution over its own genotype) sum to at most 1, each
//    phenotype factor is at most 2, and the rest's own rounding at most
//    doubles it: 2^(k+1) with k phenotyped rows. The build performs fewer
//    than 2^log2_products such operations (general_polynomial.cpp counts
//    them from the plan), so absolute = 2^(k + 1 + log2_products - 1075).
#include "evaluation/multi_rounding.h"

#include <cmath>
#include <limits>

namespace pedpoly::evaluation {

namespace {
constexpr double kU = 0x1p-53;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Margin for the rounding of these few operations themselves.
constexpr double kUp = 1.0 + 0x1p-40;
}  // namespace

CoefficientError built_coefficients(const general::BuildRounding& build) {
    if (!(build.roundings >= 0.0) || !std::isfinite(build.roundings) || build.phenotyped < 0 ||
        !std::isfinite(build.log2_products))
        return {kInf, kInf};
    const double nu = build.roundings * kUp * kU * kUp;
    if (!(nu < 0.5)) return {kInf, kInf};
    const double relative = nu / (1.0 - nu) * kUp * kUp;
    const double log2_abs = static_cast<double>(build.phenotyped) + 1.0 + build.log2_products - 1075.0;
    const double absolute = log2_abs > 1000.0 ? kInf : std::exp2(log2_abs + 1e-6) * kUp;
    return {relative, absolute};
}

}  // namespace pedpoly::evaluation

// A-priori bound on the rounding kavro's peel leaves in its coefficients.
//
// 1. Signs. Every phenotype factor is pen_g (affected) or 1 - pen_g
//    (unaffected); priors and transmission weights are nonnegative. Replace
//    every 1 - pen_g by 1 + pen_g and call the result the absolute peel, and
//    A(x) its polynomial. With a affected people, A(x) = (-1)^a L(-x), because
//    each expansion term of degree d carries (-1)^(d - a) in L. So every
//    coefficient of every intermediate polynomial of the peel (one genotype
//    slot of one part of the pedigree, with a' affected) has the sign
//    (-1)^(a' + |alpha|) of its monomial alpha, and:
//    - a sum adds coefficients of the same part and monomial: same signs;
//    - the factor 1 - pen_g forms c_alpha - c_(alpha - e_g): opposite
//      monomial degrees, so again a sum of terms of one sign;
//    - a product multiplies signs.
//    Rounding is symmetric in sign, so the floating-point peel of L is, to the
//    bit, the floating-point absolute peel with signs attached: the error of
//    every coefficient is the error of a computation with + and x of
//    nonnegative numbers, whose exact result is |c|.
//
// 2. Rounding counts. In such a computation every result equals the exact
//    one with each of its expansion terms multiplied by a product of at most
//    N factors (1 + delta), |delta| <= u = 2^-53, as long as nothing
//    underflows; so |c~ - c| <= gamma_N |c|, gamma_N = N u / (1 - N u).
//    N adds up over a product (N_x + N_y + 1) and is max + 1 over a sum.
//    Follow one expansion term (one genotype configuration) through the peel;
//    it uses each person's factor exactly once and, per person, at most:
//    the founder prior (p*p, p*(1-p), (1-p)*(1-p): 3 roundings), the
//    penetrance factor (1), the person's composition from its parents
//    (2 four-way sums, 3 roundings each, and 2 products), its offspring
//    term (one four-way sum; the transmission weights 1/4, 1/2, 1 are exact)
//    and, for a branch individual, the sum of its conditional pass (one
//    four-way sum), and one product in a sibship's running product. Each
//    product costs 1 plus the depth of its inner sum: a coefficient of x*y
//    sums at most min(terms(x), terms(y)) products, and a part with j
//    phenotyped people has at most T(j) = C(j + 3, 3) terms. So the term
//    collects at most 3 + 1 + 12 + 3 = 19 per person for everything except
//    the inner sums, 3 for the final four-way sum, and over all products
//    sum of (min(T(j_x), T(j_y)) - 1). The two operands of every product
//    cover disjoint sets of people, so with phi(j) = T(j) - 1 that sum is at
//    most phi(k): by induction over the product tree, using
//    phi(a) + phi(b) + min(phi(a), phi(b)) <= phi(a + b), which holds since
//    for a <= b, phi(a + b) - phi(b) >= phi(2a) - phi(a) >= 2 phi(a) (the
//    increments C(j + 2, 2) of phi grow, and C(j + a + 2, 2) >= 2 C(j + 2, 2)
//    for 1 <= j <= a). Hence N <= 19 n + T(k) + 2; we take N = 24 n + T(k).
//    Halving and the exact weights round nothing away from underflow.
//
// 3. Underflow. A product or halving that underflows errs by at most 2^-1075
//    absolutely (additions of subnormals are exact). The whole peel performs
//    fewer than 128 (n + 1)^2 T(k)^2 multiplications and halvings (at most
//    3 conditional passes per branch individual, each recomposing at most n
//    people with at most 16 products of at most T(k)^2 terms). An error eta
//    in one intermediate coefficient reaches the value at pen in [0, 1]^3
//    with a weight at most the rest of the absolute peel at pen = 1, which is
//    at most 2^k (the genotype weights of the rest sum to at most 1 and each
//    phenotype factor is at most 2), times 1 + gamma_N <= 2 for the rounding
//    of that rest. So absolute = 2^(k+1) * 128 (n + 1)^2 T(k)^2 * 2^-1075.
#include "evaluation/peel_rounding.h"

#include <cmath>
#include <limits>

namespace pedpoly::evaluation {

namespace {
constexpr double kU = 0x1p-53;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Margins for the rounding of the bound's own arithmetic (a few operations,
// each within relative u; 2^-40 covers them many times over).
constexpr double kUp = 1.0 + 0x1p-40;
}  // namespace

CoefficientError stored_coefficients() { return {kU, 0.0}; }

CoefficientError peel_coefficients(long long people, long long phenotyped) {
    if (people <= 0 || phenotyped < 0 || phenotyped > people) return {kInf, kInf};
    const double n = static_cast<double>(people), k = static_cast<double>(phenotyped);
    const double terms = (k + 1.0) * (k + 2.0) * (k + 3.0) / 6.0 * kUp;
    const double rounds = (24.0 * n + terms) * kUp;
    const double nu = rounds * kU * kUp;
    if (!(nu < 0.5)) return {kInf, kInf};
    const double relative = nu / (1.0 - nu) * kUp * kUp;
    // log2 of 2^(k+1) * 128 (n+1)^2 T^2 * 2^-1075, formed in logs so it cannot overflow.
    const double log2_abs = (k + 1.0) + 7.0 + 2.0 * std::log2(n + 1.0) + 2.0 * std::log2(terms) - 1075.0;
    const double absolute = log2_abs > 1000.0 ? kInf : std::exp2(log2_abs + 1e-6) * kUp;
    return {relative, absolute};
}

}  // namespace pedpoly::evaluation

// Evaluation of packed likelihood polynomials at one point of penetrance space.
//
// A packed exponent e stands for pen[0]^a * pen[1]^b * pen[2]^c with
// c = e / B^2, b = (e % B^2) / B, a = (e % B^2) % B (truncating division).
// Terms are taken in array order; a maximal stretch of adjacent terms with the
// same (b, c) is a run, evaluated as pen1^b * (sum of w * pen0^a) * pen2^c, and
// any other term as w * pen0^a * pen1^b * pen2^c, left to right. Run and term
// values are added to a total in array order. Every power is std::pow of the
// penetrance and the exponent as a double, so the results do not depend on how
// often a power is reused.
//
// Inputs outside the contract are answered, never read out of range:
//  - a base below 1, or a null pen, coef or expo pointer when n > 0: NaN in
//    every result;
//  - n <= 0 (nothing is read): L = 0, ln L = -inf, score NaN (0 / 0), bound +inf;
//  - exponents that are negative or whose digits exceed the power caches are
//    decoded with the same truncating division and powered with std::pow.
// Every function uses a fixed amount of stack (under 32 KiB, for the power
// caches) and no heap, whatever n is.
#pragma once

#include "evaluation/peel_rounding.h"

namespace pedpoly::evaluation {

// Digits of a packed exponent, decoded as described above. base must be >= 1.
struct Digits {
    int a, b, c;
};
Digits decode_exponent(int e, int base);

// The polynomial's value L at pen[0..2], as the run-wise sum computes it.
double likelihood(const double* pen, const double* coef, const int* expo, int base, int n);

// ln L, with L exactly as likelihood() computes it (-inf when n <= 0).
double log_likelihood(const double* pen, const double* coef, const int* expo, int base, int n);

// out[k] = (dL / dpen[k]) / L for k = 0, 1, 2. Each derivative is a run-wise
// sum over the same runs as L, with weights coef * (exponent of pen[k]) and
// that exponent lowered by one (kept at 0 when it is 0).
void score(const double* pen, const double* coef, const int* expo, int base, int n, double* out);

// out[0] = ln L~, bit for bit what log_likelihood returns.
// out[1] = a rigorous upper bound on |L~ - L| / |L|, where L~ is the computed
// sum and L the value of the polynomial whose exact coefficients the stored
// doubles round to (each stored coefficient within relative u = 2^-53 of the
// exact one), at the given penetrances taken as exact.
// The bound covers: every std::pow result within one ulp of the exact power
// (glibc's pow is accurate to under one ulp), the rounding of every product and
// sum of the run-wise scheme (including underflow into subnormals), and the
// coefficient rounding, which enters as u * sum|c_i m_i|; all of it is divided
// by a lower bound on |L| (|L~| minus the absolute error bound), so it grows
// with the condition number sum|c_i m_i| / |sum c_i m_i|. The bound's own
// floating-point evaluation is rounded upward by an explicit margin.
// For kavro's polynomials this is not the pedigree's likelihood: kavro's
// coefficients carry the rounding of the whole peel, which grows with the
// number of people (see peel_rounding.cpp), and the polynomial does not tell
// how many there were. eval_auto, which has the table, reports the bound
// against the pedigree's exact likelihood (the overload below).
// It is +inf when |L~| does not exceed the absolute error bound (the sign of L,
// or that L != 0, cannot be certified), when anything is not finite, or n <= 0.
//
// For ln L: with rel = out[1] < 1, L~ / L lies in [1 - rel, 1 + rel], so
// |ln L~ - ln L| <= -log(1 - rel) (about rel when rel is small), plus the
// rounding of the final std::log (under one ulp of out[0]).
void log_likelihood_with_bound(const double* pen, const double* coef, const int* expo, int base,
                               int n, double* out);

// The same, with L the value of the polynomial whose exact coefficients the
// stored ones approximate within `coefficients` (for kavro's polynomials:
// peel_coefficients(people, phenotyped), which also covers the peel's own
// rounding). stored_coefficients() gives the function above.
void log_likelihood_with_bound(const double* pen, const double* coef, const int* expo, int base,
                               int n, const CoefficientError& coefficients, double* out);

}  // namespace pedpoly::evaluation

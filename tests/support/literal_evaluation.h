// Reference versions of the evaluation functions, written step by step as the
// algorithm reads: decode every exponent into arrays first, fill the weight and
// lowered-exponent arrays, then run-wise sums with the stated grouping. The
// fast versions must agree with these bit for bit. Also the test polynomials
// shared by the evaluation tests and benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace pedpoly::testing {

// ln L. A base below 1 gives NaN (the decoding would divide by zero).
double literal_log_likelihood(const double* pen, const double* coef, const int* expo, int base,
                              int n);

// Score into out[0..2]. A base below 1 gives NaN in all three.
void literal_score(const double* pen, const double* coef, const int* expo, int base, int n,
                   double* out);

// Plain term-by-term sum of coef * pen0^a * pen1^b * pen2^c (no runs).
double plain_value(const double* pen, const double* coef, const int* expo, int base, int n);

struct PackedPolynomial {
    std::vector<double> coef;
    std::vector<int> expo;
    int base = 1;
    int size() const { return static_cast<int>(coef.size()); }
};

enum class CoefficientKind {
    positive,     // uniform in (0.5, 1.5)
    alternating,  // magnitude uniform in (0.5, 1.5), sign alternating with a + b + c
    mixed,        // random sign and magnitude spread over many binades, some exact zeros
};

// Every (a, b, c) with a + b + c <= k, base k + 1, sorted ascending.
PackedPolynomial simplex_polynomial(int k, CoefficientKind kind, std::mt19937_64& rng);

struct RandomPolynomialOptions {
    int base = 10;
    int max_c = 9;            // c drawn from 0 .. max_c
    int max_groups = 12;      // number of distinct (b, c) pairs drawn
    int max_run = 6;          // a-values drawn per (b, c) pair: 1 .. max_run
    CoefficientKind kind = CoefficientKind::mixed;
};

// Sorted strictly ascending, with runs and lone terms.
PackedPolynomial random_sorted_polynomial(const RandomPolynomialOptions& opt,
                                          std::mt19937_64& rng);

// Same terms in a random order (out of the sorted contract).
PackedPolynomial shuffled(PackedPolynomial p, std::mt19937_64& rng);

// Same double bit for bit (any NaN matches any NaN).
bool bit_identical(double x, double y);

// Coefficient for a term under the given kind.
double draw_coefficient(CoefficientKind kind, int degree, std::mt19937_64& rng);

}  // namespace pedpoly::testing

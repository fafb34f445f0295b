// Independent oracle for likelihoods with genotype restrictions, per-person
// factors and posterior genotype probabilities: the sum over every
// assignment of ordered genotypes (4 per individual; one per monozygotic
// twin group) allowed by each row's restriction, of founder priors,
// Mendelian transmissions and each row's own factor f_r(g; theta), carried
// with its exact gradient and Hessian in (theta, p) by the product rule. It
// never peels and shares no code with any peel or evaluator. Exponential:
// meant for pedigrees of up to about 9 people. Every row counts (give it
// connected pedigrees, or rows all founders for unlinked individuals).
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "support/general_pedigree.h"

namespace pedpoly::testing {

// Row r's factor at unordered genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2): its
// value, and its gradient (n_theta entries) and Hessian (n_theta^2,
// row-major) in theta, written into the zeroed vectors given.
using RowFactor = std::function<void(int row, int g, long double& value, std::vector<long double>& gradient,
                                     std::vector<long double>& hessian)>;

struct PersonOracleValue {
    long double likelihood = 0.0L;
    std::vector<long double> gradient;  // dL / dx, x = (theta, p)
    std::vector<long double> hessian;   // d2L / dx dx', row-major
    std::vector<std::array<long double, 3>> posterior;  // P(g_r = g | data), each row
    // d ln L / dx and d2 ln L / dx dx'.
    std::vector<long double> log_gradient() const;
    std::vector<long double> log_hessian() const;
};

PersonOracleValue person_oracle(const std::vector<GeneralRow>& rows, double allele_freq, int n_theta,
                                const RowFactor& factor);

// The fixed-penetrance factors, theta = pen[3c + g]: pen (affected), 1 - pen
// (unaffected) or 1 (unknown) in the row's own class.
RowFactor class_factors(const std::vector<GeneralRow>& rows, std::vector<double> pen);

// Brute force: P(g_r = g | data) = L(data, g_r = g) / L(data), the second
// sum with row r's restriction narrowed to g (every member of its twin group).
long double restricted_posterior(const std::vector<GeneralRow>& rows, double allele_freq, int n_theta,
                                 const RowFactor& factor, int row, int g);

}  // namespace pedpoly::testing

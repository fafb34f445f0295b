// Independent oracle for likelihoods under any transmission and X-linked
// inheritance: the sum over every assignment of alleles (two ordered ones a
// person, one for a male under X; one assignment a monozygotic twin group)
// of founder allele draws, each parent's transmission of one allele and the
// status factors, carried with its exact gradient and Hessian in every
// natural parameter x = (pen[c][0..2], p, tau0..tau2) by forward-mode
// arithmetic. It never peels and shares no code with any peel.
//
// The model, written from its definition: a founder's allele is 1 with
// probability p; a parent of unordered genotype g (its count of allele 2)
// passes allele 2 with probability tau_g (Mendelian tau = 0, 1/2, 1 unless
// tau is a parameter). Under X a male (sex 1) has one allele (genotype 0 or
// 2), which comes from his mother; a daughter's paternal allele is her
// father's, passed with probability tau_0 or tau_2 for his genotype.
// A row's genotype restriction leaves out the genotypes it does not allow.
// With a per-person model the classes' penetrances give way to each row's
// own factor (support/person_oracle.h), x = (theta, p, tau0..tau2).
// Exponential: meant for pedigrees of up to about 9 people.
#pragma once

#include <array>
#include <vector>

#include "support/general_pedigree.h"
#include "support/person_oracle.h"

namespace pedpoly::testing {

struct InheritanceModel {
    int n_classes = 1;
    bool transmission = false;  // x holds tau0..tau2 after p
    bool x_linked = false;
    bool probands_only = false;  // only the rows in `probands` keep their status
    std::vector<int> probands;   // row indices
    // A per-person model of n_theta parameters in place of the classes
    // (n_classes then unused): each phenotyped row's own factor.
    int n_theta = 0;
    RowFactor factor;
};

struct OracleValue {
    long double likelihood = 0.0L;
    std::vector<long double> gradient;  // dL / dx
    std::vector<long double> hessian;   // d2L / dx dx', row-major
    std::vector<std::array<long double, 3>> posterior;  // P(g_r = g | data), each row
};

// L and its derivatives (not of ln L) at x. Every row counts: give it a
// connected pedigree.
OracleValue inheritance_oracle(const std::vector<GeneralRow>& rows, const InheritanceModel& model, const double* x);

// ln L and its derivatives from an OracleValue (L > 0), as doubles.
void oracle_log(const OracleValue& v, double* loglik, std::vector<double>& gradient, std::vector<double>& hessian);

}  // namespace pedpoly::testing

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
// Exponential: meant for pedigrees of up to about 9 people.
#pragma once

#include <vector>

#include "support/general_pedigree.h"

namespace pedpoly::testing {

struct InheritanceModel {
    int n_classes = 1;
    bool transmission = false;  // x holds tau0..tau2 after p
    bool x_linked = false;
    bool probands_only = false;  // only the rows in `probands` keep their status
    std::vector<int> probands;   // row indices
};

struct OracleValue {
    long double likelihood = 0.0L;
    std::vector<long double> gradient;  // dL / dx
    std::vector<long double> hessian;   // d2L / dx dx', row-major
};

// L and its derivatives (not of ln L) at x. Every row counts: give it a
// connected pedigree.
OracleValue inheritance_oracle(const std::vector<GeneralRow>& rows, const InheritanceModel& model, const double* x);

// ln L and its derivatives from an OracleValue (L > 0), as doubles.
void oracle_log(const OracleValue& v, double* loglik, std::vector<double>& gradient, std::vector<double>& hessian);

}  // namespace pedpoly::testing

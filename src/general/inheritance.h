// The inheritance factors of the general peel: the transmission table of a
// child given its parents, P(gc | gf, gm) at index gc + 3 gf + 9 gm, for
// each chromosome and child's sex, at any tau (core/inheritance.h), and the
// founder priors of each sex.
//
// A peel run (general/run.h) reads them from an inheritance source:
//
//   const double* inh.table(int child) const   the table of a child of sex
//                                               kFemaleChild / kMaleChild as
//                                               constants, or null when its
//                                               entries are numbers of the peel
//   const T* inh.numbers(int child) const       those numbers (27), asked only
//                                               when table() is null
//   const double* inh.support(int child) const  1 where an entry can be nonzero
//                                               at some tau, 0 where it never
//                                               is (asked with numbers())
//   T inh.prior(int founder, int g) const      founder prior of genotype g for
//                                               kFounder / kMaleFounder
//
// Mendelian autosomal inheritance is kTransmission with the leaves' priors
// (LeavesPriors below), the peel as it always was.
#pragma once

#include "core/inheritance.h"
#include "general/plan_detail.h"

namespace pedpoly::general {

// The table of a child of sex `child` at tau (3 values in [0, 1]).
void transmission_table(core::Chromosome chromosome, int child, const double tau[3], double out[27]);

// Where the table of `child` can be nonzero (1) for some tau, else 0.
const double* transmission_support(core::Chromosome chromosome, int child);

// The Mendelian table (tau = 0, 1/2, 1): kTransmission when autosomal.
const double* mendelian_table(core::Chromosome chromosome, int child);

// The table as numbers of a peel from a[g] = tau_g and b[g] = 1 - tau_g:
// P(2/2) = a_f a_m, P(1/1) = b_f b_m, P(1/2) = a_f b_m + b_f a_m (a father
// of genotype 1/2 does not exist under X: 0; a son takes his mother's allele
// alone). Entries that vanish at every tau are T{}.
template <class T>
void transmission_numbers(core::Chromosome chromosome, int child, const T a[3], const T b[3], T out[27]) {
    for (int gm = 0; gm < 3; ++gm)
        for (int gf = 0; gf < 3; ++gf) {
            T* const e = out + 3 * gf + 9 * gm;
            if (chromosome == core::Chromosome::x && child == kMaleChild) {
                e[0] = b[gm];
                e[1] = T{};
                e[2] = a[gm];
                continue;
            }
            if (chromosome == core::Chromosome::x && gf == 1) {
                e[0] = e[1] = e[2] = T{};
                continue;
            }
            e[0] = b[gf] * b[gm];
            e[1] = a[gf] * b[gm];
            e[1] += b[gf] * a[gm];
            e[2] = a[gf] * a[gm];
        }
}

// Founder prior weights of genotypes 0, 1, 2 at p: Hardy-Weinberg, or under
// X for a male founder (p, 0, 1 - p).
void founder_weights(core::Chromosome chromosome, int founder, double p, double out[3]);

// Mendelian autosomal inheritance: kTransmission, and the leaves' priors.
template <class Leaves>
struct LeavesPriors {
    const Leaves& leaves;
    const double* table(int) const { return kTransmission; }
    template <class T = void>
    const T* numbers(int) const { return nullptr; }
    const double* support(int) const { return kTransmission; }
    decltype(auto) prior(int, int g) const { return leaves.prior(g); }
};

}  // namespace pedpoly::general

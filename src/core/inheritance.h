// How genotypes pass from parents to children in an analysis: the chromosome
// (autosomal, or X-linked) and whether the transmission probabilities
// tau0, tau1, tau2 are parameters (x = (penetrance block, p, tau), see
// core/parameters.h) or Mendelian constants (0, 1/2, 1).
//
// tau_g is the probability that a parent of unordered genotype g (0 = 1/1,
// 1 = 1/2, 2 = 2/2) transmits allele 2; a child's two alleles are drawn
// independently. Founders are in Hardy-Weinberg proportions at p whatever
// tau is.
//
// X-linked: a male carries one allele, coded genotype 0 (allele 1) or 2
// (allele 2), so his class's pen0 or pen2 applies; a founder male has prior
// (p, 0, 1 - p), a founder female Hardy-Weinberg. A mother passes one of her
// alleles to every child (tau_gm); a father passes his one allele to his
// daughters only: allele 2 with probability tau_gf for his genotype gf (0 or
// 2), which is Mendelian (he passes what he has) at tau0 = 0, tau2 = 1, and
// makes every child a founder's draw of its sex at tau0 = tau1 = tau2 = 1 - p
// (no transmission). A son's genotype depends on his mother's alone.
//
// Under X every person's sex must be known: a father is male and a mother
// female by parenthood; anyone else of unknown sex is refused
// (PEDPOLY_ERR_UNKNOWN_SEX).
#pragma once

#include "core/parameters.h"
#include "core/pedigree.h"

namespace pedpoly::core {

enum class Chromosome { autosomal = 0, x = 1 };

struct Inheritance {
    Chromosome chromosome = Chromosome::autosomal;
    bool transmission = false;  // tau0, tau1, tau2 are parameters (else Mendelian constants)

    bool x_linked() const { return chromosome == Chromosome::x; }
    // Today's model: autosomal and Mendelian.
    bool classic() const { return !x_linked() && !transmission; }
    ParameterLayout layout(int classes) const { return ParameterLayout::fixed_penetrances(classes, transmission); }
};

// The sex the peel gives row r of `ped`: 1 male, 2 female, 0 unknown. A
// parent's is fixed by parenthood (a father is male, a mother female).
// is_father: one flag a row, from mark_fathers.
inline int effective_sex(const Pedigree& ped, const std::vector<char>& is_father, int r) {
    const auto i = static_cast<std::size_t>(r);
    if (i < is_father.size() && is_father[i]) return 1;
    return ped.sex.empty() ? 0 : ped.sex[i];
}
std::vector<char> mark_fathers(const Pedigree& ped);

// 0, or PEDPOLY_ERR_UNKNOWN_SEX under X with *row (may be null) the first
// row whose sex is unknown (neither coded nor fixed by parenthood).
int check_inheritance(const Pedigree& ped, const Inheritance& inheritance, int* row);

}  // namespace pedpoly::core

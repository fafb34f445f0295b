// Genotypes dropped down a pedigree from its founders, the one gene drop of
// the simulated families and of data sets drawn on a study's own pedigrees.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "simulation/rng.h"

namespace pedpoly::simulation {

// How genotypes pass on (core/inheritance.h says the same of the peel):
// tau[g] the probability that a parent of genotype g (copies of allele 2)
// passes allele 2, Mendelian (0, 1/2, 1) by default. X-linked: a male
// carries one allele, coded genotype 0 or 2; a founder male has allele 1
// with probability p; a mother passes one of hers to every child, a father
// his to his daughters only (allele 2 with probability tau of his genotype).
struct Transmission {
    std::array<double, 3> tau{0.0, 0.5, 1.0};
    bool x_linked = false;
};

// Draws the genotype (copies of allele 2) of every person, parents before
// their children whatever the order of the rows: father[i] and mother[i]
// are rows (-1 for a founder: both alleles allele 2 with probability
// 1 - p each, or one under X for a male). twin_of (empty: no twins) is the
// row whose genotype a monozygotic twin shares, the row itself for anyone
// else; sex (1 male, 2 female) is read under X only. A draw is taken only
// where the outcome is not certain, so the same seed gives the same
// genotypes as long as the pedigree and the probabilities are the same.
void draw_genotypes(const std::vector<int>& father, const std::vector<int>& mother, const std::vector<int>& twin_of,
                    const std::vector<int>& sex, double p, const Transmission& transmission, Rng& rng,
                    std::vector<int>& genotype);

}  // namespace pedpoly::simulation

// Pedigrees of known structure with loops and several mates, for the
// general peel's tests and benchmarks: full-sib mating chains, double first
// cousins, large pedigrees with marriage loops, half-sib-heavy designs.
// Rows carry no twins; statuses are set by with_phenotypes.
#pragma once

#include <random>
#include <vector>

#include "support/random_pedigree.h"

namespace pedpoly::testing {

// A founder couple; in each generation the couple has `children` children,
// and the first two (a son and a daughter) are the next generation's couple.
std::vector<PedRow> sib_mating_chain(int generations, int children = 2);

// Two brothers marry two sisters; one child of each couple (double first
// cousins) marry and have a child.
std::vector<PedRow> double_first_cousins();

// A random loop-free pedigree of about `size` people, then `loops` new
// children, each of two people already in it chosen at random: every such
// marriage closes a loop (marriage loops and inbreeding loops).
std::vector<PedRow> pedigree_with_marriage_loops(int size, int loops, unsigned seed);

// `sires` founder sires and `dams` founder dams; each dam has `children`
// children by each of `sires_per_dam` sires drawn at random (half-sibships
// everywhere; with sires_per_dam > 1, loops through the dams).
std::vector<PedRow> half_sib_design(int sires, int dams, int children, int sires_per_dam, unsigned seed);

// A closed population: `width` founders, then each of `generations - 1`
// generations of `width` children of random couples of the one before (the
// even positions are sons, the odd ones daughters). The genotype graph is
// dense: no elimination order keeps the sets small.
std::vector<PedRow> random_mating_population(int width, int generations, unsigned seed);

// Exactly k individuals phenotyped (35% of them affected), chosen at random.
std::vector<PedRow> with_phenotypes(std::vector<PedRow> rows, int k, unsigned seed);

}  // namespace pedpoly::testing

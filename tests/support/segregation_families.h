// Families for segregation analysis with a known truth: two or three
// generations (founders in Hardy-Weinberg proportions at p, each child's
// alleles transmitted by tau, the status from the penetrances), with every
// person's sex known, optionally ascertained through probands.
#pragma once

#include <array>
#include <random>
#include <vector>

#include "core/pedigree.h"
#include "pedpoly.h"

namespace pedpoly::testing {

struct SegregationTruth {
    double p = 0.9;                                   // frequency of allele 1
    std::array<double, 3> pen{0.05, 0.6, 0.9};        // P(affected | copies of allele 2)
    std::array<double, 3> tau{0.0, 0.5, 1.0};         // P(a parent of genotype g transmits allele 2)
    bool three_generations = true;                    // grandparents, their children's families
    // With a rate: each affected person of the youngest generation is a
    // proband with this probability, and only families with one are kept
    // (single ascertainment, under which conditioning on the probands is right).
    double proband_rate = 0.0;
};

// One family as the host and the typed API take it: n rows, the n x 5
// table (column-major: id, father, mother, 0, status), sexes and proband
// flags (all 0 when not ascertained).
struct FamilyTable {
    int n = 0;
    std::vector<int> table, sex, proband;
    // Its columns for the typed API (borrowed from this table), one class.
    pedpoly_pedigree_columns columns() const;
};

std::vector<FamilyTable> segregation_tables(std::mt19937_64& rng, int families, const SegregationTruth& truth);

// The same families as validated pedigrees with sex and, when ascertained,
// proband columns.
std::vector<core::Pedigree> segregation_families(std::mt19937_64& rng, int families, const SegregationTruth& truth);

}  // namespace pedpoly::testing

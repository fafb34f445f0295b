// Random families for checking and demonstrating the fit: loop-free
// pedigrees in which every parent has one mate, genotypes under
// Hardy-Weinberg and Mendel, affection status from the penetrances.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace pedpoly::cli {

struct SimulateOptions {
    int families = 100;
    double allele_freq = 0.5;            // frequency of allele 1
    std::array<double, 3> pen{};         // P(affected) for 0, 1, 2 copies of allele 2
    uint64_t seed = 1;
    int min_size = 4, max_size = 30;     // people per family
    double missing = 0.0;                // share of individuals with unknown status
    double nuclear_share = 0.3;          // share of families kept nuclear (when small enough)
};

struct SimPerson {
    int father = -1, mother = -1;  // index in the family, -1 for a founder
    int mate = -1;
    int sex = 0;                   // 1 male, 2 female
    int genotype = 0;              // copies of allele 2
    int status = 0;                // 0 unknown, 1 unaffected, 2 affected
};

std::vector<std::vector<SimPerson>> simulate_families(const SimulateOptions& options);

// PLINK .fam lines: family id, individual, father, mother, sex, phenotype
// (1 unaffected, 2 affected, -9 unknown). Ids are 1.. in creation order.
void write_fam(std::ostream& out, const std::vector<std::vector<SimPerson>>& families);

}  // namespace pedpoly::cli

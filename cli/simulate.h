// Random families for checking and demonstrating the fit: loop-free
// pedigrees in which every parent has one mate, founders' genotypes under
// Hardy-Weinberg, children's by the transmission probabilities tau
// (Mendel's by default), affection status from the penetrances, or
// under an onset model from each person's onset age and the age it was last
// seen at (random censoring): affected at its onset when that comes first,
// else unaffected at the age last seen.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "onset/model.h"

namespace pedpoly::cli {

struct SimulateOptions {
    int families = 100;
    double allele_freq = 0.5;            // frequency of allele 1
    std::array<double, 3> pen{};         // P(affected) for 0, 1, 2 copies of allele 2
    std::array<double, 3> tau{0.0, 0.5, 1.0};  // P(a parent with 0, 1, 2 copies transmits allele 2)
    uint64_t seed = 1;
    int min_size = 4, max_size = 30;     // people per family
    double missing = 0.0;                // share of individuals with unknown status
    double nuclear_share = 0.3;          // share of families kept nuclear (when small enough)
    // An onset model of one class (null: pen decides) at phi. Its
    // covariates: "sexfemale" is the person's sex (1 female), any other a
    // standard normal value of its own.
    std::shared_ptr<const onset::Model> onset;
    std::vector<double> phi;
    double censor_min = 20.0, censor_max = 90.0;  // the age last seen is uniform in between
};

struct SimPerson {
    int father = -1, mother = -1;  // index in the family, -1 for a founder
    int mate = -1;
    int sex = 0;                   // 1 male, 2 female
    int genotype = 0;              // copies of allele 2
    int status = 0;                // 0 unknown, 1 unaffected, 2 affected
    double age = std::nan("");     // under an onset model: onset (affected) or last seen (unaffected)
    std::vector<double> covariates;  // the onset model's, in its order
};

std::vector<std::vector<SimPerson>> simulate_families(const SimulateOptions& options);

// PLINK .fam lines: family id, individual, father, mother, sex, phenotype
// (1 unaffected, 2 affected, -9 unknown). Ids are 1.. in creation order.
void write_fam(std::ostream& out, const std::vector<std::vector<SimPerson>>& families);

// CSV with the header famid,id,father,mother,sex,status,age and one column
// a covariate other than sexfemale (named after it), ids as in write_fam.
void write_onset_csv(std::ostream& out, const std::vector<std::vector<SimPerson>>& families,
                     const std::vector<std::string>& covariates);

}  // namespace pedpoly::cli

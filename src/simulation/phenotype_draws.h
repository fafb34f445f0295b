// Data sets drawn under a model on a study's own pedigrees, for a
// parametric bootstrap: the genotypes dropped from the founders, each
// phenotyped person's status drawn from its class's penetrance, everyone
// else left unknown, as in the data.
#pragma once

#include <cstddef>
#include <vector>

#include "simulation/genotype_draws.h"
#include "simulation/rng.h"

namespace pedpoly::simulation {

// The rows of one pedigree as the draws read them (one entry a row).
struct DrawRows {
    std::vector<int> father, mother;  // rows, -1 for a founder
    std::vector<int> twin_of;         // the row whose genotype a twin shares (itself otherwise); empty: no twins
    std::vector<int> sex;             // 1 male, 2 female (read under X)
    std::vector<int> liability;       // 0-based class; empty: all class 0
    std::vector<int> status;          // the data's: 0 unknown (stays unknown), 1 unaffected, 2 affected
    std::vector<int> proband;         // 0 or 1; empty: none
    // Draws keep the probands' statuses (the data's): a pedigree conditioned
    // on its probands under ascertainment correction.
    bool conditioned = false;
    // Rows with no relative (unlinked individuals): a proband's status is
    // kept as it is and the others are drawn freely, which is the
    // conditional draw since no one depends on anyone else.
    bool independent = false;
};

// The model at a point: pen[3 c + g] for class c, genotype g, p the
// frequency of allele 1, and how genotypes pass on.
struct DrawModel {
    const double* pen = nullptr;
    double p = 0.5;
    Transmission transmission;
};

// nsim data sets of the rows' statuses into status[s * stride + r]. A
// conditioned pedigree's genotypes and probands' statuses are drawn again
// until the probands' come out as the data's, at most max_tries times a
// data set: false (status then partly written) when one never did.
bool draw_statuses(const DrawRows& rows, const DrawModel& model, int nsim, int max_tries, Rng& rng, int* status,
                   std::size_t stride);

}  // namespace pedpoly::simulation

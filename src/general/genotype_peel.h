// The exact answer to whether genotype restrictions can be inherited
// together on a pedigree with loops (where arc consistency over the families,
// core/genotype_consistency.h, is only necessary): the part's peel over
// "possible / impossible".
#pragma once

#include <vector>

#include "core/genotype_consistency.h"
#include "core/pedigree.h"
#include "general/plan.h"

namespace pedpoly::general {

// Whether some genotype assignment of the planned part has nonzero
// probability under its restrictions (the plan's var_mask).
bool genotypes_possible(const Plan& plan);

// The decider core::genotype_conflict takes: plans the pedigree with the
// default budget (true, "cannot tell", above it: such a part cannot be
// evaluated anyway).
class GenotypePeel final : public core::GenotypeDecider {
public:
    bool possible(const core::Pedigree& ped) override;
};

// core::genotype_conflict decided exactly, loops included.
std::vector<int> exact_genotype_conflict(const core::Pedigree& ped);

}  // namespace pedpoly::general

// Whether a pedigree's genotype restrictions can be inherited together: some
// assignment of unordered genotypes allowed to every row, twins sharing one,
// has nonzero Mendelian probability. Decided without penetrances (an
// inconsistency makes L = 0 whatever they are), once, when the pedigree is
// built (arc consistency, exact without loops) and, on a pedigree with
// loops, when its peel is planned.
#pragma once

#include <vector>

#include "core/pedigree.h"

namespace pedpoly::core {

// Decides exactly whether restrictions can be inherited together on a
// pedigree with loops (arc consistency decides the others); given by a layer
// that can peel (general::GenotypePeel).
class GenotypeDecider {
public:
    virtual ~GenotypeDecider() = default;
    // Whether `ped`'s restrictions (ped.genotype) can be inherited together;
    // it may answer true when it cannot tell.
    virtual bool possible(const Pedigree& ped) = 0;
};

// Empty when the restrictions are consistent; otherwise the rows of a
// smallest set of restricted individuals found whose restrictions alone
// cannot be inherited together (a twin pair, a parent and child, a trio, or
// a set no member of which can be dropped), in row order.
//
// Arc consistency over the nuclear families decides it exactly on a
// pedigree without loops; on one with loops it finds what it can, and
// `loops` (may be null: arc consistency alone) decides the rest.
std::vector<int> genotype_conflict(const Pedigree& ped, GenotypeDecider* loops = nullptr);

}  // namespace pedpoly::core

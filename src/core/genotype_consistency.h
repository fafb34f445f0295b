// Whether a pedigree's genotype restrictions can be inherited together: some
// assignment of unordered genotypes allowed to every row, twins sharing one,
// has nonzero Mendelian probability. Decided without penetrances (an
// inconsistency makes L = 0 whatever they are), once, when the pedigree is
// built.
#pragma once

#include <vector>

#include "core/pedigree.h"

namespace pedpoly::core {

// Empty when the restrictions are consistent; otherwise the rows of a
// smallest set of restricted individuals found whose restrictions alone
// cannot be inherited together (a twin pair, a parent and child, a trio, or
// a set no member of which can be dropped), in row order.
//
// Arc consistency over the nuclear families decides it exactly on a
// pedigree without loops; on a part with loops, a peel of the part over
// "possible / impossible" decides what arc consistency leaves open (skipped,
// the answer then being arc consistency's, for a part whose plan exceeds the
// default budget: such a part cannot be evaluated anyway).
std::vector<int> genotype_conflict(const Pedigree& ped);

}  // namespace pedpoly::core

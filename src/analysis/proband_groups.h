// The probands' likelihood L(probands' phenotypes and genotypes alone), the denominator of
// the ascertained likelihood, split where the pedigree lets it factor.
//
// With every status but the probands' unknown, an individual that is
// neither a proband nor an ancestor of one sums to 1 over its genotypes and
// drops out: only the probands and their ancestors remain, and that set is
// closed under taking parents. Its connected parts are independent (no
// common ancestor links them). A part with one proband and no loop is that
// proband's genotype over non-inbred ancestry: Hardy-Weinberg, so its factor
// is the closed form sum_g w_g f_g (analysis/lone_individuals.h). Any other
// part (related probands, or a proband whose ancestry has a loop) is a
// pedigree of its own: its rows in their order, every status but the
// probands' unknown, twin groups kept where two members remain, and no
// proband column (all that is phenotyped in it are probands).
//
// In the pedigrees of most studies (one proband a family) the denominator
// is then one closed form instead of a peel of the whole pedigree.
#pragma once

#include <vector>

#include "core/pedigree.h"
#include "analysis/lone_individuals.h"

namespace pedpoly::analysis {

struct ProbandSplit {
    ClassCounts lone;                   // per class: probands alone in their part, affected and unaffected
    std::vector<core::Pedigree> groups; // the other parts, each a validated pedigree
};

// The split of `ped`'s probands in its part (none: everything empty).
// closed_forms false: no lone proband's closed form (its ancestry is not in
// Hardy-Weinberg proportions when tau is not Mendelian, and an X-linked
// male's differs): every part is a group, peeled, but with
// founder_closed_forms a proband founder alone in its part still has
// Hardy-Weinberg's (founders are in those proportions whatever tau is; a
// part of one row cannot be peeled). Groups keep the sexes.
// Returns 0, or the code of validating a group (not expected: each is a
// part of a valid pedigree), or PEDPOLY_ERR_NO_MEMORY.
int split_probands(const core::Pedigree& ped, ProbandSplit& out, bool closed_forms = true,
                   bool founder_closed_forms = true);

}  // namespace pedpoly::analysis

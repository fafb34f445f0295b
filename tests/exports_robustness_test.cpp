// Every exported building block called outside kavro (no pedigree loaded), or
// with indices and ids that no individual has, does nothing out of range.
// The sanitizer build turns any stray read or write into a failure.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "polynomial/polynomial.h"
#include "exports/current_pedigree.h"
#include "support/loaded_pedigree.h"

namespace {

void call_everything_with(int index, int id) {
    int list[8] = {id, 0, 0, 0, 0, 0, 0, 0};
    int out[8] = {0};
    AncestralLikelihood(index);
    AncestralLikelihoodDiplo(index, list);
    AncestralLikelihood_C(index);
    AncestralLikelihoodDiplo_C(index, list);
    ConditionalLikelihoodDiplo(index, 1);
    ConditionalLikelihoodDiplo(index, 4);
    clkh(list);
    Polynomial p;
    allocate_memory_polynomial(&p);
    SumOfSiblingLikelihood(1, 4, id, &p);
    EXPECT_GE(p.n_term, 0);
    free(p.coef);
    free(p.expo);
    PolynomialSibling sib;
    for (Polynomial& s : sib.slot) allocate_memory_polynomial(&s);
    calculate_likelihood_sibling(&sib, list);
    for (Polynomial& s : sib.slot) pedpoly::polynomial::release(&s);
    free_likelihood(list);
    free_likelihood_sibling(list);
    EXPECT_EQ(-1, get_id_ith(id == 0 ? 123456 : -id * 7919));
    search_terminal(id, out);
    branch(list, out);
}

TEST(ExportedBuildingBlocks, DoNothingWithNoPedigreeLoaded) {
    ASSERT_EQ(nullptr, pedpoly::exports::state().pedigree);
    for (int index : {-1, 0, 1, 5, 1 << 30})
        for (int id : {0, 1, 3, -9}) call_everything_with(index, id);
    free_likelihood_conditional();
    free_pedigree_nuclear();
    EXPECT_EQ(1, is_terminal(3));
    EXPECT_EQ(0, is_founder(3));
}

TEST(ExportedBuildingBlocks, IgnoreIndicesOutsideTheTableAndUnknownIds) {
    pedpoly::testing::LoadedPedigree state({{1, 0, 0, 0, 1}, {2, 0, 0, 0, 2}, {3, 1, 2, 0, 1}, {4, 1, 2, 0, 0}}, 0.3, 10);
    for (int index : {-1, 4, 99, -1000000})
        for (int id : {0, 77, -3}) call_everything_with(index, id);
    // Peeling a real individual afterwards still works.
    AncestralLikelihood(2);
    EXPECT_GT(pedpoly::exports::state().likelihood[2].slot[0].n_term, 0);
}

}  // namespace

// Ancestral and conditional likelihoods on the worked pedigrees, read
// straight from the stores.
#include <gtest/gtest.h>

#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "exports/current_pedigree.h"
#include "support/loaded_pedigree.h"
#include "support/polynomial_builders.h"

namespace {

using pedpoly::testing::LoadedPedigree;
using pedpoly::testing::PedRow;
using pedpoly::testing::Terms;
using pedpoly::testing::terms_of;

// The count is asserted first, so the loop cannot read beyond the record's arrays. Exponents must
// match exactly; coefficients may differ by 1e-15.
void expect_terms(const Terms& want, const Polynomial& got, const std::string& what) {
    ASSERT_EQ(static_cast<int>(want.size()), got.n_term) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(want[i].first, got.coef[i], 1e-15) << what << " term " << i;
        EXPECT_EQ(want[i].second, got.expo[i]) << what << " term " << i;
    }
}

TEST(AncestralLikelihood, TrioWithAffectedFounderFather) {
    LoadedPedigree state({{1, 0, 0, 0, 2}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 0}}, 0.25, 10);
    // The argument counts from 0, so 2 is person 3.
    AncestralLikelihood(2);
    const PolynomialIndividual& child = pedpoly::exports::state().likelihood[2];
    // Slots go by the allele from the father, then from the mother. The affected father passes the
    // first allele with 0.0625 at exponent 1 (homozygous) plus 0.375 / 2 = 0.1875 at exponent 10
    // (heterozygous). The mother's 0.25 makes that 0.015625 and 0.046875 for slot 0, her 0.75
    // gives slot 1. The 16 parts sum to 1 over all slots.
    const Terms want[4] = {{{0.015625, 1}, {0.046875, 10}},
                           {{0.046875, 1}, {0.140625, 10}},
                           {{0.046875, 10}, {0.140625, 100}},
                           {{0.140625, 10}, {0.421875, 100}}};
    for (int k = 0; k < 4; ++k) expect_terms(want[k], child.slot[k], "slot " + std::to_string(k));
    // A founder's entry is its prior; no sibship entry was built for anyone.
    expect_terms({{0.0625, 1}}, pedpoly::exports::state().likelihood[0].slot[0], "founder prior");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, pedpoly::exports::state().likelihood_sibling[i].slot[0].n_term);
    // Asking again changes nothing.
    const Terms before = terms_of(child.slot[3]);
    AncestralLikelihood(2);
    // The comparison is exact, against a copy taken before the second call, since child refers to
    // the store itself.
    EXPECT_EQ(before, terms_of(child.slot[3]));
}

TEST(AncestralLikelihood, ChildWithOneAffectedChildlessSibling) {
    LoadedPedigree state({{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 0}, {4, 1, 2, 0, 2}}, 0.5, 10);
    AncestralLikelihood(2);
    const PolynomialIndividual& child = pedpoly::exports::state().likelihood[2];
    const Terms het = {{0.046875, 1}, {0.15625, 10}, {0.046875, 100}};
    // Given a child with two first alleles, each parent passes that allele to the sibling with
    // chance 3/4. The sibling's genotypes then have 9/16, 6/16 and 1/16, times the child's own
    // 1/4.
    expect_terms({{0.140625, 1}, {0.09375, 10}, {0.015625, 100}}, child.slot[0], "slot 0");
    expect_terms(het, child.slot[1], "slot 1");
    expect_terms(het, child.slot[2], "slot 2");
    expect_terms({{0.015625, 1}, {0.09375, 10}, {0.140625, 100}}, child.slot[3], "slot 3");
    EXPECT_NE(0, pedpoly::exports::state().likelihood_sibling[2].slot[0].n_term);  // sibship built
}

TEST(ConditionalLikelihood, BranchIndividualWithFounderMateAndAffectedChild) {
    // 4 is a sibling of 3 (an ancestor of the root 8) with a family of its own.
    LoadedPedigree state({{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 0}, {4, 1, 2, 0, 0},
                          {5, 0, 0, 0, 0}, {6, 4, 5, 0, 2}, {7, 0, 0, 0, 0}, {8, 3, 7, 0, 0}},
                         0.5, 10);
    // The list names people from 1 and ends at 0, while the store counts from 0: person 4 is
    // likelihood[3].
    int order[2] = {4, 0};
    clkh(order);
    const PolynomialIndividual& x = pedpoly::exports::state().likelihood[3];
    // These are conditional on the genotype of 4 and leave out its prior, so each slot's
    // coefficients sum to 1.
    expect_terms({{0.5, 1}, {0.5, 10}}, x.slot[0], "genotype 1");
    expect_terms({{0.25, 1}, {0.5, 10}, {0.25, 100}}, x.slot[1], "genotype 2");
    // Genotypes 2 and 3 are both heterozygous, and the result is kept once, in slot 1.
    EXPECT_EQ(0, x.slot[2].n_term);
    expect_terms({{0.5, 10}, {0.5, 100}}, x.slot[3], "genotype 4");
    EXPECT_EQ(nullptr, pedpoly::exports::state().likelihood_conditional) << "the pass store is released";
    // The branch's members (5 and 6) were released: not computed.
    EXPECT_EQ(0, pedpoly::exports::state().likelihood[4].slot[0].n_term);
    EXPECT_EQ(0, pedpoly::exports::state().likelihood[5].slot[0].n_term);
}

TEST(ConditionalLikelihood, TypeThreeRunsAPassAndStoresNothing) {
    LoadedPedigree state({{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 0}, {4, 1, 2, 0, 0},
                          {5, 0, 0, 0, 0}, {6, 4, 5, 0, 2}, {7, 0, 0, 0, 0}, {8, 3, 7, 0, 0}},
                         0.5, 10);
    ConditionalLikelihoodDiplo(3, 3);
    for (const Polynomial& p : pedpoly::exports::state().likelihood[3].slot) EXPECT_EQ(0, p.n_term);
    ConditionalLikelihoodDiplo(3, 4);
    expect_terms({{0.5, 10}, {0.5, 100}}, pedpoly::exports::state().likelihood[3].slot[3], "genotype 4");
    // A null list and one that starts with its terminator must both be accepted.
    clkh(nullptr);
    int empty[1] = {0};
    clkh(empty);
}

TEST(ConditionalLikelihood, NestedBranchesOfTheFourteenPersonPedigree) {
    // 10 lies in 4's branch; its conditional likelihood is consumed by 9's
    // sibship in 4's passes and released afterwards.
    std::vector<PedRow> rows;
    const int cells[14][3] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 3, 5},
                              {8, 0, 0}, {9, 8, 4}, {10, 8, 4}, {11, 0, 0}, {12, 10, 11}, {13, 0, 0}, {14, 9, 13}};
    for (const auto& c : cells) rows.push_back({c[0], c[1], c[2], 0, c[0] % 3});
    // Exponents count people per genotype as digits in the base. Ten people are phenotyped here,
    // so in base 10 ten of genotype 1 would read the same as one of genotype 2; 16 leaves room.
    LoadedPedigree state(rows, 0.3, 16);
    // Room for 14 people and the closing 0.
    int terminals[15] = {0}, order[15] = {0};
    search_terminal(1, terminals);
    EXPECT_EQ(6, terminals[0]);
    branch(terminals, order);
    // The inner branch comes first, because 4's passes need the result for 10.
    EXPECT_EQ(10, order[0]);
    EXPECT_EQ(4, order[1]);
    EXPECT_EQ(0, order[2]);
    clkh(order);
    auto& s = pedpoly::exports::state();
    EXPECT_NE(0, s.likelihood[3].slot[0].n_term);  // 4 holds its conditional likelihood
    EXPECT_EQ(0, s.likelihood[9].slot[0].n_term);   // 10's was released below 4
    EXPECT_EQ(0, s.likelihood_sibling[8].slot[0].n_term);  // so was 9's sibship
}

}  // namespace

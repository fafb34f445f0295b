// Founder priors, transmission, genotype indicators, offspring and sibship
// likelihoods on the worked figures of the genetic model.
#include <gtest/gtest.h>

#include <cmath>

#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "polynomial/polynomial.h"
#include "exports/current_pedigree.h"
#include "support/loaded_pedigree.h"
#include "support/polynomial_builders.h"

namespace {

using pedpoly::testing::LoadedPedigree;
using pedpoly::testing::PedRow;
using pedpoly::testing::Terms;
using pedpoly::testing::terms_of;

// Columns are id, father, mother, one left at 0 here, and status. Only child 3 has parents, and
// its status is the only phenotype that can enter a result.
std::vector<PedRow> trio(int child_status) {
    return {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, child_status}};
}

// Terms are compared in stored order, so the right terms in another order fail. The ASSERT on the
// count leaves this helper before the loop could read past got's terms, but the calling test
// carries on.
void expect_terms(const Terms& want, const Polynomial& got, const char* what) {
    ASSERT_EQ(static_cast<int>(want.size()), got.n_term) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(want[i].first, got.coef[i], 1e-15) << what << " term " << i;
        EXPECT_EQ(want[i].second, got.expo[i]) << what << " term " << i;
    }
}

// At p = 0.3 the slots carry p*p = 0.09, p*q = 0.21 twice and q*q = 0.49. Status 2 multiplies a
// slot by its penetrance, written as exponent 1, 10 or 100 (powers of the base 10). Status 1
// multiplies by one minus the penetrance, hence two terms.
TEST(FounderPrior, SlotsForEachStatus) {
    struct Case {
        int status;
        Terms slot[4];
    } cases[] = {
        {0, {{{0.09, 0}}, {{0.21, 0}}, {{0.21, 0}}, {{0.49, 0}}}},
        {1, {{{0.09, 0}, {-0.09, 1}}, {{0.21, 0}, {-0.21, 10}}, {{0.21, 0}, {-0.21, 10}}, {{0.49, 0}, {-0.49, 100}}}},
        {2, {{{0.09, 1}}, {{0.21, 10}}, {{0.21, 10}}, {{0.49, 100}}}},
    };
    LoadedPedigree state(trio(0), 0.3, 10);
    for (const Case& c : cases) {
        PolynomialIndividual e;
        allocate_memory_polynomial_individual(&e);
        Xi_cal_founderP_3paras(&e, c.status);
        for (int k = 0; k < 4; ++k) expect_terms(c.slot[k], e.slot[k], "founder prior");
        if (c.status == 1) {  // the negative coefficient is the exact negation
            EXPECT_EQ(-e.slot[3].coef[0], e.slot[3].coef[1]);
        }
        for (Polynomial& p : e.slot) pedpoly::polynomial::release(&p);
    }
}

TEST(FounderPrior, AlleleFrequencyOneKeepsZeroTermsAndBadStatusWritesNothing) {
    // With q = 0, slots 1 to 3 have coefficient 0 but must still hold one term; a zero polynomial
    // is not an empty one.
    LoadedPedigree state(trio(0), 1.0, 10);
    PolynomialIndividual e;
    allocate_memory_polynomial_individual(&e);
    Xi_cal_founderP_3paras(&e, 0);
    EXPECT_EQ(1.0, e.slot[0].coef[0]);
    for (int k = 1; k < 4; ++k) {
        ASSERT_EQ(1, e.slot[k].n_term);
        EXPECT_EQ(0.0, e.slot[k].coef[0]);
    }
    PolynomialIndividual untouched;
    allocate_memory_polynomial_individual(&untouched);
    Xi_cal_founderP_3paras(&untouched, 3);
    for (const Polynomial& p : untouched.slot) EXPECT_EQ(0, p.n_term);
    for (Polynomial& p : e.slot) pedpoly::polynomial::release(&p);
    for (Polynomial& p : untouched.slot) pedpoly::polynomial::release(&p);
}

// Side 1 is the paternal allele and side 2 the maternal one. Genotype 2 has allele 1 from the
// father and 2 from the mother, genotype 3 the reverse. So parent 4 gives child 3 its side 1
// allele with probability 1 and its side 2 allele with 0.
TEST(Transmission, InheritPTable) {
    struct Case {
        int parent, side, child;
        double want;
    } cases[] = {
        {1, 1, 2, 1.0}, {1, 2, 2, 0.0}, {4, 1, 3, 1.0}, {4, 2, 3, 0.0},
        {2, 1, 4, 0.5}, {3, 2, 1, 0.5}, {1, 1, 4, 0.0}, {4, 2, 4, 1.0},
        {1, 2, 1, 1.0}, {1, 1, 3, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, InheritP(c.parent, c.side, c.child)) << c.parent << " " << c.side << " " << c.child;
}

TEST(GenotypeIndicator, OneSlotIsOneOthersZero) {
    for (int g = 1; g <= 4; ++g) {
        PolynomialIndividual e{};  // no storage at all: the indicator allocates
        set_likelihood_conditional(&e, g);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(1, e.slot[k].n_term);
            EXPECT_EQ(k == g - 1 ? 1.0 : 0.0, e.slot[k].coef[0]);
            EXPECT_EQ(0, e.slot[k].expo[0]);
        }
        for (Polynomial& p : e.slot) pedpoly::polynomial::release(&p);
    }
}

// The result sums transmission probability times penetrance factor over the child's genotypes. Two
// heterozygous parents of an unaffected child have weights 1/4, 1/2, 1/4, whose constants merge
// into the single term 1. A parental genotype of 0 gives one zero term, not an empty polynomial.
TEST(OffspringLikelihood, ChildWithoutOffspring) {
    struct Case {
        int father, mother, status;
        Terms want;
    } cases[] = {
        {1, 4, 0, {{1, 0}}},
        {2, 3, 0, {{1, 0}}},
        {1, 1, 2, {{1, 1}}},
        {1, 4, 2, {{1, 10}}},
        {2, 2, 1, {{1, 0}, {-0.25, 1}, {-0.5, 10}, {-0.25, 100}}},
        {3, 3, 1, {{1, 0}, {-0.25, 1}, {-0.5, 10}, {-0.25, 100}}},
        {4, 4, 1, {{1, 0}, {-1, 100}}},
        {0, 1, 1, {{0, 0}}},
        {1, 0, 2, {{0, 0}}},
        {0, 0, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        LoadedPedigree state(trio(c.status), 0.3, 10);
        Polynomial out;
        allocate_memory_polynomial(&out);
        SumOfSiblingLikelihood(c.father, c.mother, 3, &out);
        expect_terms(c.want, out, "offspring");
        pedpoly::polynomial::release(&out);
    }
}

// Genotypes 2 and 3 differ only in which parent gave which allele, so both pass either allele with
// probability 1/2. The comparison has no tolerance: rounding and term order must agree too.
TEST(OffspringLikelihood, FatherThreeActsAsFatherTwo) {
    for (int status = 0; status <= 2; ++status)
        for (int m = 1; m <= 4; ++m) {
            LoadedPedigree state(trio(status), 0.3, 10);
            Polynomial a, b;
            allocate_memory_polynomial(&a);
            allocate_memory_polynomial(&b);
            SumOfSiblingLikelihood(2, m, 3, &a);
            SumOfSiblingLikelihood(3, m, 3, &b);
            EXPECT_EQ(terms_of(a), terms_of(b));
            SumOfSiblingLikelihood(m, 2, 3, &a);
            SumOfSiblingLikelihood(m, 3, 3, &b);
            EXPECT_EQ(terms_of(a), terms_of(b));
            pedpoly::polynomial::release(&a);
            pedpoly::polynomial::release(&b);
        }
}

TEST(OffspringLikelihood, ChildWithOffspringUsesItsBranchSlots) {
    // Child 3 has a family of its own (child 5 with founder 4).
    const std::vector<PedRow> rows = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 2}, {4, 0, 0, 0, 0}, {5, 3, 4, 0, 0}};
    LoadedPedigree state(rows, 0.3, 10);
    // The state is indexed by id - 1, so this is child 3. Slot 2 stays unset because genotype 3
    // reads genotype 2's slot, and slot 3 holds a term that must not turn up in either result.
    PolynomialIndividual& branch = pedpoly::exports::state().likelihood[2];
    pedpoly::testing::set_terms(&branch.slot[0], {{0.5, 0}, {0.0, 3}, {0.25, 4}});
    pedpoly::testing::set_terms(&branch.slot[1], {{0.125, 0}, {0.0, 1}, {2.0, 7}});
    pedpoly::testing::set_terms(&branch.slot[3], {{3.0, 2}});
    Polynomial out;
    allocate_memory_polynomial(&out);
    // Father 4, mother 1: the child is genotype 3 for sure; affected adds 10.
    SumOfSiblingLikelihood(4, 1, 3, &out);
    // Slot 1's exponents rise by 10: 0 becomes 10 and 7 becomes 17. Its zero term is dropped
    // instead of appearing at 11.
    expect_terms({{0.125, 10}, {2.0, 17}}, out, "genotype-2 branch raised by B");
    // Status 0, parents 1 and 1: the genotype-1 branch without its zero terms.
    pedpoly::exports::state().pedigree[2].status = 0;
    // out still holds the previous result, which the call must replace and not add to.
    SumOfSiblingLikelihood(1, 1, 3, &out);
    expect_terms({{0.5, 0}, {0.25, 4}}, out, "genotype-1 branch");
    pedpoly::polynomial::release(&out);
}

TEST(SibshipLikelihood, TwoChildrenWithoutOffspring) {
    auto family = [](int s) {
        return std::vector<PedRow>{{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, s}, {4, 1, 2, 0, s}};
    };
    // The list of child ids ends at the 0.
    int ids[3] = {3, 4, 0};
    {
        LoadedPedigree state(family(0), 0.3, 10);
        PolynomialSibling e;
        for (Polynomial& p : e.slot) allocate_memory_polynomial(&p);
        calculate_likelihood_sibling(&e, ids);
        for (const Polynomial& p : e.slot) expect_terms({{1, 0}}, p, "unknown status");
        for (Polynomial& p : e.slot) pedpoly::polynomial::release(&p);
    }
    {
        LoadedPedigree state(family(2), 0.3, 10);
        PolynomialSibling e;
        for (Polynomial& p : e.slot) allocate_memory_polynomial(&p);
        calculate_likelihood_sibling(&e, ids);
        // Slots run over pairs of parental genotypes with the two heterozygotes merged: 0 is both
        // 1/1, 4 both heterozygous, 8 both 2/2, 2 one of each homozygote. Multiplying the
        // children's terms adds exponents, as in 10 + 10 = 20.
        expect_terms({{1, 2}}, e.slot[0], "slot 0");
        expect_terms({{1, 200}}, e.slot[8], "slot 8");
        expect_terms({{1, 20}}, e.slot[2], "slot 2");
        for (Polynomial& p : e.slot) pedpoly::polynomial::release(&p);
    }
    {
        LoadedPedigree state(family(1), 0.3, 10);
        PolynomialSibling e;
        for (Polynomial& p : e.slot) allocate_memory_polynomial(&p);
        calculate_likelihood_sibling(&e, ids);
        // Like terms are merged and sorted by exponent: 11 gets 2 * 0.25 * 0.5 = 0.25 and 101 gets
        // 2 * 0.25 * 0.25 = 0.125.
        expect_terms({{1, 0}, {-0.5, 1}, {0.0625, 2}, {-1, 10}, {0.25, 11}, {0.25, 20}, {-0.5, 100}, {0.125, 101},
                      {0.25, 110}, {0.0625, 200}},
                     e.slot[4], "slot 4 squared");
        // Already computed: a different list changes nothing.
        const Terms before = terms_of(e.slot[4]);
        // Child 3 alone would give four terms instead of ten, so a recomputation could not go
        // unnoticed.
        int other[2] = {3, 0};
        calculate_likelihood_sibling(&e, other);
        EXPECT_EQ(before, terms_of(e.slot[4]));
        for (Polynomial& p : e.slot) pedpoly::polynomial::release(&p);
    }
}

}  // namespace

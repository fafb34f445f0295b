// The C entry points of the polynomial module: wiring to the per-thread state,
// ownership of standalone records, and tolerance of null pointers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "exports/current_pedigree.h"
#include "support/literal_polynomial.h"

namespace {

using pedpoly::testing::bit_identical;
using pedpoly::testing::PolyTerm;
using pedpoly::testing::ScopedPolynomial;
using pedpoly::testing::terms_in;

// Both predicates want a zero term count and differ in the arrays, so a slot that is merely
// emptied passes the first and fails the second.
bool is_fresh(const Polynomial& p) { return p.coef != nullptr && p.expo != nullptr && p.n_term == 0; }
bool holds_no_storage(const Polynomial& p) { return p.coef == nullptr && p.expo == nullptr && p.n_term == 0; }

// The source is destroyed on return, so the record filled here must own its arrays; the tests
// below free them independently.
void fill(Polynomial* p, const std::vector<PolyTerm>& terms) {
    ScopedPolynomial source(terms);
    substitute_polynomial(p, source.get());
}

// Three individuals (ids 21, 22 and their child 23) with base B.
class ExportsWithState : public ::testing::Test {
protected:
    void load(int base) {
        // The table is laid out by column, three entries for each of five columns: the ids come
        // first, and the 21 and 22 that end the next two columns make them the parents of 23.
        const int table[15] = {21, 22, 23, 0, 0, 21, 0, 0, 22, 0, 0, 0, 1, 2, 0};
        pedpoly::exports::load_pedigree(3, table, 0.25, base);
    }
    void SetUp() override { load(10); }
    void TearDown() override {
        pedpoly::classic::PedigreeState& s = pedpoly::exports::state();
        // The tests must free or detach their stores before they end. These are EXPECTs, so a
        // store left behind is reported and the pedigree is still released.
        EXPECT_EQ(s.likelihood, nullptr);
        EXPECT_EQ(s.likelihood_sibling, nullptr);
        EXPECT_EQ(s.likelihood_conditional, nullptr);
        pedpoly::exports::release_pedigree_nuclear();
    }
};

TEST_F(ExportsWithState, AllocateWholeStoresForNInd) {
    // Exactly n_ind entries: writing past them would be caught by AddressSanitizer.
    auto* store = static_cast<PolynomialIndividual*>(std::malloc(3 * sizeof(PolynomialIndividual)));
    // The call takes no count, so the size of three comes from the pedigree that SetUp loaded.
    allocate_memory_polynomial_individual_all(store);
    for (int i = 0; i < 3; ++i)
        for (const Polynomial& s : store[i].slot) EXPECT_TRUE(is_fresh(s));
    auto* sib = static_cast<PolynomialSibling*>(std::malloc(3 * sizeof(PolynomialSibling)));
    allocate_memory_polynomial_sibling(sib);
    for (int i = 0; i < 3; ++i)
        for (const Polynomial& s : sib[i].slot) EXPECT_TRUE(is_fresh(s));

    // The conditional store is released whole and forgotten.
    pedpoly::exports::state().likelihood_conditional = store;
    // One filled slot among fresh ones makes the release deal with both kinds.
    fill(&store[1].slot[2], {{1.0, 0}, {2.0, 1}});
    // This frees the array along with its slots, so the local pointer store dangles from here on.
    free_likelihood_conditional();
    EXPECT_EQ(pedpoly::exports::state().likelihood_conditional, nullptr);
    free_likelihood_conditional();  // nothing left to release

    pedpoly::exports::state().likelihood_sibling = sib;
    fill(&sib[2].slot[0], {{1.0, 0}});
    fill(&sib[2].slot[8], {{1.0, 3}});
    // The list holds ids, not positions, and ends at 0: id 23 is the third individual, hence entry
    // 2 of the store.
    int ids[] = {23, 0};
    free_likelihood_sibling(ids);
    for (const Polynomial& s : sib[2].slot) EXPECT_EQ(s.n_term, 0);
    EXPECT_TRUE(holds_no_storage(sib[2].slot[8]));
    // Freeing by id releases slots but not the array, so the test detaches the array and frees it
    // by hand; TearDown expects the pointer to be null.
    pedpoly::exports::state().likelihood_sibling = nullptr;
    for (int i = 0; i < 3; ++i)
        for (Polynomial& s : sib[i].slot) std::free(s.coef), std::free(s.expo);
    std::free(sib);
}

TEST_F(ExportsWithState, FreeLikelihoodUsesTheMainStore) {
    int ids[] = {22, 0};
    free_likelihood(ids);  // no store: nothing happens

    auto* store = static_cast<PolynomialIndividual*>(std::calloc(3, sizeof(PolynomialIndividual)));
    allocate_memory_polynomial_individual_all(store);
    pedpoly::exports::state().likelihood = store;
    // All slots of individual 22 and one of 23 are filled, so that the checks after the call catch
    // both a slot missed and a neighbour released by mistake.
    for (Polynomial& s : store[1].slot) fill(&s, {{0.5, 0}});
    fill(&store[2].slot[0], {{0.5, 0}});
    free_likelihood(ids);
    for (const Polynomial& s : store[1].slot) EXPECT_TRUE(holds_no_storage(s));
    EXPECT_EQ(store[2].slot[0].n_term, 1);
    free_likelihood(nullptr);
    // The same array moves to the conditional pointer, whose release frees a store whole. The main
    // pointer is cleared so that two owners never remain.
    pedpoly::exports::state().likelihood_conditional = store;  // released through the export
    pedpoly::exports::state().likelihood = nullptr;
    free_likelihood_conditional();
}

TEST_F(ExportsWithState, PenetranceReadsTheBaseOfTheState) {
    for (int base : {10, 7, 61}) {
        // The entry has no base argument, so reloading the pedigree is how a new base reaches it.
        load(base);
        ScopedPolynomial p({{2.0, 0}, {5.0, 1}});
        penetrance(2, 3, p.get());
        EXPECT_TRUE(bit_identical({{2.0, base}, {5.0, base + 1}}, p.terms())) << "base " << base;
        // The polynomial is not reset, so this call works on the shifted result: with base 10,
        // exponents 10 and 11 stay and their negated copies land at 110 and 111.
        penetrance(1, 4, p.get());
        EXPECT_TRUE(bit_identical({{2.0, base}, {5.0, base + 1}, {-2.0, base + base * base},
                                   {-5.0, base + 1 + base * base}},
                                  p.terms()))
            << "base " << base;
    }
}

TEST(PolynomialExports, StandaloneRecordsAreFreedWithTheirArrays) {
    auto* p = static_cast<Polynomial*>(std::malloc(sizeof(Polynomial)));
    allocate_memory_polynomial(p);
    EXPECT_TRUE(is_fresh(*p));
    fill(p, {{1.0, 0}, {2.0, 4}, {3.0, 9}});
    // The record itself is freed too, which is why it came from malloc and no std::free follows.
    free_polynomial(p);  // leaks would be reported by LeakSanitizer

    auto* bare = static_cast<Polynomial*>(std::malloc(sizeof(Polynomial)));
    *bare = Polynomial{nullptr, nullptr, 0};
    free_polynomial(bare);

    auto* ind = static_cast<PolynomialIndividual*>(std::malloc(sizeof(PolynomialIndividual)));
    allocate_memory_polynomial_individual(ind);
    for (const Polynomial& s : ind->slot) EXPECT_TRUE(is_fresh(s));
    fill(&ind->slot[1], {{1.0, 0}, {1.0, 1}});
    // One slot loses its arrays first, so the release meets null arrays between allocated ones.
    std::free(ind->slot[3].coef);
    std::free(ind->slot[3].expo);
    ind->slot[3] = Polynomial{nullptr, nullptr, 0};
    free_polynomial_individual(ind);
}

TEST(PolynomialExports, ArithmeticEntries) {
    // Zeros of either sign are removed, which leaves the single term 2x.
    ScopedPolynomial p({{0.0, 0}, {2.0, 1}, {-0.0, 2}});
    remove_0terms(p.get());
    EXPECT_TRUE(bit_identical({{2.0, 1}}, p.terms()));

    ScopedPolynomial q;
    prod_scalar(1.5, p.get(), q.get());
    EXPECT_TRUE(bit_identical({{3.0, 1}}, q.terms()));

    ScopedPolynomial r;
    prod_polynomial(p.get(), q.get(), r.get());
    EXPECT_TRUE(bit_identical({{6.0, 2}}, r.terms()));

    // This record is on the stack, so its arrays are freed one by one below;
    // free_polynomial_individual would also free the record.
    PolynomialIndividual ind;
    allocate_memory_polynomial_individual(&ind);
    fill(&ind.slot[0], {{1.0, 0}, {1.0, 2}});
    fill(&ind.slot[3], {{-1.0, 2}, {4.0, 3}});
    // The x^2 terms, 1 and -1, cancel and are dropped, the two fresh slots add nothing, and the
    // earlier content of r, 6x^2, is replaced.
    sum(&ind, r.get());
    EXPECT_TRUE(bit_identical({{1.0, 0}, {4.0, 3}}, r.terms()));
    for (Polynomial& s : ind.slot) std::free(s.coef), std::free(s.expo);

    // The start value is one explicit term 0x^0, not a polynomial without terms.
    initialise_likelihood0(r.get());
    EXPECT_TRUE(bit_identical({{0.0, 0}}, r.terms()));

    int min = 0, position = 0;
    // The negative argument is passed over, although it is the smallest. The tie between the two
    // 3s goes to the earlier one, and positions count from 1.
    eval_min(5, 3, 3, -1, &min, &position);
    EXPECT_EQ(min, 3);
    EXPECT_EQ(position, 2);
}

TEST(PolynomialExports, NullPointersAreTolerated) {
    // This polynomial is the valid partner in the calls below, as source or destination; the last
    // check shows that none of them changed it.
    ScopedPolynomial p({{1.0, 0}, {2.0, 1}});
    allocate_memory_polynomial(nullptr);
    allocate_memory_polynomial_individual(nullptr);
    allocate_memory_polynomial_individual_all(nullptr);
    allocate_memory_polynomial_sibling(nullptr);
    free_likelihood(nullptr);
    free_likelihood_conditional();
    free_likelihood_sibling(nullptr);
    free_polynomial(nullptr);
    free_polynomial_individual(nullptr);
    remove_0terms(nullptr);
    initialise_likelihood0(nullptr);
    substitute_polynomial(nullptr, p.get());
    substitute_polynomial(p.get(), nullptr);
    prod_scalar(2.0, nullptr, p.get());
    prod_scalar(2.0, p.get(), nullptr);
    sum(nullptr, p.get());
    sum(nullptr, nullptr);
    eval_min(1, 2, 3, 4, nullptr, nullptr);
    prod_polynomial(nullptr, p.get(), p.get());
    prod_polynomial(p.get(), nullptr, p.get());
    prod_polynomial(p.get(), p.get(), nullptr);
    penetrance(1, 1, nullptr);
    int ids[] = {1, 2, 0};
    free_likelihood(ids);  // no pedigree and no store
    free_likelihood_sibling(ids);
    EXPECT_TRUE(bit_identical({{1.0, 0}, {2.0, 1}}, p.terms()));
}

}  // namespace

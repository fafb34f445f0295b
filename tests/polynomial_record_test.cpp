// Polynomial records and stores: allocation, release, resizing, zero removal,
// copy, scaling and the release rules of the likelihood stores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"
#include "exports/current_pedigree.h"
#include "support/literal_polynomial.h"
#include "pedpoly_blocks.h"

namespace {

using pedpoly::testing::bit_identical;
using pedpoly::testing::exact_storage;
using pedpoly::testing::PolyTerm;
using pedpoly::testing::ScopedPolynomial;
namespace polynomial = pedpoly::polynomial;

// Exercises the life of polynomial records and of the stores built from them. Records move between
// three states that the tests keep apart: no arrays, arrays without terms, and arrays with terms;
// the operations are checked for the state they leave as well as for their values. The store tests
// load a small pedigree, fill chosen slots, and pass id lists to the release functions. What gets
// released there depends on which marker slots hold terms, so a slot without terms can be released
// and a filled one kept.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The canonical zero has one term, 0.0 at exponent 0. An empty record, with no terms at all, is a
// different value, and operations differ in which of the two they produce.
const std::vector<PolyTerm> kZeroPolynomial = {{0.0, 0}};

bool holds_no_storage(const Polynomial& p) { return p.coef == nullptr && p.expo == nullptr && p.n_term == 0; }
// The state straight after allocate: arrays exist but the count is zero. Release rules read this
// as not computed.
bool is_fresh(const Polynomial& p) { return p.coef != nullptr && p.expo != nullptr && p.n_term == 0; }

TEST(PolynomialRecord, AllocateGivesRoomForOneTermAndNoTerms) {
    Polynomial p;  // fields deliberately left unset: allocate must not read them
    polynomial::allocate(&p);
    EXPECT_TRUE(is_fresh(p));
    EXPECT_TRUE(exact_storage(p));
    p.coef[0] = 1.5;  // the one-term room (checked for overflow under AddressSanitizer)
    p.expo[0] = 3;
    polynomial::release(&p);
    EXPECT_TRUE(holds_no_storage(p));
    polynomial::release(&p);  // releasing twice is harmless
    EXPECT_TRUE(holds_no_storage(p));
    polynomial::allocate(nullptr);
    polynomial::release(nullptr);
}

TEST(PolynomialRecord, AllocateIndividualAndWholeStores) {
    // This entry is a local variable, so its slots are released one by one at the end and it never
    // goes to free_store.
    PolynomialIndividual one;
    polynomial::allocate_individual(&one);
    for (const Polynomial& s : one.slot) EXPECT_TRUE(is_fresh(s));

    const int n = 5;
    // malloc leaves the slots with indeterminate contents, so allocation must set each slot
    // without first trying to free or reuse what is there.
    auto* store = static_cast<PolynomialIndividual*>(std::malloc(n * sizeof(PolynomialIndividual)));
    polynomial::allocate_individual_all(store, n);
    for (int i = 0; i < n; ++i)
        for (const Polynomial& s : store[i].slot) EXPECT_TRUE(is_fresh(s)) << "entry " << i;
    polynomial::free_store(store, n);

    auto* sib = static_cast<PolynomialSibling*>(std::malloc(n * sizeof(PolynomialSibling)));
    polynomial::allocate_sibling_all(sib, n);
    for (int i = 0; i < n; ++i)
        for (const Polynomial& s : sib[i].slot) EXPECT_TRUE(is_fresh(s)) << "entry " << i;
    polynomial::free_sibling_store(sib, n);

    for (Polynomial& s : one.slot) polynomial::release(&s);
    polynomial::allocate_individual(nullptr);
    polynomial::allocate_individual_all(nullptr, 3);
    polynomial::allocate_sibling_all(nullptr, 3);
    polynomial::free_store(nullptr, 3);
    polynomial::free_sibling_store(nullptr, 3);
}

TEST(PolynomialRecord, ResizeKeepsTermsAndNeverLeavesMoreTermsThanRoom) {
    ScopedPolynomial p({{1.0, 0}, {2.0, 1}, {3.0, 2}});
    // Growing changes only the room; the count stays at 3 until the caller fills the new cells and
    // raises it.
    polynomial::resize(p.get(), 6);
    EXPECT_EQ(p->n_term, 3);
    EXPECT_TRUE(bit_identical({{1.0, 0}, {2.0, 1}, {3.0, 2}}, p.terms()));
    // The count is raised by hand because exact_storage receives only the record, and the room to
    // be checked is now six cells.
    p->n_term = 6;
    EXPECT_TRUE(exact_storage(*p));
    // Shrinking below the count cuts the list: the term at exponent 2 is lost and the count
    // follows the room down.
    polynomial::resize(p.get(), 2);
    EXPECT_EQ(p->n_term, 2);
    EXPECT_TRUE(bit_identical({{1.0, 0}, {2.0, 1}}, p.terms()));
    EXPECT_TRUE(exact_storage(*p));
    // A request for 0 is treated as 1, so the count goes from 2 to 1 and the record keeps its
    // first term.
    polynomial::resize(p.get(), 0);  // never below one cell
    EXPECT_EQ(p->n_term, 1);
    EXPECT_TRUE(exact_storage(*p));

    ScopedPolynomial none;  // a slot without storage gets new arrays
    polynomial::resize(none.get(), 4);
    EXPECT_NE(none->coef, nullptr);
    EXPECT_EQ(none->n_term, 0);
}

TEST(PolynomialRecord, SetZeroMakesTheZeroPolynomial) {
    const std::vector<std::vector<PolyTerm>> inputs = {
        {{1.0, 0}, {2.0, 1}, {3.0, 2}, {4.0, 3}, {5.0, 4}},  // five terms shrink to one
        {},                                                  // empty without storage
        {{7.0, 9}},
    };
    // The inputs reach the same result from more room than needed, from no arrays, and from
    // exactly one cell.
    for (const auto& in : inputs) {
        ScopedPolynomial p(in);
        polynomial::set_zero(p.get());
        EXPECT_TRUE(bit_identical(kZeroPolynomial, p.terms())) << pedpoly::testing::describe(in);
        EXPECT_EQ(p->n_term, 1);
        EXPECT_TRUE(exact_storage(*p));
    }
    // The remaining starting state: arrays present, no terms.
    Polynomial fresh;
    polynomial::allocate(&fresh);
    polynomial::set_zero(&fresh);
    EXPECT_TRUE(bit_identical(kZeroPolynomial, pedpoly::testing::terms_in(fresh)));
    polynomial::release(&fresh);
    polynomial::set_zero(nullptr);
}

struct TermsCase {
    std::string name;
    std::vector<PolyTerm> in;
    std::vector<PolyTerm> expected;
};

// Removal never ends in an empty record: if nothing survives, or nothing was there, the result is
// the zero polynomial.
TEST(PolynomialRecord, RemoveZeroTerms) {
    // Survivors move forward in order and keep their exponents: zeros at 1, 3, 4 and 6 go, leaving
    // 3 at exponent 2 and 4 at exponent 5. The test is for exact zero of either sign, so the tiny
    // 1e-310 stays, and NaN stays because it does not equal zero.
    const std::vector<TermsCase> cases = {
        {"zeros of both signs go, NaN stays", {{0.0, 0}, {2.5, 3}, {-0.0, 7}, {kNaN, 9}}, {{2.5, 3}, {kNaN, 9}}},
        {"all zero", {{0.0, 0}, {0.0, 1}}, kZeroPolynomial},
        {"a lone negative zero", {{-0.0, 5}}, kZeroPolynomial},
        {"empty", {}, kZeroPolynomial},
        {"nothing to remove", {{1.0, 0}, {-2.0, 4}, {1e-310, 8}}, {{1.0, 0}, {-2.0, 4}, {1e-310, 8}}},
        {"zeros between terms", {{0.0, 1}, {3.0, 2}, {0.0, 3}, {-0.0, 4}, {4.0, 5}, {0.0, 6}}, {{3.0, 2}, {4.0, 5}}},
        {"the zero polynomial stays", kZeroPolynomial, kZeroPolynomial},
    };
    for (const auto& c : cases) {
        ScopedPolynomial p(c.in);
        polynomial::remove_zero_terms(p.get());
        EXPECT_TRUE(bit_identical(c.expected, p.terms())) << c.name;
        EXPECT_EQ(p->n_term, static_cast<int>(c.expected.size())) << c.name;
        EXPECT_TRUE(exact_storage(*p)) << c.name;
    }

    // A count without arrays is read as empty.
    Polynomial broken{nullptr, nullptr, 4};
    polynomial::remove_zero_terms(&broken);
    EXPECT_TRUE(bit_identical(kZeroPolynomial, pedpoly::testing::terms_in(broken)));
    // The record began without arrays but now holds a term, so it owns storage that must be given
    // back.
    polynomial::release(&broken);
    polynomial::remove_zero_terms(nullptr);
}

TEST(PolynomialRecord, CopyIntoFreshLargerAndEmptyTargets) {
    // The -0.0 and NaN make a value comparison insufficient: == cannot tell the two zeros apart
    // and never matches NaN.
    const std::vector<PolyTerm> three = {{1.0, 0}, {-0.0, 2}, {kNaN, 5}};
    {
        Polynomial target;
        polynomial::allocate(&target);
        ScopedPolynomial source(three);
        polynomial::copy(&target, source.get());
        EXPECT_EQ(target.n_term, 3);
        EXPECT_TRUE(bit_identical(three, pedpoly::testing::terms_in(target)));
        EXPECT_TRUE(exact_storage(target));
        EXPECT_NE(target.coef, source->coef);  // a copy, not shared arrays
        polynomial::release(&target);
    }
    {
        // The target has more terms than the source, so its storage must shrink from five cells to
        // three.
        ScopedPolynomial target({{1.0, 0}, {2.0, 1}, {3.0, 2}, {4.0, 3}, {5.0, 4}});
        ScopedPolynomial source(three);
        polynomial::copy(target.get(), source.get());
        EXPECT_TRUE(bit_identical(three, target.terms()));
        EXPECT_TRUE(exact_storage(*target));
    }
    {
        ScopedPolynomial target(three);
        ScopedPolynomial empty;
        // Copying an empty source strips the target of its arrays; it does not become the zero
        // polynomial.
        polynomial::copy(target.get(), empty.get());
        EXPECT_TRUE(holds_no_storage(*target));
        Polynomial fresh_source;
        polynomial::allocate(&fresh_source);  // empty with storage: the copy still holds none
        ScopedPolynomial target2(three);
        polynomial::copy(target2.get(), &fresh_source);
        EXPECT_TRUE(holds_no_storage(*target2));
        polynomial::release(&fresh_source);
    }
    {
        ScopedPolynomial p(three);
        double* before = p->coef;
        // With source and target the same record, releasing the target first would destroy the
        // source. The unchanged pointer shows that the arrays were left in place.
        polynomial::copy(p.get(), p.get());
        EXPECT_EQ(p->coef, before);
        EXPECT_TRUE(bit_identical(three, p.terms()));
    }
    ScopedPolynomial p(three);
    polynomial::copy(nullptr, p.get());
    polynomial::copy(p.get(), nullptr);
    EXPECT_TRUE(bit_identical(three, p.terms()));
}

struct ScaleCase {
    std::string name;
    double x;
    std::vector<PolyTerm> in;
    std::vector<PolyTerm> expected;
};

TEST(PolynomialRecord, ScaleIntoSeparateTargetAndInPlace) {
    // A factor of either zero replaces the result by the zero polynomial, even for an empty
    // source. Other factors multiply term by term and drop nothing: 1e-300 * 1e-300 underflows to
    // 0.0 and that term remains, and -1 * 0.0 remains as -0.0. An empty source with a nonzero
    // factor stays empty.
    const std::vector<ScaleCase> cases = {
        {"zero factor", 0.0, {{1.5, 0}, {-1.0, 5}}, kZeroPolynomial},
        {"negative zero factor", -0.0, {{1.5, 0}, {-1.0, 5}}, kZeroPolynomial},
        {"zero factor on an empty source", 0.0, {}, kZeroPolynomial},
        {"two", 2.0, {{1.5, 0}, {-1.0, 5}}, {{3.0, 0}, {-2.0, 5}}},
        {"underflow keeps the term", 1e-300, {{1e-300, 0}, {1.0, 1}}, {{0.0, 0}, {1e-300, 1}}},
        {"negative factor flips zero signs", -1.0, {{0.0, 0}, {2.0, 3}}, {{-0.0, 0}, {-2.0, 3}}},
        {"NaN factor", kNaN, {{1.0, 0}, {0.0, 2}}, {{1.0 * kNaN, 0}, {0.0 * kNaN, 2}}},
        {"empty source", 3.0, {}, {}},
    };
    for (const auto& c : cases) {
        ScopedPolynomial source(c.in);
        Polynomial target;
        polynomial::allocate(&target);
        polynomial::scale(c.x, source.get(), &target);
        EXPECT_TRUE(bit_identical(c.expected, pedpoly::testing::terms_in(target))) << c.name;
        EXPECT_EQ(target.n_term, static_cast<int>(c.expected.size())) << c.name;
        EXPECT_TRUE(exact_storage(target)) << c.name;
        // With a separate target, the source must come through unchanged.
        EXPECT_TRUE(bit_identical(c.in, source.terms())) << c.name << ": source changed";
        polynomial::release(&target);

        ScopedPolynomial same(c.in);
        // The expected result is the same when reading and writing one record, including the cases
        // where the term count changes.
        polynomial::scale(c.x, same.get(), same.get());
        EXPECT_TRUE(bit_identical(c.expected, same.terms())) << c.name << " (in place)";
    }
    ScopedPolynomial p({{1.0, 0}});
    polynomial::scale(2.0, nullptr, p.get());
    polynomial::scale(2.0, p.get(), nullptr);
    EXPECT_TRUE(bit_identical({{1.0, 0}}, p.terms()));
}

TEST(ScratchBuffer, GrowthKeepsContentsZeroesNewRoomAndReportsFailure) {
    polynomial::detail::Buffer<double> b;
    // Multiplying this count by the size of a double would wrap around, so the limit has to be
    // tested before the byte size is formed.
    EXPECT_EQ(b.reserve(SIZE_MAX), nullptr);  // too large to express in bytes: refused, not thrown
    EXPECT_EQ(b.capacity(), 0u);
    double* d = b.reserve_zeroed(10);
    ASSERT_NE(d, nullptr);
    // The loop runs to capacity() and not to 10, so any extra room must be zeroed as well. The
    // sign check is needed because -0.0 == 0.0 is true.
    for (size_t i = 0; i < b.capacity(); ++i) ASSERT_TRUE(d[i] == 0.0 && !std::signbit(d[i])) << i;
    d[3] = 7.0;
    d = b.reserve_zeroed(1000);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[3], 7.0);
    // Checking starts at 10 because cell 3 now holds 7.0, which the growth had to carry over.
    for (size_t i = 10; i < b.capacity(); ++i) ASSERT_TRUE(d[i] == 0.0 && !std::signbit(d[i])) << i;
    // SIZE_MAX / 4 fits as a count but not once multiplied by eight bytes, so this is refused
    // while the buffer is in use.
    EXPECT_EQ(b.reserve(SIZE_MAX / 4), nullptr);
    EXPECT_EQ(b.data(), d);  // a refused growth keeps what was there
    // Capacity is already at least 1000, so asking for 20 must neither shrink nor move the block.
    EXPECT_EQ(b.reserve(20), d);  // no growth needed
}

// A small pedigree so that ids can be looked up.
class StoreRelease : public ::testing::Test {
protected:
    static constexpr int kN = 4;
    void SetUp() override {
        // ids 11, 12 founders; 13, 14 their children.
        const int table[5 * kN] = {11, 12, 13, 14, 0, 0, 11, 11, 0, 0, 12, 12, 0, 0, 0, 0, 1, 2, 0, 1};
        // The table is laid out column by column: the four ids first, then the two parent columns
        // 0 0 11 11 and 0 0 12 12. Store index follows id order, so 11 to 14 are entries 0 to 3.
        // The release functions get ids only, so the pedigree must be loaded before they are
        // called.
        pedpoly::exports::load_pedigree(kN, table, 0.3, 10);
        store_ = static_cast<PolynomialIndividual*>(std::calloc(kN, sizeof(PolynomialIndividual)));
        polynomial::allocate_individual_all(store_, kN);
        sib_ = static_cast<PolynomialSibling*>(std::calloc(kN, sizeof(PolynomialSibling)));
        polynomial::allocate_sibling_all(sib_, kN);
    }
    void TearDown() override {
        // Tests leave some slots already released, so this call must cope with a mix of filled,
        // fresh and storage-free slots.
        polynomial::free_store(store_, kN);
        polynomial::free_sibling_store(sib_, kN);
        pedpoly::exports::release_pedigree_nuclear();
    }
    // Marks a slot as computed by giving it terms: three terms make 1 + 2x + 3x^2. Room comes
    // first, since the loop writes up to the new size, and the count is set last because resize
    // does not raise it.
    static void compute(Polynomial* p, int terms) {
        polynomial::resize(p, terms);
        for (int i = 0; i < terms; ++i) {
            p->coef[i] = 1.0 + i;
            p->expo[i] = i;
        }
        p->n_term = terms;
    }
    PolynomialIndividual* store_ = nullptr;
    PolynomialSibling* sib_ = nullptr;
};

TEST_F(StoreRelease, LikelihoodEntriesFollowSlotZeroAndSlotTwoMarks) {
    struct Case {
        std::string name;
        unsigned computed;  // bit s: slot s holds terms
        unsigned released;  // bit s: slot s ends without storage
    };
    // Two independent marks decide. Terms in slot 0 release slots 0, 1 and 3 together, whatever 1
    // and 3 hold; terms in slot 2 release slot 2 alone. So 0b0001 gives 0b1011, taking two fresh
    // slots along, while 0b0110 gives 0b0100: slot 1 holds terms but is kept, because slot 0 does
    // not.
    const std::vector<Case> cases = {
        {"slots 0, 1, 3 computed, slot 2 empty", 0b1011, 0b1011},
        {"only slot 2 computed", 0b0100, 0b0100},
        {"all four computed", 0b1111, 0b1111},
        {"only slot 0 computed", 0b0001, 0b1011},
        {"slots 1 and 3 computed, slot 0 not", 0b1010, 0b0000},
        {"slot 1 and slot 2 computed, slot 0 not", 0b0110, 0b0100},
        {"nothing computed", 0b0000, 0b0000},
    };
    for (const auto& c : cases) {
        PolynomialIndividual& e = store_[2];  // id 13
        for (int s = 0; s < 4; ++s) {
            // The previous case may have left this slot filled or bare. Since allocate does not
            // look at old pointers, calling it without release would leak the arrays.
            polynomial::release(&e.slot[s]);
            polynomial::allocate(&e.slot[s]);
            // Slot s gets s + 1 terms, so a kept slot can be told from its neighbours by its
            // count.
            if (c.computed & (1u << s)) compute(&e.slot[s], s + 1);
        }
        const int ids[] = {13, 0};
        pedpoly::exports::free_likelihood_entries(store_, ids);
        for (int s = 0; s < 4; ++s) {
            const Polynomial& p = e.slot[s];
            if (c.released & (1u << s)) {
                EXPECT_TRUE(holds_no_storage(p)) << c.name << ", slot " << s;
            } else if (c.computed & (1u << s)) {
                EXPECT_EQ(p.n_term, s + 1) << c.name << ", slot " << s << " must be kept";
            } else {
                // A slot that was never filled and is not covered by a mark must still have its
                // arrays, not just a zero count.
                EXPECT_TRUE(is_fresh(p)) << c.name << ", slot " << s << " must be kept";
            }
        }
        // Only the listed id may be touched; the other three entries must remain as allocated.
        for (int other : {0, 1, 3})
            for (const Polynomial& p : store_[other].slot) EXPECT_TRUE(is_fresh(p)) << c.name;
    }
}

TEST_F(StoreRelease, LikelihoodListIsWalkedToItsZeroAndUnknownIdsAreSkipped) {
    for (int i = 0; i < kN; ++i)
        for (Polynomial& s : store_[i].slot) compute(&s, 2);
    // 99 and -3 match no one and must not end the walk, since 14 and 11 follow them. Entries 3 and
    // 0 are released; 13 is not listed and 12 is never reached, so entries 2 and 1 stay.
    const int ids[] = {99, 14, -3, 11, 0, 12};  // 12 lies after the terminating zero
    pedpoly::exports::free_likelihood_entries(store_, ids);
    for (int i : {0, 3})
        for (const Polynomial& s : store_[i].slot) EXPECT_TRUE(holds_no_storage(s)) << "index " << i;
    for (int i : {1, 2})
        for (const Polynomial& s : store_[i].slot) EXPECT_EQ(s.n_term, 2) << "index " << i;

    // The repeated id finds slots with no terms and no arrays, so neither visit has anything left
    // to free.
    const int again[] = {11, 11, 0};  // released entries are no longer computed
    pedpoly::exports::free_likelihood_entries(store_, again);
    for (const Polynomial& s : store_[0].slot) EXPECT_TRUE(holds_no_storage(s));

    pedpoly::exports::free_likelihood_entries(store_, nullptr);
    pedpoly::exports::free_likelihood_entries(nullptr, ids);
    for (const Polynomial& s : store_[1].slot) EXPECT_EQ(s.n_term, 2);
}

TEST_F(StoreRelease, SiblingEntriesAreReleasedWholeOnlyWhenSlotZeroIsComputed) {
    // Entry of 11: all nine computed. Entry of 12: all but slot 0 computed.
    for (int s = 0; s < 9; ++s) compute(&sib_[0].slot[s], 1 + s % 3);
    // Eight filled slots without slot 0 form the counterexample: unlike the individual store, no
    // second slot here triggers a release of its own, so the whole entry is kept.
    for (int s = 1; s < 9; ++s) compute(&sib_[1].slot[s], 2);
    const int ids[] = {11, 12, 77, 0};
    pedpoly::exports::free_sibling_entries(sib_, ids);
    for (const Polynomial& s : sib_[0].slot) EXPECT_TRUE(holds_no_storage(s));
    EXPECT_TRUE(is_fresh(sib_[1].slot[0]));
    for (int s = 1; s < 9; ++s) EXPECT_EQ(sib_[1].slot[s].n_term, 2) << "slot " << s;
    // Entries for 13 and 14 are not in the list and must keep their fresh arrays.
    for (int i : {2, 3})
        for (const Polynomial& s : sib_[i].slot) EXPECT_TRUE(is_fresh(s));
    pedpoly::exports::free_sibling_entries(sib_, nullptr);
    pedpoly::exports::free_sibling_entries(nullptr, ids);
}

TEST_F(StoreRelease, ReleasedSlotsCanBeFilledAgain) {
    // Filling slot 0 alone is enough for the release to strip slots 1 and 3 as well, so both
    // writes below start from slots without arrays.
    compute(&store_[0].slot[0], 3);
    const int ids[] = {11, 0};
    pedpoly::exports::free_likelihood_entries(store_, ids);
    ASSERT_TRUE(holds_no_storage(store_[0].slot[0]));
    ScopedPolynomial source({{0.5, 0}, {0.25, 7}});
    polynomial::copy(&store_[0].slot[0], source.get());
    EXPECT_TRUE(bit_identical(source.terms(), pedpoly::testing::terms_in(store_[0].slot[0])));
    // Slot 1 lost its arrays without ever holding terms, so set_zero has to obtain storage before
    // it can write its single term.
    polynomial::set_zero(&store_[0].slot[1]);
    EXPECT_TRUE(bit_identical(kZeroPolynomial, pedpoly::testing::terms_in(store_[0].slot[1])));
}

}  // namespace

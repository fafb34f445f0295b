// The classic peel over the peel's number concept: exact rationals and
// values with derivatives against the genotype-sum oracle on random classic
// pedigrees; the polynomial number in stores of its own against kavro's bits;
// the release rules on both kinds of cell; and the compile-time checks that
// refuse a type missing an operation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "classic/peel_sequence.h"
#include "general/multi_polynomial.h"
#include "general/peel_number.h"
#include "general/plain_number.h"
#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "classic/peel.h"
#include "classic/polynomial_value.h"
#include "classic/slot_store.h"
#include "exports/current_pedigree.h"
#include "support/exhaustive_oracle.h"
#include "support/loaded_pedigree.h"
#include "support/random_pedigree.h"
#ifdef PEDPOLY_HAVE_GMP
#include "support/rational_numbers.h"
#endif

namespace {

using pedpoly::general::is_peel_leaves_v;
using pedpoly::general::is_peel_number_v;
using pedpoly::general::PlainNumber;
using pedpoly::classic::PolyValue;
using pedpoly::testing::PedRow;

// ---- Compile-time checks of the concept ------------------------------------

struct Complete {
    // The model for a type the concept accepts: default construction, copying, a sum in place,
    // products in place and as a new value, and scaling by a double. The bodies do nothing because
    // the checks look at the signatures at compile time.
    Complete& operator+=(const Complete&) { return *this; }
    Complete& operator*=(const Complete&) { return *this; }
    friend Complete operator*(const Complete&, const Complete&) { return {}; }
    void scale(double) {}
};
// This type and the next three each leave out one thing that Complete has, so that a refusal can
// be put down to that one thing.
struct NoSum {
    NoSum& operator*=(const NoSum&) { return *this; }
    friend NoSum operator*(const NoSum&, const NoSum&) { return {}; }
    void scale(double) {}
};
// Keeps the product in place but lacks the binary one, so the check shows that *= alone is not
// enough.
struct NoProduct {
    NoProduct& operator+=(const NoProduct&) { return *this; }
    NoProduct& operator*=(const NoProduct&) { return *this; }
    void scale(double) {}
};
struct NoScale {
    NoScale& operator+=(const NoScale&) { return *this; }
    NoScale& operator*=(const NoScale&) { return *this; }
    friend NoScale operator*(const NoScale&, const NoScale&) { return {}; }
};
// Declaring a constructor from double takes away the implicit default constructor, so there is no
// way to write NoZero{}. That is also why its product returns a copy of a instead of {}.
struct NoZero {
    explicit NoZero(double) {}
    NoZero& operator+=(const NoZero&) { return *this; }
    NoZero& operator*=(const NoZero&) { return *this; }
    friend NoZero operator*(const NoZero& a, const NoZero&) { return a; }
    void scale(double) {}
};
// Deleting the copy constructor also leaves the type without an implicit move constructor, so it
// cannot be returned or stored by value.
struct NotCopyable {
    NotCopyable() = default;
    NotCopyable(const NotCopyable&) = delete;
    NotCopyable& operator+=(const NotCopyable&) { return *this; }
    NotCopyable& operator*=(const NotCopyable&) { return *this; }
    friend int operator*(const NotCopyable&, const NotCopyable&) { return 0; }
    void scale(double) {}
};

// These run in the compiler: if the concept becomes too loose or too strict, the test program no
// longer builds.
static_assert(is_peel_number_v<Complete>);
static_assert(!is_peel_number_v<NoSum>, "a type without a sum is refused");
static_assert(!is_peel_number_v<NoProduct>, "a type without a product is refused");
static_assert(!is_peel_number_v<NoScale>, "a type without scaling is refused");
static_assert(!is_peel_number_v<NoZero>, "a type without a zero is refused");
static_assert(!is_peel_number_v<NotCopyable>, "a type that is not a value is refused");
// A pointer can be copied and default-constructed like a number, but has no product.
static_assert(!is_peel_number_v<double*>);

// The instances of the concept.
static_assert(is_peel_number_v<PolyValue>);
// kavro's sums stay one four-way merge each, not three two-way ones.
static_assert(pedpoly::general::detail::has_sum4<PolyValue>::value);
static_assert(is_peel_number_v<PlainNumber>);
static_assert(is_peel_number_v<pedpoly::direct::ScaledNumber<4, 2>>);
static_assert(is_peel_number_v<pedpoly::general::MultiPolynomial>);
#ifdef PEDPOLY_HAVE_GMP
static_assert(is_peel_number_v<pedpoly::testing::RationalNumber>);
#endif

// Leaves may give the penetrance in two forms. Here it comes back as a number of its own; in the
// next type it is applied to a number passed by reference.
struct FullLeaves {
    Complete one() const { return {}; }
    Complete prior(int) const { return {}; }
    Complete penetrance(int, int) const { return {}; }
};
struct InPlaceLeaves {
    Complete one() const { return {}; }
    Complete prior(int) const { return {}; }
    void apply_penetrance(int, int, Complete&) const {}
};
struct NoPriorLeaves {
    Complete one() const { return {}; }
    Complete penetrance(int, int) const { return {}; }
};
struct NoUnitLeaves {
    Complete prior(int) const { return {}; }
    Complete penetrance(int, int) const { return {}; }
};
struct NoPenetranceLeaves {
    Complete one() const { return {}; }
    Complete prior(int) const { return {}; }
};
struct StatusOnlyLeaves {  // a penetrance that takes a status, not the individual, yields no number
    Complete one() const { return {}; }
    Complete prior(int) const { return {}; }
    int penetrance(int, int) const { return 0; }
};

// Leaves are checked against a particular number type, so the same leaves can pass for one number
// and fail for another.
static_assert(is_peel_leaves_v<FullLeaves, Complete>);
static_assert(is_peel_leaves_v<InPlaceLeaves, Complete>);
static_assert(!is_peel_leaves_v<NoPriorLeaves, Complete>, "leaves without a prior are refused");
static_assert(!is_peel_leaves_v<NoUnitLeaves, Complete>, "leaves without a unit are refused");
static_assert(!is_peel_leaves_v<NoPenetranceLeaves, Complete>, "leaves without a penetrance are refused");
static_assert(!is_peel_leaves_v<StatusOnlyLeaves, Complete>, "a penetrance of the wrong type is refused");
static_assert(is_peel_leaves_v<pedpoly::classic::PolynomialLeaves, PolyValue>);
static_assert(is_peel_leaves_v<pedpoly::general::PointLeaves, PlainNumber>);
static_assert(is_peel_leaves_v<pedpoly::direct::ModelLeaves<pedpoly::direct::ScaledNumber<4, 2>>,
                               pedpoly::direct::ScaledNumber<4, 2>>);
static_assert(!is_peel_leaves_v<pedpoly::classic::PolynomialLeaves, PlainNumber>, "leaves of another number");

// ---- Random classic pedigrees ------------------------------------------------

std::vector<std::vector<PedRow>> classic_pedigrees(unsigned seed, int count, int max_size) {
    // The generator is seeded here, so a given seed, count and size bring back the same pedigrees
    // on each run and a failing trial can be repeated by its number.
    std::mt19937_64 rng(seed);
    std::vector<std::vector<PedRow>> out;
    for (int t = 0; t < count; ++t) {
        pedpoly::testing::RandomPedigreeOptions opt;
        // The requested size cycles: with max_size 9 it runs 2, 3, ... 8 and starts again at 2.
        // max_size must be above 2, or the remainder would divide by zero.
        opt.size = 2 + t % (max_size - 2);
        opt.max_size = max_size;
        opt.max_children = 3;
        out.push_back(pedpoly::testing::random_pedigree(rng, opt));
    }
    return out;
}

pedpoly::core::Pedigree validated(const std::vector<PedRow>& rows, double p) {
    const std::vector<int> table = pedpoly::testing::to_table(rows);
    pedpoly::core::Pedigree ped;
    const int code = pedpoly::core::build(static_cast<int>(rows.size()), table.data(), p,
                                          pedpoly::core::PedigreeColumns{}, ped, nullptr);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_EQ(PEDPOLY_OK, code);
    EXPECT_TRUE(ped.classic);
    return ped;
}

struct Point {
    double p;
    double pen[3];
};

// The range stays clear of 0 and 1 so that the differences in oracle_derivatives, which move a
// coordinate by at most 2/4096, keep it a probability. A braced list is evaluated left to right,
// so p is drawn before the penetrances.
Point random_point(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.05, 0.95);
    return {u(rng), {u(rng), u(rng), u(rng)}};
}

#ifdef PEDPOLY_HAVE_GMP
TEST(ClassicPeel, ExactRationalsMatchTheGenotypeSum) {
    std::mt19937_64 rng(31);
    int trial = 0;
    for (const auto& rows : classic_pedigrees(7, 150, 9)) {
        // The point is drawn even when the bounds replace it, so the other trials keep their
        // points. Counting from 0, trials 4, 14, ... take p = 0.5 and trials 9, 19, ... take p =
        // 1.
        Point x = random_point(rng);
        // Every fifth case at the bounds: zero factors and zero priors.
        if (trial % 5 == 4) x = {trial % 2 ? 1.0 : 0.5, {0.0, 1.0, 0.5}};
        ++trial;
        const auto ped = validated(rows, x.p);
        const std::vector<int> table = pedpoly::testing::to_table(rows);
        const pedpoly::testing::RationalLeaves leaves(ped, x.p, x.pen);
        const auto total = pedpoly::classic::peel_total<pedpoly::testing::RationalNumber>(
            leaves, static_cast<int>(rows.size()), table.data(), x.p);
        const long double want = pedpoly::testing::exhaustive_likelihood(rows, x.p, x.pen);
        const double got = total.v.get_d();
        // The peel is exact, so the relative 1e-15 covers the oracle's rounding and the conversion
        // to double. The 1e-300 keeps the bound positive when the likelihood is 0.
        EXPECT_NEAR(static_cast<double>(want), got, 1e-15 * static_cast<double>(want) + 1e-300)
            << "trial " << trial << ", " << rows.size() << " people";
    }
}
#endif

// d/dx_k of the oracle's L and d2/dx_k dx_l, x = (pen0, pen1, pen2, p), by
// central differences in long double.
struct OracleDerivatives {
    // Just the entries hess[k][l] with l >= k are filled; the rest stay 0.
    long double value = 0, grad[4] = {}, hess[4][4] = {};
};

OracleDerivatives oracle_derivatives(const std::vector<PedRow>& rows, const Point& x) {
    // Takes the coordinates in the order pen0, pen1, pen2, p, the same order as the point given to
    // the leaves in the test below.
    auto at = [&](const long double* v) {
        const double pen[3] = {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
        return pedpoly::testing::exhaustive_likelihood(rows, static_cast<double>(v[3]), pen);
    };
    const long double base[4] = {x.pen[0], x.pen[1], x.pen[2], x.p};
    OracleDerivatives d;
    d.value = at(base);
    // Steps that are exact in double, as the oracle takes doubles.
    const long double h1 = 1.0 / 65536.0, h2 = 1.0 / 4096.0;
    for (int k = 0; k < 4; ++k) {
        long double up[4], down[4];
        for (int j = 0; j < 4; ++j) up[j] = down[j] = base[j];
        up[k] += h1;
        down[k] -= h1;
        // The error terms of even order cancel between the two sides, so the error shrinks with
        // the square of the step.
        d.grad[k] = (at(up) - at(down)) / (2 * h1);
        for (int l = k; l < 4; ++l) {
            long double pp[4], pm[4], mp[4], mm[4];
            for (int j = 0; j < 4; ++j) pp[j] = pm[j] = mp[j] = mm[j] = base[j];
            // For k == l both shifts fall on the same coordinate: pp moves by 2 * h2, mm by -2 *
            // h2, and pm and mp return to the base. The formula then becomes (f(+2h) - 2f +
            // f(-2h)) / (4h^2), the second derivative with a step of 2h, so the diagonal needs no
            // case of its own. The step is larger than h1 because rounding errors are divided by
            // its square.
            pp[k] += h2, pp[l] += h2;
            pm[k] += h2, pm[l] -= h2;
            mp[k] -= h2, mp[l] += h2;
            mm[k] -= h2, mm[l] -= h2;
            d.hess[k][l] = (at(pp) - at(pm) - at(mp) + at(mm)) / (4 * h2 * h2);
        }
    }
    return d;
}

TEST(ClassicPeel, ValuesWithDerivativesMatchTheGenotypeSum) {
    using Number = pedpoly::direct::ScaledNumber<4, 2>;
    std::mt19937_64 rng(5);
    int trial = 0;
    for (const auto& rows : classic_pedigrees(11, 60, 8)) {
        ++trial;
        const Point x = random_point(rng);
        const auto ped = validated(rows, x.p);
        const auto map = pedpoly::direct::make_leaf_map(ped, pedpoly::direct::Phenotypes::all);
        pedpoly::direct::ModelLeaves<Number> leaves(map);
        // The order of the coordinates must match oracle_derivatives, or the gradients would be
        // compared with those of another variable.
        const double point[4] = {x.pen[0], x.pen[1], x.pen[2], x.p};
        leaves.set_point(point);
        const std::vector<int> table = pedpoly::testing::to_table(rows);
        const Number total =
            pedpoly::classic::peel_total<Number>(leaves, static_cast<int>(rows.size()), table.data(), x.p);
        const OracleDerivatives want = oracle_derivatives(rows, x);
        const double L = static_cast<double>(want.value);
        const std::string what = "trial " + std::to_string(trial) + ", " + std::to_string(rows.size()) + " people";
        // The logarithms are compared, so the tolerance is in effect a relative one on the
        // likelihood itself.
        EXPECT_NEAR(std::log(L), total.ln_value(), 1e-13) << what;
        for (int k = 0; k < 4; ++k) {
            // The derivative of ln L is L' / L, hence the division by the value before the
            // comparison.
            const double g = static_cast<double>(want.grad[k] / want.value);
            EXPECT_NEAR(g, total.log_gradient(k), 1e-7 * (1 + std::fabs(g))) << what << " d/dx" << k;
            for (int l = k; l < 4; ++l) {
                // This is L'' / L, not the second derivative of ln L, which would also subtract
                // the product of the two log gradients. The tolerance is wider than for the
                // gradient, as second differences lose more digits.
                const double h = static_cast<double>(want.hess[k][l] / want.value);
                EXPECT_NEAR(h, total.hessian_over_value(static_cast<size_t>(pedpoly::direct::hessian_index(4, k, l))),
                            1e-5 * (1 + std::fabs(h)))
                    << what << " d2/dx" << k << "dx" << l;
            }
        }
    }
}

// The polynomial number in stores of its own (Marked cells) gives kavro's
// polynomial, which runs over the C records of a pedigree state: the store
// kinds differ only in how they mark a slot.
TEST(ClassicPeel, PolynomialsInOwnedStoresGiveKavroBitForBit) {
    for (const auto& rows : classic_pedigrees(23, 80, 12)) {
        std::vector<int> table = pedpoly::testing::to_table(rows);
        int n = static_cast<int>(rows.size());
        int base = pedpoly::testing::phenotyped_count(rows) + 1;
        double p = 0.3;
        std::vector<double> coef(4096);
        std::vector<int> expo(4096);
        int terms = 0;
        kavro(&n, table.data(), &p, &base, coef.data(), expo.data(), &terms);
        // Without this a result with no terms would pass, as the loop at the end would compare
        // nothing.
        ASSERT_GT(terms, 0);

        // The second run gets the same table, p and base as kavro, and prepare has to fill the
        // state and the plan before leaves are made from them.
        pedpoly::classic::PedigreeState s;
        pedpoly::classic::PeelPlan plan;
        ASSERT_TRUE(pedpoly::classic::prepare(s, n, table.data(), p, base, plan));
        PolyValue total;
        {
            // The inner block ends the leaves and the stores before finish(s) runs on the state
            // they were used with. total is declared outside it because it is compared afterwards.
            const pedpoly::classic::PolynomialLeaves leaves(s);
            pedpoly::classic::OwnedStores<PolyValue> owned(n);
            pedpoly::classic::peel_all(leaves, owned.set(), s, plan);
            const auto& root = owned.set().main()[plan.root_index];
            total = pedpoly::general::sum_of_four<PolyValue>(root.slot[0].value, root.slot[1].value,
                                                             root.slot[2].value, root.slot[3].value);
        }
        pedpoly::classic::finish(s);
        // Fatal on a mismatch, since the loop reads both results up to terms.
        ASSERT_EQ(terms, total.record().n_term);
        for (int i = 0; i < terms; ++i) {
            EXPECT_EQ(expo[static_cast<size_t>(i)], total.record().expo[i]);
            EXPECT_EQ(coef[static_cast<size_t>(i)], total.record().coef[i]) << "term " << i;  // bit for bit
        }
    }
}

// ---- The store's release rules on both kinds of cell --------------------------

TEST(SlotStore, ReleaseRulesAreTheSameForMarkedCellsAndPolynomialRecords) {
    using pedpoly::classic::cell_traits;
    using pedpoly::classic::Marked;
    // The bits of pattern say which of the four slots are written, so the 16 values cover every
    // subset. Pattern 10 writes slots 1 and 3, and both are kept. Pattern 14 adds slot 2, which
    // alone is released. Pattern 5 writes slots 0 and 2, and nothing is left.
    for (int pattern = 0; pattern < 16; ++pattern) {
        pedpoly::classic::LikelihoodEntry<Marked<PlainNumber>> marked;
        PolynomialIndividual record{};
        for (int k = 0; k < 4; ++k) {
            if (!(pattern & (1 << k))) continue;
            // The values 1, 2, 3, 4 differ by slot, so the check on a kept value also notices one
            // that ended up in the wrong slot.
            cell_traits<Marked<PlainNumber>>::write(marked.slot[k], PlainNumber(1.0 + k));
            cell_traits<Polynomial>::write(record.slot[k], PolyValue::term(1.0 + k, k));
        }
        pedpoly::classic::release_likelihood_entry(marked);
        pedpoly::classic::release_likelihood_entry(record);
        for (int k = 0; k < 4; ++k) {
            const bool was = pattern & (1 << k);
            // Slots 0, 1 and 3 go with slot 0's mark; slot 2 with its own.
            const bool kept = was && k != 2 && !(pattern & 1);
            // The two cells show the same fact in different ways: a Marked cell by its flag, a
            // polynomial record by having terms.
            EXPECT_EQ(kept, marked.slot[k].computed) << "pattern " << pattern << " slot " << k;
            EXPECT_EQ(kept, record.slot[k].n_term != 0) << "pattern " << pattern << " slot " << k;
            if (kept) {
                EXPECT_EQ(1.0 + k, marked.slot[k].value.v);
            }
        }
        // Slots the rules keep still hold their terms, so the record is emptied by hand before it
        // goes out of scope.
        for (Polynomial& c : record.slot) pedpoly::polynomial::release(&c);
    }
    // Slot 0 decides for the whole sibship entry. Without it slots 1 to 8 must survive the release
    // although they are computed; with it they must all be cleared.
    for (bool first : {false, true}) {
        pedpoly::classic::SibshipEntry<Marked<PlainNumber>> marked;
        PolynomialSibling record{};
        for (int k = first ? 0 : 1; k < 9; ++k) {
            cell_traits<Marked<PlainNumber>>::write(marked.slot[k], PlainNumber(1.0));
            cell_traits<Polynomial>::write(record.slot[k], PolyValue::term(1.0, 0));
        }
        pedpoly::classic::release_sibship_entry(marked);
        pedpoly::classic::release_sibship_entry(record);
        for (int k = 1; k < 9; ++k) {
            EXPECT_EQ(!first, marked.slot[k].computed) << "sibship slot " << k;
            EXPECT_EQ(!first, record.slot[k].n_term != 0) << "sibship slot " << k;
        }
        for (Polynomial& c : record.slot) pedpoly::polynomial::release(&c);
    }
}

// A computed zero is stored as a value (the one-term record 0, or terms
// with zero coefficients after a product), never as the empty record that
// reads as not computed.
TEST(ClassicPeel, AChildOutsideThePedigreeContributesAStoredZero) {
    // The family is persons 1 and 2 with their child 3, so the id 99 used below belongs to nobody.
    pedpoly::testing::LoadedPedigree state({{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 2}}, 0.3, 10);
    Polynomial out;
    allocate_memory_polynomial(&out);
    SumOfSiblingLikelihood(1, 4, 99, &out);
    // Fatal on failure, because the next two lines read the first term.
    ASSERT_EQ(1, out.n_term);
    EXPECT_EQ(0.0, out.coef[0]);
    EXPECT_EQ(0, out.expo[0]);
    PolynomialSibling e{};
    // The list of children ends with a 0. Child 3 is in the pedigree and 99 is not, so the product
    // over the children gets a zero factor and must be zero in each slot.
    int ids[3] = {3, 99, 0};
    calculate_likelihood_sibling(&e, ids);
    for (const Polynomial& c : e.slot) {
        // A slot with no terms would read as not computed, so having at least one term is checked
        // apart from the coefficients being 0.
        ASSERT_GE(c.n_term, 1);
        for (int i = 0; i < c.n_term; ++i) EXPECT_EQ(0.0, c.coef[i]);
    }
    for (Polynomial& c : e.slot) pedpoly::polynomial::release(&c);
    pedpoly::polynomial::release(&out);
}

}  // namespace

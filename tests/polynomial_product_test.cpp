// Product of two polynomials: the worked cases, empty factors, aliasing, and bit
// identity of both general strategies with the literal stream merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"
#include "support/literal_polynomial.h"
#include "pedpoly_blocks.h"

namespace {

using pedpoly::testing::bit_identical;
using pedpoly::testing::exact_storage;
using pedpoly::testing::literal_prod_polynomial;
using pedpoly::testing::PolyTerm;
using pedpoly::testing::ScopedPolynomial;
using Terms = std::vector<PolyTerm>;
namespace polynomial = pedpoly::polynomial;

// Checks the polynomial product by bit pattern against hand-worked cases and against a literal
// stream merge used as the reference. Term lists are loaded into records, multiplied by the chosen
// strategy, and read back as plain lists, so comparisons see exact coefficients, signs of zero and
// NaN. Seeded generators then supply factors of many shapes, and one shared helper compares the
// public entry point and both general strategies with the reference. The remaining tests cover
// empty and null arguments, a target that is also a factor, and unsorted input, where only bounds
// are checked.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Dispatch goes through the public product; Dense and Heap call the detail functions directly. The
// tests request these two only when both factors have at least two terms.
enum class Strategy { Dispatch, Dense, Heap };

// Runs one product into a freshly allocated target and returns its terms as an independent list.
// The checks inside are non-fatal EXPECTs, so a failure is recorded and the target is still
// released.
Terms multiplied(const Terms& a, const Terms& b, Strategy strategy = Strategy::Dispatch) {
    ScopedPolynomial pa(a), pb(b);
    Polynomial target;
    polynomial::allocate(&target);
    switch (strategy) {
        case Strategy::Dispatch: polynomial::product(pa.get(), pb.get(), &target); break;
        case Strategy::Dense: polynomial::detail::product_general_dense(pa.get(), pb.get(), &target); break;
        case Strategy::Heap: polynomial::detail::product_general_heap(pa.get(), pb.get(), &target); break;
    }
    EXPECT_TRUE(exact_storage(target));
    // The factors are read back after the call, so a strategy that used an input as scratch space
    // would be caught here.
    EXPECT_TRUE(bit_identical(a, pa.terms())) << "first factor changed";
    EXPECT_TRUE(bit_identical(b, pb.terms())) << "second factor changed";
    // The terms must be taken out before release, which drops the arrays they live in.
    Terms out = pedpoly::testing::terms_in(target);
    polynomial::release(&target);
    return out;
}

// Reference result: the same factors go through the plain merge, giving the bits that the other
// strategies are held to.
Terms literal(const Terms& a, const Terms& b) {
    ScopedPolynomial pa(a), pb(b), target;
    literal_prod_polynomial(pa.get(), pb.get(), target.get());
    return target.terms();
}

struct ProductCase {
    std::string name;
    Terms a, b, expected;
};

TEST(PolynomialProduct, Examples) {
    // Which zeros survive depends on position. Take (1 + 0x)(1 + x^5): the last exponent of the
    // first factor plus the second-last of the second gives 1 + 0 = 1, where merging ends. The
    // zero at exponent 1 is within that bound and is dropped, while the zero at exponent 6 lies
    // past it and is kept. The very first term is also kept when zero, and with a one-term factor
    // no product is dropped. NaN differs from zero, so it survives merging.
    const std::vector<ProductCase> cases = {
        {"one term times one term", {{2.0, 3}}, {{-1.5, 4}}, {{-3.0, 7}}},
        {"zero polynomial times two terms keeps both zero products", {{0.0, 0}}, {{2.0, 0}, {3.0, 4}},
         {{0.0, 0}, {0.0, 4}}},
        {"single second factor, first factor's order", {{3.0, 0}, {5.0, 2}}, {{2.0, 1}}, {{6.0, 1}, {10.0, 3}}},
        {"last two terms from the tail", {{1.0, 0}, {2.0, 1}}, {{3.0, 0}, {4.0, 2}},
         {{3.0, 0}, {6.0, 1}, {4.0, 2}, {8.0, 3}}},
        {"merged products cancel", {{1.0, 0}, {1.0, 1}}, {{1.0, 0}, {-1.0, 1}}, {{1.0, 0}, {-1.0, 2}}},
        {"merged zero dropped, tail zero kept", {{1.0, 0}, {0.0, 1}}, {{1.0, 0}, {1.0, 5}},
         {{1.0, 0}, {1.0, 5}, {0.0, 6}}},
        {"empty times one term", {}, {{2.0, 1}}, {}},
        {"one term times empty", {{2.0, 1}}, {}, {}},
        {"one-term path keeps zeros and NaN", {{0.0, 2}}, {{1.0, 0}, {-0.0, 1}, {kNaN, 2}},
         {{0.0, 2}, {-0.0, 3}, {kNaN, 4}}},
        {"first term kept even when it is negative zero", {{-0.0, 0}, {1.0, 1}}, {{1.0, 0}, {1.0, 1}},
         {{-0.0, 0}, {1.0, 1}, {1.0, 2}}},
        {"tail keeps a negative zero", {{1.0, 0}, {-0.0, 1}}, {{1.0, 0}, {1.0, 5}},
         {{1.0, 0}, {1.0, 5}, {-0.0, 6}}},
        {"merged NaN survives", {{1.0, 0}, {kNaN, 1}}, {{1.0, 0}, {1.0, 1}, {1.0, 2}},
         {{1.0, 0}, {kNaN, 1}, {kNaN, 2}, {kNaN, 3}}},
        {"everything but the first term cancels", {{1.0, 0}, {1.0, 1}}, {{1.0, 0}, {-1.0, 1}, {1.0, 2}},
         {{1.0, 0}, {1.0, 3}}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(bit_identical(c.expected, multiplied(c.a, c.b))) << c.name;
        // The reference must meet the hand-worked results too; otherwise an error shared by it and
        // the product would pass the random tests below.
        EXPECT_TRUE(bit_identical(c.expected, literal(c.a, c.b))) << c.name << " (literal reference)";
    }
}

// Left-to-right sum from +0.0, as each exponent of the merge is accumulated.
double added_in_order(const std::vector<double>& xs) {
    // Starting at +0.0 means a lone -0.0 would come out as +0.0; the sums used here contain no
    // such term.
    double s = 0.0;
    for (double x : xs) s += x;
    return s;
}

TEST(PolynomialProduct, ProductsAreAddedInStreamOrder) {
    const Terms a = {{1.0, 0}, {1.0, 1}, {1.0, 2}};
    const Terms b = {{1e16, 0}, {1.0, 1}, {-1e16, 2}, {1.0, 3}};
    // Exponent 2 holds 1e16, 1, -1e16 (streams 0, 1, 2): zero in that order, so dropped.
    // E* = 2 + 2 = 4: only exponent 5 of the last stream is tail.
    const Terms expected = {
        {1e16, 0},
        {added_in_order({1e16, 1.0}), 1},
        {added_in_order({1.0, -1e16, 1.0}), 3},
        {added_in_order({-1e16, 1.0}), 4},
        {1.0, 5},
    };
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the sum ends at zero.
    // Adding 1e16 and -1e16 first would leave 1 instead, and the term at exponent 2 would appear
    // in the result.
    ASSERT_EQ(added_in_order({1e16, 1.0, -1e16}), 0.0);
    for (Strategy s : {Strategy::Dispatch, Strategy::Dense, Strategy::Heap})
        EXPECT_TRUE(bit_identical(expected, multiplied(a, b, s))) << static_cast<int>(s);
    EXPECT_TRUE(bit_identical(expected, literal(a, b)));
}

// An empty product has no terms and no arrays, which is different from the zero polynomial with
// its single term 0.0 at exponent 0.
TEST(PolynomialProduct, AnEmptyFactorGivesTheEmptyProduct) {
    struct Case {
        std::string name;
        Terms a, b;
    };
    const std::vector<Case> cases = {
        {"empty times one term", {}, {{1.0, 0}}},
        {"one term times empty", {{1.0, 0}}, {}},
        {"empty times three terms", {}, {{1.0, 0}, {2.0, 1}, {3.0, 2}}},
        {"three terms times empty", {{1.0, 0}, {2.0, 1}, {3.0, 2}}, {}},
        {"both empty", {}, {}},
    };
    for (const auto& c : cases) {
        // The target starts with two terms, so the checks also show that its old contents are gone
        // and not merely left untouched.
        ScopedPolynomial a(c.a), b(c.b), target({{5.0, 5}, {6.0, 6}});
        polynomial::product(a.get(), b.get(), target.get());
        EXPECT_EQ(target->n_term, 0) << c.name;
        EXPECT_EQ(target->coef, nullptr) << c.name;
        EXPECT_EQ(target->expo, nullptr) << c.name;
    }
    // Empty with storage, and a count without arrays, count as empty too.
    Polynomial fresh;
    polynomial::allocate(&fresh);
    Polynomial broken{nullptr, nullptr, 3};
    ScopedPolynomial two({{1.0, 0}, {2.0, 1}});
    // Each empty form is tried as first and as second factor. The second call also starts from a
    // target that the first has already emptied.
    for (Polynomial* empty : {&fresh, &broken}) {
        ScopedPolynomial target({{5.0, 5}});
        polynomial::product(empty, two.get(), target.get());
        EXPECT_EQ(target->n_term, 0);
        polynomial::product(two.get(), empty, target.get());
        EXPECT_EQ(target->n_term, 0);
    }
    // Only this record owns arrays; the one with a bare count has nothing to release.
    polynomial::release(&fresh);
}

TEST(PolynomialProduct, NullArgumentsDoNothing) {
    // The target holds a term beforehand, so a call that cleared it before checking its arguments
    // would show.
    ScopedPolynomial a({{1.0, 0}, {2.0, 1}}), target({{3.0, 3}});
    polynomial::product(nullptr, a.get(), target.get());
    polynomial::product(a.get(), nullptr, target.get());
    polynomial::product(a.get(), a.get(), nullptr);
    EXPECT_TRUE(bit_identical({{3.0, 3}}, target.terms()));
}

TEST(PolynomialProduct, TargetSharedWithAFactor) {
    // The pairs cover a single-term first factor, a single-term second factor, and two longer
    // factors. The last gives 3 + 6x + 4x^2 + 8.5x^3 + x^4, where 0.5 and 2 * 4 meet at exponent
    // 3, so overwriting a factor too early would spoil later sums.
    const std::vector<std::pair<Terms, Terms>> pairs = {
        {{{2.0, 1}}, {{1.0, 0}, {3.0, 2}, {-1.0, 5}}},
        {{{1.0, 0}, {3.0, 2}, {-1.0, 5}}, {{2.0, 1}}},
        {{{1.0, 0}, {2.0, 1}}, {{3.0, 0}, {4.0, 2}, {0.5, 3}}},
    };
    for (const auto& [a, b] : pairs) {
        // Computed with a separate target first, as the yardstick for the shared-target calls.
        const Terms expected = multiplied(a, b);
        {
            ScopedPolynomial pa(a), pb(b);
            polynomial::product(pa.get(), pb.get(), pa.get());
            EXPECT_TRUE(bit_identical(expected, pa.terms())) << "target is a";
            EXPECT_TRUE(exact_storage(*pa));
        }
        {
            ScopedPolynomial pa(a), pb(b);
            polynomial::product(pa.get(), pb.get(), pb.get());
            EXPECT_TRUE(bit_identical(expected, pb.terms())) << "target is b";
        }
        {
            const Terms square = multiplied(a, a);
            ScopedPolynomial pa(a);
            // All three arguments are one record, so both factors vanish as soon as the result is
            // stored.
            polynomial::product(pa.get(), pa.get(), pa.get());
            EXPECT_TRUE(bit_identical(square, pa.terms())) << "a squared in place";
        }
    }
}

// Random strictly ascending factors in several regimes.
struct FactorGenerator {
    std::mt19937_64 rng;
    explicit FactorGenerator(std::uint64_t seed) : rng(seed) {}

    // Both bounds are inclusive, which the pool indexing and the term counts below rely on.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    double coefficient(int style) {
        static const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 0.25, 1e16, -1e16, 3.0, 1e-310, kNaN};
        // NaN has to stay the last pool entry: styles 1 and 3 draw indexes up to pool_size - 2 to
        // leave it out, and style 2 draws up to pool_size - 1 to let it in.
        const int pool_size = sizeof(pool) / sizeof(pool[0]);
        switch (style) {
            case 0: return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
            case 1: return pool[uniform(0, pool_size - 2)];  // exact cancellations, zeros of both signs
            case 2: return pool[uniform(0, pool_size - 1)];  // with NaN
            default: return uniform(0, 3) == 0 ? pool[uniform(0, pool_size - 2)]
                                               : std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
        }
    }

    // gap_max: largest step between exponents (small: heavy merging; large: sparse).
    Terms factor(int n, int gap_max, int style) {
        Terms t;
        int e = uniform(0, gap_max);
        for (int i = 0; i < n; ++i) {
            t.push_back(PolyTerm{coefficient(style), e});
            // The step is at least 1, so exponents ascend strictly; gap_max = 1 makes them
            // consecutive. With 24 terms and steps of 2000000 an exponent stays at or below
            // 48000000, so the sum of two fits in an int.
            e += uniform(1, gap_max);
        }
        return t;
    }
};

// Compares the public product, and where allowed each general strategy, with the literal merge.
// ASSERT leaves only this function, so callers must test HasFatalFailure() themselves to stop.
void expect_all_agree(const Terms& a, const Terms& b, const std::string& what) {
    const Terms reference = literal(a, b);
    ASSERT_TRUE(bit_identical(reference, multiplied(a, b))) << what;
    if (a.size() >= 2 && b.size() >= 2) {
        // Both strategies on the same factors, the dense one only where its
        // accumulator over the exponent range stays small.
        const std::int64_t range = std::int64_t{a.back().expo} + b[b.size() - 2].expo - a[0].expo - b[0].expo;
        if (range <= (1 << 20)) {
            ASSERT_TRUE(bit_identical(reference, multiplied(a, b, Strategy::Dense))) << what << " (dense)";
        }
        ASSERT_TRUE(bit_identical(reference, multiplied(a, b, Strategy::Heap))) << what << " (heap)";
    }
}

TEST(PolynomialProduct, BitIdenticalToLiteralMergeOnRandomFactors) {
    FactorGenerator gen(7771);
    // Gap 1 makes nearly all exponents collide, while 2000000 usually pushes the range past the
    // dense limit, leaving the heap strategy to be checked.
    const int gaps[] = {1, 2, 3, 10, 1000, 2000000};
    for (int round = 0; round < 4000; ++round) {
        // One round in ten forces a first factor of one or two terms, and the next line does the
        // same for the second, so the short-factor paths are reached regularly.
        const int na = round % 10 == 0 ? gen.uniform(1, 2) : gen.uniform(1, 24);
        const int nb = round % 10 == 1 ? gen.uniform(1, 2) : gen.uniform(1, 24);
        const int gap_a = gaps[gen.uniform(0, 5)];
        const int gap_b = gen.uniform(0, 2) == 0 ? gap_a : gaps[gen.uniform(0, 5)];
        const int style = round % 4;
        const Terms a = gen.factor(na, gap_a, style);
        const Terms b = gen.factor(nb, gap_b, style);
        expect_all_agree(a, b, "round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

TEST(PolynomialProduct, BitIdenticalToLiteralMergeOnLargerFactors) {
    FactorGenerator gen(99);
    struct Shape {
        int na, nb, gap_a, gap_b;
    };
    // Lopsided shapes stress one strategy at a time. For 2 x 500 with gaps 1000000 and 1 the range
    // is at most 1000000 + 498, just under the dense limit of 1048576. For 500 x 2 with the gaps
    // exchanged it is only 499, because the wide last step of b is not counted.
    const std::vector<Shape> shapes = {
        {200, 200, 2, 2},    {150, 300, 3, 1},     {300, 40, 1, 50},  {2, 500, 1000000, 1},
        {500, 2, 1, 1000000}, {120, 120, 500000, 3}, {64, 64, 3, 70000},
    };
    for (const auto& s : shapes)
        for (int style = 0; style < 4; ++style) {
            const Terms a = gen.factor(s.na, s.gap_a, style);
            const Terms b = gen.factor(s.nb, s.gap_b, style);
            expect_all_agree(a, b, std::to_string(s.na) + "x" + std::to_string(s.nb) + " gaps " +
                                       std::to_string(s.gap_a) + "/" + std::to_string(s.gap_b));
            if (HasFatalFailure()) return;
        }
}

TEST(PolynomialProduct, BitIdenticalToLiteralMergeOnPackedSimplexFactors) {
    std::mt19937_64 rng(61);
    for (int n : {2, 3, 17, 100, 300}) {
        const Terms a = pedpoly::testing::random_simplex_terms(rng, n, 20, 21);
        const Terms b = pedpoly::testing::random_simplex_terms(rng, n, 20, 21);
        expect_all_agree(a, b, "simplex " + std::to_string(n));
        // Swapping the factors changes which one supplies the streams and so the order of
        // additions; the reference is therefore recomputed for this order.
        expect_all_agree(b, a, "simplex swapped " + std::to_string(n));
        if (HasFatalFailure()) return;
    }
}

// With small nonzero integer coefficients every sum is exact, so the result must
// be exactly the mathematical product with its zero merged sums removed.
TEST(PolynomialProduct, EqualsTheExactProductForIntegerCoefficients) {
    FactorGenerator gen(5);
    for (int round = 0; round < 500; ++round) {
        Terms a = gen.factor(gen.uniform(2, 15), gen.uniform(1, 4), 0);
        Terms b = gen.factor(gen.uniform(2, 15), gen.uniform(1, 4), 0);
        // Coefficients become nonzero integers from -3 to 3. A product is at most 9 in size and at
        // most 15 meet at one exponent, so sums stay within 135 and are exact in any order.
        for (auto* f : {&a, &b})
            for (PolyTerm& t : *f) t.coef = gen.uniform(0, 1) ? gen.uniform(1, 3) : -gen.uniform(1, 3);
        std::map<int, double> exact;
        for (const PolyTerm& x : a)
            for (const PolyTerm& y : b) exact[x.expo + y.expo] += x.coef * y.coef;
        Terms expected;
        // The map yields ascending exponents. Dropping all zero sums is right here because single
        // products are never zero, so the rules that keep a first or tail zero cannot come into
        // play.
        for (const auto& [e, c] : exact)
            if (c != 0.0) expected.push_back(PolyTerm{c, e});
        ASSERT_TRUE(bit_identical(expected, multiplied(a, b))) << "round " << round;
    }
}

TEST(PolynomialProduct, UnsortedFactorsStayInBounds) {
    // Outside the contract: only memory safety and a bounded count are checked.
    FactorGenerator gen(3);
    for (int round = 0; round < 300; ++round) {
        Terms a = gen.factor(gen.uniform(2, 20), 5, 0);
        Terms b = gen.factor(gen.uniform(2, 20), 5, 0);
        // Shuffling keeps the terms but breaks the ascending order that the merge depends on.
        std::shuffle(a.begin(), a.end(), gen.rng);
        std::shuffle(b.begin(), b.end(), gen.rng);
        const Terms out = multiplied(a, b);
        EXPECT_GE(out.size(), 1u);
        // With nothing merged, each pair of terms gives one output term, which sets the upper
        // bound.
        EXPECT_LE(out.size(), a.size() * b.size());
    }
}

}  // namespace

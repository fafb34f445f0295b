// Four-way sum of a PolynomialIndividual and its selection rule.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "polynomial/polynomial.h"
#include "support/literal_polynomial.h"
#include "pedpoly_blocks.h"

namespace {

using pedpoly::testing::bit_identical;
using pedpoly::testing::exact_storage;
using pedpoly::testing::PolyTerm;
using pedpoly::testing::ScopedPolynomial;
namespace polynomial = pedpoly::polynomial;

// NaN compares unequal to 0.0, so the zero test in naive_sum keeps a NaN coefficient as a term.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A sum with nothing left is expected as this single term, coefficient 0 at exponent 0, and not as
// an empty list.
const std::vector<PolyTerm> kZeroPolynomial = {{0.0, 0}};

using FourInputs = std::array<std::vector<PolyTerm>, 4>;

// Holds four polynomials as the slots of one PolynomialIndividual.
struct ScopedIndividual {
    explicit ScopedIndividual(const FourInputs& in) {
        for (int g = 0; g < 4; ++g) {
            ScopedPolynomial p(in[g]);
            // The struct is copied, not its arrays, so for a moment the slot and *p point at the
            // same storage; clearing *p next leaves the slot as the one owner.
            ind.slot[g] = *p;
            *p = Polynomial{nullptr, nullptr, 0};  // ownership moves to the slot
        }
    }
    ~ScopedIndividual() {
        // Releases whatever a slot holds by now, including a result sum4 wrote into it, so a test
        // that swaps a slot out must swap it back before the scope ends.
        for (Polynomial& s : ind.slot) polynomial::release(&s);
    }
    PolynomialIndividual ind;
};

std::vector<PolyTerm> summed(const FourInputs& in) {
    ScopedIndividual ind(in);
    Polynomial target;
    polynomial::allocate(&target);
    polynomial::sum4(&ind.ind, &target);
    // EXPECT, since ASSERT needs a function returning void; after a failure the terms are still
    // returned for comparison.
    EXPECT_TRUE(exact_storage(target));
    // The terms are copied out first because the next line releases the target's arrays.
    std::vector<PolyTerm> out = pedpoly::testing::terms_in(target);
    polynomial::release(&target);
    return out;
}

struct SumCase {
    std::string name;
    FourInputs in;
    std::vector<PolyTerm> expected;
};

TEST(FourWaySum, Examples) {
    // Expected terms are in ascending exponent order. In "leader is not the first input", exponent
    // 4 gives 2 + 3 - 5 = 0 and vanishes, leaving exponents 6 and 9.
    const std::vector<SumCase> cases = {
        {"all four empty", {}, kZeroPolynomial},
        {"everything cancels", {{{{0.5, 3}}, {{-0.5, 3}}, {}, {}}}, kZeroPolynomial},
        {"a lone zero and a lone negative zero are dropped",
         {{{{1.0, 0}, {0.0, 2}}, {{-0.0, 4}}, {{2.0, 5}}, {}}},
         {{1.0, 0}, {2.0, 5}}},
        {"inputs 1 and 4 share exponent 7",
         {{{{1.0, 2}, {0.25, 7}}, {{3.0, 1}}, {{4.0, 9}}, {{0.5, 7}, {6.0, 8}}}},
         {{3.0, 1}, {1.0, 2}, {0.75, 7}, {6.0, 8}, {4.0, 9}}},
        {"only one input, its zeros removed", {{{}, {}, {{0.0, 0}, {1.5, 1}, {-0.0, 2}, {2.5, 3}}, {}}},
         {{1.5, 1}, {2.5, 3}}},
        {"NaN survives, also when summed", {{{{kNaN, 0}}, {{kNaN, 1}}, {{1.0, 1}}, {}}}, {{kNaN, 0}, {kNaN, 1}}},
        {"leader is not the first input", {{{{1.0, 9}}, {{2.0, 4}}, {{3.0, 4}}, {{-5.0, 4}, {1.0, 6}}}},
         {{1.0, 6}, {1.0, 9}}},
        {"each input the zero polynomial", {{kZeroPolynomial, kZeroPolynomial, kZeroPolynomial, kZeroPolynomial}},
         kZeroPolynomial},
        {"disjoint inputs interleave",
         {{{{1.0, 0}, {1.0, 4}}, {{2.0, 1}, {2.0, 5}}, {{3.0, 2}, {3.0, 6}}, {{4.0, 3}, {4.0, 7}}}},
         {{1.0, 0}, {2.0, 1}, {3.0, 2}, {4.0, 3}, {1.0, 4}, {2.0, 5}, {3.0, 6}, {4.0, 7}}},
        // (((1e16 + 1) - 1e16) + 1) is 1 only when added in input order.
        {"inputs are added in input order", {{{{1e16, 3}}, {{1.0, 3}}, {{-1e16, 3}}, {{1.0, 3}}}}, {{1.0, 3}}},
        {"a sum is dropped when it reaches zero", {{{{1.0, 3}}, {{-1.0, 3}}, {{0.0, 3}}, {{-0.0, 3}}}},
         kZeroPolynomial},
    };
    for (const auto& c : cases) EXPECT_TRUE(bit_identical(c.expected, summed(c.in))) << c.name;
}

TEST(FourWaySum, TargetMayBeOneOfTheInputs) {
    // Exponent 0 cancels (1 - 1) and exponent 3 gives 2 + 1 = 3. The result has two terms, while
    // slots 1 to 3 hold one each, so a target there must grow although it is also being read.
    const FourInputs in = {{{{1.0, 0}, {2.0, 3}}, {{1.0, 3}}, {{5.0, 1}}, {{-1.0, 0}}}};
    const std::vector<PolyTerm> expected = {{5.0, 1}, {3.0, 3}};
    for (int g = 0; g < 4; ++g) {
        // Rebuilt for each g, because the call overwrites one of its inputs.
        ScopedIndividual ind(in);
        polynomial::sum4(&ind.ind, &ind.ind.slot[g]);
        EXPECT_TRUE(bit_identical(expected, pedpoly::testing::terms_in(ind.ind.slot[g]))) << "slot " << g;
    }
}

TEST(FourWaySum, EmptyInputsWithoutStorageAndNullArguments) {
    ScopedIndividual ind(FourInputs{{{}, {{2.0, 1}}, {}, {}}});
    Polynomial broken{nullptr, nullptr, 3};  // a count without arrays reads as empty
    std::swap(ind.ind.slot[2], broken);
    // Unlike in summed, the target has no arrays yet, so sum4 has to provide them.
    Polynomial target{nullptr, nullptr, 0};
    polynomial::sum4(&ind.ind, &target);
    EXPECT_TRUE(bit_identical({{2.0, 1}}, pedpoly::testing::terms_in(target)));
    // Puts the slot's own storage back, so that the destructor releases it and not the count
    // without arrays.
    std::swap(ind.ind.slot[2], broken);
    // A null on either side must leave the earlier result in target as it was, which the
    // comparison below checks.
    polynomial::sum4(nullptr, &target);
    polynomial::sum4(&ind.ind, nullptr);
    EXPECT_TRUE(bit_identical({{2.0, 1}}, pedpoly::testing::terms_in(target)));
    polynomial::release(&target);
}

TEST(FourWaySum, EvalMin) {
    struct Case {
        // A head of -1 is passed over. Position counts from 1 and names the first input holding
        // the minimum: 5, 3, 3, -1 gives 3 at position 2. With four times -1 the minimum is -1 and
        // the position 0.
        std::array<int, 4> heads;
        int min, position;
    };
    const std::vector<Case> cases = {
        {{5, 3, 3, -1}, 3, 2},    {{-1, -1, -1, -1}, -1, 0}, {{-1, 0, -1, 0}, 0, 2},
        {{7, 7, 7, 7}, 7, 1},     {{-1, -1, -1, 4}, 4, 4},   {{2, 1, 0, -1}, 0, 3},
        {{0, -1, -1, -1}, 0, 1},  {{9, -1, 8, 8}, 8, 3},     {{-1, 6, 6, 2}, 2, 4},
        {{4, 5, 6, 7}, 4, 1},
    };
    for (const auto& c : cases) {
        // No case expects 12345, so an output left unwritten fails.
        int min = 12345, position = 12345;
        polynomial::eval_min(c.heads[0], c.heads[1], c.heads[2], c.heads[3], &min, &position);
        EXPECT_EQ(min, c.min) << c.heads[0] << " " << c.heads[1] << " " << c.heads[2] << " " << c.heads[3];
        EXPECT_EQ(position, c.position) << c.heads[0] << " " << c.heads[1] << " " << c.heads[2] << " "
                                        << c.heads[3];
    }
    int min = 0;
    polynomial::eval_min(3, 1, 2, 4, &min, nullptr);
    EXPECT_EQ(min, 1);
    // Nothing to compare here: the call only has to return with both outputs null.
    polynomial::eval_min(3, 1, 2, 4, nullptr, nullptr);
}

// Sum by exponent through a map: each exponent's coefficients in input order,
// starting from the first, zeros dropped.
std::vector<PolyTerm> naive_sum(const FourInputs& in) {
    // The map iterates in ascending exponent order, and each vector keeps input order, which
    // matters because floating-point addition is not associative.
    std::map<int, std::vector<double>> by_exponent;
    for (const auto& p : in)
        for (const PolyTerm& t : p) by_exponent[t.expo].push_back(t.coef);
    std::vector<PolyTerm> out;
    for (const auto& [e, cs] : by_exponent) {
        double c = cs[0];
        for (size_t i = 1; i < cs.size(); ++i) c += cs[i];
        // -0.0 equals 0.0 and is dropped too.
        if (c != 0.0) out.push_back(PolyTerm{c, e});
    }
    if (out.empty()) out = kZeroPolynomial;
    return out;
}

TEST(FourWaySum, MatchesNaiveSumOnRandomInputs) {
    std::mt19937_64 rng(20240611);
    // Opposite pairs force cancellations, 1e16 beside 1.0 exposes the order of addition, and the
    // subnormal 1e-320 is not zero and must survive.
    const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.25, 3.0, 1e16, -1e16, 1e-320, kNaN};
    for (int round = 0; round < 3000; ++round) {
        // Between 1 and 60 candidate exponents; a small range makes the inputs share many of them.
        const int range = 1 + static_cast<int>(rng() % 60);
        FourInputs in;
        for (auto& p : in) {
            const int n = static_cast<int>(rng() % 12);
            std::vector<int> exps;
            // Walking e upwards gives distinct, ascending exponents. Each is taken with chance
            // 1/3, so an input may end with fewer than n terms, or none. Every seventh round
            // spreads them out, up to 59 * 1000003 = 59000177, which still fits an int.
            for (int e = 0; e < range && static_cast<int>(exps.size()) < n; ++e)
                if (rng() % 3 == 0) exps.push_back(e * (round % 7 == 0 ? 1000003 : 1));
            for (int e : exps) {
                const bool from_pool = rng() % 2 == 0;
                // NaN is last in the pool and can be drawn only when round is a multiple of 5; the
                // other rounds pick from the first 11 values.
                const double c = from_pool ? pool[rng() % (pool.size() - (round % 5 == 0 ? 0 : 1))]
                                           : std::uniform_real_distribution<double>(-2, 2)(rng);
                p.push_back(PolyTerm{c, e});
            }
        }
        ASSERT_TRUE(bit_identical(naive_sum(in), summed(in))) << "round " << round;
    }
}

}  // namespace

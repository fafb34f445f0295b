// Penetrance factor: affected (shift by the genotype's step) and unaffected
// (p minus its shifted copy) cases, unknown status, empty polynomials and codes
// outside the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "polynomial/polynomial.h"
#include "support/literal_polynomial.h"
#include "pedpoly_blocks.h"

namespace {

using pedpoly::testing::bit_identical;
using pedpoly::testing::exact_storage;
using pedpoly::testing::PolyTerm;
using pedpoly::testing::ScopedPolynomial;
using Terms = std::vector<PolyTerm>;
namespace polynomial = pedpoly::polynomial;

// NaN is unequal to itself and 0.0 equals -0.0 under ==, so results are compared with
// bit_identical instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Zero is written as one term 0x^0; a polynomial with no terms is a different state, and the tests
// keep the two apart.
const Terms kZeroPolynomial = {{0.0, 0}};

// The factor is applied in place to a scoped copy, so the caller's terms stay intact for further
// calls. The storage check runs for each call made through here.
Terms after_penetrance(int status, int genotype, int base, const Terms& in) {
    ScopedPolynomial p(in);
    polynomial::penetrance(status, genotype, p.get(), base);
    EXPECT_TRUE(exact_storage(*p));
    return p.terms();
}

struct Case {
    std::string name;
    int status, genotype, base;
    Terms in, expected;
};

TEST(PenetranceFactor, Examples) {
    // The step is 1 for genotype 1, the base for 2 and 3, and the base squared for 4. For an
    // unaffected person, 0.5 + 0.5x minus its copy 0.5x + 0.5x^2 gives 0.5 - 0.5x^2: the pair at x
    // sums to zero and is dropped, while a zero that has no partner is kept.
    const std::vector<Case> cases = {
        {"affected, genotype 3", 2, 3, 10, {{2.0, 0}, {5.0, 1}}, {{2.0, 10}, {5.0, 11}}},
        {"affected, genotype 4", 2, 4, 10, {{1.0, 0}}, {{1.0, 100}}},
        {"affected, genotype 1", 2, 1, 10, {{1.0, 0}, {-0.0, 3}}, {{1.0, 1}, {-0.0, 4}}},
        {"affected, genotype 2", 2, 2, 7, {{1.5, 1}}, {{1.5, 8}}},
        {"unaffected, genotype 1, one term", 1, 1, 10, {{1.0, 0}}, {{1.0, 0}, {-1.0, 1}}},
        {"unaffected, genotype 1, squared factor", 1, 1, 10, {{1.0, 0}, {-1.0, 1}},
         {{1.0, 0}, {-2.0, 1}, {1.0, 2}}},
        {"unaffected, paired terms cancel", 1, 1, 10, {{0.5, 0}, {0.5, 1}}, {{0.5, 0}, {-0.5, 2}}},
        {"unaffected, zeros of single-half terms survive", 1, 2, 10, {{3.0, 0}, {0.0, 4}},
         {{3.0, 0}, {0.0, 4}, {-3.0, 10}, {-0.0, 14}}},
        {"unaffected, genotype 4", 1, 4, 10, {{2.0, 0}, {1.0, 100}}, {{2.0, 0}, {-1.0, 100}, {-1.0, 200}}},
        {"unaffected, genotype 3 equals genotype 2", 1, 3, 10, {{1.0, 0}}, {{1.0, 0}, {-1.0, 10}}},
        {"unaffected, NaN sums survive", 1, 1, 10, {{kNaN, 0}, {1.0, 1}}, {{kNaN, 0}, {-kNaN, 1}, {-1.0, 2}}},
        {"unaffected, the zero polynomial", 1, 1, 10, kZeroPolynomial, {{0.0, 0}, {-0.0, 1}}},
        {"unknown status leaves terms", 0, 2, 10, {{1.0, 0}, {2.0, 3}}, {{1.0, 0}, {2.0, 3}}},
        {"status 3 leaves terms", 3, 1, 10, {{1.0, 0}, {2.0, 3}}, {{1.0, 0}, {2.0, 3}}},
        {"status -1 leaves terms", -1, 1, 10, {{1.0, 0}}, {{1.0, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(bit_identical(c.expected, after_penetrance(c.status, c.genotype, c.base, c.in))) << c.name;
}

TEST(PenetranceFactor, GenotypeOutsideTheModelLeavesThePolynomial) {
    const Terms in = {{1.0, 0}, {-0.5, 2}};
    // Both statuses that apply a factor are tried, since for others the terms stay whatever the
    // genotype.
    for (int status : {1, 2})
        for (int genotype : {0, 5, -1, 1000}) {
            EXPECT_TRUE(bit_identical(in, after_penetrance(status, genotype, 10, in)))
                << "status " << status << ", genotype " << genotype;
        }
}

TEST(PenetranceFactor, EmptyPolynomials) {
    // Unknown status: an empty polynomial stays empty, with or without storage.
    {
        ScopedPolynomial none;
        polynomial::penetrance(0, 1, none.get(), 10);
        EXPECT_EQ(none->n_term, 0);
        EXPECT_EQ(none->coef, nullptr);
        // The record starts uninitialised; allocate gives it arrays and a zero count, and the call
        // must leave those arrays in place.
        Polynomial fresh;
        polynomial::allocate(&fresh);
        polynomial::penetrance(0, 4, &fresh, 10);
        EXPECT_EQ(fresh.n_term, 0);
        EXPECT_NE(fresh.coef, nullptr);
        polynomial::release(&fresh);
    }
    // Any other status: the zero polynomial, also for a count without arrays.
    for (int status : {1, 2, 3}) {
        // Genotype 9 and status 3 leave a polynomial with terms alone, yet an empty one still
        // becomes the zero polynomial.
        for (int genotype : {1, 4, 9}) {
            ScopedPolynomial none;
            polynomial::penetrance(status, genotype, none.get(), 10);
            EXPECT_TRUE(bit_identical(kZeroPolynomial, none.terms())) << status << "/" << genotype;
            EXPECT_TRUE(exact_storage(*none));

            // The count promises two terms that do not exist, so it must not be trusted when the
            // arrays are null. The call allocates arrays for the result, hence the release
            // afterwards.
            Polynomial broken{nullptr, nullptr, 2};
            polynomial::penetrance(status, genotype, &broken, 10);
            EXPECT_TRUE(bit_identical(kZeroPolynomial, pedpoly::testing::terms_in(broken)));
            polynomial::release(&broken);
        }
    }
    polynomial::penetrance(1, 1, nullptr, 10);
}

// p - p * pen as a merge through a map: paired terms are added (and dropped
// when zero), single terms are kept whatever their value.
Terms naive_unaffected(const Terms& in, std::int64_t step) {
    // Presence is flagged apart from the value, because a coefficient of zero with no partner must
    // be kept and so cannot stand for "absent".
    struct Cell {
        bool first = false, second = false;
        double c1 = 0.0, c2 = 0.0;
    };
    // The ordered map yields the exponents in ascending order, which is the order expected of the
    // result.
    std::map<std::int64_t, Cell> cells;
    for (const PolyTerm& t : in) {
        Cell& c = cells[t.expo];
        c.first = true;
        // Coefficients are assigned, not added, so the input must not repeat an exponent.
        c.c1 = t.coef;
    }
    for (const PolyTerm& t : in) {
        Cell& c = cells[t.expo + step];
        c.second = true;
        c.c2 = -t.coef;
    }
    Terms out;
    for (const auto& [e, c] : cells) {
        if (c.first && c.second) {
            const double s = c.c1 + c.c2;
            // A NaN sum compares unequal to zero and is therefore kept; sums of either zero are
            // dropped.
            if (s != 0.0) out.push_back(PolyTerm{s, static_cast<int>(e)});
        } else {
            // A lone term is copied with its sign, so a shifted 0.0 comes out as -0.0.
            out.push_back(PolyTerm{c.first ? c.c1 : c.c2, static_cast<int>(e)});
        }
    }
    return out;
}

TEST(PenetranceFactor, MatchesNaiveMergeOnRandomPolynomials) {
    std::mt19937_64 rng(424242);
    // Opposite and equal values make exact cancellation frequent. NaN stands last so that the
    // shorter index range used below can leave it out.
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.25, kNaN};
    for (int round = 0; round < 3000; ++round) {
        const int base = 2 + static_cast<int>(rng() % 12);
        const int genotype = 1 + static_cast<int>(rng() % 4);
        const std::int64_t step = genotype == 1 ? 1 : genotype == 4 ? base * base : base;
        const int n = 1 + static_cast<int>(rng() % 30);
        // Odd rounds use gaps of at most 3, so shifted terms often meet existing ones; even rounds
        // spread to twice the base, which leaves more terms unpaired.
        const int gap = 1 + static_cast<int>(rng() % (round % 2 ? 3 : 2 * base));
        Terms in;
        int e = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            const double c = rng() % 3 == 0 ? std::uniform_real_distribution<double>(-1, 1)(rng)
                                            : pool[rng() % (round % 3 == 0 ? 8 : 7)];
            in.push_back(PolyTerm{c, e});
            // Adding at least 1 keeps the exponents strictly increasing, as naive_unaffected
            // needs.
            e += 1 + static_cast<int>(rng() % gap);
        }
        ASSERT_TRUE(bit_identical(naive_unaffected(in, step), after_penetrance(1, genotype, base, in)))
            << "round " << round << ", genotype " << genotype << ", base " << base;

        Terms shifted = in;
        // The affected case moves exponents without arithmetic on the coefficients, so zeros and
        // NaN must come through unchanged.
        for (PolyTerm& t : shifted) t.expo += static_cast<int>(step);
        ASSERT_TRUE(bit_identical(shifted, after_penetrance(2, genotype, base, in))) << "round " << round;
    }
}

}  // namespace

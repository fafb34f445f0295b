// The general peel with exact polynomials: term for term against the
// genotype-sum oracle (loops, several mates, twins, two liability classes),
// kavro's packed form, and the polynomial type's own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "general/general_polynomial.h"
#include "general/multi_polynomial.h"
#include "general/packed_output.h"
#include "general/plan.h"
#include "general/multi_polynomial_leaves.h"
#include "pedpoly.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "support/general_oracle.h"
#include "support/general_pedigree.h"
#include "support/kavro_runner.h"
#include "support/random_pedigree.h"
#include "support/rational_numbers.h"

namespace {

using pedpoly::general::MonomialLayout;
using pedpoly::general::MultiPolynomial;
using pedpoly::general::PlanEstimate;
using pedpoly::testing::ExponentPolynomial;
using pedpoly::testing::GeneralPedigreeOptions;
using pedpoly::testing::GeneralRow;
using pedpoly::testing::hand_pedigree;
using pedpoly::testing::oracle_polynomial;
using pedpoly::testing::random_general_pedigree;

// Besides converting, this checks the storage rules of the type on each polynomial it is given: no
// exponent vector occurs twice and no coefficient is zero. The checks are EXPECT because ASSERT
// returns without a value and so needs a void function.
ExponentPolynomial as_map(const MultiPolynomial& p) {
    ExponentPolynomial m;
    // One buffer serves all terms; exponents() overwrites it, and the map keeps its own copy as
    // the key.
    std::vector<int> e(static_cast<size_t>(p.layout().variables));
    for (int i = 0; i < p.terms(); ++i) {
        p.exponents(i, e.data());
        EXPECT_EQ(m.count(e), 0u) << "exponent twice";
        EXPECT_NE(p.coefficient(i), 0.0) << "stored zero";
        m[e] = p.coefficient(i);
    }
    return m;
}

// Term for term, 1e-12 relative; a term on one side only must be dust.
void expect_same(const ExponentPolynomial& want, const ExponentPolynomial& got, const std::string& what) {
    // The largest expected coefficient sets what counts as dust. If want is empty, scale stays 0
    // and any nonzero term in got fails.
    double scale = 0.0;
    for (const auto& [e, c] : want) scale = std::max(scale, std::fabs(c));
    for (const auto& [e, c] : want) {
        auto it = got.find(e);
        if (it == got.end()) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": missing term";
            continue;
        }
        // The second part is an absolute floor for coefficients that come out of cancelling sums.
        // It outweighs the relative part once a coefficient is below a thousandth of the scale:
        // with scale 1 and c = 1e-6, the allowance is 1e-18 + 1e-15.
        EXPECT_NEAR(it->second, c, 1e-12 * std::fabs(c) + 1e-15 * scale) << what;
    }
    // The first loop walks only the expected terms, so surplus terms in got need this second pass.
    for (const auto& [e, c] : got) {
        if (want.count(e) == 0) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": extra term";
        }
    }
}

// A failed status is recorded but does not stop the caller, which still receives out and goes on
// to compare it.
MultiPolynomial general_polynomial(const std::vector<GeneralRow>& rows, int n_classes, double p) {
    const auto ped = hand_pedigree(rows, n_classes);
    MultiPolynomial out;
    EXPECT_EQ(pedpoly::general::likelihood_polynomial(ped, p, pedpoly::general::polynomial_budget(), out, nullptr),
              PEDPOLY_OK);
    return out;
}

TEST(GeneralPolynomial, RandomPedigreesMatchTheGenotypeSumTermForTerm) {
    // A fixed seed makes a reported trial number repeatable, as long as the order of the draws
    // below stays the same.
    std::mt19937_64 rng(1212);
    for (int trial = 0; trial < 200; ++trial) {
        GeneralPedigreeOptions opt;
        // Sizes run from 3 to 10 and founders from 2 to 5. Both follow the trial number, so
        // founders stay below the size: size 3 gets 2, size 6 gets 5, size 7 gets 2 again.
        opt.size = 3 + trial % 8;
        opt.founders = 2 + trial % 4;
        opt.p_twin = 0.15;
        // The division by 3 keeps the class count out of step with the size. Size 3 comes up in
        // trials 0, 8 and 16 with 1, 1 and 2 classes; a plain trial % 2 would tie each size to one
        // class count.
        opt.n_classes = 1 + (trial / 3) % 2;
        const auto rows = random_general_pedigree(rng, opt);
        // Every fifth trial takes the symmetric frequency 0.5, and then nothing is drawn from rng.
        const double p = (trial % 5 == 0) ? 0.5 : std::uniform_real_distribution<double>(0.01, 0.99)(rng);
        expect_same(oracle_polynomial(rows, opt.n_classes, p), as_map(general_polynomial(rows, opt.n_classes, p)),
                    "trial " + std::to_string(trial));
    }
}


#ifdef PEDPOLY_HAVE_GMP
// Larger pedigrees, where the oracle is out of reach: the same plan run with
// exact rational coefficients.
TEST(GeneralPolynomial, LargerPedigreesMatchTheExactRationalPolynomial) {
    std::mt19937_64 rng(4242);
    for (int trial = 0; trial < 24; ++trial) {
        GeneralPedigreeOptions opt;
        // Sizes go from 12 to 35 and founders from 4 to 11.
        opt.size = 12 + trial;
        opt.founders = 4 + trial / 3;
        opt.p_twin = 0.08;
        opt.p_phenotyped = 0.5;
        opt.n_classes = 1 + trial % 2;
        const auto rows = random_general_pedigree(rng, opt);
        const auto ped = hand_pedigree(rows, opt.n_classes);
        // A multiple of 1/32 is exact in binary, so the double run and the rational run start from
        // the same p. With a value such as 0.1, conversion error could enter before any
        // arithmetic. The range 1 to 31 keeps p strictly between 0 and 1.
        const double p = std::uniform_int_distribution<int>(1, 31)(rng) / 32.0;
        pedpoly::general::Plan plan;
        // Both runs below share this one plan, so a difference between them comes from the leaves
        // or the coefficient arithmetic, not from the peeling order.
        ASSERT_EQ(pedpoly::general::make_plan(ped, pedpoly::general::polynomial_budget(), plan, nullptr), PEDPOLY_OK);
        const MultiPolynomial got = pedpoly::general::run<MultiPolynomial>(plan, pedpoly::general::MultiPolynomialLeaves(ped, p));
        const auto exact = pedpoly::general::run<pedpoly::testing::RationalPolynomial>(
            plan, pedpoly::testing::RationalPolynomialLeaves(ped, p));
        ExponentPolynomial want;
        // Rounding to double happens only here, after the exact sums are finished. It costs less
        // than one unit in the last place, far inside the 1e-12 tolerance.
        for (const auto& [e, c] : exact.terms) want[e] = c.get_d();
        expect_same(want, as_map(got), "trial " + std::to_string(trial) + ", " + std::to_string(ped.loops) + " loops");
    }
}
#endif

// The polynomial does not depend on the order of the rows or on the ids.
TEST(GeneralPolynomial, ShufflingRowsAndRenamingIdsLeavesItUnchanged) {
    std::mt19937_64 rng(31);
    for (int trial = 0; trial < 60; ++trial) {
        GeneralPedigreeOptions opt;
        opt.size = 8 + trial % 20;
        opt.founders = 3 + trial % 5;
        opt.p_twin = 0.1;
        opt.n_classes = 1 + trial % 2;
        const auto rows = random_general_pedigree(rng, opt);
        const double p = 0.37;
        pedpoly::core::Pedigree a, b;
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows, opt.n_classes, p, a), PEDPOLY_OK);
        // The shuffle draws from the same rng, so it also shifts the pedigrees of later trials.
        ASSERT_EQ(pedpoly::testing::built_pedigree(pedpoly::testing::shuffle_and_rename(rng, rows), opt.n_classes, p, b),
                  PEDPOLY_OK);
        MultiPolynomial pa, pb;
        const auto budget = pedpoly::general::polynomial_budget();
        ASSERT_EQ(pedpoly::general::likelihood_polynomial(a, p, budget, pa, nullptr), PEDPOLY_OK);
        ASSERT_EQ(pedpoly::general::likelihood_polynomial(b, p, budget, pb, nullptr), PEDPOLY_OK);
        // A different row order can change the order of floating-point sums, so the two are
        // compared with a tolerance and not for equality.
        expect_same(as_map(pa), as_map(pb), "trial " + std::to_string(trial));
    }
}

// On pedigrees the classic peel takes, the general peel gives its polynomial.
TEST(GeneralPolynomial, ClassicPedigreesGiveKavrosPolynomial) {
    std::mt19937_64 rng(8);
    for (int trial = 0; trial < 60; ++trial) {
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = 5 + trial;
        opt.max_phenotyped = 25;
        const auto rows = pedpoly::testing::random_pedigree(rng, opt);
        const int k = pedpoly::testing::phenotyped_count(rows);
        const double p = 0.2;
        const auto table = pedpoly::testing::to_table(rows);
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::core::build(static_cast<int>(rows.size()), table.data(), p, {}, ped, nullptr), PEDPOLY_OK);
        // The comparison only makes sense for pedigrees the classic peel accepts, so the test
        // stops if the generator yields another kind.
        ASSERT_TRUE(ped.classic);
        MultiPolynomial poly;
        ASSERT_EQ(pedpoly::general::likelihood_polynomial(ped, p, pedpoly::general::polynomial_budget(), poly, nullptr),
                  PEDPOLY_OK);
        std::vector<double> coef;
        std::vector<int> expo;
        // The base must exceed every exponent, or digits would run into each other. Each of the k
        // phenotyped people adds at most one factor, so exponents stay at k or below. With k = 25
        // the base is 27 and packed values stay under 27^3 = 19683.
        const int base = k + 2;
        const int n = pedpoly::general::packed_terms(poly, base, coef, expo);
        const auto classic = pedpoly::testing::run_kavro(rows, p, base);
        std::map<int, double> mine, theirs = classic.as_map();
        for (int i = 0; i < n; ++i) mine[expo[static_cast<size_t>(i)]] = coef[static_cast<size_t>(i)];
        double scale = 0.0;
        for (const auto& [e, c] : theirs) scale = std::max(scale, std::fabs(c));
        for (const auto& [e, c] : theirs) {
            // The classic output may list zero coefficients, while MultiPolynomial stores none, so
            // these have no counterpart to look up.
            if (c == 0.0) continue;
            ASSERT_TRUE(mine.count(e)) << "trial " << trial << ": exponent " << e;
            // mine[e] cannot insert a new entry here, because the ASSERT above has found the key.
            // An inserted zero would distort the reverse check below.
            EXPECT_NEAR(mine[e], c, 1e-12 * std::fabs(c) + 1e-14 * scale) << "trial " << trial;
        }
        for (const auto& [e, c] : mine) EXPECT_TRUE(theirs.count(e)) << "trial " << trial << ": extra " << e;
    }
}

// ---------------------------------------------------------------------------
// The polynomial type itself.

// Products by the literal definition, to check every product strategy.
ExponentPolynomial literal_product(const ExponentPolynomial& a, const ExponentPolynomial& b) {
    // Sums are kept in long double, which on platforms where it is wider than double leaves the
    // reference with less rounding error than the products under test.
    std::map<std::vector<int>, long double> acc;
    for (const auto& [ea, ca] : a)
        for (const auto& [eb, cb] : b) {
            std::vector<int> e = ea;
            for (size_t i = 0; i < e.size(); ++i) e[i] += eb[i];
            // The cast comes before the multiplication, so the product itself is formed in long
            // double.
            acc[e] += static_cast<long double>(ca) * cb;
        }
    ExponentPolynomial out;
    for (const auto& [e, c] : acc)
        if (c != 0.0L) out[e] = static_cast<double>(c);
    return out;
}

// Adds up random monomials, each a coefficient times up to degree variables. Equal monomials
// merge, so terms is an upper limit on the result's length, and no exponent can exceed degree.
MultiPolynomial random_polynomial(std::mt19937_64& rng, const MonomialLayout& l, int terms, int degree, bool dense) {
    MultiPolynomial p;
    for (int t = 0; t < terms; ++t) {
        MultiPolynomial m = MultiPolynomial::constant(l, std::uniform_real_distribution<double>(-1.0, 1.0)(rng));
        const int d = std::uniform_int_distribution<int>(0, degree)(rng);
        for (int j = 0; j < d; ++j) {
            // Dense draws use only the first three variables, which makes exponents collide and
            // crowd together.
            const int v = dense ? std::uniform_int_distribution<int>(0, 2)(rng)
                                : std::uniform_int_distribution<int>(0, l.variables - 1)(rng);
            m *= MultiPolynomial::variable(l, v);
        }
        p += m;
    }
    return p;
}

TEST(MultiPolynomial, EveryProductStrategyMatchesTheLiteralProduct) {
    std::mt19937_64 rng(2);
    // max_exponent holds every exponent of a product (twice the degree).
    struct Case {
        // The bound is tight in the third case: degree 40 in both factors can give exponent 80,
        // exactly its max_exponent.
        int classes, max_exponent, terms_a, terms_b, degree;
        bool dense;
    } cases[] = {
        {1, 60, 200, 3, 20, true},     // few streams
        {1, 60, 150, 120, 12, true},   // dense box
        {1, 80, 40, 30, 40, true},     // sparse: sorted
        {3, 40, 60, 50, 10, false},    // three classes, one word of 6-bit fields
        {8, 60, 40, 20, 8, false},     // 24 variables: several words
        {2, 2000000, 30, 25, 6, false},  // 21-bit fields, two words
    };
    for (const Case& c : cases) {
        const MonomialLayout l(c.classes, c.max_exponent);
        for (int trial = 0; trial < 5; ++trial) {
            const MultiPolynomial a = random_polynomial(rng, l, c.terms_a, c.degree, c.dense);
            const MultiPolynomial b = random_polynomial(rng, l, c.terms_b, c.degree, c.dense);
            const ExponentPolynomial want = literal_product(as_map(a), as_map(b));
            expect_same(want, as_map(a * b), "a * b");
            MultiPolynomial x = b;
            // Covers the in-place product and the swapped operand order together; multiplication
            // commutes, so the same expected map applies.
            x *= a;
            expect_same(want, as_map(x), "b *= a");
        }
    }
}

TEST(MultiPolynomial, SumsScalingAndTheZeroPolynomial) {
    const MonomialLayout l(1, 10);
    const MultiPolynomial x = MultiPolynomial::variable(l, 0), one = MultiPolynomial::constant(l, 1.0);
    MultiPolynomial s = x;
    s += one;  // 1 + x
    MultiPolynomial minus = x;
    minus.scale(-1.0);
    s += minus;  // the x terms cancel: exactly 1
    // Cancelled terms must be removed, not kept as zeros. This is an ASSERT because coefficient(0)
    // is read next.
    ASSERT_EQ(s.terms(), 1);
    EXPECT_EQ(s.coefficient(0), 1.0);
    // Source and destination are the same object, so the sum must not read terms it has already
    // overwritten.
    s += s;  // aliasing
    EXPECT_EQ(s.coefficient(0), 2.0);
    s.scale(0.0);
    EXPECT_TRUE(s.is_zero());
    // Built without a layout, so the sum below has to take over that of x; as_map sizes its keys
    // from it.
    MultiPolynomial zero;
    EXPECT_TRUE((zero * x).is_zero());
    zero += x;
    EXPECT_EQ(as_map(zero), as_map(x));
    // kavro's form of the zero polynomial: one term 0.0 at exponent 0.
    std::vector<double> coef;
    std::vector<int> expo;
    EXPECT_EQ(pedpoly::general::packed_terms(MultiPolynomial{}, 7, coef, expo), 1);
    EXPECT_EQ(coef, std::vector<double>{0.0});
    EXPECT_EQ(expo, std::vector<int>{0});
    // pen0^2 pen1 pen2^3 at base 7.
    MultiPolynomial m = MultiPolynomial::constant(l, 0.5);
    // The largest exponent is 3, below the base 7 used for packing, so each fits in one digit.
    for (int v : {0, 0, 1, 2, 2, 2}) m *= MultiPolynomial::variable(l, v);
    m += one;
    ASSERT_EQ(pedpoly::general::packed_terms(m, 7, coef, expo), 2);
    // The constant term comes first although it was added last. The other packs to 2 + 7 + 147 =
    // 156, variable 0 being the lowest digit.
    EXPECT_EQ(expo, (std::vector<int>{0, 2 + 7 + 3 * 49}));
    EXPECT_EQ(coef, (std::vector<double>{1.0, 0.5}));
}

}  // namespace

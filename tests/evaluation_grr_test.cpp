// Score of packed polynomials: worked examples, edge cases, agreement bit for
// bit with the step-by-step reference, and agreement with finite differences.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "evaluation/evaluation.h"
#include "support/literal_evaluation.h"

namespace {

using pedpoly::evaluation::log_likelihood;
using pedpoly::evaluation::score;
using pedpoly::testing::bit_identical;
using pedpoly::testing::CoefficientKind;
using pedpoly::testing::literal_score;
using pedpoly::testing::PackedPolynomial;

// Wraps the three derivatives in a struct, because a bare array cannot be returned by value.
struct Score {
    double d[3];
};

// Evaluates the score at pen; d[k] is the derivative of ln L with respect to pen[k], that is D_k /
// L. The cells start at zero before score fills them.
Score eval(const double* pen, const PackedPolynomial& p) {
    Score s{};
    score(pen, p.coef.data(), p.expo.data(), p.base, p.size(), s.d);
    return s;
}

// The same call through the step-by-step reference, returned in the same form so that identical
// can compare the two.
Score literal(const double* pen, const PackedPolynomial& p) {
    Score s{};
    literal_score(pen, p.coef.data(), p.expo.data(), p.base, p.size(), s.d);
    return s;
}

// Demands equality in all three cells; a tolerance would hide a change in the order of operations.
bool identical(const Score& x, const Score& y) {
    return bit_identical(x.d[0], y.d[0]) && bit_identical(x.d[1], y.d[1]) &&
           bit_identical(x.d[2], y.d[2]);
}

// 2 + 3·p0·p1 + 4·p0³·p1 + 5·p1²·p2, with exponents packed as a + 10b + 100c.
const PackedPolynomial kExample{{2, 3, 4, 5}, {0, 11, 13, 120}, 10};

TEST(Score, WorkedExampleInterior) {
    const double pen[3] = {0.1, 0.5, 0.9};
    // Term by term, D0 = 3·0.5 + 4·3·0.01·0.5 = 1.56, D1 = 3·0.1 + 4·0.001 + 5·2·0.5·0.9 = 4.804
    // and D2 = 5·0.25 = 1.25.
    const Score s = eval(pen, kExample);
    EXPECT_NEAR(s.d[0], 0.476045, 5e-7);
    EXPECT_NEAR(s.d[1], 1.465975, 5e-7);
    EXPECT_NEAR(s.d[2], 0.381446, 5e-7);
    // L = 3.277, D = (1.56, 4.804, 1.25), up to the rounding of the sums.
    EXPECT_NEAR(s.d[0], 1.56 / 3.277, 1e-15);
    EXPECT_NEAR(s.d[1], 4.804 / 3.277, 1e-15);
    EXPECT_NEAR(s.d[2], 1.25 / 3.277, 1e-15);
    EXPECT_TRUE(identical(s, literal(pen, kExample)));
}

TEST(Score, WorkedExampleZeroFirstPenetrance) {
    const double pen[3] = {0.0, 0.5, 0.9};
    const Score s = eval(pen, kExample);
    // At p0 = 0, L = 2 + 1.125 = 3.125. Only the term with a = 1 feeds D0 = 3·0.5 = 1.5, and 1.5 /
    // 3.125 = 0.48. Getting the derivative as a times the term over p0 would give 0 / 0 here.
    EXPECT_EQ(s.d[0], 0.48);
    EXPECT_EQ(s.d[1], 1.44);
    EXPECT_EQ(s.d[2], 0.4);
}

TEST(Score, ZeroPenetranceGivesFiniteDerivatives) {
    // 2 + 3 p0 + 4 p0^2 p1 + 5 p1 p2: at p0 = 0 only the a = 1 term feeds D0.
    const PackedPolynomial p{{2, 3, 4, 5}, {0, 1, 12, 110}, 10};
    struct Case {
        double pen[3];
        double expected[3];
    };
    // The denominators are L at each point: 2 + 5·0.5·0.25 = 2.625, then 2 + 3·0.5 = 3.5, then 2 +
    // 1.5 + 4·0.25·0.5 = 4. At the origin only the constant is left in L and only the p0 term in
    // D0, so the score is 3 / 2 = 1.5.
    const Case cases[] = {
        {{0.0, 0.5, 0.25}, {3.0 / 2.625, 5 * 0.25 / 2.625, 5 * 0.5 / 2.625}},
        {{0.5, 0.0, 0.25}, {(3 + 4 * 2 * 0.5 * 0.0) / 3.5, (4 * 0.25 + 5 * 0.25) / 3.5, 0.0}},
        {{0.5, 0.5, 0.0}, {(3 + 4 * 2 * 0.5 * 0.5) / 4.0, (4 * 0.25) / 4.0, 5 * 0.5 / 4.0}},
        {{0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}},
    };
    for (const Case& k : cases) {
        const Score s = eval(k.pen, p);
        for (int j = 0; j < 3; ++j) {
            // Checked apart from the value so that a division by a zero penetrance is reported as
            // such.
            EXPECT_TRUE(std::isfinite(s.d[j]));
            EXPECT_NEAR(s.d[j], k.expected[j], 1e-15) << "pen " << k.pen[0] << "," << k.pen[1]
                                                      << "," << k.pen[2] << " k " << j;
        }
        EXPECT_TRUE(identical(s, literal(k.pen, p)));
    }
}

TEST(Score, NoPowerOfLastPenetranceGivesZero) {
    std::mt19937_64 rng(5);
    for (int rep = 0; rep < 50; ++rep) {
        pedpoly::testing::RandomPolynomialOptions opt;
        opt.base = 4 + rep % 9;
        // With c = 0 in every term nothing depends on p2, so D2 is an empty contribution and must
        // come out as exactly zero.
        opt.max_c = 0;
        opt.kind = rep % 2 ? CoefficientKind::positive : CoefficientKind::mixed;
        const PackedPolynomial p = pedpoly::testing::random_sorted_polynomial(opt, rng);
        // Every third round also sets p2 itself to zero, where dividing by it would give NaN.
        const double pen[3] = {0.4, 0.7, rep % 3 == 0 ? 0.0 : 0.2};
        // EXPECT_EQ accepts -0.0 as equal to 0.0, which matters if L is negative and the quotient
        // 0 / L takes its sign.
        EXPECT_EQ(eval(pen, p).d[2], 0.0) << rep;
    }
}

TEST(Score, OneTermIsExponentOverPenetrance) {
    struct Case {
        double coef;
        int a, b, c;
        double pen[3];
    };
    // For a single term coef·p0^a·p1^b·p2^c the coefficient and the powers cancel in D / L,
    // leaving a / p0, b / p1 and c / p2. The row with coefficient -4 has a negative L, so ln L
    // does not exist there, yet the score does: its first cell is 7 / 0.8 = 8.75.
    const Case cases[] = {
        {2.5, 1, 2, 3, {0.3, 0.6, 0.9}},  {-4.0, 7, 0, 1, {0.8, 0.2, 0.5}},
        {1.0, 0, 0, 0, {0.1, 0.1, 0.1}},  {1e-3, 9, 9, 9, {0.99, 0.01, 0.5}},
        {3.0, 40, 1, 0, {0.7, 0.4, 0.3}}, {0.5, 0, 60, 2, {0.45, 0.95, 0.05}},
    };
    for (const Case& k : cases) {
        // The base must exceed the largest digit, which is 60. The first row packs to 1 + 2·61 +
        // 3·3721 = 11286.
        const int base = 61;
        const PackedPolynomial p{{k.coef}, {k.a + k.b * base + k.c * base * base}, base};
        const Score s = eval(k.pen, p);
        const double expected[3] = {k.a / k.pen[0], k.b / k.pen[1], k.c / k.pen[2]};
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(s.d[j], expected[j], 2e-15 * std::fabs(expected[j]))
                << k.a << "," << k.b << "," << k.c << " k " << j;
    }
}

TEST(Score, AdjacencyOfEqualDigitsOnlyChangesRounding) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    for (int rep = 0; rep < 200; ++rep) {
        pedpoly::testing::RandomPolynomialOptions opt;
        opt.base = 5 + rep % 10;
        opt.max_c = 4;
        opt.kind = CoefficientKind::positive;
        const PackedPolynomial sorted = pedpoly::testing::random_sorted_polynomial(opt, rng);
        // The same terms in another order: the polynomial is mathematically unchanged, but its
        // runs of equal (b, c) are broken up.
        const PackedPolynomial mixed = pedpoly::testing::shuffled(sorted, rng);
        const double pen[3] = {unit(rng), unit(rng), unit(rng)};
        const Score a = eval(pen, sorted), b = eval(pen, mixed);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.d[j], b.d[j], 1e-12 * (1 + std::fabs(a.d[j]))) << rep;
        EXPECT_TRUE(identical(b, literal(pen, mixed)));
    }
}

TEST(Score, MatchesLiteralBitForBit) {
    std::mt19937_64 rng(31337);
    struct Shape {
        // max_c keeps the packed value within an int: base 5000 with c = 80 reaches at most
        // 81·5000² - 1 = 2024999999.
        int base, max_c, max_groups, max_run;
    };
    const Shape shapes[] = {
        {1, 40, 20, 3},    {2, 30, 30, 2},    {10, 9, 12, 6},      {61, 60, 40, 30},
        {1290, 1289, 40, 8}, {5000, 80, 20, 6}, {46341, 0, 30, 5},
    };
    const CoefficientKind kinds[] = {CoefficientKind::positive, CoefficientKind::alternating,
                                     CoefficientKind::mixed};
    const std::vector<std::vector<double>> points = {
        {0.1, 0.5, 0.9}, {0.0, 0.5, 0.9}, {0.3, 0.0, 0.7}, {0.2, 0.6, 0.0},
        {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {1.2, 0.8, 1.01}, {0.013, 0.47, 0.991},
    };
    // 7 shapes · 3 kinds · 10 repetitions · 8 points give 1680 comparisons; the check at the end
    // catches loops that were cut short.
    int compared = 0;
    for (const Shape& s : shapes)
        for (CoefficientKind kind : kinds)
            for (int rep = 0; rep < 10; ++rep) {
                pedpoly::testing::RandomPolynomialOptions opt;
                opt.base = s.base;
                opt.max_c = s.max_c;
                opt.max_groups = s.max_groups;
                opt.max_run = s.max_run;
                opt.kind = kind;
                PackedPolynomial p = pedpoly::testing::random_sorted_polynomial(opt, rng);
                // Shuffles every fourth polynomial so that both adjacent and scattered equal
                // digits are compared.
                if (rep % 4 == 3) p = pedpoly::testing::shuffled(p, rng);
                for (const auto& pen : points) {
                    ASSERT_TRUE(identical(eval(pen.data(), p), literal(pen.data(), p)))
                        << "base " << s.base << " n " << p.size();
                    ++compared;
                }
            }
    // Negative exponents (outside the contract) and the simplex of a pedigree.
    std::uniform_int_distribution<int> small(-200, 200);
    for (int rep = 0; rep < 100; ++rep) {
        PackedPolynomial p;
        p.base = 1 + rep % 12;
        for (int i = 0; i < 1 + rep % 20; ++i) {
            p.expo.push_back(small(rng));
            // Coefficients 0.5, 1.5, 2.5 and so on differ within a polynomial, so a term matched
            // with the wrong exponent changes the sums.
            p.coef.push_back(0.5 + i);
        }
        // All penetrances are nonzero because a negative power of zero is not finite.
        const double pen[3] = {0.95, 1.02, 0.9};
        ASSERT_TRUE(identical(eval(pen, p), literal(pen, p))) << rep;
    }
    const PackedPolynomial simplex =
        pedpoly::testing::simplex_polynomial(45, CoefficientKind::alternating, rng);
    const double pen[3] = {0.2, 0.5, 0.8};
    EXPECT_TRUE(identical(eval(pen, simplex), literal(pen, simplex)));
    EXPECT_GT(compared, 1000);
}

TEST(Score, MatchesCentralDifferencesOfLogLikelihood) {
    std::mt19937_64 rng(2718);
    // Staying within 0.15 to 0.85 keeps the shifted points well away from zero, where the
    // derivative of a logarithm can grow without limit.
    std::uniform_real_distribution<double> unit(0.15, 0.85);
    for (int rep = 0; rep < 200; ++rep) {
        pedpoly::testing::RandomPolynomialOptions opt;
        opt.base = 4 + rep % 8;
        opt.max_c = opt.base - 1;
        // Positive coefficients and penetrances make L positive, so both logarithms in the
        // difference exist.
        opt.kind = CoefficientKind::positive;
        const PackedPolynomial p = pedpoly::testing::random_sorted_polynomial(opt, rng);
        const double pen[3] = {unit(rng), unit(rng), unit(rng)};
        const Score s = eval(pen, p);
        for (int k = 0; k < 3; ++k) {
            // The error of a central difference shrinks with h², about 1e-10, while rounding in
            // the logarithms is magnified by 1 / h to around 1e-11. Both are far below the
            // tolerance of 1e-6.
            const double h = 1e-5;
            double up[3] = {pen[0], pen[1], pen[2]}, down[3] = {pen[0], pen[1], pen[2]};
            up[k] += h;
            down[k] -= h;
            // The divisor is the step actually taken, up[k] - down[k], because rounding pen[k] ± h
            // makes it differ slightly from 2h.
            const double fd =
                (log_likelihood(up, p.coef.data(), p.expo.data(), p.base, p.size()) -
                 log_likelihood(down, p.coef.data(), p.expo.data(), p.base, p.size())) /
                (up[k] - down[k]);
            EXPECT_NEAR(s.d[k], fd, 1e-6 * (1 + std::fabs(fd))) << "rep " << rep << " k " << k;
        }
    }
}

TEST(Score, UnusableInputsGiveNaN) {
    const double pen[3] = {0.5, 0.5, 0.5};
    const double coef[2] = {1.0, 2.0};
    const int expo[2] = {0, 5};
    // All three cells must be NaN; a partly written result does not pass.
    auto all_nan = [](const Score& s) {
        return std::isnan(s.d[0]) && std::isnan(s.d[1]) && std::isnan(s.d[2]);
    };
    for (int base : {0, -1, INT_MIN}) {
        // Starts at zero, so a call that returned without writing would fail the check.
        Score s{};
        score(pen, coef, expo, base, 2, s.d);
        EXPECT_TRUE(all_nan(s)) << "base " << base;
    }
    // Unlike log_likelihood, which gives minus infinity for an empty polynomial, the score has no
    // value when L is 0 and gives NaN.
    for (int n : {0, -1, INT_MIN}) {
        Score s{};
        score(pen, coef, expo, 10, n, s.d);
        EXPECT_TRUE(all_nan(s)) << "n " << n;
    }
    // Read by column: index i takes the i-th entry of each table, and exactly one of the three is
    // null.
    const double* pens[] = {nullptr, pen, pen};
    const double* coefs[] = {coef, nullptr, coef};
    const int* expos[] = {expo, expo, nullptr};
    for (int i = 0; i < 3; ++i) {
        Score s{};
        score(pens[i], coefs[i], expos[i], 10, 2, s.d);
        EXPECT_TRUE(all_nan(s)) << "null input " << i;
    }
    score(pen, coef, expo, 10, 2, nullptr);  // nowhere to write: nothing happens
}

TEST(Score, ZeroLikelihoodDividesAsFloatingPoint) {
    // L = p0 - p0 = 0 at any point; D0 = 0 as well.
    const PackedPolynomial p{{1.0, -1.0}, {1, 2}, 10};
    // In base 10 the exponents 1 and 2 give L = p0 - p0², which is 0 at p0 = 1. There D0 = 1 - 2 =
    // -1, so the first cell is -1 / 0, while D1 and D2 are 0 and give 0 / 0.
    const double pen[3] = {1.0, 0.5, 0.5};
    const Score s = eval(pen, p);
    EXPECT_TRUE(identical(s, literal(pen, p)));
    // Either outcome of dividing by zero is accepted, because the division is left to
    // floating-point rules and not caught beforehand.
    EXPECT_TRUE(std::isinf(s.d[0]) || std::isnan(s.d[0]));
}

}  // namespace

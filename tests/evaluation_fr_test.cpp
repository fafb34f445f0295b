// ln L of packed polynomials: worked example, decoding, edge cases, agreement
// bit for bit with the step-by-step reference, and scratch that does not grow
// with the term count.
#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "evaluation/evaluation.h"
#include "support/literal_evaluation.h"

namespace {

using pedpoly::evaluation::decode_exponent;
using pedpoly::evaluation::log_likelihood;
using pedpoly::testing::bit_identical;
using pedpoly::testing::CoefficientKind;
using pedpoly::testing::literal_log_likelihood;
using pedpoly::testing::PackedPolynomial;
using pedpoly::testing::plain_value;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Unpacks a PackedPolynomial into the raw arrays that log_likelihood takes; the polynomial must
// outlive the call, which reads its vectors in place.
double eval(const double* pen, const PackedPolynomial& p) {
    return log_likelihood(pen, p.coef.data(), p.expo.data(), p.base, p.size());
}

// Same arguments through the step-by-step reference, so a test can compare the two results for one
// polynomial and point.
double literal(const double* pen, const PackedPolynomial& p) {
    return literal_log_likelihood(pen, p.coef.data(), p.expo.data(), p.base, p.size());
}

// 2 + 3·p0·p1 + 4·p0³·p1 + 5·p1²·p2, with each exponent packed as a + 10b + 100c.
const PackedPolynomial kExample{{2, 3, 4, 5}, {0, 11, 13, 120}, 10};

TEST(LogLikelihood, WorkedExample) {
    const double pen[3] = {0.1, 0.5, 0.9};
    const double value = eval(pen, kExample);
    EXPECT_NEAR(value, 1.186928, 5e-7);
    // Undoing the logarithm gives L itself: 2 + 3·0.05 + 4·0.0005 + 5·0.225 = 3.277.
    EXPECT_NEAR(std::exp(value), 3.277, 1e-14);
    EXPECT_TRUE(bit_identical(value, literal(pen, kExample)));
}

TEST(LogLikelihood, DecodesPackedExponents) {
    struct Case {
        int e, base, a, b, c;
    };
    // c is e / base², and the remainder splits into b and a. For 120 in base 10, c = 1 leaves 20,
    // so b = 2 and a = 0. In base 1 the remainder is always 0, so the whole exponent lands in c.
    // 46340² = 2147395600 still fits in an int and leaves 88047 = 1·46340 + 41707 of INT_MAX; from
    // 46341 on the square exceeds INT_MAX and c is 0. Negative exponents truncate toward zero, so
    // -123 gives -3, -2, -1.
    const Case cases[] = {
        {120, 10, 0, 2, 1},    {13, 10, 3, 1, 0},     {0, 10, 0, 0, 0},
        {99, 10, 9, 9, 0},     {100, 10, 0, 0, 1},    {7, 1, 0, 0, 7},
        {5, 2, 1, 0, 1},       {INT_MAX, 46340, 41707, 1, 1},
        {46341 * 5 + 3, 46341, 3, 5, 0},               {INT_MAX, 100000, 83647, 21474, 0},
        {-5, 10, -5, 0, 0},    {-123, 10, -3, -2, -1}, {INT_MIN, 1000, -648, -483, -2147},
    };
    for (const Case& k : cases) {
        const auto d = decode_exponent(k.e, k.base);
        EXPECT_EQ(d.a, k.a) << k.e << " base " << k.base;
        EXPECT_EQ(d.b, k.b) << k.e << " base " << k.base;
        EXPECT_EQ(d.c, k.c) << k.e << " base " << k.base;
    }
}

TEST(LogLikelihood, DecodingMatchesTruncatingDivision) {
    std::mt19937_64 rng(1);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX), small_base(1, 100);
    std::uniform_int_distribution<int> big_base(1, INT_MAX), nonnegative(0, INT_MAX);
    // 46340 and 46341 straddle the largest base whose square fits in a signed 32-bit int; 65535
    // and 65536 do the same for an unsigned one.
    const int edge_bases[] = {1, 2, 3, 46339, 46340, 46341, 65535, 65536, INT_MAX};
    const int edge_exponents[] = {0, 1, -1, INT_MAX, INT_MIN, INT_MAX - 1, 46340 * 46340,
                                  46340 * 46340 - 1};
    auto expect_decoded = [](int e, int base) {
        // The expected digits are computed in 64 bits, where even INT_MAX squared, about 4.6e18,
        // does not overflow.
        const long long b1 = base, b2 = b1 * b1;
        const auto d = decode_exponent(e, base);
        // A failing ASSERT returns from this lambda only, so the loops below go on to the next
        // pair.
        ASSERT_EQ(d.a, static_cast<int>((e % b2) % b1)) << e << " base " << base;
        ASSERT_EQ(d.b, static_cast<int>((e % b2) / b1)) << e << " base " << base;
        ASSERT_EQ(d.c, static_cast<int>(e / b2)) << e << " base " << base;
    };
    for (int base : edge_bases)
        for (int e : edge_exponents) expect_decoded(e, base);
    // Odd rounds draw a base up to 100, even rounds a large one shifted right by 0 to 30 bits, so
    // that all magnitudes get covered. The shift can leave 0, which is why the base is raised to 1
    // before decoding. Every third round takes an exponent from the full int range, negatives
    // included.
    for (int i = 0; i < 200000; ++i) {
        const int base = i % 2 ? small_base(rng) : big_base(rng) >> (i % 31);
        expect_decoded(i % 3 ? nonnegative(rng) >> (i % 29) : any(rng), base < 1 ? 1 : base);
    }
}

TEST(LogLikelihood, DecodedTermsMeanTheirMonomials) {
    // One term at a time: the value is the monomial of the decoded digits.
    const double pen[3] = {0.3, 0.6, 0.7};
    // expected is written out as a product instead of with pow, so 13 in base 10 reads as three
    // factors of p0 and one of p1, 0.0162.
    const struct {
        int e, base;
        double expected;
    } cases[] = {
        {120, 10, 0.6 * 0.6 * 0.7},
        {13, 10, 0.3 * 0.3 * 0.3 * 0.6},
        {1, 10, 0.3},
        {10, 10, 0.6},
        {100, 10, 0.7},
        {3, 1, 0.7 * 0.7 * 0.7},
    };
    for (const auto& k : cases) {
        // A coefficient of 1 makes the result the logarithm of the bare monomial.
        const double coef = 1.0;
        EXPECT_NEAR(log_likelihood(pen, &coef, &k.e, k.base, 1), std::log(k.expected), 1e-14)
            << k.e;
    }
}

TEST(LogLikelihood, EdgeCases) {
    struct Case {
        const char* name;
        PackedPolynomial p;
        double pen[3];
        double expected;
    };
    // The rows fix what a zero or NaN penetrance does: raised to the power 0 it counts as 1, so a
    // constant term survives, while a positive power of zero drops its term. In the row with total
    // -1 + 0.5·0.5 = -0.75 the logarithm is NaN. In the base-one row 0.5 + 0.25 = 0.75, and the
    // two values of 9 have no influence because a and b are 0.
    const Case cases[] = {
        {"constant one", {{1.0}, {0}, 10}, {0.3, 0.4, 0.5}, 0.0},
        {"constant one, zero penetrances", {{1.0}, {0}, 10}, {0.0, 0.0, 0.0}, 0.0},
        {"constant one, NaN penetrances", {{1.0}, {0}, 10}, {NAN, NAN, NAN}, 0.0},
        {"zero penetrances keep exponent 0", {{2.0, 3.0, 4.0}, {0, 1, 111}, 10}, {0, 0, 0},
         std::log(2.0)},
        {"zero penetrances, no constant term", {{3.0, 4.0}, {1, 111}, 10}, {0, 0, 0}, -kInf},
        {"zero polynomial", {{0.0}, {0}, 10}, {0.5, 0.5, 0.5}, -kInf},
        {"empty", {{}, {}, 10}, {0.5, 0.5, 0.5}, -kInf},
        {"negative total", {{-1.0, 0.5}, {0, 1}, 10}, {0.5, 0.5, 0.5}, NAN},
        {"base one: every exponent is a power of pen2", {{1.0, 1.0}, {1, 2}, 1}, {9, 9, 0.5},
         std::log(0.75)},
    };
    for (const Case& k : cases) {
        const double got = eval(k.pen, k.p);
        // EXPECT_EQ could never pass on the NaN row, since NaN compares unequal to itself.
        EXPECT_TRUE(bit_identical(got, k.expected)) << k.name << ": " << got;
        EXPECT_TRUE(bit_identical(got, literal(k.pen, k.p))) << k.name;
    }
}

TEST(LogLikelihood, NonPositiveCountGivesMinusInfinity) {
    const double pen[3] = {0.5, 0.5, 0.5};
    const double coef[1] = {1.0};
    const int expo[1] = {0};
    // Zero and negative counts alike are an empty sum, and ln 0 is minus infinity; this holds with
    // valid arrays and a valid base.
    for (int n : {0, -1, -7, INT_MIN}) EXPECT_EQ(log_likelihood(pen, coef, expo, 10, n), -kInf) << n;
}

TEST(LogLikelihood, UnusableInputsGiveNaN) {
    const double pen[3] = {0.5, 0.5, 0.5};
    const double coef[2] = {1.0, 2.0};
    const int expo[2] = {0, 5};
    // Both terms are valid here, so the NaN can only come from the base, which must be at least 1.
    for (int base : {0, -1, -10, INT_MIN})
        EXPECT_TRUE(std::isnan(log_likelihood(pen, coef, expo, base, 2))) << base;
    EXPECT_TRUE(std::isnan(log_likelihood(nullptr, coef, expo, 10, 2)));
    EXPECT_TRUE(std::isnan(log_likelihood(pen, nullptr, expo, 10, 2)));
    EXPECT_TRUE(std::isnan(log_likelihood(pen, coef, nullptr, 10, 2)));
    // With no terms nothing is read, so missing arrays do not matter.
    EXPECT_EQ(log_likelihood(nullptr, nullptr, nullptr, 10, 0), -kInf);
    // Base 0 wins over a count of 0: this is NaN, not minus infinity. The base check therefore has
    // to come before the early result for an empty polynomial, and that in turn before the null
    // checks.
    EXPECT_TRUE(std::isnan(log_likelihood(nullptr, nullptr, nullptr, 0, 0)));
}

TEST(LogLikelihood, EqualDigitsNotAdjacentFormSeparateRuns) {
    // (b, c) = (1, 0) appears in two separate stretches around a (2, 0) term.
    const PackedPolynomial p{{0.7, 1.3, 2.1, -0.4, 0.9}, {11, 12, 21, 13, 14}, 10};
    const double pen[3] = {0.37, 0.61, 0.83};
    const double got = eval(pen, p);
    EXPECT_TRUE(bit_identical(got, literal(pen, p)));
    // The plain sum rounds in a different order, so only closeness can be asked of it.
    EXPECT_NEAR(got, std::log(plain_value(pen, p.coef.data(), p.expo.data(), p.base, p.size())),
                1e-15);
}

// Penetrance points: interior, zeros, ones, values above one, signed zero.
std::vector<std::vector<double>> penetrance_points(std::mt19937_64& rng) {
    std::vector<std::vector<double>> points = {
        {0.1, 0.5, 0.9}, {0.0, 0.5, 0.9}, {0.3, 0.0, 0.7}, {0.2, 0.6, 0.0}, {0.0, 0.0, 0.0},
        {1.0, 1.0, 1.0}, {1.0, 0.0, 1.0}, {1.3, 0.9, 1.1}, {-0.0, 0.4, 0.6}, {1e-5, 0.99, 0.5},
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Braced initialisers are evaluated left to right, so the three draws have a fixed order and
    // the points depend only on the generator's state. Six random points join the ten fixed ones.
    for (int i = 0; i < 6; ++i) points.push_back({unit(rng), unit(rng), unit(rng)});
    return points;
}

TEST(LogLikelihood, MatchesLiteralBitForBit) {
    std::mt19937_64 rng(20240611);
    struct Shape {
        // max_c is limited so that the packed exponent fits in an int. For base 1290 even the
        // digits 1289, 1289, 1289 give 1290³ - 1 = 2146688999, below INT_MAX; base 46340 leaves
        // room for c up to 1, and larger bases only for c = 0.
        int base, max_c, max_groups, max_run;
    };
    // Small and large bases, bases past the power cache, and bases whose
    // square no longer fits in 32 bits.
    const Shape shapes[] = {
        {1, 50, 20, 3},       {2, 30, 30, 2},      {10, 9, 12, 6},       {61, 60, 40, 30},
        {200, 50, 30, 10},    {1290, 1289, 40, 8}, {5000, 80, 20, 6},    {46340, 1, 30, 5},
        {46341, 0, 30, 5},    {100000, 0, 20, 4},  {2000000000, 0, 20, 3},
    };
    const CoefficientKind kinds[] = {CoefficientKind::positive, CoefficientKind::alternating,
                                     CoefficientKind::mixed};
    const auto points = penetrance_points(rng);
    // Counts the comparisons made: 11 shapes · 3 kinds · 12 repetitions · 16 points = 6336. The
    // final check keeps the test from passing with its loops cut short.
    int compared = 0;
    for (const Shape& s : shapes)
        for (CoefficientKind kind : kinds)
            for (int rep = 0; rep < 12; ++rep) {
                pedpoly::testing::RandomPolynomialOptions opt;
                opt.base = s.base;
                opt.max_c = s.max_c;
                opt.max_groups = s.max_groups;
                opt.max_run = s.max_run;
                opt.kind = kind;
                PackedPolynomial p = pedpoly::testing::random_sorted_polynomial(opt, rng);
                // Every fourth polynomial is shuffled, so equal (b, c) digits are no longer
                // adjacent and short or repeated runs occur.
                if (rep % 4 == 3) p = pedpoly::testing::shuffled(p, rng);
                for (const auto& pen : points) {
                    const double fast = eval(pen.data(), p), ref = literal(pen.data(), p);
                    // ASSERT stops at the first mismatch, which is enough to reproduce it and
                    // avoids thousands of further messages.
                    ASSERT_TRUE(bit_identical(fast, ref))
                        << "base " << s.base << " n " << p.size() << " pen " << pen[0] << ","
                        << pen[1] << "," << pen[2] << ": " << fast << " vs " << ref;
                    ++compared;
                }
            }
    EXPECT_GT(compared, 5000);
}

TEST(LogLikelihood, MatchesLiteralOnSimplexAndOutOfContractExponents) {
    std::mt19937_64 rng(7);
    const double pen[3] = {0.15, 0.55, 0.85};
    for (int k : {0, 1, 5, 30, 60}) {
        const PackedPolynomial p =
            pedpoly::testing::simplex_polynomial(k, CoefficientKind::alternating, rng);
        EXPECT_TRUE(bit_identical(eval(pen, p), literal(pen, p))) << "simplex " << k;
    }
    // Negative exponents and digits beyond the caches.
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> small(-300, 300);
    for (int rep = 0; rep < 200; ++rep) {
        PackedPolynomial p;
        // Base 1 sends the whole exponent to c, and base 7 allows c up to INT_MAX / 49 = 43826196.
        // The choice cycles with period 3 and the exponent range below with period 2, so every
        // base meets both ranges within six rounds.
        p.base = rep % 3 == 0 ? 1 : (rep % 3 == 1 ? 7 : 1500);
        const int n = 1 + rep % 25;
        for (int i = 0; i < n; ++i) {
            p.expo.push_back(rep % 2 == 0 ? small(rng) : any(rng));
            p.coef.push_back(pedpoly::testing::draw_coefficient(CoefficientKind::positive, 0, rng));
        }
        // No penetrance is zero, since these exponents can be negative. At the second point every
        // power is 1, whatever its exponent, so huge digits cannot push the sum to infinity or
        // zero there.
        const double pens[2][3] = {{0.9, 1.05, 0.97}, {1.0, 1.0, 1.0}};
        for (const auto& q : pens)
            ASSERT_TRUE(bit_identical(eval(q, p), literal(q, p))) << "rep " << rep;
    }
}

TEST(LogLikelihood, AgreesWithPlainSumUpToRounding) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    for (int rep = 0; rep < 300; ++rep) {
        pedpoly::testing::RandomPolynomialOptions opt;
        opt.base = 3 + rep % 20;
        // Lets c use the full digit range; the largest base here is 22, and 22³ = 10648 is far
        // from overflowing.
        opt.max_c = opt.base - 1;
        // Positive terms cannot cancel, so the relative error of the sum stays small and its
        // logarithm exists.
        opt.kind = CoefficientKind::positive;
        PackedPolynomial p = pedpoly::testing::random_sorted_polynomial(opt, rng);
        if (rep % 2) p = pedpoly::testing::shuffled(p, rng);
        const double pen[3] = {unit(rng), unit(rng), unit(rng)};
        const double plain = plain_value(pen, p.coef.data(), p.expo.data(), p.base, p.size());
        // Positive terms: both sums are within n * u relative of the exact value.
        EXPECT_NEAR(eval(pen, p), std::log(plain), 1e-13) << "rep " << rep;
    }
}

// A 10-million-term polynomial evaluated on a thread with a 512 KiB stack:
// the scratch must not grow with n.
TEST(LogLikelihood, HugePolynomialOnSmallStack) {
    std::mt19937_64 rng(3);
    const PackedPolynomial p =
        pedpoly::testing::simplex_polynomial(390, CoefficientKind::positive, rng);
    // Guards the premise of the test: one double per term would take over 80 MB, more than 150
    // times the thread's stack.
    ASSERT_GT(p.size(), 10'000'000);
    // Carries the input to the thread and the result back through the single pointer that a thread
    // function receives.
    struct Job {
        const PackedPolynomial* p;
        double pen[3];
        double result;
    } job{&p, {0.3, 0.5, 0.7}, 0.0};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create expects.
    auto body = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        j->result = eval(j->pen, *j->p);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    // The join must come before job.result is read, and it also keeps job and p, which live in
    // this function, valid while the thread uses them.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    // The reference runs on the calling thread, so its own use of stack is not limited to 512 KiB.
    EXPECT_TRUE(bit_identical(job.result, literal(job.pen, p)));
    EXPECT_TRUE(std::isfinite(job.result));
}

}  // namespace

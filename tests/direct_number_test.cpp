// The direct peel's number and leaves, run through an exhaustive genotype sum
// and compared with the same sum in exact rational arithmetic: ln L, the
// gradient and the Hessian in (penetrances per class, p), at ordinary and at
// extreme points (subnormal p and penetrances, 1 - 2^-53).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "support/direct_reference.h"

#ifdef PEDPOLY_HAVE_GMP

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::LeafMap;
using pedpoly::direct::ModelLeaves;
using pedpoly::direct::Phenotypes;
using pedpoly::direct::ScaledNumber;
using pedpoly::testing::ExactDual;
using pedpoly::testing::ExactLeaves;
using pedpoly::testing::SmallRow;

constexpr double kTiny = std::numeric_limits<double>::denorm_min();
// The last double before 1: forming 1 - x from it gives 2^-53 exactly, so a wrong result there
// comes from later steps.
constexpr double kNearOne = 1.0 - 0x1p-53;

// When zero is set the other fields keep their initial 0, lnl included, and carry no meaning;
// expect_close returns before it reads them.
struct Exact {
    double lnl;
    std::vector<double> score, hess;  // hess full m x m of ln L
    bool zero;
};

// x holds three penetrances per class and then p, so m = 3 * classes + 1, and every derivative
// index follows that order.
Exact exact_answer(const Pedigree& ped, bool probands_only, const std::vector<double>& x) {
    ExactLeaves leaves(ped, probands_only, x);
    const ExactDual total = pedpoly::testing::genotype_sum<ExactDual>(ped, leaves);
    const std::size_t m = x.size();
    Exact e{0, std::vector<double>(m, 0), std::vector<double>(m * m, 0), total.v == 0};
    if (e.zero) return e;
    e.lnl = pedpoly::testing::exact_log(total.v);
    for (std::size_t k = 0; k < m; ++k) e.score[k] = pedpoly::testing::exact_ratio(ExactDual::at(total.g, k), total.v);
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l) {
            // The Hessian of ln L is (L_kl L - L_k L_l) / L^2, formed as one rational so that
            // cancellation costs no digits. For L = p^4 it gives (12 p^6 - 16 p^6) / p^8 = -4 /
            // p^2.
            const mpq_class num = ExactDual::at(total.h, k * m + l) * total.v - ExactDual::at(total.g, k) * ExactDual::at(total.g, l);
            e.hess[k * m + l] = pedpoly::testing::exact_ratio(num, total.v * total.v);
        }
    return e;
}

// The counterpart of Exact for the scaled number, where M is the number of variables; here lnl is
// -inf when the sum is zero.
template <int M>
struct Numeric {
    double lnl;
    std::vector<double> score, hess;
    bool zero;
};

// Sums over all genotypes with the number under test in place of rationals, so that only the
// number and its leaves differ from the reference, not the summation. M must equal the length of
// x.
template <int M>
Numeric<M> numeric_answer(const Pedigree& ped, Phenotypes which, const std::vector<double>& x) {
    using T = ScaledNumber<M, 2>;
    const LeafMap map = pedpoly::direct::make_leaf_map(ped, which);
    ModelLeaves<T> leaves(map);
    leaves.set_point(x.data());
    const T total = pedpoly::testing::genotype_sum<T>(ped, leaves);
    Numeric<M> r{total.ln_value(), std::vector<double>(M), std::vector<double>(M * M), total.is_zero()};
    for (int k = 0; k < M; ++k) r.score[static_cast<std::size_t>(k)] = total.log_gradient(k);
    for (int k = 0; k < M; ++k)
        for (int l = k; l < M; ++l) {
            // The number gives L_kl / L for k <= l only, so the product of scores is subtracted
            // here and the result mirrored. Both terms can far exceed their difference: for L =
            // p^4 they are 12 / p^2 and 16 / p^2.
            const double h = total.hessian_over_value(static_cast<std::size_t>(pedpoly::direct::hessian_index(M, k, l))) -
                             r.score[static_cast<std::size_t>(k)] * r.score[static_cast<std::size_t>(l)];
            r.hess[static_cast<std::size_t>(k * M + l)] = r.hess[static_cast<std::size_t>(l * M + k)] = h;
        }
    // The value-only and gradient-only numbers give the same answers.
    {
        ModelLeaves<ScaledNumber<M, 0>> l0(map);
        l0.set_point(x.data());
        const auto t0 = pedpoly::testing::genotype_sum<ScaledNumber<M, 0>>(ped, l0);
        // Equality is exact on purpose: carrying derivatives must not change a single bit of the
        // value, nor the Hessian a bit of the gradient.
        EXPECT_EQ(total.ln_value(), t0.ln_value());
        ModelLeaves<ScaledNumber<M, 1>> l1(map);
        l1.set_point(x.data());
        const auto t1 = pedpoly::testing::genotype_sum<ScaledNumber<M, 1>>(ped, l1);
        for (int k = 0; k < M; ++k) EXPECT_EQ(total.log_gradient(k), t1.log_gradient(k));
    }
    return r;
}

// Entries compared relative to the largest of their group (the accuracy the
// number promises), and the value relative to itself.
template <int M>
void expect_close(const Exact& e, const Numeric<M>& n, const std::string& what) {
    ASSERT_EQ(e.zero, n.zero) << what;
    if (e.zero) return;
    // The exhaustive sum adds up to 3^8 terms one after another: a few 1e-13.
    EXPECT_NEAR(e.lnl, n.lnl, 2e-12 * std::max(1.0, std::fabs(e.lnl))) << what;
    // Starting at 1 makes the tolerances absolute when all entries are small.
    double gmax = 1.0, hmax = 1.0;
    for (std::size_t k = 0; k < e.score.size(); ++k) {
        // An infinite score must match exactly and ends the comparison, since it leaves no finite
        // scale for judging the other entries.
        if (std::isinf(e.score[k])) {
            EXPECT_EQ(e.score[k], n.score[k]) << what << " d/dx" << k << " beyond the doubles";
            return;
        }
        gmax = std::max(gmax, std::fabs(e.score[k]));
    }
    for (double h : e.hess) hmax = std::max(hmax, std::fabs(h));
    for (std::size_t k = 0; k < e.score.size(); ++k) EXPECT_NEAR(e.score[k], n.score[k], 1e-11 * gmax) << what << " d/dx" << k;
    // The square of the largest score overflows from about 1.3e154. At p = 1e-161 the trio's score
    // 4 / p = 4e161 is still compared, but the Hessian is not.
    if (!std::isfinite(gmax * gmax) || !std::isfinite(hmax)) return;
    for (std::size_t k = 0; k < e.hess.size(); ++k)
        EXPECT_NEAR(e.hess[k], n.hess[k], 1e-10 * std::max(hmax, gmax * gmax)) << what << " d2 " << k;
}

std::vector<double> random_point(std::mt19937_64& rng, int classes) {
    static const double extremes[] = {0.0, kTiny, 1e-300, 1e-161, 0.5, kNearOne, 1.0, 0x1p-1022};
    std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
    for (std::size_t k = 0; k < x.size(); ++k) {
        // About one coordinate in four is an extreme value, so most points mix ordinary and
        // extreme parameters.
        if (rng() % 4 == 0) {
            x[k] = extremes[rng() % 8];
        } else {
            x[k] = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        }
    }
    // Only p is moved off 0 and 1; penetrances may sit on either end, which can make the
    // phenotypes impossible.
    if (x.back() == 0.0 || x.back() == 1.0) x.back() = 0.3;
    return x;
}

// M fixes the classes: 4, 7 and 10 variables mean 1, 2 and 3. Pedigrees have 3 to 8 people, at
// most 3^8 = 6561 assignments, and each is checked with all phenotypes and with the probands'
// alone. The pedigree is drawn before the point, so swapping the two changes every case of a seed.
template <int M>
void check_random(std::uint64_t seed, int reps) {
    constexpr int classes = (M - 1) / 3;
    std::mt19937_64 rng(seed);
    for (int rep = 0; rep < reps; ++rep) {
        const int n = 3 + static_cast<int>(rng() % 6);
        const Pedigree ped = pedpoly::testing::small_pedigree(pedpoly::testing::random_small(rng, n, classes), classes);
        const std::vector<double> x = random_point(rng, classes);
        for (bool probands : {false, true}) {
            const std::string what = "rep " + std::to_string(rep) + (probands ? " probands" : " all");
            expect_close<M>(exact_answer(ped, probands, x),
                            numeric_answer<M>(ped, probands ? Phenotypes::probands_only : Phenotypes::all, x), what);
        }
    }
}

// The repetitions fall as the cost rises: 4, 7 and 10 variables have 10, 28 and 55 distinct second
// derivatives.
TEST(DirectNumber, MatchesExactArithmeticWithOneClass) { check_random<4>(1, 300); }
TEST(DirectNumber, MatchesExactArithmeticWithTwoClasses) { check_random<7>(2, 150); }
TEST(DirectNumber, MatchesExactArithmeticWithThreeClasses) { check_random<10>(3, 60); }

// The reproducers of underflow before rescaling, and of scores lost near 1.
TEST(DirectNumber, ExtremeParametersOfAnUnaffectedTrioAndAnAffectedChild) {
    // Parents are zero-based row numbers here, with -1 for a founder, and the last field is the
    // status; the child {0, 1, 1} descends from the first two rows.
    const std::vector<SmallRow> unaffected_trio = {{-1, -1, 1}, {-1, -1, 1}, {0, 1, 1}};
    const std::vector<SmallRow> affected_child = {{-1, -1, 1}, {-1, -1, 0}, {0, 1, 2}};
    struct Case {
        const std::vector<SmallRow>* rows;
        double pen[3];
        double p;
        double lnl;  // known value, checked to 0.1 beside the exact reference (NaN: none)
    } cases[] = {
        {&unaffected_trio, {0, 1, 1}, 1e-300, -2763.1},
        {&unaffected_trio, {0, 1, 1}, 1e-161, NAN},
        {&unaffected_trio, {0, 1, 1}, kTiny, NAN},
        {&affected_child, {0, kTiny, 0}, 0.3, -745.31},
        {&affected_child, {kTiny, kTiny, kTiny}, kTiny, NAN},
        {&unaffected_trio, {0.999, 0.9999, 1}, 0.2, NAN},
        {&affected_child, {0.999, 0.9999, 1}, 0.2, NAN},
        {&unaffected_trio, {kNearOne, kNearOne, 0.5}, kNearOne, NAN},
        {&affected_child, {0.1, 0.2, 0.3}, kNearOne, NAN},
        {&affected_child, {0.1, 0.2, 0.3}, kTiny, NAN},
    };
    for (const Case& c : cases) {
        const Pedigree ped = pedpoly::testing::small_pedigree(*c.rows, 1);
        const std::vector<double> x = {c.pen[0], c.pen[1], c.pen[2], c.p};
        const Exact e = exact_answer(ped, false, x);
        const Numeric<4> n = numeric_answer<4>(ped, Phenotypes::all, x);
        const std::string what = "p " + std::to_string(c.p) + " pen " + std::to_string(c.pen[1]);
        expect_close<4>(e, n, what);
        // expect_close also accepts two zeros, so this makes sure that none of these cases, all
        // possible however unlikely, collapses to an impossible one.
        ASSERT_TRUE(std::isfinite(n.lnl)) << what;
        if (!std::isnan(c.lnl)) {
            EXPECT_NEAR(c.lnl, n.lnl, 0.1) << what;
        }
    }
}

TEST(DirectNumber, ImpossiblePhenotypesGiveAnExactZero) {
    // An affected child of two 1/1 parents... every genotype impossible at pen (0, 0, 0).
    const std::vector<SmallRow> rows = {{-1, -1, 1}, {-1, -1, 1}, {0, 1, 2}};
    const Pedigree ped = pedpoly::testing::small_pedigree(rows, 1);
    // An affected person's factor is the penetrance, 0 for each genotype here, so the sum is a
    // true zero rather than a tiny value. The score must then read 0, not the NaN of 0 / 0.
    const Numeric<4> n = numeric_answer<4>(ped, Phenotypes::all, {0, 0, 0, 0.3});
    EXPECT_TRUE(n.zero);
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), n.lnl);
    for (double s : n.score) EXPECT_EQ(0.0, s);
}

TEST(DirectNumber, ValuesFarBelowTheDoubleRangeKeepTheirDigits) {
    // A chain of many factors at p = 2^-1074: products near 2^-(2 * 10^6).
    using T = ScaledNumber<4, 1>;
    // The leaf is p itself: derivative 1 in the fourth variable and 0 in the penetrances. The
    // number stops at first order, so no second derivatives are passed.
    const double d[4] = {0, 0, 0, 1};
    T x = T::leaf(kTiny, d, nullptr), acc = T::constant(1.0);
    for (int i = 0; i < 2000; ++i) acc *= x;
    EXPECT_NEAR(2000 * std::log(kTiny), acc.ln_value(), 1e-12 * 2000 * 745);
    EXPECT_EQ(std::numeric_limits<double>::infinity(), acc.log_gradient(3)) << "score 2000 / p is beyond the doubles";
    // At p = 2^-1000 the product is still far below the doubles, but its score 2000 * 2^1000,
    // about 2^1011, fits, so here the digits of the gradient can be checked and not just its
    // overflow.
    T y = T::leaf(0x1p-1000, d, nullptr), acc2 = T::constant(1.0);
    for (int i = 0; i < 2000; ++i) acc2 *= y;
    EXPECT_NEAR(2000 * 0x1p1000, acc2.log_gradient(3), 1e-12 * 2000 * 0x1p1000);
}

}  // namespace

#endif

// The compiled direct evaluator on the general peel's plan: ln L, gradient
// and Hessian in (penetrances per class, p), of all phenotypes and of the
// probands' alone, against the exact rational genotype sum on random
// pedigrees with loops, several mates, twins and classes; impossible data;
// reuse over many points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/direct_reference.h"
#include "support/general_pedigree.h"

#ifdef PEDPOLY_HAVE_GMP

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::Order;
using pedpoly::testing::ExactDual;
using pedpoly::testing::ExactLeaves;

// The smallest positive double. Multiplying it by anything below one half rounds to zero, so
// points using it force an evaluator to keep its exponents apart from plain doubles.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// One evaluation's outcome in a form shared by the exact and the compiled side, so expect_close
// can compare them field by field. The Hessian is a full m by m matrix stored row by row, and code
// 0 means the data are possible.
struct Answer {
    int code = 0;
    double lnl = 0;
    std::vector<double> score, hess;
};

// Gets the value and both orders of derivatives from a single genotype sum over rational dual
// numbers. Rounding to doubles happens only in the final logarithm and quotients, so cancellation
// inside the sum costs nothing.
Answer exact_answer(const Pedigree& ped, bool probands_only, const std::vector<double>& x) {
    const ExactDual t = pedpoly::testing::genotype_sum<ExactDual>(ped, ExactLeaves(ped, probands_only, x));
    const std::size_t m = x.size();
    Answer a{0, 0, std::vector<double>(m, 0), std::vector<double>(m * m, 0)};
    // The sum is rational, so it is zero only when the data are truly impossible, never through
    // underflow. Returning here also avoids dividing by zero and leaves the derivatives at the
    // zeros they were created with.
    if (t.v == 0) {
        a.code = PEDPOLY_ERR_IMPOSSIBLE;
        a.lnl = -std::numeric_limits<double>::infinity();
        return a;
    }
    a.lnl = pedpoly::testing::exact_log(t.v);
    for (std::size_t k = 0; k < m; ++k) a.score[k] = pedpoly::testing::exact_ratio(ExactDual::at(t.g, k), t.v);
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l)
            a.hess[k * m + l] = pedpoly::testing::exact_ratio(
                ExactDual::at(t.h, k * m + l) * t.v - ExactDual::at(t.g, k) * ExactDual::at(t.g, l), t.v * t.v);
    return a;
}

// Evaluates the same point at all three orders on one compiled pedigree, which also exercises its
// reuse. The Hessian run supplies the answer, and the cheaper runs must reproduce its code, value
// and score bit for bit.
Answer compiled_answer(CompiledPedigree& c, bool probands_only, const std::vector<double>& x) {
    const std::size_t m = x.size();
    // The filler 7 exposes entries that evaluate leaves unwritten; on impossible data, for
    // example, they must come back as 0.
    Answer a{0, 0, std::vector<double>(m, 7), std::vector<double>(m * m, 7)};
    a.code = c.evaluate(x.data(), Order::hessian, probands_only, &a.lnl, a.score.data(), a.hess.data());
    // Lower orders give the same value and gradient.
    double l0 = 0, l1 = 0;
    std::vector<double> g1(m);
    EXPECT_EQ(a.code, c.evaluate(x.data(), Order::value, probands_only, &l0, nullptr, nullptr));
    EXPECT_EQ(a.code, c.evaluate(x.data(), Order::gradient, probands_only, &l1, g1.data(), nullptr));
    EXPECT_EQ(a.lnl, l0);
    EXPECT_EQ(a.lnl, l1);
    for (std::size_t k = 0; k < m; ++k) EXPECT_EQ(a.score[k], g1[k]);
    return a;
}

// Takes the exact answer first and the compiled one second. A failed ASSERT leaves only this
// helper, so the calling test goes on to its next point.
void expect_close(const Answer& e, const Answer& n, const std::string& what) {
    ASSERT_EQ(e.code, n.code) << what;
    if (e.code != 0) {
        EXPECT_EQ(-std::numeric_limits<double>::infinity(), n.lnl);
        for (double s : n.score) EXPECT_EQ(0.0, s) << what << ": defined derivatives at L = 0";
        for (double h : n.hess) EXPECT_EQ(0.0, h) << what;
        return;
    }
    EXPECT_NEAR(e.lnl, n.lnl, 1e-12 * std::max(1.0, std::fabs(e.lnl))) << what;
    double gmax = 1.0, hmax = 1.0, nmax = 0.0;
    for (std::size_t k = 0; k < e.score.size(); ++k) {
        gmax = std::max(gmax, std::fabs(e.score[k]));
        nmax = std::max(nmax, std::fabs(n.score[k]));
    }
    (void)nmax;
    // Each score entry has its own exponent: accurate on its own, also when
    // another is beyond the doubles.
    for (std::size_t k = 0; k < e.score.size(); ++k) {
        // A score beyond the range of doubles rounds to an infinity. The difference of two
        // infinities is NaN, so these entries are compared for equality, which checks the sign
        // too.
        if (std::isinf(e.score[k]))
            EXPECT_EQ(e.score[k], n.score[k]) << what << " d/dx" << k;
        else
            EXPECT_NEAR(e.score[k], n.score[k], 1e-11 * std::max(1.0, std::fabs(e.score[k]))) << what << " d/dx" << k;
    }
    if (std::isinf(gmax)) return;
    for (double h : e.hess) hmax = std::max(hmax, std::fabs(h));
    // Entries of the Hessian arise as a difference of terms as large as gmax², so the tolerance
    // follows that scale: gmax 1000 and hmax 10 allow 1e-3. When the scale itself overflows, as
    // with gmax 1e200, there is no usable tolerance and the Hessian is not compared.
    if (!std::isfinite(hmax) || !std::isfinite(gmax * gmax)) return;
    for (std::size_t k = 0; k < e.hess.size(); ++k)
        EXPECT_NEAR(e.hess[k], n.hess[k], 1e-9 * std::max(hmax, gmax * gmax)) << what << " d2 " << k;
}

// extreme 0: uniform; 1: some coordinates at the edges of the doubles;
// 2: penetrances at 0 or 1 or next to them (impossible data is common).
std::vector<double> random_point(std::mt19937_64& rng, int classes, int extreme) {
    // Zero, subnormal and barely normal values, 1e-161 whose square is already subnormal, and the
    // largest double below 1.
    static const double extremes[] = {0.0, kTiny, 1e-300, 1e-161, 0.5, 1.0 - 0x1p-53, 1.0, 0x1p-1022};
    static const double edges[] = {0.0, 1.0, kTiny, 1.0 - 0x1p-53};
    std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
    for (double& v : x) {
        if (extreme == 2)
            v = edges[rng() % 4];
        else
            v = extreme == 1 && rng() % 3 == 0 ? extremes[rng() % 8] : std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    }
    // Only the penetrances may sit exactly at 0 or 1. A frequency drawn there is replaced, while
    // one right next to an end is kept.
    if (x.back() == 0.0 || x.back() == 1.0) x.back() = 0.4;
    return x;
}

TEST(DirectPlan, RandomGeneralPedigreesMatchExactArithmetic) {
    std::mt19937_64 rng(71);
    // These count how often the random draws reach each special case, so the checks at the end
    // fail if the generator stops producing them.
    int loops = 0, mates = 0, twins = 0, impossible = 0;
    for (int trial = 0; trial < 120; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        // Size cycles with period 7, founders and classes together with period 3. Trial 4, for
        // example, has size 7, 3 founders and 2 classes.
        opt.size = 3 + trial % 7;
        opt.founders = 2 + trial % 3;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + trial % 3;
        const auto rows = pedpoly::testing::random_general_pedigree(rng, opt);
        Pedigree ped = pedpoly::testing::hand_pedigree(rows, opt.n_classes);
        for (int r = 0; r < ped.n; ++r) {
            const auto i = static_cast<std::size_t>(r);
            // No proband is guaranteed here, so a pedigree can end up with none and take the
            // refusal branch below.
            if (ped.in_part[i] && ped.status[i] != 0 && rng() % 3 == 0) {
                ped.proband[i] = 1;
                ++ped.probands;
            }
        }
        loops += ped.loops > 0;
        mates += ped.max_mates > 1;
        twins += ped.has_twins;
        CompiledPedigree c;
        ASSERT_EQ(0, c.compile(ped, {}, nullptr));
        for (int point = 0; point < 3; ++point) {
            // The point number doubles as the `extreme` mode, so each pedigree sees a uniform
            // point, one with edge values and one with penetrances at or next to 0 and 1.
            const std::vector<double> x = random_point(rng, opt.n_classes, point);
            const std::string what = "trial " + std::to_string(trial) + " point " + std::to_string(point);
            const Answer e = exact_answer(ped, false, x);
            impossible += e.code != 0;
            expect_close(e, compiled_answer(c, false, x), what);
            if (ped.probands > 0) {
                expect_close(exact_answer(ped, true, x), compiled_answer(c, true, x), what + " probands");
            } else {
                double l;
                EXPECT_EQ(PEDPOLY_ERR_NO_PROBAND, c.evaluate(x.data(), Order::value, true, &l, nullptr, nullptr));
            }
        }
    }
    EXPECT_GT(loops, 15);
    EXPECT_GT(mates, 15);
    EXPECT_GT(twins, 8);
    EXPECT_GT(impossible, 0) << "extreme points should make some data impossible";
}

TEST(DirectPlan, UpToEightClassesAndNoMore) {
    std::mt19937_64 rng(72);
    // Eight classes mean 25 coordinates and a Hessian of 625 entries.
    for (int classes : {5, 8}) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 6;
        opt.n_classes = classes;
        const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), classes);
        CompiledPedigree c;
        ASSERT_EQ(0, c.compile(ped, {}, nullptr));
        const std::vector<double> x = random_point(rng, classes, 0);
        expect_close(exact_answer(ped, false, x), compiled_answer(c, false, x), std::to_string(classes) + " classes");
    }
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.n_classes = 9;
    const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), 9);
    CompiledPedigree c;
    EXPECT_EQ(PEDPOLY_ERR_BAD_CLASS, c.compile(ped, {}, nullptr));
}

TEST(DirectPlan, ImpossibleDataNamesTheRowsNoGenotypeExplains) {
    // Row 2 affected with class-0 penetrances all 0; row 3 unaffected with class-1 penetrances all 1.
    const std::vector<pedpoly::testing::GeneralRow> rows = {
        {1, 0, 0, 1, 0, 0, 1}, {2, 0, 0, 0, 0, 0, 2}, {3, 1, 2, 2, 0, 0, 0}, {4, 1, 2, 1, 0, 1, 0}};
    const Pedigree ped = pedpoly::testing::hand_pedigree(rows, 2);
    CompiledPedigree c;
    ASSERT_EQ(0, c.compile(ped, {}, nullptr));
    const double x[7] = {0, 0, 0, 1, 1, 1, 0.3};
    // The arrays start uninitialised, so the zeros checked below must have been written by
    // evaluate itself.
    double l = 0, g[7], h[49];
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, c.evaluate(x, Order::hessian, false, &l, g, h));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), l);
    for (double v : g) EXPECT_EQ(0.0, v);
    // Rows are counted from 0, so these are the people with ids 3 and 4. The first is affected at
    // penetrance 0, the second unaffected at penetrance 1, and each has probability 0 under every
    // genotype.
    EXPECT_EQ((std::vector<int>{2, 3}), c.unexplained_rows(x));
    // Each point spoils one coordinate: a negative penetrance, a NaN and a frequency above 1. The
    // NaN matters because it compares false with everything, so a test for "below 0 or above 1"
    // would let it pass.
    const double bad[3][7] = {{-0.1, 0, 0, 1, 1, 1, 0.3}, {0, 0, 0, 1, NAN, 1, 0.3}, {0, 0, 0, 1, 1, 1, 1.5}};
    const int code[3] = {PEDPOLY_ERR_BAD_PENETRANCE, PEDPOLY_ERR_BAD_PENETRANCE, PEDPOLY_ERR_BAD_FREQUENCY};
    for (int i = 0; i < 3; ++i) {
        // A log-likelihood of phenotypes cannot be positive, so 42 cannot be mistaken for a
        // computed value.
        l = 42;
        EXPECT_EQ(code[i], c.evaluate(bad[i], Order::gradient, false, &l, g, nullptr));
        EXPECT_EQ(42, l) << "outputs untouched";
    }
}

}  // namespace

#endif

// eval_direct and eval_auto on the compiled direct peel, through the host
// entries: the reproducers of underflow before rescaling (p = 1e-300 and
// 1e-161, a subnormal penetrance, scores near pen = 1), every edge of the
// doubles, loops and several mates, and impossible data; all against the
// genotype sum in exact rational arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/pedigree.h"
#include "pedpoly.h"
#include "support/direct_reference.h"
#include "support/general_pedigree.h"
#include "support/table_rows.h"

#ifdef PEDPOLY_HAVE_GMP

namespace {

// The smallest positive double, 2^-1074: a product of it with a factor of 1/2 or less rounds to
// zero in plain doubles.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
// The largest double below 1, so 1 - kNearOne is exactly 2^-53 and an unaffected person's factor 1
// - pen is tiny but not zero.
constexpr double kNearOne = 1.0 - 0x1p-53;
constexpr double kInf = std::numeric_limits<double>::infinity();

using HostRow = pedpoly::testing::TableRow;
using pedpoly::testing::column_major;

// ln L and score in pen from the exact genotype sum over the validated pedigree.
struct Exact {
    // True when the rational sum is exactly 0; lnl is then -inf and the scores are 0 by
    // convention, the same outputs the host entry must give.
    bool zero;
    double lnl, score[3];
};

// Differentiates in x = (pen0, pen1, pen2, p) but keeps only the first three derivatives, since
// eval_direct returns ln L and the three penetrance scores and nothing for p.
Exact exact(int n, const int* table, double p, const double* pen) {
    pedpoly::core::Pedigree ped;
    EXPECT_EQ(0, pedpoly::core::build(n, table, p, {}, ped, nullptr));
    const std::vector<double> x = {pen[0], pen[1], pen[2], p};
    const auto t = pedpoly::testing::genotype_sum<pedpoly::testing::ExactDual>(
        ped, pedpoly::testing::ExactLeaves(ped, false, x));
    // An impossible pedigree returns here, because the logarithm and the ratios below need a
    // nonzero sum.
    Exact e{t.v == 0, -kInf, {0, 0, 0}};
    if (e.zero) return e;
    e.lnl = pedpoly::testing::exact_log(t.v);
    for (int k = 0; k < 3; ++k)
        e.score[k] = pedpoly::testing::exact_ratio(pedpoly::testing::ExactDual::at(t.g, static_cast<std::size_t>(k)), t.v);
    return e;
}

// Runs one table through eval_direct and through the exact sum. The inputs are copied because the
// host entry takes plain pointers, and out and code start at 7 and 99 so that an output left
// unwritten shows up. The table is column-major with five columns, hence n = size / 5.
void expect_direct_matches(const std::vector<int>& table_in, double p, const double* pen_in, const std::string& what) {
    std::vector<int> table = table_in;
    int n = static_cast<int>(table.size() / 5), code = 99;
    double pp = p, pen[3] = {pen_in[0], pen_in[1], pen_in[2]}, out[4] = {7, 7, 7, 7};
    eval_direct(&n, table.data(), &pp, pen, out, &code);
    const Exact e = exact(n, table.data(), p, pen_in);
    if (e.zero) {
        EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, code) << what;
        EXPECT_EQ(-kInf, out[0]) << what;
        for (int k = 1; k < 4; ++k) EXPECT_EQ(0.0, out[k]) << what;
        return;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
    ASSERT_EQ(0, code) << what;
    EXPECT_NEAR(e.lnl, out[0], 1e-13 * std::max(1.0, std::fabs(e.lnl))) << what;
    for (int k = 0; k < 3; ++k) {
        // An infinite score needs equality, as inf - inf is NaN and EXPECT_NEAR would fail. It
        // occurs for an affected child with pen (0, kTiny, 0): the score in pen1 is 1 / kTiny =
        // 2^1074, beyond the doubles.
        if (std::isinf(e.score[k]))
            EXPECT_EQ(e.score[k], out[1 + k]) << what << " d/dpen" << k;
        else
            EXPECT_NEAR(e.score[k], out[1 + k], 1e-12 * std::max(1.0, std::fabs(e.score[k]))) << what << " d/dpen" << k;
    }
}

// Each row is a person, the two parents (0 for a founder) and the status: 1 unaffected, 2
// affected, 0 unknown.
const std::vector<HostRow> kUnaffectedTrio = {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 2, 1}};
const std::vector<HostRow> kAffectedChild = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 2}};
const std::vector<HostRow> kThreeGenerations = {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}, {4, 1, 2, 2},
                                                {5, 0, 0, 1}, {6, 3, 5, 2}, {7, 3, 5, 0}, {8, 3, 5, 1}};

// An unaffected trio with pen (0, 1, 1) must be homozygous for allele 1 throughout, so L = p^4 and
// ln L = 4 ln(1e-300) = -2763.1. At p = 1e-161 already p^2 = 1e-322 is subnormal and short of
// digits. The affected child has L = 2 * 0.3 * 0.7 * kTiny, which plain doubles round to zero, yet
// ln L = -745.31.
TEST(DirectHost, UnderflowReproducersAgreeWithExactArithmetic) {
    struct Case {
        const std::vector<HostRow>* rows;
        double p, pen[3];
        double known_lnl;  // the figure the reproducer quotes (NaN: none)
    } cases[] = {
        {&kUnaffectedTrio, 1e-300, {0, 1, 1}, -2763.1},
        {&kUnaffectedTrio, 1e-161, {0, 1, 1}, NAN},
        {&kAffectedChild, 0.3, {0, kTiny, 0}, -745.31},
        {&kUnaffectedTrio, 1e-300, {0.999, 0.9999, 1}, NAN},
        {&kUnaffectedTrio, 0.2, {0.999, 0.9999, 1}, NAN},
        {&kThreeGenerations, 0.2, {0.999, 0.9999, 1}, NAN},
        {&kThreeGenerations, 1e-300, {0.999, 0.9999, 1}, NAN},
    };
    for (const Case& c : cases) {
        const std::string what = "p " + std::to_string(c.p) + " pen1 " + std::to_string(c.pen[1]);
        expect_direct_matches(column_major(*c.rows), c.p, c.pen, what);
        if (!std::isnan(c.known_lnl)) {
            std::vector<int> table = column_major(*c.rows);
            // The quoted figures all belong to three-person tables, so n is fixed at 3 here; a
            // figure for a larger table needs its own n.
            int n = 3, code = 0;
            double p = c.p, pen[3] = {c.pen[0], c.pen[1], c.pen[2]}, out[4];
            eval_direct(&n, table.data(), &p, pen, out, &code);
            EXPECT_NEAR(c.known_lnl, out[0], 0.01) << what;
        }
    }
}

TEST(DirectHost, EveryEdgeOfTheDoublesAgreesWithExactArithmetic) {
    const double values[] = {0.0, kTiny, 0x1p-1022, 1e-300, 1e-161, 0.5, kNearOne, 1.0};
    std::mt19937_64 rng(81);
    int checked = 0;
    for (const auto* rows : {&kUnaffectedTrio, &kAffectedChild, &kThreeGenerations}) {
        for (int rep = 0; rep < 60; ++rep) {
            const double p = values[1 + rng() % 6];  // 0 < p < 1
            double pen[3];
            // Penetrances may be exactly 0 or 1, unlike p, so a draw can make the data impossible
            // and take the zero branch of the comparison.
            for (double& v : pen) v = values[rng() % 8];
            expect_direct_matches(column_major(*rows), p, pen, "rep " + std::to_string(rep));
            ++checked;
        }
    }
    EXPECT_EQ(180, checked);
}

TEST(DirectHost, LoopsAndSeveralMatesArePeeled) {
    std::mt19937_64 rng(82);
    int loops = 0, mates = 0;
    for (int trial = 0; trial < 60; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        // Sizes run from 4 to 9, which keeps the exact reference affordable: nine people have at
        // most 3^9 = 19683 genotype assignments.
        opt.size = 4 + trial % 6;
        opt.p_twin = 0.0;  // the host table has no twin column
        std::vector<pedpoly::testing::GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        const std::vector<int> table = pedpoly::testing::general_table(rows);
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(0, pedpoly::core::build(static_cast<int>(rows.size()), table.data(), 0.3, {}, ped, nullptr));
        loops += ped.loops > 0;
        mates += ped.max_mates > 1;
        const double pen[3] = {std::uniform_real_distribution<double>(0, 1)(rng), 0.5, 0.9};
        expect_direct_matches(table, 0.3, pen, "trial " + std::to_string(trial));
    }
    // Guards the test itself: if the generator stopped producing loops or repeated matings, the
    // comparisons above would still pass without covering them. One pedigree may count for both.
    EXPECT_GT(loops, 10);
    EXPECT_GT(mates, 10);
}

TEST(DirectHost, ImpossibleDataIsSignalledWithDefinedOutputs) {
    std::vector<int> table = column_major(kAffectedChild);
    int n = 3, code = 0, method = 0;
    // With every penetrance 0 an affected child has probability 0 whatever the genotypes. The
    // fifth entry of out is for eval_auto, which puts its error bound there.
    double p = 0.3, pen[3] = {0, 0, 0}, out[5] = {7, 7, 7, 7, 7};
    eval_direct(&n, table.data(), &p, pen, out, &code);
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, code);
    EXPECT_EQ(-kInf, out[0]);
    EXPECT_EQ(0.0, out[1]);
    // eval_auto without a polynomial: the direct peel's signal in *method, out defined.
    double tol = 1e-8;
    int base = 2, count = 0;
    eval_auto(&n, table.data(), &p, pen, nullptr, nullptr, &base, &count, &tol, out, &method);
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, method);
    EXPECT_EQ(-kInf, out[0]);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(0.0, out[k]);
    EXPECT_EQ(kInf, out[4]) << "no polynomial: bound +inf";
    // With the polynomial: its bound cannot hold at L = 0, so the direct peel decides.
    std::vector<double> coef(64);
    std::vector<int> expo(64);
    base = 2;
    kavro(&n, table.data(), &p, &base, coef.data(), expo.data(), &count);
    // count was 0 until this call, so a positive value shows that the next eval_auto really is
    // given a polynomial.
    ASSERT_GT(count, 0);
    eval_auto(&n, table.data(), &p, pen, coef.data(), expo.data(), &base, &count, &tol, out, &method);
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, method);
    EXPECT_EQ(-kInf, out[0]);
    EXPECT_STRNE("", pedpoly_strerror(PEDPOLY_ERR_IMPOSSIBLE));
}

}  // namespace

#endif

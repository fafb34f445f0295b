// kavro's coefficients carry the rounding of the whole peel, not one rounding
// each: the bound eval_auto reports (eval_fr_bound's, with the peel's a-priori
// coefficient error for the pedigree's size) must hold against the exact
// likelihood on pedigrees of thousands of people, where the bound of the
// stored polynomial alone is exceeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "evaluation/evaluation.h"
#include "evaluation/peel_rounding.h"
#include "pedpoly.h"
#include "support/exact_peel.h"
#include "support/kavro_runner.h"
#include "support/random_pedigree.h"

namespace {

using pedpoly::evaluation::CoefficientError;
using pedpoly::evaluation::peel_coefficients;
using pedpoly::testing::PedRow;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The exact peels allocate at every step; under AddressSanitizer the largest
// pedigrees are left to the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(PeelRounding, GrowsWithThePedigreeAndRefusesWhatItCannotBound) {
    const CoefficientError small = peel_coefficients(10, 3), big = peel_coefficients(3000, 10);
    EXPECT_GE(small.relative, (24.0 * 10 + 20) * 0x1p-53);
    EXPECT_GT(big.relative, small.relative);
    EXPECT_LT(big.relative, 1e-10);
    EXPECT_LT(big.absolute, 1e-290) << "underflow matters only for values near the subnormals";
    EXPECT_GT(peel_coefficients(3000, 11).relative, big.relative);
    for (auto [n, k] : {std::pair<long long, long long>{0, 0}, {-5, 1}, {10, 11}, {1LL << 50, 3}}) {
        const CoefficientError e = peel_coefficients(n, k);
        EXPECT_EQ(kInf, e.relative) << n << " " << k;
    }
    EXPECT_GT(peel_coefficients(1000000, 1200).absolute, 1.0) << "2^k outgrows the underflow margin";
}

#ifdef PEDPOLY_HAVE_GMP

// A couple with `kids` phenotyped children; from each of the first `chains`
// children a line of `depth` generations, every generation an unphenotyped
// child of the line and a founder married in. Each generation multiplies the
// likelihood by a computed 1 + delta whose rounding is the same every time,
// so the peel's error grows linearly with the depth.
std::vector<PedRow> chains(int chains, int depth, int kids) {
    std::vector<PedRow> rows = {{1, 0, 0, 0, 2}, {2, 0, 0, 0, 1}};
    for (int c = 0; c < kids; ++c) rows.push_back({3 + c, 1, 2, 0, c % 3 == 0 ? 2 : 1});
    int next = 100;
    for (int c = 0; c < chains; ++c) {
        int parent = 3 + c;
        for (int d = 0; d < depth; ++d) {
            const int spouse = next++, child = next++;
            rows.push_back({spouse, 0, 0, 0, 0});
            rows.push_back({child, parent, spouse, 0, 0});
            parent = child;
        }
    }
    return rows;
}

struct Checked {
    double error = 0, stored_bound = 0, bound = 0;
};

// The computed L~ against the exact likelihood, with the bound of the stored
// polynomial (eval_fr_bound) and eval_auto's, which must agree with the
// library's bound for the pedigree's size.
Checked check(const std::vector<PedRow>& rows, double p, const double* pen) {
    const int k = pedpoly::testing::phenotyped_count(rows);
    int base = k + 1, n = static_cast<int>(rows.size());
    auto poly = pedpoly::testing::run_kavro(rows, p, base);
    std::vector<int> table = pedpoly::testing::to_table(rows);
    double pp[3] = {pen[0], pen[1], pen[2]}, stored[2], out[5], tol = kInf;
    int method = 0;
    eval_fr_bound(pp, poly.coef.data(), poly.expo.data(), &base, &poly.n_term, stored);
    eval_auto(&n, table.data(), &p, pp, poly.coef.data(), poly.expo.data(), &base, &poly.n_term, &tol, out, &method);
    double own[2];
    pedpoly::evaluation::log_likelihood_with_bound(pp, poly.coef.data(), poly.expo.data(), base, poly.n_term,
                                             peel_coefficients(n, k), own);
    EXPECT_EQ(1, method);
    EXPECT_EQ(stored[0], out[0]);
    EXPECT_EQ(own[1], out[4]);
    EXPECT_GE(out[4], stored[1]);
    const double value = pedpoly::evaluation::likelihood(pp, poly.coef.data(), poly.expo.data(), base, poly.n_term);
    return {pedpoly::testing::relative_error_of(rows, p, pp, value), stored[1], out[4]};
}

const double kPoints[][3] = {{0.1, 0.5, 0.9}, {0.3, 0.3, 0.3}, {0.01, 0.02, 0.5}, {0.6, 0.7, 0.95}};

TEST(PeelRounding, BoundHoldsOnThousandsOfPeopleWithTenPhenotyped) {
    std::mt19937_64 rng(1601);
    int finite = 0, stored_exceeded = 0;
    double worst = 0, worst_stored = 0;
    for (int size : {1000, 2000, 3000}) {
        if (kSanitized && size > 1000) break;
        for (double p : {size == 2000 ? 0.37 : 0.2, size == 1000 ? 0.05 : -1.0}) {
            if (p < 0) continue;
            pedpoly::testing::RandomPedigreeOptions opt;
            opt.size = size;
            opt.p_phenotyped = 0.02;
            opt.max_phenotyped = 10;
            const std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
            for (const auto& pen : kPoints) {
                const Checked c = check(rows, p, pen);
                ASSERT_FALSE(std::isnan(c.error));
                if (!std::isfinite(c.bound)) continue;
                ++finite;
                EXPECT_LE(c.error, c.bound) << "n " << rows.size() << " p " << p << " pen " << pen[0];
                stored_exceeded += c.error > c.stored_bound;
                worst = std::max(worst, c.error / c.bound);
                worst_stored = std::max(worst_stored, c.error / c.stored_bound);
            }
        }
    }
    EXPECT_GT(finite, kSanitized ? 4 : 8);
    std::printf("%d finite bounds: error / bound at most %.3g; the stored polynomial's bound exceeded %d times "
                "(error / it at most %.3g)\n", finite, worst, stored_exceeded, worst_stored);
}

// The reproducer: 3 lines of 500 generations (3,010 people, 10 phenotyped)
// at p = 0.2, where the stored polynomial's bound is exceeded about 3 times,
// and 20 such lines (20,010 people).
TEST(PeelRounding, BoundHoldsWhereThePeelsRoundingAddsUp) {
    int stored_exceeded = 0;
    for (int lines : {3, 20}) {
        if (kSanitized && lines > 3) break;
        const std::vector<PedRow> rows = chains(lines, 500, lines);
        for (const auto& pen : kPoints) {
            if (lines == 20 && pen[0] != 0.3) continue;  // one point is enough for the big one
            const Checked c = check(rows, 0.2, pen);
            ASSERT_FALSE(std::isnan(c.error));
            EXPECT_LE(c.error, c.bound) << lines << " lines, pen " << pen[0];
            stored_exceeded += c.error > c.stored_bound;
            std::printf("%zu people, pen0 %g: error %.3g, stored bound %.3g, bound %.3g\n", rows.size(), pen[0],
                        c.error, c.stored_bound, c.bound);
        }
    }
    EXPECT_GT(stored_exceeded, kSanitized ? 1 : 2) << "the fixture no longer shows the peel's rounding";
}

#endif

}  // namespace

// The pedigree-set objective's path rule: where the polynomial's bound holds
// it agrees with the direct peel (value, score, Hessian), a point at another
// p or a pedigree the polynomial cannot serve goes direct, a forced
// polynomial over its tolerance is flagged inaccurate; and its unlinked
// individuals, a closed form, against the product of their factors and
// finite differences of it, with classes, p and probands.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/pedigree_set_objective.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::analysis::Method;
using pedpoly::core::Pedigree;
using pedpoly::analysis::Ascertainment;
using pedpoly::analysis::MemberValue;
using pedpoly::analysis::Path;
using pedpoly::analysis::PedigreeSetObjective;
using pedpoly::analysis::PedigreeSetOptions;
using pedpoly::analysis::SetMember;
using pedpoly::analysis::UnlinkedIndividuals;

// Sizes run from 3 to max_size, since max_size 14 gives 3 + (0..11). max_size must be at least 3,
// because 2 would take a remainder by zero. The caller's generator advances with each draw, so a
// test's seed together with the order of its calls fixes the pedigrees it sees.
std::vector<Pedigree> random_pedigrees(std::mt19937_64& rng, int count, int max_size, double p_twin) {
    std::vector<Pedigree> peds;
    for (int i = 0; i < count; ++i) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 3 + static_cast<int>(rng() % static_cast<unsigned>(max_size - 2));
        opt.p_twin = p_twin;
        peds.push_back(pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), 1));
    }
    return peds;
}

// The rule with the polynomial always preferred where it may be built.
PedigreeSetOptions polynomial_first(double p, Method method = Method::automatic) {
    // A term that costs nothing leaves the automatic rule no cost reason to peel directly.
    // opt.polynomial_freq is the one p the polynomials are built for, and the last entry of x has
    // to equal it for them to serve a point. NaN stands for no fixed p.
    PedigreeSetOptions opt;
    opt.method.method = method;
    opt.method.ns_per_term = 0.0;
    opt.polynomial_freq = p;
    return opt;
}

TEST(PedigreeSetPaths, PolynomialAgreesWithTheDirectPeelWhereItsBoundHolds) {
    std::mt19937_64 rng(11);
    const std::vector<Pedigree> peds = random_pedigrees(rng, 150, 14, 0.0);
    const double p = 0.3;
    PedigreeSetObjective poly, direct;
    // Both objectives get the same pedigrees, and only the options differ. Default options leave
    // direct without a polynomial, which makes it the reference for value, score and Hessian.
    ASSERT_EQ(0, poly.build(peds, 1, polynomial_first(p), nullptr));
    ASSERT_EQ(0, direct.build(peds, 1, PedigreeSetOptions{}, nullptr));
    int built = 0;
    for (std::size_t i = 0; i < peds.size(); ++i) {
        const auto& rep = poly.report(i);
        EXPECT_EQ(peds[i].loops, rep.loops);
        EXPECT_GE(rep.largest_set, 1);
        EXPECT_EQ(static_cast<std::size_t>(rep.largest_set), rep.largest_rows.size());
        if (rep.path == Path::polynomial) {
            ++built;
            EXPECT_GT(rep.terms, 0);
            EXPECT_LE(rep.terms, rep.term_bound);
        }
        EXPECT_EQ(Path::direct, direct.report(i).path);
    }
    // All 150 must have a polynomial. A pedigree that fell back would compare the direct peel with
    // itself further down and prove nothing.
    EXPECT_EQ(static_cast<int>(peds.size()), built);

    for (const auto& pen : {std::array<double, 3>{0.1, 0.5, 0.8}, std::array<double, 3>{0.6, 0.3, 0.05}}) {
        // The layout is three penetrances, then p. The last entry is the same p the polynomials
        // were built at, otherwise poly would go direct here.
        const double x[4] = {pen[0], pen[1], pen[2], p};
        pedpoly::fit::PointResult a, b;
        ASSERT_EQ(0, poly.evaluate(x, true, a));
        ASSERT_EQ(0, direct.evaluate(x, true, b));
        EXPECT_TRUE(a.accurate);
        EXPECT_NEAR(b.loglik, a.loglik, 1e-10 * std::fabs(b.loglik));
        // Only the three penetrance derivatives are compared. The polynomial has p fixed in its
        // coefficients, so the entry for p at index 3 is left out.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(b.gradient[k], a.gradient[k], 1e-7 * std::max(1.0, std::fabs(b.gradient[k])));
        // The Hessian is 4 by 4 in row order, p included, hence r * 4 + c: row 2, column 1 is
        // entry 9. Stopping both loops at 3 skips the row and column of p.
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(b.hessian[r * 4 + c], a.hessian[r * 4 + c], 1e-6 * std::max(1.0, std::fabs(b.hessian[r * 4 + c])));
        // One pedigree alone, as per-family output reads it.
        for (std::size_t i : {std::size_t{0}, peds.size() - 1}) {
            MemberValue va, vb;
            ASSERT_EQ(0, poly.evaluate_member(i, x, va));
            ASSERT_EQ(0, direct.evaluate_member(i, x, vb));
            EXPECT_NEAR(vb.loglik, va.loglik, 1e-10 * std::fabs(vb.loglik));
            EXPECT_EQ(Path::direct, vb.used);
            // An infinite bound marks a member whose polynomial was not used. A finite one has to
            // come with the polynomial path, and under the automatic rule it also has to be within
            // 1e-8.
            EXPECT_EQ(std::isinf(va.bound), va.used == Path::direct);
            if (va.used == Path::polynomial) {
                EXPECT_LE(va.bound, 1e-8);
            }
        }
    }
    const auto counts = poly.method_counts();
    EXPECT_GT(counts[static_cast<int>(Path::polynomial)], 0);
    // Two points over 150 pedigrees make 300 counted evaluations. The evaluate_member calls in the
    // loop are not part of the count.
    EXPECT_EQ(2 * static_cast<long long>(peds.size()), counts[0] + counts[1]);

    // At another p the polynomial does not apply: every pedigree goes direct, the same values.
    const double other[4] = {0.2, 0.4, 0.6, 0.45};
    // The counters run on across calls, so the state before the point at p = 0.45 is kept. The
    // polynomial count, entry 1, must not move.
    const auto before = poly.method_counts();
    pedpoly::fit::PointResult a, b;
    ASSERT_EQ(0, poly.evaluate(other, false, a));
    ASSERT_EQ(0, direct.evaluate(other, false, b));
    // Exact equality is right here, with no tolerance: both objectives now run the same direct
    // peel on the same input.
    EXPECT_EQ(b.loglik, a.loglik);
    EXPECT_EQ(before[1], poly.method_counts()[1]);
}

TEST(PedigreeSetPaths, TwinsGetTheGeneralPeelsPolynomial) {
    // kavro's table has no twin column: pedigrees with twins take the general
    // peel's polynomial and the multi-class pass, with the direct peel's values.
    std::mt19937_64 rng(12);
    // A twin probability of 0.5 does not guarantee twins in a given pedigree, so batches of 10 are
    // drawn until at least 3 have them. Each batch is scanned to its end, so the list may hold
    // more than 3, and later checks use twins.size().
    std::vector<Pedigree> twins;
    while (twins.size() < 3) {
        for (Pedigree& p : random_pedigrees(rng, 10, 12, 0.5))
            if (p.has_twins) twins.push_back(std::move(p));
    }
    const double x[4] = {0.1, 0.45, 0.8, 0.3};
    PedigreeSetObjective direct;
    ASSERT_EQ(0, direct.build(twins, 1, PedigreeSetOptions{}, nullptr));
    pedpoly::fit::PointResult want;
    ASSERT_EQ(0, direct.evaluate(x, true, want));
    for (const Method method : {Method::automatic, Method::polynomial}) {
        PedigreeSetObjective obj;
        ASSERT_EQ(0, obj.build(twins, 1, polynomial_first(0.3, method), nullptr));
        // Without this check a silent fallback to the direct peel would pass the comparisons
        // below, as both sides would be the same computation.
        for (std::size_t i = 0; i < twins.size(); ++i) EXPECT_EQ(Path::polynomial, obj.report(i).path) << i;
        pedpoly::fit::PointResult got;
        ASSERT_EQ(0, obj.evaluate(x, true, got));
        EXPECT_TRUE(got.accurate);
        EXPECT_NEAR(want.loglik, got.loglik, 1e-10 * std::fabs(want.loglik));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(want.gradient[k], got.gradient[k], 1e-8 * (1 + std::fabs(want.gradient[k])));
        // obj is new in each round and evaluated once, so the count is exactly one per pedigree.
        EXPECT_EQ(static_cast<long long>(twins.size()), obj.method_counts()[static_cast<int>(Path::polynomial)]);
    }
}

TEST(PedigreeSetPaths, WhatThePolynomialCannotServe) {
    std::mt19937_64 rng(12);
    PedigreeSetObjective obj;
    const std::vector<Pedigree> plain = random_pedigrees(rng, 4, 10, 0.0);
    // p estimated (no fixed p): no polynomial.
    ASSERT_EQ(0, obj.build(plain, 1, polynomial_first(std::nan("")), nullptr));
    EXPECT_EQ(Path::direct, obj.report(0).path);
    EXPECT_NE(std::string::npos, obj.report(0).reason.find("estimated"));
    // The same NaN that the automatic rule answers by going direct is an error when the polynomial
    // is forced, since a forced method has nothing to fall back on.
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, obj.build(plain, 1, polynomial_first(std::nan(""), Method::polynomial), nullptr));
}

TEST(PedigreeSetPaths, ForcedPolynomialOverItsToleranceIsFlaggedInaccurate) {
    std::mt19937_64 rng(13);
    const std::vector<Pedigree> peds = random_pedigrees(rng, 5, 12, 0.0);
    PedigreeSetOptions opt = polynomial_first(0.3, Method::polynomial);
    opt.method.tolerance = 1e-300;  // no bound is that small
    PedigreeSetObjective obj;
    ASSERT_EQ(0, obj.build(peds, 1, opt, nullptr));
    const double x[4] = {0.2, 0.5, 0.7, 0.3};
    pedpoly::fit::PointResult r;
    // The call still returns 0. Missing the tolerance is reported through the accurate flag, not
    // as a failure, and a forced polynomial does not switch to the direct peel: all 5 pedigrees
    // count as polynomial.
    ASSERT_EQ(0, obj.evaluate(x, true, r));
    EXPECT_FALSE(r.accurate);
    EXPECT_EQ(5, obj.method_counts()[static_cast<int>(Path::polynomial)]);
    MemberValue v;
    ASSERT_EQ(0, obj.evaluate_member(0, x, v));
    EXPECT_EQ(Path::polynomial, v.used);
    EXPECT_FALSE(v.accurate);
    // Under the ordinary tolerance the same polynomials are accurate.
    opt.method.tolerance = 1e-8;
    // Built again so that the changed tolerance reaches the objective. The point and the pedigrees
    // stay the same, so only the tolerance can turn the flag.
    ASSERT_EQ(0, obj.build(peds, 1, opt, nullptr));
    ASSERT_EQ(0, obj.evaluate(x, true, r));
    EXPECT_TRUE(r.accurate);
}

// ln L of unlinked individuals as the product of their own factors, in long double.
long double unlinked_loglik(const UnlinkedIndividuals& u, const std::vector<double>& x, bool correct) {
    // x holds three penetrances per class and then p, so p is the last entry whatever the number
    // of classes. The weights are the Hardy-Weinberg frequencies: p = 0.35 gives 0.1225, 0.455 and
    // 0.4225.
    const long double p = x.back(), q = 1.0L - p;
    const long double w[3] = {p * p, 2 * p * q, q * q};
    long double l = 0;
    for (std::size_t r = 0; r < u.status.size(); ++r) {
        // Status 0 is unknown and contributes a factor of 1. Under the correction a proband is
        // conditioned on its own status, so its factor cancels and is left out too.
        if (u.status[r] == 0 || (correct && u.proband[r] == 1)) continue;
        const std::size_t c = static_cast<std::size_t>(u.liability[r]);
        long double a = 0;
        // Status 2 takes the penetrance and status 1 its complement. For an affected person of
        // class 1 with penetrances 0.2, 0.6, 0.999999 and p = 0.35, a = 0.0245 + 0.273 + 0.4225,
        // about 0.72.
        for (std::size_t j = 0; j < 3; ++j) a += w[j] * (u.status[r] == 2 ? x[3 * c + j] : 1.0L - x[3 * c + j]);
        l += std::log(a);
    }
    return l;
}

TEST(PedigreeSetPaths, UnlinkedIndividualsClosedFormWithClassesPAndProbands) {
    std::mt19937_64 rng(14);
    UnlinkedIndividuals u;
    for (int r = 0; r < 40; ++r) {
        u.status.push_back(static_cast<int>(rng() % 3));
        u.liability.push_back(static_cast<int>(rng() % 2));
        u.proband.push_back(u.status.back() == 2 && rng() % 3 == 0 ? 1 : 0);
    }
    // Row 0 is made an affected proband whatever the draws gave, because the corrected build
    // refuses a set member without one.
    u.status[0] = 2, u.proband[0] = 1;
    std::mt19937_64 prng(15);
    const std::vector<Pedigree> peds = random_pedigrees(prng, 2, 8, 0.0);
    std::vector<Pedigree> two_class;
    for (Pedigree p : peds) {
        // The class count must match the 2 passed to build. The first phenotyped person taking
        // part becomes the proband; the test on p.probands stops the loop from marking a second.
        p.n_classes = 2;
        for (int r = 0; r < p.n; ++r)
            if (p.status[static_cast<std::size_t>(r)] != 0 && p.in_part[static_cast<std::size_t>(r)] && p.probands == 0) {
                p.proband[static_cast<std::size_t>(r)] = 1;
                p.probands = 1;
            }
        two_class.push_back(std::move(p));
    }
    // Two classes of three penetrances and then p, seven parameters in all. The 0.999999 sits one
    // difference step below 1, so the derivatives are also tried at the edge of the range.
    const std::vector<double> x = {0.05, 0.3, 0.9, 0.2, 0.6, 0.999999, 0.35};
    for (Ascertainment a : {Ascertainment::none, Ascertainment::proband}) {
        PedigreeSetOptions opt;
        opt.ascertainment = a;
        const bool correct = a == Ascertainment::proband;
        // Alone, and among pedigrees: the pedigrees' sum plus the closed form.
        PedigreeSetObjective alone, mixed, only_peds;
        ASSERT_EQ(0, alone.build(std::vector<SetMember>{{nullptr, &u}}, 2, opt, nullptr));
        ASSERT_EQ(0, only_peds.build(two_class, 2, opt, nullptr));
        // The unlinked member stands between the two pedigrees, so a mix-up of member indices
        // would show in report(1) or in the sum.
        ASSERT_EQ(0, mixed.build(std::vector<SetMember>{{&two_class[0], nullptr}, {nullptr, &u}, {&two_class[1], nullptr}},
                                 2, opt, nullptr));
        EXPECT_EQ(Path::closed_form, mixed.report(1).path);
        pedpoly::fit::PointResult r, rp, rm;
        ASSERT_EQ(0, alone.evaluate(x.data(), true, r));
        ASSERT_EQ(0, only_peds.evaluate(x.data(), true, rp));
        ASSERT_EQ(0, mixed.evaluate(x.data(), true, rm));
        const double want = static_cast<double>(unlinked_loglik(u, x, correct));
        EXPECT_NEAR(want, r.loglik, 1e-13 * std::fabs(want));
        EXPECT_NEAR(rp.loglik + r.loglik, rm.loglik, 1e-12 * std::fabs(rm.loglik));
        // Derivatives against central differences of the long-double product
        // (gradient), and of the closed form's own gradient (Hessian).
        const std::size_t m = x.size();
        for (std::size_t k = 0; k < m; ++k) {
            const double h = 1e-6;
            std::vector<double> up = x, down = x;
            up[k] += h, down[k] -= h;
            // The difference is taken in long double before narrowing, so that subtracting two
            // nearly equal log-likelihoods keeps its digits.
            const double fd = static_cast<double>((unlinked_loglik(u, up, correct) - unlinked_loglik(u, down, correct)) / (2 * h));
            EXPECT_NEAR(fd, r.gradient[k], 1e-5 * std::max(1.0, std::fabs(fd))) << k;
            pedpoly::fit::PointResult gu, gd;
            ASSERT_EQ(0, alone.evaluate(up.data(), false, gu));
            ASSERT_EQ(0, alone.evaluate(down.data(), false, gd));
            for (std::size_t l = 0; l < m; ++l) {
                // Stepping parameter k moves the whole gradient, which gives column k of the
                // Hessian. With m = 7, l = 2 and k = 3 the entry is 17. The index k = 6 covers the
                // mixed derivatives with p.
                const double fh = (gu.gradient[l] - gd.gradient[l]) / (2 * h);
                EXPECT_NEAR(fh, r.hessian[l * m + k], 1e-4 * std::max(1.0, std::fabs(fh))) << l << "," << k;
            }
        }
    }
    // An affected individual of class 1 with its class's penetrances all 0: L = 0, and it is named.
    std::vector<double> z = x;
    z[3] = z[4] = z[5] = 0.0;
    PedigreeSetObjective alone;
    ASSERT_EQ(0, alone.build(std::vector<SetMember>{{nullptr, &u}}, 2, PedigreeSetOptions{}, nullptr));
    pedpoly::fit::PointResult r;
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, alone.evaluate(z.data(), true, r));
    EXPECT_EQ(0, alone.first_failed());
    // The rows returned index u's own arrays. Each must be affected and of class 1, the only
    // people whose factor is zero at z.
    const std::vector<int> rows = alone.unexplained_rows(0, z.data());
    ASSERT_FALSE(rows.empty());
    for (int row : rows) {
        EXPECT_EQ(2, u.status[static_cast<std::size_t>(row)]);
        EXPECT_EQ(1, u.liability[static_cast<std::size_t>(row)]);
    }
    // 1 - w.pen near pen = 1 keeps its digits: 40 unaffected at pen (1 - 1e-12, 1, 1), p = 0.5.
    UnlinkedIndividuals healthy;
    // Only status is filled: with a single class and no correction, build accepts empty liability
    // and proband lists.
    healthy.status.assign(40, 1);
    PedigreeSetObjective near_one;
    ASSERT_EQ(0, near_one.build(std::vector<SetMember>{{nullptr, &healthy}}, 1, PedigreeSetOptions{}, nullptr));
    const double y[4] = {1.0 - 1e-12, 1.0, 1.0, 0.5};
    pedpoly::fit::PointResult rn;
    ASSERT_EQ(0, near_one.evaluate(y, false, rn));
    // Each factor is 0.25 * 1e-12 = 2.5e-13, the sum about -1160.7. Forming 1 minus the weighted
    // penetrance directly would leave only some three correct digits, as doubles near 1 are about
    // 1e-16 apart.
    const double exact = 40.0 * std::log(0.25 * (1.0 - y[0]));  // 1 - y[0] is exact in doubles
    EXPECT_NEAR(exact, rn.loglik, 1e-13 * std::fabs(exact));
    // Refusals: a class beyond the set's, no proband under correction.
    UnlinkedIndividuals bad = u;
    // Classes count from 0, so a set of two allows 0 and 1, and 2 is the first value out of range.
    bad.liability[3] = 2;
    int failed = -1;
    EXPECT_EQ(PEDPOLY_ERR_BAD_CLASS, alone.build(std::vector<SetMember>{{nullptr, &bad}}, 2, PedigreeSetOptions{}, &failed));
    EXPECT_EQ(0, failed);
    UnlinkedIndividuals none = u;
    std::fill(none.proband.begin(), none.proband.end(), 0);
    PedigreeSetOptions opt;
    opt.ascertainment = Ascertainment::proband;
    EXPECT_EQ(PEDPOLY_ERR_NO_PROBAND, alone.build(std::vector<SetMember>{{nullptr, &none}}, 2, opt, nullptr));
}

}  // namespace

namespace {

TEST(PedigreeSetPaths, EveryMembersCodeWhenAskedWhateverTheThreads) {
    std::mt19937_64 rng(16);
    std::vector<Pedigree> peds = random_pedigrees(rng, 200, 10, 0.0);
    for (std::size_t i : {std::size_t{7}, std::size_t{150}}) peds[i].n_classes = 2;  // refused: the set has one class
    std::vector<SetMember> members;
    // The members point into peds, so peds must not be resized while they are in use.
    for (const Pedigree& p : peds) members.push_back({&p, nullptr});
    for (int threads : {1, 4}) {
        PedigreeSetOptions opt = polynomial_first(0.3);
        opt.threads = threads;
        PedigreeSetObjective obj;
        int failed = -1;
        std::vector<int> codes;
        EXPECT_EQ(PEDPOLY_ERR_BAD_CLASS, obj.build(members, 1, opt, &failed, &codes));
        // The lowest refused index is reported, not whichever a thread met first, so the answer is
        // 7 with one thread and with four. The codes list still shows the refusal at 150.
        EXPECT_EQ(7, failed);
        ASSERT_EQ(peds.size(), codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(i == 7 || i == 150 ? PEDPOLY_ERR_BAD_CLASS : 0, codes[i]);
        EXPECT_EQ(PEDPOLY_ERR_BAD_CLASS, obj.build(members, 1, opt, &failed));
        EXPECT_EQ(7, failed);
    }
}

}  // namespace

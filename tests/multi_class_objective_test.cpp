// The pedigree-set objective with several liability classes on the
// polynomial path: the rule builds the general peel's polynomial in 3
// penetrances a class, which agrees with the direct peel (value, score,
// Hessian) where its bound holds; the bound failing twice sends a pedigree
// direct for good; a forced polynomial serves every pedigree and is flagged
// inaccurate past its tolerance; the term budget and the fit on it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/method_policy.h"
#include "analysis/pedigree_set_objective.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "pedpoly.h"
#include "support/class_oracle.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::analysis::Method;
using pedpoly::core::Pedigree;
using pedpoly::analysis::MemberValue;
using pedpoly::analysis::Path;
using pedpoly::analysis::PedigreeSetObjective;
using pedpoly::analysis::PedigreeSetOptions;
using pedpoly::testing::GeneralRow;

struct Families {
    std::vector<std::vector<GeneralRow>> rows;
    std::vector<Pedigree> peds;
};

// Random pedigrees (loops and several mates included, no twins) with each
// person in one of n_classes classes.
Families random_families(std::mt19937_64& rng, int count, int max_size, int n_classes) {
    Families f;
    for (int i = 0; i < count; ++i) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 3 + static_cast<int>(rng() % static_cast<unsigned>(max_size - 2));
        opt.p_twin = 0.0;
        opt.n_classes = n_classes;
        f.rows.push_back(pedpoly::testing::random_general_pedigree(rng, opt));
        f.peds.push_back(pedpoly::testing::hand_pedigree(f.rows.back(), n_classes));
    }
    return f;
}

PedigreeSetOptions polynomial_first(double p, Method method = Method::automatic) {
    PedigreeSetOptions opt;
    opt.method.method = method;
    opt.method.ns_per_term = 0.0;
    opt.polynomial_freq = p;
    return opt;
}

std::vector<double> point_for(int n_classes, double p, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.05, 0.95);
    std::vector<double> x(static_cast<std::size_t>(3 * n_classes + 1));
    for (double& v : x) v = u(rng);
    x.back() = p;
    return x;
}

TEST(MultiClassObjective, PolynomialAgreesWithTheDirectPeelAndTheGenotypeSum) {
    for (int n_classes : {2, 3}) {
        SCOPED_TRACE(std::to_string(n_classes) + " classes");
        std::mt19937_64 rng(300 + static_cast<unsigned>(n_classes));
        const Families fam = random_families(rng, 80, 10, n_classes);
        const double p = 0.35;
        PedigreeSetObjective poly, direct;
        ASSERT_EQ(0, poly.build(fam.peds, n_classes, polynomial_first(p), nullptr));
        ASSERT_EQ(0, direct.build(fam.peds, n_classes, PedigreeSetOptions{}, nullptr));
        for (std::size_t i = 0; i < fam.peds.size(); ++i) {
            const auto& rep = poly.report(i);
            EXPECT_EQ(Path::polynomial, rep.path) << i << ": " << rep.reason;
            EXPECT_GT(rep.terms, 0);
            EXPECT_LE(rep.terms, rep.term_bound);
            EXPECT_EQ(rep.term_bound, pedpoly::core::term_bound(fam.peds[i]));
        }
        const std::size_t m = static_cast<std::size_t>(3 * n_classes + 1);
        for (int point = 0; point < 3; ++point) {
            const std::vector<double> x = point_for(n_classes, p, rng);
            pedpoly::fit::PointResult a, b;
            ASSERT_EQ(0, poly.evaluate(x.data(), true, a));
            ASSERT_EQ(0, direct.evaluate(x.data(), true, b));
            EXPECT_TRUE(a.accurate);
            EXPECT_NEAR(b.loglik, a.loglik, 1e-10 * std::fabs(b.loglik));
            for (std::size_t k = 0; k + 1 < m; ++k)
                EXPECT_NEAR(b.gradient[k], a.gradient[k], 1e-7 * std::max(1.0, std::fabs(b.gradient[k]))) << k;
            EXPECT_EQ(0.0, a.gradient[m - 1]);  // p is fixed on the polynomial path
            for (std::size_t k = 0; k < m * m; ++k) {
                if (k / m == m - 1 || k % m == m - 1) {
                    EXPECT_EQ(0.0, a.hessian[k]);
                    continue;
                }
                EXPECT_NEAR(b.hessian[k], a.hessian[k], 1e-6 * std::max(1.0, std::fabs(b.hessian[k]))) << k;
            }
            // Each pedigree alone against the genotype sum.
            for (std::size_t i = 0; i < fam.peds.size(); i += 7) {
                MemberValue v;
                ASSERT_EQ(0, poly.evaluate_member(i, x.data(), v));
                const auto want = pedpoly::testing::class_oracle(fam.rows[i], n_classes, p, x.data());
                if (v.used != Path::polynomial) continue;
                EXPECT_LE(v.bound, 1e-8);
                EXPECT_NEAR(v.loglik, static_cast<double>(std::log(want.likelihood)), 1e-10 * std::fabs(v.loglik)) << i;
                for (std::size_t k = 0; k + 1 < m; ++k) {
                    const double g = static_cast<double>(want.gradient[k] / want.likelihood);
                    EXPECT_NEAR(v.gradient[k], g, 1e-7 * std::max(1.0, std::fabs(g))) << i << " " << k;
                }
            }
        }
        EXPECT_GT(poly.method_counts()[static_cast<int>(Path::polynomial)], 0);
        // At another p: direct, the same bits as the direct set.
        std::vector<double> other = point_for(n_classes, 0.6, rng);
        pedpoly::fit::PointResult a, b;
        const long long before = poly.method_counts()[static_cast<int>(Path::polynomial)];
        ASSERT_EQ(0, poly.evaluate(other.data(), false, a));
        ASSERT_EQ(0, direct.evaluate(other.data(), false, b));
        EXPECT_EQ(b.loglik, a.loglik);
        EXPECT_EQ(before, poly.method_counts()[static_cast<int>(Path::polynomial)]);
    }
}

// Forced with three classes: every pedigree on its polynomial, its bound
// reported; accurate = false once the bound exceeds the tolerance, at the
// total and per pedigree. Under `automatic` the same failing bound sends the
// pedigrees direct, and after two failures the polynomial is not tried again.
TEST(MultiClassObjective, ForcedPolynomialIsFlaggedPastItsToleranceAndAutomaticFallsBack) {
    std::mt19937_64 rng(41);
    const Families fam = random_families(rng, 6, 12, 3);
    const double p = 0.3;
    const std::vector<double> x = point_for(3, p, rng);
    PedigreeSetOptions opt = polynomial_first(p, Method::polynomial);
    PedigreeSetObjective obj;
    ASSERT_EQ(0, obj.build(fam.peds, 3, opt, nullptr));
    pedpoly::fit::PointResult r;
    ASSERT_EQ(0, obj.evaluate(x.data(), true, r));
    EXPECT_TRUE(r.accurate);
    opt.method.tolerance = 1e-300;  // no bound is that small
    ASSERT_EQ(0, obj.build(fam.peds, 3, opt, nullptr));
    pedpoly::fit::PointResult forced;
    ASSERT_EQ(0, obj.evaluate(x.data(), true, forced));
    EXPECT_FALSE(forced.accurate);
    EXPECT_EQ(r.loglik, forced.loglik);  // the same polynomials, only the flag differs
    EXPECT_EQ(6, obj.method_counts()[static_cast<int>(Path::polynomial)]);
    MemberValue v;
    ASSERT_EQ(0, obj.evaluate_member(0, x.data(), v));
    EXPECT_EQ(Path::polynomial, v.used);
    EXPECT_FALSE(v.accurate);
    EXPECT_GT(v.bound, 0.0);
    EXPECT_TRUE(std::isfinite(v.bound));

    PedigreeSetOptions automatic = polynomial_first(p);
    automatic.method.tolerance = 1e-300;
    ASSERT_EQ(0, obj.build(fam.peds, 3, automatic, nullptr));
    MemberValue first;
    ASSERT_EQ(0, obj.evaluate_member(0, x.data(), first));
    EXPECT_EQ(Path::direct, first.used);
    EXPECT_TRUE(std::isfinite(first.bound));  // tried, and its bound failed
    for (int point = 0; point < 4; ++point) {
        pedpoly::fit::PointResult a;
        ASSERT_EQ(0, obj.evaluate(x.data(), false, a));
        EXPECT_TRUE(a.accurate);
        EXPECT_NEAR(a.loglik, r.loglik, 1e-10 * std::fabs(r.loglik));
    }
    const auto counts = obj.method_counts();
    EXPECT_EQ(0, counts[static_cast<int>(Path::polynomial)]);
    EXPECT_EQ(24, counts[static_cast<int>(Path::direct)]);
    MemberValue later;
    ASSERT_EQ(0, obj.evaluate_member(0, x.data(), later));
    EXPECT_EQ(INFINITY, later.bound);  // no longer tried
    EXPECT_EQ(first.loglik, later.loglik);
}

// What the polynomial with classes cannot serve: correction and an
// estimated p still go direct (forced: refused), and the term budget is the
// product of the classes' C(k_c + 3, 3).
TEST(MultiClassObjective, WhatItCannotServeAndTheTermBudget) {
    std::mt19937_64 rng(7);
    Families fam = random_families(rng, 4, 10, 2);
    PedigreeSetObjective obj;
    ASSERT_EQ(0, obj.build(fam.peds, 2, polynomial_first(std::nan("")), nullptr));
    EXPECT_EQ(Path::direct, obj.report(0).path);
    EXPECT_NE(std::string::npos, obj.report(0).reason.find("estimated"));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, obj.build(fam.peds, 2, polynomial_first(std::nan(""), Method::polynomial), nullptr));

    // 2 classes of 3 and 4 phenotyped: 20 * 35 terms at most.
    EXPECT_EQ(700, pedpoly::core::term_bound(std::vector<int>{3, 4}));
    PedigreeSetOptions small = polynomial_first(0.3, Method::polynomial);
    const long long bound = pedpoly::core::term_bound(fam.peds[0]);
    small.method.max_terms = bound - 1;
    int failed = -1;
    EXPECT_EQ(PEDPOLY_ERR_TOO_COMPLEX, obj.build(std::vector<Pedigree>{fam.peds[0]}, 2, small, &failed));
    EXPECT_EQ(0, failed);
    small.method.method = Method::automatic;
    ASSERT_EQ(0, obj.build(std::vector<Pedigree>{fam.peds[0]}, 2, small, nullptr));
    EXPECT_EQ(Path::direct, obj.report(0).path);
    EXPECT_NE(std::string::npos, obj.report(0).reason.find("terms"));
}

// The engine's fit of two classes on the polynomial path reaches the
// direct peel's estimates and standard errors.
TEST(MultiClassObjective, AFitOnThePolynomialsIsTheDirectFit) {
    std::mt19937_64 rng(2718);
    const Families fam = random_families(rng, 120, 9, 2);
    const double p = 0.25;
    pedpoly::fit::ModelSpec setup;
    setup.classes.assign(2, pedpoly::fit::ClassModel{});
    setup.classes[0].label = "a";
    setup.classes[1].label = "b";
    setup.freq = p;
    pedpoly::fit::ModelMap model;
    std::string why;
    ASSERT_TRUE(pedpoly::fit::compile_model(setup, &model, &why)) << why;
    PedigreeSetObjective poly, direct;
    ASSERT_EQ(0, poly.build(fam.peds, 2, polynomial_first(p), nullptr));
    ASSERT_EQ(0, direct.build(fam.peds, 2, PedigreeSetOptions{}, nullptr));
    const pedpoly::fit::FitResult a = pedpoly::fit::fit(model, poly);
    const pedpoly::fit::FitResult b = pedpoly::fit::fit(model, direct);
    EXPECT_GT(poly.method_counts()[static_cast<int>(Path::polynomial)], 0);
    ASSERT_EQ(a.theta.size(), b.theta.size());
    EXPECT_NEAR(a.loglik, b.loglik, 1e-8 * std::fabs(b.loglik));
    for (std::size_t k = 0; k < a.theta.size(); ++k) {
        EXPECT_NEAR(a.theta[k], b.theta[k], 1e-5) << k;
        if (std::isfinite(b.se[k])) {
            EXPECT_NEAR(a.se[k], b.se[k], 1e-4 * b.se[k]) << k;
        }
    }
}

}  // namespace

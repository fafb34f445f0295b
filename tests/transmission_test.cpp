// Transmission parameters and X-linked inheritance in the direct peel,
// against the exhaustive allele sum (support/inheritance_oracle.h): ln L,
// score and Hessian in every natural parameter on small pedigrees with
// loops, several mates, twins, classes and probands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/inheritance.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"
#include "support/inheritance_oracle.h"

namespace {

using pedpoly::core::Chromosome;
using pedpoly::core::Inheritance;
using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::Order;
using pedpoly::testing::GeneralRow;
using pedpoly::testing::InheritanceModel;

struct Evaluated {
    int code = 0;
    double loglik = 0.0;
    std::vector<double> gradient, hessian;
};

Evaluated evaluate(CompiledPedigree& compiled, const std::vector<double>& x, bool probands_only) {
    Evaluated e;
    const std::size_t m = static_cast<std::size_t>(compiled.params());
    e.gradient.assign(m, 0.0);
    e.hessian.assign(m * m, 0.0);
    e.code = compiled.evaluate(x.data(), Order::hessian, probands_only, &e.loglik, e.gradient.data(), e.hessian.data());
    return e;
}

// Entry by entry, relative to the largest of its kind.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    double scale = 1.0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol * scale) << what << " entry " << k;
}

// A random point of the layout: penetrances, p and tau inside (0, 1).
std::vector<double> random_point(std::mt19937_64& rng, int classes, bool transmission) {
    std::uniform_real_distribution<double> u(0.05, 0.95);
    std::vector<double> x;
    for (int k = 0; k < 3 * classes + 1 + (transmission ? 3 : 0); ++k) x.push_back(u(rng));
    return x;
}

struct Case {
    const char* name;
    bool x_linked, transmission;
    int classes;
    double p_twin;
};

class AgainstTheAlleleSum : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstTheAlleleSum, ValueScoreAndHessianOnRandomPedigrees) {
    const Case c = GetParam();
    std::mt19937_64 rng(1234 + 7 * c.classes + (c.x_linked ? 100 : 0) + (c.transmission ? 1000 : 0));
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 7;
    opt.n_classes = c.classes;
    opt.p_twin = c.p_twin;
    int checked = 0;
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        // a proband or two, for L(probands)
        std::vector<int> probands;
        for (std::size_t r = 0; r < rows.size() && probands.size() < 2; ++r)
            if (rows[r].status != 0 && rng() % 2 == 0) probands.push_back(static_cast<int>(r));
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows, c.classes, 0.5, ped), PEDPOLY_OK);
        for (int r : probands) ped.proband[static_cast<std::size_t>(r)] = 1;
        ped.probands = static_cast<int>(probands.size());
        Inheritance inh;
        inh.chromosome = c.x_linked ? Chromosome::x : Chromosome::autosomal;
        inh.transmission = c.transmission;
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, pedpoly::general::PlanBudget{}, nullptr, inh), PEDPOLY_OK);
        ASSERT_EQ(compiled.params(), 3 * c.classes + 1 + (c.transmission ? 3 : 0));
        InheritanceModel model;
        model.n_classes = c.classes;
        model.transmission = c.transmission;
        model.x_linked = c.x_linked;
        model.probands = probands;
        for (bool probands_only : {false, true}) {
            if (probands_only && probands.empty()) continue;
            model.probands_only = probands_only;
            const std::vector<double> x = random_point(rng, c.classes, c.transmission);
            const auto want = pedpoly::testing::inheritance_oracle(rows, model, x.data());
            double lnl = 0.0;
            std::vector<double> g, h;
            pedpoly::testing::oracle_log(want, &lnl, g, h);
            const Evaluated got = evaluate(compiled, x, probands_only);
            ASSERT_EQ(got.code, PEDPOLY_OK) << "trial " << trial;
            EXPECT_NEAR(got.loglik, lnl, 1e-10 * std::max(1.0, std::fabs(lnl))) << "trial " << trial;
            expect_close(got.gradient, g, 1e-10, "gradient");
            expect_close(got.hessian, h, 1e-10, "Hessian");
            ++checked;
        }
    }
    EXPECT_GE(checked, 12);
}

INSTANTIATE_TEST_SUITE_P(
    Inheritance, AgainstTheAlleleSum,
    ::testing::Values(Case{"autosomal_tau", false, true, 1, 0.1}, Case{"autosomal_tau_two_classes", false, true, 2, 0.1},
                      Case{"x_mendelian", true, false, 1, 0.1}, Case{"x_mendelian_two_classes", true, false, 2, 0.2},
                      Case{"x_tau", true, true, 1, 0.1}, Case{"x_tau_twins", true, true, 1, 0.4},
                      Case{"autosomal_tau_twins", false, true, 1, 0.4}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Three generations with a loop (first cousins married), the sexes set.
std::vector<GeneralRow> cousin_marriage() {
    // id, father, mother, status, twin, liability, sex
    return {{1, 0, 0, 2, 0, 0, 1},  {2, 0, 0, 1, 0, 0, 2},  {3, 1, 2, 0, 0, 0, 1}, {4, 1, 2, 2, 0, 0, 2},
            {5, 0, 0, 0, 0, 0, 2},  {6, 0, 0, 1, 0, 0, 1},  {7, 3, 5, 2, 0, 0, 1}, {8, 6, 4, 1, 0, 0, 2},
            {9, 7, 8, 2, 0, 0, 2}};
}

TEST(Transmission, MendelianTauGivesTheMendelianLikelihood) {
    // tau a parameter at (0, 1/2, 1) is the constant table: the same ln L and
    // the same derivatives in the penetrances and p, under both chromosomes.
    for (const Chromosome chr : {Chromosome::autosomal, Chromosome::x}) {
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::testing::built_pedigree(cousin_marriage(), 1, 0.5, ped), PEDPOLY_OK);
        CompiledPedigree mendelian, free;
        ASSERT_EQ(mendelian.compile(ped, {}, nullptr, Inheritance{chr, false}), PEDPOLY_OK);
        ASSERT_EQ(free.compile(ped, {}, nullptr, Inheritance{chr, true}), PEDPOLY_OK);
        const std::vector<double> x4 = {0.1, 0.45, 0.8, 0.7}, x7 = {0.1, 0.45, 0.8, 0.7, 0.0, 0.5, 1.0};
        const Evaluated a = evaluate(mendelian, x4, false), b = evaluate(free, x7, false);
        ASSERT_EQ(a.code, PEDPOLY_OK);
        ASSERT_EQ(b.code, PEDPOLY_OK);
        EXPECT_NEAR(a.loglik, b.loglik, 1e-13 * std::fabs(a.loglik));
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(a.gradient[k], b.gradient[k], 1e-12 * (1 + std::fabs(a.gradient[k])));
            for (std::size_t l = 0; l < 4; ++l)
                EXPECT_NEAR(a.hessian[k * 4 + l], b.hessian[k * 7 + l], 1e-11 * (1 + std::fabs(a.hessian[k * 4 + l])));
        }
    }
}

TEST(Transmission, TauOnItsBoundsAgainstTheAlleleSum) {
    // Entries of 0 and 1 in tau make some genotypes untransmissible: the
    // derivatives there are still the one-sided ones of the polynomial in tau.
    const std::vector<GeneralRow> rows = cousin_marriage();
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    for (const bool x_linked : {false, true}) {
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{x_linked ? Chromosome::x : Chromosome::autosomal, true}),
                  PEDPOLY_OK);
        InheritanceModel model;
        model.transmission = true;
        model.x_linked = x_linked;
        const std::vector<std::vector<double>> points = {
            {0.2, 0.5, 0.7, 0.3, 0.0, 0.3, 1.0}, {0.2, 0.5, 0.7, 0.3, 1.0, 0.0, 0.0},
            {0.2, 0.5, 0.7, 0.3, 0.0, 1.0, 1.0}, {0.2, 0.5, 0.7, 0.3, 0.4, 0.4, 0.4}};
        for (const auto& x : points) {
            const auto want = pedpoly::testing::inheritance_oracle(rows, model, x.data());
            const Evaluated got = evaluate(compiled, x, false);
            ASSERT_EQ(got.code, PEDPOLY_OK);
            double lnl = 0.0;
            std::vector<double> g, h;
            pedpoly::testing::oracle_log(want, &lnl, g, h);
            EXPECT_NEAR(got.loglik, lnl, 1e-10 * std::fabs(lnl));
            expect_close(got.gradient, g, 1e-10, "gradient");
            expect_close(got.hessian, h, 1e-10, "Hessian");
        }
    }
}

TEST(Transmission, NoTransmissionMakesEveryChildAFounderDraw) {
    // tau0 = tau1 = tau2 = 1 - p: each person's genotype is an independent
    // draw of a founder of its sex, so L is the product over the phenotyped
    // of sum_g prior(g) f(g), autosomal and X-linked.
    const std::vector<GeneralRow> rows = cousin_marriage();
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    const double pen[3] = {0.1, 0.4, 0.9}, p = 0.3, q = 1.0 - p;
    for (const bool x_linked : {false, true}) {
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{x_linked ? Chromosome::x : Chromosome::autosomal, true}),
                  PEDPOLY_OK);
        long double want = 0.0L;
        for (const GeneralRow& r : rows) {
            if (r.status == 0) continue;
            const bool male = x_linked && r.sex == 1;
            const double w[3] = {male ? p : p * p, male ? 0.0 : 2 * p * q, male ? q : q * q};
            long double f = 0.0L;
            for (int g = 0; g < 3; ++g) f += w[g] * (r.status == 2 ? pen[g] : 1.0 - pen[g]);
            want += std::log(f);
        }
        const std::vector<double> x = {pen[0], pen[1], pen[2], p, q, q, q};
        const Evaluated got = evaluate(compiled, x, false);
        ASSERT_EQ(got.code, PEDPOLY_OK);
        EXPECT_NEAR(got.loglik, static_cast<double>(want), 1e-12 * std::fabs(static_cast<double>(want)));
    }
}

TEST(Transmission, XLinkedNeedsEverySex) {
    std::vector<GeneralRow> rows = cousin_marriage();
    rows[8].sex = 0;  // the last child
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    int row = -2;
    EXPECT_EQ(pedpoly::core::check_inheritance(ped, Inheritance{Chromosome::x, false}, &row), PEDPOLY_ERR_UNKNOWN_SEX);
    EXPECT_EQ(row, 8);
    CompiledPedigree compiled;
    EXPECT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{Chromosome::x, false}), PEDPOLY_ERR_UNKNOWN_SEX);
    // A parent's sex is fixed by parenthood; autosomal analyses read no sex.
    rows[8].sex = 2;
    rows[0].sex = 0;
    rows[1].sex = 0;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    EXPECT_EQ(pedpoly::core::check_inheritance(ped, Inheritance{Chromosome::x, false}, &row), PEDPOLY_OK);
    EXPECT_EQ(row, -1);
    rows[8].sex = 0;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    EXPECT_EQ(pedpoly::core::check_inheritance(ped, Inheritance{}, &row), PEDPOLY_OK);
}

TEST(Transmission, PointErrorsAndImpossiblePoints) {
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(cousin_marriage(), 1, 0.5, ped), PEDPOLY_OK);
    CompiledPedigree compiled;
    ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{Chromosome::autosomal, true}), PEDPOLY_OK);
    double lnl = 0.0, g[7], h[49];
    for (const double bad : {-0.1, 1.5, std::nan("")}) {
        const double x[7] = {0.1, 0.5, 0.9, 0.5, 0.0, bad, 1.0};
        EXPECT_EQ(compiled.evaluate(x, Order::hessian, false, &lnl, g, h), PEDPOLY_ERR_BAD_TRANSMISSION);
    }
    // Nobody passes allele 2 and founders carry none (p = 1): the affected
    // with pen0 = 0 cannot be.
    const double x[7] = {0.0, 0.5, 0.9, 1.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(compiled.evaluate(x, Order::hessian, false, &lnl, g, h), PEDPOLY_ERR_IMPOSSIBLE);
    EXPECT_EQ(lnl, -INFINITY);
}

}  // namespace

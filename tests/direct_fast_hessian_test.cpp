// The fast path's Hessian (forward over adjoint in plain doubles, a scale per
// table) against exact rational arithmetic over every genotype assignment and
// against the scaled path on the same plan: random pedigrees with loops,
// several mates, twins, up to eight classes and probands; loop-free pedigrees
// of thousands of people whose L is far below the doubles; the points it must
// hand over, where the compiled pedigree still answers exactly; the caller's
// floating-point flags kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "direct/compiled_pedigree.h"
#include "direct/fast_hessian.h"
#include "direct/fast_peel.h"
#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "general/run.h"
#include "support/direct_reference.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::direct::FastHessian;
using pedpoly::direct::FastPeel;
using pedpoly::direct::Phenotypes;
using pedpoly::testing::GeneralRow;

// The plan and fast program of one pedigree, for all phenotypes or the probands'.
struct Fast {
    pedpoly::general::Plan plan;
    pedpoly::direct::LeafMap map;
    FastPeel peel;
    Fast(const Pedigree& ped, Phenotypes which) {
        pedpoly::general::PlanEstimate est;
        EXPECT_EQ(0, pedpoly::general::make_plan(ped, {}, plan, &est));
        map = pedpoly::direct::make_leaf_map(ped, which);
        peel.compile(plan, map);
    }
};

// The fast Hessian for any class count (the number of parameters is a template argument).
bool fast_hessian(const Fast& f, const std::vector<double>& x, std::vector<double>& h) {
    h.resize(x.size() * x.size());
    switch (x.size()) {
        case 4: return FastHessian<4>().evaluate(f.peel.program(), x.data(), h.data());
        case 7: return FastHessian<7>().evaluate(f.peel.program(), x.data(), h.data());
        case 10: return FastHessian<10>().evaluate(f.peel.program(), x.data(), h.data());
        case 25: return FastHessian<25>().evaluate(f.peel.program(), x.data(), h.data());
        default: ADD_FAILURE() << "no instance for " << x.size(); return false;
    }
}

// d2 ln L by the scaled path on the same plan.
template <int M>
std::vector<double> scaled_hessian(const Fast& f, const std::vector<double>& x) {
    using T = pedpoly::direct::ScaledNumber<M, 2>;
    pedpoly::direct::ModelLeaves<T> leaves(f.map);
    leaves.set_point(x.data());
    const T t = pedpoly::general::run<T>(f.plan, leaves);
    std::vector<double> h(M * M);
    for (int k = 0; k < M; ++k)
        for (int l = k; l < M; ++l)
            h[k * M + l] = h[l * M + k] =
                t.hessian_over_value(static_cast<std::size_t>(pedpoly::direct::hessian_index(M, k, l))) -
                t.log_gradient(k) * t.log_gradient(l);
    return h;
}

std::vector<double> scaled_hessian(const Fast& f, const std::vector<double>& x) {
    switch (x.size()) {
        case 4: return scaled_hessian<4>(f, x);
        case 7: return scaled_hessian<7>(f, x);
        default: return scaled_hessian<10>(f, x);
    }
}

// Every entry within `tol` of the reference, relative to the largest
// reference entry (the Hessian's entries share one scale, like the
// curvature a Newton step uses); exactly symmetric.
void expect_hessian_near(const std::vector<double>& ref, const std::vector<double>& h, double tol,
                         const std::string& what) {
    ASSERT_EQ(ref.size(), h.size());
    const auto m = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(h.size()))));
    double big = 1.0;
    for (double v : ref) big = std::max(big, std::fabs(v));
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l) {
            EXPECT_NEAR(ref[k * m + l], h[k * m + l], tol * big) << what << " d2/dx" << k << "dx" << l;
            EXPECT_EQ(h[k * m + l], h[l * m + k]) << what << " symmetric";
        }
}

std::vector<double> ordinary_point(std::mt19937_64& rng, int classes) {
    std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
    for (double& v : x) v = std::uniform_real_distribution<double>(0.02, 0.98)(rng);
    return x;
}

Pedigree with_probands(Pedigree ped, std::mt19937_64& rng) {
    for (int r = 0; r < ped.n; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (ped.in_part[i] && ped.status[i] != 0 && rng() % 3 == 0) {
            ped.proband[i] = 1;
            ++ped.probands;
        }
    }
    return ped;
}

#ifdef PEDPOLY_HAVE_GMP
// d2 ln L = d2 L / L - (dL / L)(dL / L)', exactly, over every genotype assignment.
std::vector<double> exact_hessian(const Pedigree& ped, bool probands_only, const std::vector<double>& x) {
    using pedpoly::testing::ExactDual;
    const ExactDual t = pedpoly::testing::genotype_sum<ExactDual>(ped, pedpoly::testing::ExactLeaves(ped, probands_only, x));
    const std::size_t m = x.size();
    std::vector<double> h(m * m);
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l)
            h[k * m + l] = pedpoly::testing::exact_ratio(
                ExactDual::at(t.h, k * m + l) * t.v - ExactDual::at(t.g, k) * ExactDual::at(t.g, l), t.v * t.v);
    return h;
}

TEST(DirectFastHessian, MatchesExactArithmeticOnRandomGeneralPedigrees) {
    std::mt19937_64 rng(91);
    int loops = 0, mates = 0, twins = 0, probands = 0, general_steps = 0;
    for (int trial = 0; trial < 90; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 3 + trial % 8;
        opt.founders = 2 + trial % 3;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + trial % 3;
        const Pedigree ped = with_probands(
            pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), opt.n_classes), rng);
        loops += ped.loops > 0;
        mates += ped.max_mates > 1;
        twins += ped.has_twins;
        probands += ped.probands > 0;
        for (const Phenotypes which : {Phenotypes::all, Phenotypes::probands_only}) {
            if (which == Phenotypes::probands_only && ped.probands == 0) continue;
            const Fast f(ped, which);
            for (const auto& st : f.peel.program().steps) general_steps += st.k > 3 || st.in_end - st.in_begin > 4;
            for (int point = 0; point < 2; ++point) {
                const std::vector<double> x = ordinary_point(rng, opt.n_classes);
                const std::string what = "trial " + std::to_string(trial) +
                                         (which == Phenotypes::all ? "" : " probands") + " point " + std::to_string(point);
                std::vector<double> h(x.size() * x.size(), 7.0);
                ASSERT_TRUE(fast_hessian(f, x, h)) << what << ": an ordinary point stays on the fast path";
                expect_hessian_near(exact_hessian(ped, which == Phenotypes::probands_only, x), h, 1e-9, what);
            }
        }
    }
    EXPECT_GT(loops, 10);
    EXPECT_GT(mates, 10);
    EXPECT_GT(twins, 5);
    EXPECT_GT(probands, 30);
    EXPECT_GT(general_steps, 10) << "steps beyond the fixed kernels: the general loops";
}

TEST(DirectFastHessian, EightClasses) {
    std::mt19937_64 rng(92);
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 9;
    opt.n_classes = 8;
    const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), 8);
    const Fast f(ped, Phenotypes::all);
    const std::vector<double> x = ordinary_point(rng, 8);
    std::vector<double> h;
    ASSERT_TRUE(fast_hessian(f, x, h));
    expect_hessian_near(exact_hessian(ped, false, x), h, 1e-9, "8 classes");
}

// Where the doubles cannot carry the point the fast Hessian says so, and the
// compiled pedigree still gives the exact answer from the scaled path.
TEST(DirectFastHessian, HandsOverWhatTheDoublesCannotCarryAndTheAnswerStaysExact) {
    // Two unaffected parents, an unaffected son, an affected daughter.
    const std::vector<GeneralRow> rows = {{1, 0, 0, 1, 0, 0, 1}, {2, 0, 0, 1, 0, 0, 2}, {3, 1, 2, 1, 0, 0, 1},
                                          {4, 1, 2, 2, 0, 0, 2}};
    const Pedigree ped = pedpoly::testing::hand_pedigree(rows, 1);
    const Fast f(ped, Phenotypes::all);
    pedpoly::direct::CompiledPedigree c;
    ASSERT_EQ(0, c.compile(ped, {}, nullptr));
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<std::vector<double>> hand_over = {
        {0.1, 0.5, 0.9, 1e-300},          // p^2 underflows
        {0.1, 0.5, 0.9, 4 * tiny},        // a subnormal p
        {tiny, 0.5, 0.5, 0.4},            // a subnormal penetrance
    };
    for (const auto& x : hand_over) {
        const std::string what = std::to_string(x[0]) + " " + std::to_string(x[2]) + " " + std::to_string(x[3]);
        std::vector<double> h(16, 7.0);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_INEXACT);
        EXPECT_FALSE(fast_hessian(f, x, h)) << what;
        EXPECT_TRUE(std::fetestexcept(FE_INEXACT)) << "the caller's flags survive";
        EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW));
        std::feclearexcept(FE_ALL_EXCEPT);
        for (double v : h) EXPECT_EQ(7.0, v) << what << ": outputs untouched";
        double lnl = 0, g[4];
        ASSERT_EQ(0, c.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &lnl, g, h.data())) << what;
        const std::vector<double> e = exact_hessian(ped, false, x);
        double big = 1.0;
        for (double v : e) big = std::max(big, std::fabs(v));
        if (!std::isfinite(big)) continue;  // 1 / p^2 beyond the doubles
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_NEAR(e[k], h[k], 1e-9 * big) << what << " d2 " << k;
    }
    // L = 0: the affected daughter has no genotype.
    std::vector<double> h(16, 7.0);
    EXPECT_FALSE(fast_hessian(f, {0.0, 0.0, 0.0, 0.3}, h));
    // Penetrances at 0 and 1 or next to them, with L > 0, are ordinary: the
    // tangents carry them.
    const std::vector<std::vector<double>> carried = {{0.0, 0.5, 1.0, 0.3}, {0.3, 1.0 - 0x1p-53, 1e-170, 0.4},
                                                      {1.0 - 0x1p-53, 0.2, 1.0, 0.9}};
    for (const auto& x : carried) {
        const std::string what = std::to_string(x[0]) + " " + std::to_string(x[2]) + " " + std::to_string(x[3]);
        ASSERT_TRUE(fast_hessian(f, x, h)) << what;
        expect_hessian_near(exact_hessian(ped, false, x), h, 1e-9, what);
    }
}

// The compiled pedigree's Hessian at an ordinary point is the fast one.
TEST(DirectFastHessian, IsWhatTheCompiledPedigreeGives) {
    std::mt19937_64 rng(93);
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 12;
    opt.n_classes = 2;
    const Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), 2);
    const Fast f(ped, Phenotypes::all);
    pedpoly::direct::CompiledPedigree c;
    ASSERT_EQ(0, c.compile(ped, {}, nullptr));
    for (int point = 0; point < 5; ++point) {
        const std::vector<double> x = ordinary_point(rng, 2);
        std::vector<double> h, hc(49);
        double lnl, g[7];
        ASSERT_TRUE(fast_hessian(f, x, h));
        ASSERT_EQ(0, c.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &lnl, g, hc.data()));
        EXPECT_EQ(h, hc);
    }
}
#endif


TEST(DirectFastHessian, AgreesWithTheScaledPathFarBelowTheDoubles) {
    std::mt19937_64 rng(94);
    for (int n : {300, 3000, 20000}) {
        const Pedigree ped =
            with_probands(pedpoly::testing::hand_pedigree(pedpoly::testing::random_loop_free_rows(n, rng), 1), rng);
        for (const Phenotypes which : {Phenotypes::all, Phenotypes::probands_only}) {
            const Fast f(ped, which);
            const std::vector<double> x = {0.05, 0.4, 0.85, 0.2};
            std::vector<double> h;
            const std::string what = std::to_string(n) + " people" + (which == Phenotypes::all ? "" : " probands");
            ASSERT_TRUE(fast_hessian(f, x, h)) << what;
            expect_hessian_near(scaled_hessian(f, x), h, 1e-9, what);
        }
    }
}

TEST(DirectFastHessian, AgreesWithTheScaledPathOnLargerGeneralPedigrees) {
    std::mt19937_64 rng(95);
    for (int trial = 0; trial < 60; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 12 + trial % 30;
        opt.founders = 2 + trial % 4;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + trial % 3;
        const Pedigree ped = with_probands(
            pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), opt.n_classes), rng);
        const Fast f(ped, Phenotypes::all);
        const std::vector<double> x = ordinary_point(rng, opt.n_classes);
        std::vector<double> h;
        const std::string what = "trial " + std::to_string(trial);
        ASSERT_TRUE(fast_hessian(f, x, h)) << what;
        expect_hessian_near(scaled_hessian(f, x), h, 1e-9, what);
    }
}

TEST(DirectFastHessian, OneScratchSharedByManyPedigreesGivesTheirOwnBits) {
    // The objective's threads share one EvaluationScratch over all the pedigrees
    // they evaluate, of every size and class count, in any order: nothing a
    // pedigree leaves in it may reach the next one's answer.
    std::mt19937_64 rng(97);
    struct Case {
        Pedigree ped;
        pedpoly::direct::CompiledPedigree own, shared;
    };
    std::vector<Case> cases;
    for (int trial = 0; trial < 40; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 3 + (trial * 7) % 40;
        opt.founders = 2 + trial % 4;
        opt.p_twin = 0.1;
        opt.n_classes = 1 + trial % 3;
        Case c;
        c.ped = with_probands(
            pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), opt.n_classes), rng);
        ASSERT_EQ(0, c.own.compile(c.ped, pedpoly::general::PlanBudget{}, nullptr));
        ASSERT_EQ(0, c.shared.compile(c.ped, pedpoly::general::PlanBudget{}, nullptr));
        cases.push_back(std::move(c));
    }
    pedpoly::direct::EvaluationScratch scratch;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::size_t> order(cases.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (const std::size_t i : order) {
            Case& c = cases[i];
            const std::vector<double> x = ordinary_point(rng, c.ped.n_classes);
            const std::size_t m = x.size();
            for (const bool probands : {false, true}) {
                if (probands && c.ped.probands == 0) continue;
                double l1 = 0, l2 = 0;
                std::vector<double> g1(m), g2(m), h1(m * m), h2(m * m, 7.0);
                ASSERT_EQ(0, c.own.evaluate(x.data(), pedpoly::direct::Order::hessian, probands, &l1, g1.data(), h1.data()));
                ASSERT_EQ(0, c.shared.evaluate(x.data(), pedpoly::direct::Order::hessian, probands, &l2, g2.data(),
                                               h2.data(), &scratch));
                const std::string what = "pedigree " + std::to_string(i) + " round " + std::to_string(round);
                EXPECT_EQ(l1, l2) << what;
                EXPECT_EQ(g1, g2) << what;
                EXPECT_EQ(h1, h2) << what;
            }
        }
    }
}

}  // namespace

// The typed API as a C caller uses it: handles, codes and rows, and answers
// that agree with the host entries (kavro, eval_fr, eval_grr, eval_fr_bound).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pedpoly.h"
#include "support/kavro_runner.h"
#include "support/literal_evaluation.h"
#include "support/random_pedigree.h"

namespace {

namespace testing_ = pedpoly::testing;

struct Columns {
    std::vector<int> id, father, mother, status;
    explicit Columns(const std::vector<testing_::PedRow>& rows) {
        for (const auto& r : rows) {
            id.push_back(r.id);
            father.push_back(r.father);
            mother.push_back(r.mother);
            status.push_back(r.status);
        }
    }
    pedpoly_pedigree_spec spec() const {
        pedpoly_pedigree_spec s{};
        s.n = static_cast<int>(id.size());
        s.id = id.data();
        s.father = father.data();
        s.mother = mother.data();
        s.status = status.data();
        s.n_classes = 1;
        return s;
    }
};

TEST(TypedApi, PolynomialAgreesWithTheHostEntries) {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(0.01, 0.99);
    int certified = 0;
    for (int trial = 0; trial < 40; ++trial) {
        testing_::RandomPedigreeOptions opt;
        opt.size = 5 + trial;
        opt.max_phenotyped = 20;
        const auto rows = testing_::random_pedigree(rng, opt);
        const Columns cols(rows);
        const pedpoly_pedigree_spec spec = cols.spec();
        pedpoly_pedigree* ped = nullptr;
        int row = 7;
        ASSERT_EQ(pedpoly_pedigree_create(&spec, &ped, &row), PEDPOLY_OK);
        EXPECT_EQ(row, -1);
        pedpoly_pedigree_info info;
        ASSERT_EQ(pedpoly_pedigree_describe(ped, &info), PEDPOLY_OK);
        const int k = testing_::phenotyped_count(rows);
        EXPECT_EQ(info.phenotyped, k);
        EXPECT_EQ(info.loops, 0);

        pedpoly_polynomial* poly = nullptr;
        ASSERT_EQ(pedpoly_polynomial_create(ped, 0.25, 0, &poly), PEDPOLY_OK);
        pedpoly_pedigree_free(ped);  // the polynomial does not need it any more
        int n_term = 0;
        double p = 0;
        ASSERT_EQ(pedpoly_polynomial_size(poly, &n_term, &p), PEDPOLY_OK);
        EXPECT_EQ(p, 0.25);
        const int base = k + 3;
        const testing_::KavroResult host = testing_::run_kavro(rows, 0.25, base);
        ASSERT_EQ(n_term, host.n_term);
        std::vector<double> coef(static_cast<size_t>(n_term));
        std::vector<int> expo(static_cast<size_t>(n_term));
        ASSERT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term), PEDPOLY_OK);
        EXPECT_EQ(coef, host.coef);
        EXPECT_EQ(expo, host.expo);
        EXPECT_EQ(pedpoly_polynomial_terms(poly, k, coef.data(), expo.data(), n_term), PEDPOLY_ERR_BAD_BASE);
        EXPECT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term - 1), PEDPOLY_ERR_BAD_ARGUMENT);

        double pen[3] = {u(rng), u(rng), u(rng)};
        double ll = 0, score[3], hessian[9], bound = 0;
        ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen, &ll, score, hessian, &bound), PEDPOLY_OK);
        double fr = 0, grr[3], out[5];
        int b = base, nt = n_term, n = static_cast<int>(rows.size()), method = 0;
        eval_fr(pen, coef.data(), expo.data(), &b, &nt, &fr);
        eval_grr(pen, coef.data(), expo.data(), &b, &nt, grr);
        // eval_auto with no tolerance at all reports the polynomial's full bound.
        std::vector<int> table = testing_::to_table(rows);
        double p_auto = 0.25, tol = HUGE_VAL;
        eval_auto(&n, table.data(), &p_auto, pen, coef.data(), expo.data(), &b, &nt, &tol, out, &method);
        EXPECT_EQ(method, 1);
        // One fused pass (runs summed in lanes) against the host entries'
        // separate passes (terms one after another): the same ln L within
        // both rigorous bounds, bounds of the same size, the same score
        // within what the cancellation allows.
        EXPECT_EQ(std::isfinite(bound) && bound < 1e-6, std::isfinite(out[4]) && out[4] < 1e-6) << bound << " " << out[4];
        if (std::isfinite(out[4]) && std::isfinite(bound) && out[4] < 1e-6) {
            ++certified;
            EXPECT_NEAR(ll, fr, 1.01 * (bound + out[4]) + 4e-16 * std::max(1.0, std::fabs(fr)));
            EXPECT_LT(bound, 10.0 * out[4] + 1e-14);
            EXPECT_LT(out[4], 10.0 * bound + 1e-14);
            for (int g = 0; g < 3; ++g) EXPECT_NEAR(score[g], grr[g], (1e-9 + 1e4 * out[4]) * (1.0 + std::fabs(grr[g])));
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(hessian[3 * i + j], hessian[3 * j + i]);
        pedpoly_polynomial_free(poly);
    }
    EXPECT_GT(certified, 20);
}

TEST(TypedApi, RefusalsGiveTheirCodeAndRow) {
    const std::vector<int> id = {1, 2, 3, 2}, father = {0, 0, 1, 0}, mother = {0, 0, 2, 0}, status = {1, 2, 0, 1};
    pedpoly_pedigree_spec spec{4, id.data(), father.data(), mother.data(), status.data(), nullptr, nullptr, nullptr, 1, nullptr};
    pedpoly_pedigree* ped = reinterpret_cast<pedpoly_pedigree*>(&spec);
    int row = 0;
    EXPECT_EQ(pedpoly_pedigree_create(&spec, &ped, &row), PEDPOLY_ERR_DUPLICATE_ID);
    EXPECT_EQ(ped, nullptr);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(pedpoly_pedigree_create(nullptr, &ped, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_pedigree_create(&spec, nullptr, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_pedigree_free(nullptr);
    pedpoly_polynomial_free(nullptr);

    spec.n = 3;
    ASSERT_EQ(pedpoly_pedigree_create(&spec, &ped, nullptr), PEDPOLY_OK);
    pedpoly_polynomial* poly = nullptr;
    EXPECT_EQ(pedpoly_polynomial_create(ped, 1.5, 0, &poly), PEDPOLY_ERR_BAD_FREQUENCY);
    EXPECT_EQ(pedpoly_polynomial_create(ped, 0.3, 2, &poly), PEDPOLY_ERR_TOO_COMPLEX);
    ASSERT_EQ(pedpoly_polynomial_create(ped, 0.3, 0, &poly), PEDPOLY_OK);
    const double bad[3] = {0.1, std::nan(""), 0.3};
    double ll = 0;
    EXPECT_EQ(pedpoly_polynomial_evaluate(poly, bad, &ll, nullptr, nullptr, nullptr), PEDPOLY_ERR_BAD_PENETRANCE);
    pedpoly_polynomial_free(poly);
    pedpoly_pedigree_free(ped);
}

TEST(TypedApi, EvaluatorAgreesWithThePolynomialAndTakesLoops) {
    // A first-cousin marriage (a loop) with phenotypes on both sides.
    const std::vector<int> id = {1, 2, 3, 4, 5, 6, 7, 8, 9}, father = {0, 0, 1, 1, 0, 3, 0, 7, 6},
                           mother = {0, 0, 2, 2, 0, 5, 0, 4, 8}, status = {1, 2, 0, 1, 2, 1, 0, 2, 2};
    pedpoly_pedigree_spec spec{9, id.data(), father.data(), mother.data(), status.data(), nullptr, nullptr, nullptr, 1, nullptr};
    pedpoly_pedigree* ped = nullptr;
    ASSERT_EQ(pedpoly_pedigree_create(&spec, &ped, nullptr), PEDPOLY_OK);
    pedpoly_pedigree_info info;
    pedpoly_pedigree_describe(ped, &info);
    EXPECT_EQ(info.loops, 1);
    pedpoly_evaluator* ev = nullptr;
    ASSERT_EQ(pedpoly_evaluator_create(ped, 0, &ev), PEDPOLY_OK);
    pedpoly_polynomial* poly = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create(ped, 0.3, 0, &poly), PEDPOLY_OK);
    pedpoly_pedigree_free(ped);
    int m = 0, largest = 0;
    ASSERT_EQ(pedpoly_evaluator_size(ev, &m, &largest), PEDPOLY_OK);
    EXPECT_EQ(m, 4);
    EXPECT_GE(largest, 2);
    const double pen[3] = {0.15, 0.45, 0.8};
    const double x[4] = {pen[0], pen[1], pen[2], 0.3};
    double ll = 0, g[4], h[16], pl = 0, ps[3], ph[9], bound = 0;
    ASSERT_EQ(pedpoly_evaluator_evaluate(ev, x, 0, &ll, g, h), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen, &pl, ps, ph, &bound), PEDPOLY_OK);
    ASSERT_LT(bound, 1e-10);
    EXPECT_NEAR(ll, pl, 1e-12 * std::fabs(pl));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(g[i], ps[i], 1e-9 * (1 + std::fabs(ps[i])));
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(h[4 * i + j], ph[3 * i + j], 1e-8 * (1 + std::fabs(ph[3 * i + j])));
    }
    double value_only = 0;
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, x, 0, &value_only, nullptr, nullptr), PEDPOLY_OK);
    EXPECT_NEAR(value_only, ll, 1e-14 * std::fabs(ll));
    // Affected people with every penetrance 0 cannot occur.
    const double impossible[4] = {0.0, 0.0, 0.0, 0.3};
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, impossible, 0, &ll, g, nullptr), PEDPOLY_ERR_IMPOSSIBLE);
    EXPECT_TRUE(std::isinf(ll) && ll < 0);
    const double outside[4] = {0.1, 0.2, 1.5, 0.3};
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, outside, 0, &ll, g, nullptr), PEDPOLY_ERR_BAD_PENETRANCE);
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, x, 1, &ll, g, nullptr), PEDPOLY_ERR_NO_PROBAND);
    pedpoly_polynomial_free(poly);
    pedpoly_evaluator_free(ev);
    pedpoly_evaluator_free(nullptr);
}

}  // namespace

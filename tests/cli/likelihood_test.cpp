// Likelihood of the pedigrees of an analysis: the closed form for unlinked
// individuals, agreement with the library and with the genotype-sum oracle,
// and totals that do not depend on the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "family_split.h"
#include "independent_founders.h"
#include "likelihood_set.h"
#include "pedpoly.h"
#include "support/exhaustive_oracle.h"
#include "support/random_pedigree.h"

namespace pedpoly::cli {
namespace {

Pedigree pedigree_of(const std::vector<std::vector<int>>& rows, bool linked) {
    // rows: {id, father, mother, status}
    Pedigree p;
    p.name = p.family = "P";
    p.linked = linked;
    p.n = static_cast<int>(rows.size());
    p.table.assign(static_cast<size_t>(p.n) * 5, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t n = rows.size();
        p.table[i] = rows[i][0];
        p.table[n + i] = rows[i][1];
        p.table[2 * n + i] = rows[i][2];
        p.table[4 * n + i] = rows[i][3];
        p.labels.push_back(std::to_string(rows[i][0]));
        if (rows[i][3] != 0) ++p.phenotyped;
    }
    return p;
}

Pedigree from_rows(const std::vector<testing::PedRow>& rows, const std::string& name) {
    Pedigree p;
    p.name = p.family = name;
    p.linked = true;
    p.n = static_cast<int>(rows.size());
    p.table = testing::to_table(rows);
    for (const auto& r : rows) {
        p.labels.push_back(std::to_string(r.id));
        if (r.status != 0) ++p.phenotyped;
    }
    return p;
}

TEST(IndependentFounders, ClosedFormAndAnalyticScore) {
    const double p = 0.3, pen[3] = {0.1, 0.4, 0.7};
    const Pedigree ped = pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 2}, {3, 0, 0, 1}, {4, 0, 0, 0}}, false);
    double out[4];
    independent_log_likelihood(ped, p, pen, out);
    const double aff = 0.09 * 0.1 + 0.42 * 0.4 + 0.49 * 0.7;
    EXPECT_NEAR(out[0], 2 * std::log(aff) + std::log(1 - aff), 1e-14);
    // The score against central differences of ln L.
    for (int k = 0; k < 3; ++k) {
        double hi[3] = {pen[0], pen[1], pen[2]}, lo[3] = {pen[0], pen[1], pen[2]};
        hi[k] += 1e-6;
        lo[k] -= 1e-6;
        double a[4], b[4];
        independent_log_likelihood(ped, p, hi, a);
        independent_log_likelihood(ped, p, lo, b);
        EXPECT_NEAR(out[k + 1], (a[0] - b[0]) / 2e-6, 1e-6) << "pen" << k;
    }
}

TEST(IndependentFounders, EqualsTheLibraryOnParentsOfAChildOfUnknownStatus) {
    // A child of unknown status adds nothing, so a trio's likelihood is the
    // product of its founders' marginals: the library checks the closed form.
    for (int sf : {0, 1, 2})
        for (int sm : {0, 1, 2}) {
            const Pedigree trio = pedigree_of({{1, 0, 0, sf}, {2, 0, 0, sm}, {3, 1, 2, 0}}, true);
            const Pedigree founders = pedigree_of({{1, 0, 0, sf}, {2, 0, 0, sm}}, false);
            for (double p : {0.0, 0.2, 0.75, 1.0}) {
                double pen[3] = {0.05, 0.5, 0.9}, lib[4], closed[4];
                int n = 3, code = 0;
                double pp = p;
                eval_direct(&n, const_cast<int*>(trio.table.data()), &pp, pen, lib, &code);
                ASSERT_EQ(code, 0);
                independent_log_likelihood(founders, p, pen, closed);
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(closed[k], lib[k], 1e-12) << sf << sm << " p=" << p;
            }
        }
}

TEST(IndependentFounders, ExpandedPolynomialEvaluatesToTheClosedForm) {
    const Pedigree ped = pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 2}, {5, 0, 0, 0}}, false);
    const double p = 0.35;
    int base = ped.phenotyped + 1;
    const auto poly = independent_polynomial(ped, p, base);
    std::vector<double> coef;
    std::vector<int> expo;
    for (const auto& [e, c] : poly) {
        expo.push_back(static_cast<int>(e));
        coef.push_back(c);
    }
    int n_term = static_cast<int>(coef.size());
    for (double pen0 : {0.01, 0.3})
        for (double pen2 : {0.5, 0.99}) {
            double pen[3] = {pen0, 0.4, pen2}, lnl, closed[4];
            eval_fr(pen, coef.data(), expo.data(), &base, &n_term, &lnl);
            independent_log_likelihood(ped, p, pen, closed);
            EXPECT_NEAR(lnl, closed[0], 1e-12);
        }
}

TEST(LikelihoodSet, AgreesWithTheGenotypeSumOracle) {
    std::mt19937_64 rng(11);
    std::vector<Pedigree> peds;
    std::vector<std::vector<testing::PedRow>> rows;
    for (int i = 0; i < 30; ++i) {
        testing::RandomPedigreeOptions o;
        o.size = 3 + i % 6;
        o.max_size = 9;
        rows.push_back(testing::random_pedigree(rng, o));
        peds.push_back(from_rows(rows.back(), "R" + std::to_string(i)));
    }
    const double p = 0.37, pen[3] = {0.12, 0.45, 0.81};
    for (EvalMethod m : {EvalMethod::automatic, EvalMethod::polynomial, EvalMethod::direct}) {
        ThreadPool pool(3);
        BuildOptions b;
        b.allele_freq = p;
        b.method = m;
        b.progress = false;
        LikelihoodSet set(peds, b, pool);
        ASSERT_EQ(set.drop_rejected(), 0u);
        std::vector<PointValue> per;
        const PointValue total = set.evaluate(pen, 1e-8, &per);
        double sum = 0.0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const double oracle = std::log(static_cast<double>(testing::exhaustive_likelihood(rows[i], p, pen)));
            EXPECT_NEAR(per[i].log_likelihood, oracle, 1e-9) << "pedigree " << i;
            sum += per[i].log_likelihood;
            if (m == EvalMethod::automatic) EXPECT_NE(per[i].method, used_closed_form);
            else EXPECT_EQ(per[i].method, m == EvalMethod::direct ? used_direct : used_polynomial);
        }
        EXPECT_DOUBLE_EQ(total.log_likelihood, sum);
        EXPECT_EQ(set.method_counts()[used_direct] + set.method_counts()[used_polynomial], 30);
    }
}

TEST(LikelihoodSet, ScoreMatchesDifferencesOfTheTotal) {
    std::mt19937_64 rng(5);
    std::vector<Pedigree> peds;
    for (int i = 0; i < 12; ++i) {
        testing::RandomPedigreeOptions o;
        o.size = 6 + i;
        peds.push_back(from_rows(testing::random_pedigree(rng, o), "R" + std::to_string(i)));
    }
    peds.push_back(pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}}, false));
    ThreadPool pool(2);
    BuildOptions b;
    b.allele_freq = 0.6;
    b.progress = false;
    LikelihoodSet set(peds, b, pool);
    const double pen[3] = {0.2, 0.5, 0.7};
    const PointValue v = set.evaluate(pen, 1e-8);
    for (int k = 0; k < 3; ++k) {
        double hi[3] = {pen[0], pen[1], pen[2]}, lo[3] = {pen[0], pen[1], pen[2]};
        hi[k] += 1e-6;
        lo[k] -= 1e-6;
        const double d = (set.evaluate(hi, 1e-8).log_likelihood - set.evaluate(lo, 1e-8).log_likelihood) / 2e-6;
        EXPECT_NEAR(v.score[static_cast<size_t>(k)], d, 1e-4 * std::max(1.0, std::fabs(d))) << "pen" << k;
    }
    EXPECT_GT(set.method_counts()[used_closed_form], 0);
}

TEST(LikelihoodSet, TotalsDoNotDependOnThreads) {
    std::mt19937_64 rng(9);
    std::vector<Pedigree> peds;
    for (int i = 0; i < 200; ++i) {
        testing::RandomPedigreeOptions o;
        o.size = 4 + i % 20;
        peds.push_back(from_rows(testing::random_pedigree(rng, o), "R" + std::to_string(i)));
    }
    const double pen[3] = {0.03, 0.33, 0.66};
    double reference = 0.0;
    std::array<double, 3> ref_score{};
    for (int threads : {1, 2, 7}) {
        ThreadPool pool(threads);
        BuildOptions b;
        b.allele_freq = 0.8;
        b.progress = false;
        LikelihoodSet set(peds, b, pool);
        const PointValue v = set.evaluate(pen, 1e-8);
        if (threads == 1) {
            reference = v.log_likelihood;
            ref_score = v.score;
        }
        EXPECT_EQ(v.log_likelihood, reference) << threads << " threads";
        EXPECT_EQ(v.score, ref_score) << threads << " threads";
    }
}

TEST(LikelihoodSet, RejectionsCarryTheLibrarysCode) {
    const std::vector<Pedigree> peds = {
        // 1 is its own ancestor
        pedigree_of({{1, 3, 2, 2}, {2, 0, 0, 1}, {3, 1, 2, 1}, {4, 0, 0, 2}}, true),
        // 3's mother is not in the pedigree
        pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 1, 9, 1}}, true),
        pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 1, 2, 1}}, true),
    };
    for (EvalMethod m : {EvalMethod::automatic, EvalMethod::direct}) {
        ThreadPool pool(2);
        BuildOptions b;
        b.allele_freq = 0.5;
        b.method = m;
        b.progress = false;
        LikelihoodSet set(peds, b, pool);
        EXPECT_EQ(set.units()[0].code, PEDPOLY_ERR_OWN_ANCESTOR);
        EXPECT_EQ(set.units()[1].code, PEDPOLY_ERR_MISSING_PARENT);
        EXPECT_EQ(set.units()[2].code, 0);
        EXPECT_EQ(set.drop_rejected(), 2u);
        EXPECT_EQ(set.units().size(), 1u);
    }
}

TEST(LikelihoodSet, BaseIsPhenotypedCountPlusOneOrTheGivenOne) {
    const std::vector<Pedigree> peds = {pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 0}, {3, 1, 2, 1}, {4, 1, 2, 2}}, true),
                                        pedigree_of({{1, 0, 0, 2}}, false)};
    ThreadPool pool(1);
    BuildOptions b;
    b.progress = false;
    LikelihoodSet automatic(peds, b, pool);
    EXPECT_EQ(automatic.units()[0].base, 4);
    EXPECT_EQ(automatic.units()[1].base, 2);
    b.base = 10;
    LikelihoodSet given(peds, b, pool);
    EXPECT_EQ(given.units()[0].base, 10);
    EXPECT_EQ(given.units()[0].code, 0);
    b.base = 3;  // not above the 3 phenotyped of the first pedigree
    LikelihoodSet too_small(peds, b, pool);
    EXPECT_EQ(too_small.units()[0].code, PEDPOLY_ERR_BAD_BASE);
    EXPECT_EQ(too_small.units()[1].code, 0);
}

TEST(LikelihoodSet, PedigreesTooLargeForAPolynomialAreEvaluatedDirectly) {
    std::mt19937_64 rng(3);
    testing::RandomPedigreeOptions o;
    o.size = 40;
    o.p_phenotyped = 1.0;
    const auto rows = testing::random_pedigree(rng, o);
    ThreadPool pool(1);
    BuildOptions b;
    b.allele_freq = 0.4;
    b.progress = false;
    b.max_terms = 100;  // far fewer than 40 phenotyped can give
    LikelihoodSet set({from_rows(rows, "big")}, b, pool);
    EXPECT_EQ(set.units()[0].code, 0);
    EXPECT_EQ(set.units()[0].n_term, 0);
    EXPECT_FALSE(set.units()[0].note.empty());
    std::vector<PointValue> per;
    const double pen[3] = {0.1, 0.2, 0.3};
    set.evaluate(pen, 1e-8, &per);
    EXPECT_EQ(per[0].method, used_direct);
    // The automatic method also skips the polynomial above its phenotyped
    // cut-off, whatever the term cap; the other methods ignore the cut-off.
    b.max_terms = 5'000'000;
    const int k = testing::phenotyped_count(rows);
    b.auto_max_phenotyped = k - 1;
    LikelihoodSet cut({from_rows(rows, "big")}, b, pool);
    EXPECT_EQ(cut.units()[0].n_term, 0);
    b.auto_max_phenotyped = k;
    LikelihoodSet kept({from_rows(rows, "big")}, b, pool);
    EXPECT_GT(kept.units()[0].n_term, 0);
    b.method = EvalMethod::polynomial;
    b.auto_max_phenotyped = 0;
    EXPECT_GT(LikelihoodSet({from_rows(rows, "big")}, b, pool).units()[0].n_term, 0);
    b.max_terms = 100;
    LikelihoodSet strict({from_rows(rows, "big")}, b, pool);
    EXPECT_EQ(strict.units()[0].code, PEDPOLY_ERR_BAD_BASE);
    EXPECT_NE(strict.units()[0].reason.find("too many for a polynomial"), std::string::npos);
}

}  // namespace
}  // namespace pedpoly::cli

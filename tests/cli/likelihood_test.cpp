// Likelihood of the pedigrees of an analysis: the closed form for unlinked
// individuals, agreement with the library and with the genotype-sum oracle,
// totals that do not depend on the number of threads, and the polynomials
// `pedpoly poly` prints.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "family_split.h"
#include "analysis_set.h"
#include "polynomial_set.h"
#include "pedpoly.h"
#include "support/exhaustive_oracle.h"
#include "support/random_pedigree.h"

namespace pedpoly::cli {
namespace {

// Checks the likelihoods of pedigrees built in code against independent answers: hand formulas,
// finite differences, the direct peel and a brute-force sum over genotypes. Small helpers turn
// integer rows into Pedigree objects; the tests then call the library through its C functions or
// build an AnalysisSet or PolynomialSet. An AnalysisSet is constructed, cleared of rejected
// pedigrees, prepared and then evaluated, and built does the first three steps. In the analysis
// calls the penetrances and the allele frequency travel as one array, pen[0], pen[1], pen[2], p.
Pedigree pedigree_of(const std::vector<std::vector<int>>& rows, bool linked) {
    // rows: {id, father, mother, status}
    Pedigree p;
    p.name = p.family = "P";
    p.linked = linked;
    p.n = static_cast<int>(rows.size());
    // The table is stored by columns: five blocks of n entries, so with n = 3 the status of row 1
    // is at 4 * 3 + 1 = 13. The block starting at 3 * n is not filled here and stays 0.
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

// Counts the known statuses itself, as pedigree_of does, because a Pedigree made here has not been
// through split_families. Labels are the integer ids, and every such pedigree is marked linked.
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

// The library's closed form of a part's unlinked individuals, as the tool
// hands them over: ln L and its score in the penetrances (out[0], out[1..3]).
void independent_log_likelihood(const Pedigree& ped, double p, const double* pen, double* out) {
    std::vector<int> status;
    for (int r = 0; r < ped.n; ++r) status.push_back(ped.status(r));
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.estimate_freq = 1;  // any p
    pedpoly_analysis* a = nullptr;
    // GoogleTest's ASSERT macros may be used only in functions returning void, so the results go
    // back through out. Each call makes an analysis with a single unit, which is why pedigree 0 is
    // the one evaluated.
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &a), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_add_unlinked(a, ped.n, status.data(), nullptr, nullptr, nullptr), PEDPOLY_OK);
    const double x[4] = {pen[0], pen[1], pen[2], p};
    double g[4];
    pedpoly_pedigree_value v{};
    EXPECT_EQ(pedpoly_analysis_evaluate_pedigree(a, 0, x, &v, g, nullptr), PEDPOLY_OK);
    out[0] = v.loglik;
    for (int k = 0; k < 3; ++k) out[k + 1] = g[k];
    pedpoly_analysis_free(a);
}

// Their polynomial as `pedpoly poly` prints it, packed with base `base`.
void independent_polynomial(const Pedigree& ped, double p, int base, std::vector<double>& coef, std::vector<int>& expo) {
    std::vector<int> status;
    for (int r = 0; r < ped.n; ++r) status.push_back(ped.status(r));
    pedpoly_polynomial* poly = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create_unlinked(ped.n, status.data(), p, 0, &poly), PEDPOLY_OK);
    // The library is asked for the number of terms first, so that both vectors can be sized before
    // the terms are written into them. The base enters only in that last call; the polynomial
    // itself is made without one.
    int n_term = 0;
    ASSERT_EQ(pedpoly_polynomial_size(poly, &n_term, nullptr), PEDPOLY_OK);
    coef.resize(static_cast<size_t>(n_term));
    expo.resize(static_cast<size_t>(n_term));
    ASSERT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term), PEDPOLY_OK);
    pedpoly_polynomial_free(poly);
}

TEST(IndependentFounders, ClosedFormAndAnalyticScore) {
    const double p = 0.3, pen[3] = {0.1, 0.4, 0.7};
    const Pedigree ped = pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 2}, {3, 0, 0, 1}, {4, 0, 0, 0}}, false);
    double out[4];
    independent_log_likelihood(ped, p, pen, out);
    // With p = 0.3 the genotype weights are 0.09, 0.42 and 0.49, so aff = 0.009 + 0.168 + 0.343 =
    // 0.52. Two affected and one unaffected give 2 ln 0.52 + ln 0.48, and the fourth individual,
    // of unknown status, adds nothing.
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
            // At p = 0 and p = 1 all weight falls on one genotype, with penetrance 0.9 or 0.05, so
            // the ends of the range are covered too.
            for (double p : {0.0, 0.2, 0.75, 1.0}) {
                double pen[3] = {0.05, 0.5, 0.9}, lib[4], closed[4];
                int n = 3, code = 0;
                double pp = p;
                // eval_direct takes its arguments by pointer and the table as non-const, hence the
                // copy pp and the cast. It fills lib in the layout of closed: ln L first, then the
                // three derivatives.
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
    // Four of the five individuals are phenotyped, so the base is 5. No penetrance can occur to a
    // higher power than 4, so each exponent fits in one base-5 digit and the packed number can be
    // taken apart without ambiguity.
    int base = ped.phenotyped + 1;
    std::vector<double> coef;
    std::vector<int> expo;
    independent_polynomial(ped, p, base, coef, expo);
    int n_term = static_cast<int>(coef.size());
    for (double pen0 : {0.01, 0.3})
        for (double pen2 : {0.5, 0.99}) {
            double pen[3] = {pen0, 0.4, pen2}, lnl, closed[4];
            eval_fr(pen, coef.data(), expo.data(), &base, &n_term, &lnl);
            independent_log_likelihood(ped, p, pen, closed);
            EXPECT_NEAR(lnl, closed[0], 1e-12);
        }
}

AnalysisOptions analysis_options(double p, pedpoly_method method, int threads) {
    AnalysisOptions o;
    o.library.freq = p;
    o.library.method = method;
    o.library.threads = threads;
    return o;
}

// The analysis of every pedigree, built (all must be accepted).
std::unique_ptr<AnalysisSet> built(const std::vector<Pedigree>& peds, const AnalysisOptions& o) {
    auto set = std::make_unique<AnalysisSet>(peds, o);
    // Rejected pedigrees are dropped before prepare; none is expected here, so the indices of the
    // set match those of peds.
    EXPECT_EQ(set->drop_rejected(), 0u);
    EXPECT_TRUE(set->prepare());
    return set;
}

// Total ln L and score in the penetrances at pen (p the analysis's).
double total(const AnalysisSet& set, const double* pen, double p, std::array<double, 3>* score = nullptr) {
    const double x[4] = {pen[0], pen[1], pen[2], p};
    double loglik = 0.0, g[4] = {0, 0, 0, 0};
    EXPECT_EQ(pedpoly_analysis_evaluate(set.analysis(), x, &loglik, g, nullptr, nullptr, nullptr), PEDPOLY_OK);
    if (score != nullptr) *score = {g[0], g[1], g[2]};
    return loglik;
}

TEST(AnalysisSet, AgreesWithTheGenotypeSumOracle) {
    std::mt19937_64 rng(11);
    std::vector<Pedigree> peds;
    std::vector<std::vector<testing::PedRow>> rows;
    for (int i = 0; i < 30; ++i) {
        testing::RandomPedigreeOptions o;
        // Sizes run from 3 to 8 with a cap of 9, which keeps the exhaustive sum small: nine people
        // with three genotypes each have 3^9 = 19683 assignments.
        o.size = 3 + i % 6;
        o.max_size = 9;
        rows.push_back(testing::random_pedigree(rng, o));
        peds.push_back(from_rows(rows.back(), "R" + std::to_string(i)));
    }
    const double p = 0.37, pen[3] = {0.12, 0.45, 0.81}, x[4] = {pen[0], pen[1], pen[2], p};
    for (pedpoly_method m : {PEDPOLY_METHOD_AUTO, PEDPOLY_METHOD_POLYNOMIAL, PEDPOLY_METHOD_DIRECT}) {
        const auto set = built(peds, analysis_options(p, m, 3));
        double sum = 0.0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const MemberValue v = set->evaluate_member(i, x);
            const double oracle = std::log(static_cast<double>(testing::exhaustive_likelihood(rows[i], p, pen)));
            EXPECT_NEAR(v.loglik, oracle, 1e-9) << "pedigree " << i;
            sum += v.loglik;
            // The automatic method may choose either way of computing a linked pedigree, so it is
            // only checked that the closed form is not used; a forced method must be the one
            // reported.
            if (m == PEDPOLY_METHOD_AUTO) EXPECT_NE(v.method, used_closed_form);
            else EXPECT_EQ(v.method, m == PEDPOLY_METHOD_DIRECT ? used_direct : used_polynomial);
        }
        EXPECT_NEAR(total(*set, pen, p), sum, 1e-12 * std::fabs(sum));
        EXPECT_EQ(set->method_counts()[used_direct] + set->method_counts()[used_polynomial], 30);
    }
}

TEST(AnalysisSet, ScoreMatchesDifferencesOfTheTotal) {
    std::mt19937_64 rng(5);
    std::vector<Pedigree> peds;
    for (int i = 0; i < 12; ++i) {
        testing::RandomPedigreeOptions o;
        o.size = 6 + i;
        peds.push_back(from_rows(testing::random_pedigree(rng, o), "R" + std::to_string(i)));
    }
    peds.push_back(pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}}, false));
    const double p = 0.6;
    const auto set = built(peds, analysis_options(p, PEDPOLY_METHOD_AUTO, 2));
    const double pen[3] = {0.2, 0.5, 0.7};
    std::array<double, 3> score{};
    total(*set, pen, p, &score);
    for (int k = 0; k < 3; ++k) {
        double hi[3] = {pen[0], pen[1], pen[2]}, lo[3] = {pen[0], pen[1], pen[2]};
        hi[k] += 1e-6;
        lo[k] -= 1e-6;
        const double d = (total(*set, hi, p) - total(*set, lo, p)) / 2e-6;
        // The allowed error grows with the derivative but does not fall below 1e-4, because the
        // rounding error of the two totals is divided by the small step 2e-6.
        EXPECT_NEAR(score[static_cast<size_t>(k)], d, 1e-4 * std::max(1.0, std::fabs(d))) << "pen" << k;
    }
    EXPECT_GT(set->method_counts()[used_closed_form], 0);
    EXPECT_EQ(set->report(12).method, used_closed_form);
}

TEST(AnalysisSet, TotalsDoNotDependOnThreads) {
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
        const auto set = built(peds, analysis_options(0.8, PEDPOLY_METHOD_AUTO, threads));
        std::array<double, 3> score{};
        const double v = total(*set, pen, 0.8, &score);
        // The run with one thread must come first in the list, as it sets the values the others
        // are compared with.
        if (threads == 1) {
            reference = v;
            ref_score = score;
        }
        // Equality is exact. Floating-point addition depends on order, so totals agree to the last
        // bit only if the contributions are combined in a way that does not follow the scheduling
        // of the threads.
        EXPECT_EQ(v, reference) << threads << " threads";
        EXPECT_EQ(score, ref_score) << threads << " threads";
    }
}

TEST(AnalysisSet, RejectionsCarryTheLibrarysCode) {
    const std::vector<Pedigree> peds = {
        // 1 is its own ancestor
        pedigree_of({{1, 3, 2, 2}, {2, 0, 0, 1}, {3, 1, 2, 1}, {4, 0, 0, 2}}, true),
        // 3's mother is not in the pedigree
        pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 1, 9, 1}}, true),
        pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 1, 2, 1}}, true),
    };
    for (pedpoly_method m : {PEDPOLY_METHOD_AUTO, PEDPOLY_METHOD_DIRECT}) {
        // The set is constructed directly, since built expects no rejections. The codes are there
        // right after construction, while units still has the input order; drop_rejected then
        // leaves just the third pedigree, and prepare follows.
        AnalysisSet set(peds, analysis_options(0.5, m, 2));
        EXPECT_EQ(set.units()[0].code, PEDPOLY_ERR_OWN_ANCESTOR);
        EXPECT_EQ(set.units()[1].code, PEDPOLY_ERR_MISSING_PARENT);
        EXPECT_EQ(set.units()[2].code, 0);
        EXPECT_EQ(set.drop_rejected(), 2u) << "rejected pedigrees never reach the analysis";
        EXPECT_EQ(set.units().size(), 1u);
        EXPECT_TRUE(set.prepare());
        EXPECT_EQ(set.size(), 1u);
    }
}

TEST(AnalysisSet, PedigreesTooLargeForAPolynomialAreEvaluatedDirectly) {
    std::mt19937_64 rng(3);
    testing::RandomPedigreeOptions o;
    o.size = 40;
    o.p_phenotyped = 1.0;
    const auto rows = testing::random_pedigree(rng, o);
    AnalysisOptions ao = analysis_options(0.4, PEDPOLY_METHOD_AUTO, 1);
    ao.library.max_terms = 100;  // far fewer than 40 phenotyped can give
    const auto set = built({from_rows(rows, "big")}, ao);
    EXPECT_EQ(set->report(0).terms, 0);
    EXPECT_FALSE(set->reason(0).empty());
    const double x[4] = {0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(set->evaluate_member(0, x).method, used_direct);
    // The automatic method also skips the polynomial above its phenotyped
    // cut-off, whatever the term cap (at or below it the library weighs the
    // polynomial against the direct peel); a forced polynomial ignores the
    // cut-off.
    ao.library.max_terms = 5'000'000;
    const int k = testing::phenotyped_count(rows);
    // One less than the pedigree's own count k, which is the largest cut-off that still excludes
    // it.
    ao.library.auto_max_phenotyped = k - 1;
    const auto cut = built({from_rows(rows, "big")}, ao);
    EXPECT_EQ(cut->report(0).terms, 0);
    EXPECT_NE(cut->reason(0).find("phenotyped"), std::string::npos) << cut->reason(0);
    ao.library.method = PEDPOLY_METHOD_POLYNOMIAL;
    ao.library.auto_max_phenotyped = 0;
    EXPECT_GT(built({from_rows(rows, "big")}, ao)->report(0).terms, 0);
}

// The polynomials of `pedpoly poly`: those of the typed API, packed with the
// base asked for, and the closed form of unlinked individuals.
PolynomialOptions polynomial_options(double p) {
    PolynomialOptions o;
    o.allele_freq = p;
    o.progress = false;
    return o;
}

TEST(PolynomialSet, BaseIsPhenotypedCountPlusOneOrTheGivenOne) {
    const std::vector<Pedigree> peds = {pedigree_of({{1, 0, 0, 2}, {2, 0, 0, 0}, {3, 1, 2, 1}, {4, 1, 2, 2}}, true),
                                        pedigree_of({{1, 0, 0, 2}}, false)};
    ThreadPool pool(1);
    PolynomialOptions b = polynomial_options(0.5);
    PolynomialSet automatic(peds, b, pool);
    // The statuses 2, 0, 1, 2 give three phenotyped, hence base 4; the single affected individual
    // gives base 2.
    EXPECT_EQ(automatic.polynomials()[0].base, 4);
    EXPECT_EQ(automatic.polynomials()[1].base, 2);
    b.base = 10;
    PolynomialSet given(peds, b, pool);
    EXPECT_EQ(given.polynomials()[0].base, 10);
    EXPECT_EQ(given.units()[0].code, 0);
    // The same terms whatever the base: exponents unpacked agree.
    ASSERT_EQ(given.polynomials()[0].coef.size(), automatic.polynomials()[0].coef.size());
    for (size_t t = 0; t < given.polynomials()[0].coef.size(); ++t) {
        const long long e4 = automatic.polynomials()[0].expo[t], e10 = given.polynomials()[0].expo[t];
        EXPECT_EQ(given.polynomials()[0].coef[t], automatic.polynomials()[0].coef[t]);
        // Each exponent is a digit of the packed number, the lowest for pen[0]. The decimal digits
        // are read and packed again in base 4: 210 has digits 0, 1 and 2 from the right, giving 0
        // + 4 * 1 + 16 * 2 = 36. This works because with three phenotyped no exponent exceeds 3.
        EXPECT_EQ(e10 % 10 + 4 * ((e10 / 10) % 10) + 16 * (e10 / 100), e4);
    }
    b.base = 3;  // not above the 3 phenotyped of the first pedigree
    PolynomialSet too_small(peds, b, pool);
    // Only the first pedigree is refused: base 3 is still above the single phenotyped individual
    // of the second, so the check is made for each pedigree on its own.
    EXPECT_EQ(too_small.units()[0].code, PEDPOLY_ERR_BAD_BASE);
    EXPECT_EQ(too_small.units()[1].code, 0);
}

TEST(PolynomialSet, AgreesWithTheGenotypeSumOracleAndRefusesWhatIsTooLarge) {
    std::mt19937_64 rng(17);
    std::vector<Pedigree> peds;
    std::vector<std::vector<testing::PedRow>> rows;
    for (int i = 0; i < 12; ++i) {
        testing::RandomPedigreeOptions o;
        o.size = 3 + i % 6;
        o.max_size = 9;
        rows.push_back(testing::random_pedigree(rng, o));
        peds.push_back(from_rows(rows.back(), "R" + std::to_string(i)));
    }
    const double p = 0.21;
    ThreadPool pool(3);
    PolynomialSet set(peds, polynomial_options(p), pool);
    // Nothing may have been dropped, or polynomials()[i] would no longer belong to rows[i].
    ASSERT_EQ(set.drop_rejected(), 0u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const PolynomialTerms& poly = set.polynomials()[i];
        const long long b = poly.base;
        for (const std::array<double, 3>& at : {std::array<double, 3>{0.1, 0.5, 0.9}, std::array<double, 3>{0.7, 0.2, 0.05}}) {
            const double* pen = at.data();
            double l = 0.0;
            for (size_t t = 0; t < poly.coef.size(); ++t) {
                // The packed exponent is taken apart digit by digit: with b = 4, e = 36 gives 36 %
                // 4 = 0, (36 / 4) % 4 = 1 and 36 / 16 = 2, so the term is coef * pen[1] *
                // pen[2]^2.
                const long long e = poly.expo[t];
                l += poly.coef[t] * std::pow(pen[0], static_cast<double>(e % b)) *
                     std::pow(pen[1], static_cast<double>((e / b) % b)) * std::pow(pen[2], static_cast<double>(e / (b * b)));
            }
            const double oracle = static_cast<double>(testing::exhaustive_likelihood(rows[i], p, pen));
            EXPECT_NEAR(l, oracle, 1e-12 * oracle) << "pedigree " << i;
        }
    }
    testing::RandomPedigreeOptions o;
    o.size = 40;
    o.p_phenotyped = 1.0;
    PolynomialOptions strict = polynomial_options(p);
    strict.max_terms = 100;
    PolynomialSet refused({from_rows(testing::random_pedigree(rng, o), "big")}, strict, pool);
    // Too many terms gives the same code as a base that is too small, so the text of the reason is
    // checked as well to tell the two apart.
    EXPECT_EQ(refused.units()[0].code, PEDPOLY_ERR_BAD_BASE);
    EXPECT_NE(refused.units()[0].reason.find("too many for a polynomial"), std::string::npos);
}

}  // namespace
}  // namespace pedpoly::cli

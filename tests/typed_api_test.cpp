// The typed API as a C caller uses it: handles, codes and rows, and answers
// that agree with the host entries (kavro, eval_fr, eval_grr, eval_fr_bound).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "analysis/pedigree_set_objective.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "pedpoly.h"
#include "support/exhaustive_oracle.h"
#include "support/kavro_runner.h"
#include "support/literal_evaluation.h"
#include "support/random_pedigree.h"

namespace {

namespace testing_ = pedpoly::testing;

// Exercises the C API for pedigrees, polynomials, evaluators, models, analyses and fits, and
// compares its answers with the host entries, with the C++ engine called directly, or with values
// worked out in the test. Columns and Family hold the input arrays, and setup and spec_of lend
// them to the API as pointers, so the holder has to live through the call. random_families and
// analysis_of supply the data for the larger tests. Many comparisons are exact to the bit, so the
// order of evaluations and of sums matters; tolerances appear where two methods of computing are
// compared.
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
    // The result points into this object's vectors and owns nothing, so the Columns has to outlive
    // its use and its vectors must not grow meanwhile. The braces set the fields not assigned here
    // to null or zero, which leaves the optional columns out.
    pedpoly_pedigree_columns setup() const {
        pedpoly_pedigree_columns s{};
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
    // The range stays clear of 0 and 1, where a factor of the likelihood could vanish and ln L or
    // its score would not be finite.
    std::uniform_real_distribution<double> u(0.01, 0.99);
    int certified = 0;
    for (int trial = 0; trial < 40; ++trial) {
        testing_::RandomPedigreeOptions opt;
        // Sizes run from 5 to 44 over the 40 trials, while the number of phenotyped people is
        // capped at 20, which limits the degree of the polynomial.
        opt.size = 5 + trial;
        opt.max_phenotyped = 20;
        const auto rows = testing_::random_pedigree(rng, opt);
        const Columns cols(rows);
        const pedpoly_pedigree_columns setup = cols.setup();
        pedpoly_pedigree* ped = nullptr;
        // Starts at a value that success does not give, so the -1 checked below must have been
        // written by the call.
        int row = 7;
        ASSERT_EQ(pedpoly_pedigree_create(&setup, &ped, &row), PEDPOLY_OK);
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
        // The three exponents of a term are packed as digits in this base, and an exponent can be
        // as large as k. The base must therefore exceed k: k + 3 is accepted, while k itself is
        // refused with PEDPOLY_ERR_BAD_BASE further down.
        const int base = k + 3;
        const testing_::KavroResult host = testing_::run_kavro(rows, 0.25, base);
        ASSERT_EQ(n_term, host.n_term);
        std::vector<double> coef(static_cast<size_t>(n_term));
        std::vector<int> expo(static_cast<size_t>(n_term));
        ASSERT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term), PEDPOLY_OK);
        EXPECT_EQ(coef, host.coef);
        EXPECT_EQ(expo, host.expo);
        EXPECT_EQ(pedpoly_polynomial_terms(poly, k, coef.data(), expo.data(), n_term), PEDPOLY_ERR_BAD_BASE);
        // The last argument is the capacity of both arrays. One place too few is refused as a bad
        // argument.
        EXPECT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term - 1), PEDPOLY_ERR_BAD_ARGUMENT);

        double pen[3] = {u(rng), u(rng), u(rng)};
        double ll = 0, score[3], hessian[9], bound = 0;
        ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen, &ll, score, hessian, &bound), PEDPOLY_OK);
        double fr = 0, grr[3], out[5];
        // The host entries take their scalars by address, so they get these non-const copies.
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
        // Large or infinite bounds mean that cancellation has eaten the digits, and comparing the
        // two values would then prove little. Such trials are skipped here and only the others are
        // counted, so that the check after the loop can tell how many were really compared.
        if (std::isfinite(out[4]) && std::isfinite(bound) && out[4] < 1e-6) {
            ++certified;
            // Two values with rigorous bounds differ by at most the sum of the bounds. The factor
            // 1.01 and the term in 4e-16 leave room for rounding in the comparison itself and in
            // the logarithm.
            EXPECT_NEAR(ll, fr, 1.01 * (bound + out[4]) + 4e-16 * std::max(1.0, std::fabs(fr)));
            // The bounds may differ by a factor of ten either way. The added 1e-14 keeps two very
            // small bounds from failing on their ratio alone.
            EXPECT_LT(bound, 10.0 * out[4] + 1e-14);
            EXPECT_LT(out[4], 10.0 * bound + 1e-14);
            // The tolerance grows with the bound on ln L, because the cancellation that widens the
            // bound also costs the score digits. The factor 1 + |grr[g]| makes it relative for
            // large scores and absolute for small ones.
            for (int g = 0; g < 3; ++g) EXPECT_NEAR(score[g], grr[g], (1e-9 + 1e4 * out[4]) * (1.0 + std::fabs(grr[g])));
        }
        // Exact equality: the two triangles have to hold the same doubles, not merely close ones.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(hessian[3 * i + j], hessian[3 * j + i]);
        pedpoly_polynomial_free(poly);
    }
    // Without this the test could pass with every trial skipped. More than half of the 40 have to
    // reach the comparison.
    EXPECT_GT(certified, 20);
}

TEST(TypedApi, RefusalsGiveTheirCodeAndRow) {
    const std::vector<int> id = {1, 2, 3, 2}, father = {0, 0, 1, 0}, mother = {0, 0, 2, 0}, status = {1, 2, 0, 1};
    // Four rows, the last repeating id 2. Rows are numbered from 0 in the refusal, so the
    // duplicate is reported as row 3, the later of the two.
    pedpoly_pedigree_columns setup{4, id.data(), father.data(), mother.data(), status.data(), nullptr, nullptr, nullptr, 1, nullptr};
    // A non-null start, so that the null checked after the refusal is known to come from the call.
    pedpoly_pedigree* ped = reinterpret_cast<pedpoly_pedigree*>(&setup);
    int row = 0;
    EXPECT_EQ(pedpoly_pedigree_create(&setup, &ped, &row), PEDPOLY_ERR_DUPLICATE_ID);
    EXPECT_EQ(ped, nullptr);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(pedpoly_pedigree_create(nullptr, &ped, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_pedigree_create(&setup, nullptr, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    // Freeing null has to be accepted, so a caller can release a handle that was not created.
    pedpoly_pedigree_free(nullptr);
    pedpoly_polynomial_free(nullptr);

    // Cutting the count to 3 hides the duplicate row and leaves a father, a mother and their child
    // in the same arrays.
    setup.n = 3;
    ASSERT_EQ(pedpoly_pedigree_create(&setup, &ped, nullptr), PEDPOLY_OK);
    pedpoly_polynomial* poly = nullptr;
    EXPECT_EQ(pedpoly_polynomial_create(ped, 1.5, 0, &poly), PEDPOLY_ERR_BAD_FREQUENCY);
    // A limit of 2 in the third argument is too small for this trio's polynomial, whereas 0 in the
    // same place is accepted by the calls around it.
    EXPECT_EQ(pedpoly_polynomial_create(ped, 0.3, 2, &poly), PEDPOLY_ERR_TOO_COMPLEX);
    ASSERT_EQ(pedpoly_polynomial_create(ped, 0.3, 0, &poly), PEDPOLY_OK);
    // A NaN compares false with both ends of a range, so a test written as x < 0 || x > 1 would
    // let it through. It has to be refused all the same.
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
    // Persons 3 and 4 are sibs, 6 is a child of 3 and 8 a child of 4, and 6 and 8 are the parents
    // of 9. Person 9 thus descends from 1 and 2 along two paths, which is the one loop expected
    // below.
    pedpoly_pedigree_columns setup{9, id.data(), father.data(), mother.data(), status.data(), nullptr, nullptr, nullptr, 1, nullptr};
    pedpoly_pedigree* ped = nullptr;
    ASSERT_EQ(pedpoly_pedigree_create(&setup, &ped, nullptr), PEDPOLY_OK);
    pedpoly_pedigree_info info;
    pedpoly_pedigree_describe(ped, &info);
    EXPECT_EQ(info.loops, 1);
    pedpoly_evaluator* ev = nullptr;
    ASSERT_EQ(pedpoly_evaluator_create(ped, 0, &ev), PEDPOLY_OK);
    pedpoly_polynomial* poly = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create(ped, 0.3, 0, &poly), PEDPOLY_OK);
    // The evaluator and the polynomial are both made by now and are used after this line, so
    // neither may depend on the pedigree handle.
    pedpoly_pedigree_free(ped);
    int m = 0, largest = 0;
    ASSERT_EQ(pedpoly_evaluator_size(ev, &m, &largest), PEDPOLY_OK);
    // One class gives 3 * 1 + 1 = 4 parameters: its three penetrances, then p at index 3.
    EXPECT_EQ(m, 4);
    EXPECT_GE(largest, 2);
    const double pen[3] = {0.15, 0.45, 0.8};
    const double x[4] = {pen[0], pen[1], pen[2], 0.3};
    double ll = 0, g[4], h[16], pl = 0, ps[3], ph[9], bound = 0;
    ASSERT_EQ(pedpoly_evaluator_evaluate(ev, x, 0, &ll, g, h), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen, &pl, ps, ph, &bound), PEDPOLY_OK);
    // The polynomial serves as the reference below, so its own error has to be known to be small
    // first.
    ASSERT_LT(bound, 1e-10);
    EXPECT_NEAR(ll, pl, 1e-12 * std::fabs(pl));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(g[i], ps[i], 1e-9 * (1 + std::fabs(ps[i])));
        // The evaluator's Hessian is 4 by 4 because it includes p, the polynomial's 3 by 3 because
        // p was fixed when it was expanded. Hence the strides 4 and 3, and the row and column of p
        // are not compared.
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(h[4 * i + j], ph[3 * i + j], 1e-8 * (1 + std::fabs(ph[3 * i + j])));
    }
    double value_only = 0;
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, x, 0, &value_only, nullptr, nullptr), PEDPOLY_OK);
    // Asking for the value alone may take another route through the arithmetic, so a relative
    // difference of 1e-14 is allowed.
    EXPECT_NEAR(value_only, ll, 1e-14 * std::fabs(ll));
    // Affected people with every penetrance 0 cannot occur.
    const double impossible[4] = {0.0, 0.0, 0.0, 0.3};
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, impossible, 0, &ll, g, nullptr), PEDPOLY_ERR_IMPOSSIBLE);
    // The code does not stand alone: ln L is written as minus infinity too, so a caller that
    // maximises can compare the point with others.
    EXPECT_TRUE(std::isinf(ll) && ll < 0);
    const double outside[4] = {0.1, 0.2, 1.5, 0.3};
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, outside, 0, &ll, g, nullptr), PEDPOLY_ERR_BAD_PENETRANCE);
    // The third argument asks for the part of the probands, and this pedigree was given no proband
    // column.
    EXPECT_EQ(pedpoly_evaluator_evaluate(ev, x, 1, &ll, g, nullptr), PEDPOLY_ERR_NO_PROBAND);
    pedpoly_polynomial_free(poly);
    pedpoly_evaluator_free(ev);
    pedpoly_evaluator_free(nullptr);
}

// ---- Analyses and fits: the library's engine behind a C face ---------------

// One random family with its optional columns: liability classes by
// generation (founders class 0) and the first affected row as proband.
struct Family {
    // table holds one column after another, n entries each: spec_of reads id at 0, father at n,
    // mother at 2n and status at 4n. The other two vectors have one entry per row.
    std::vector<int> table, liability, proband;
    int n = 0;
};

// Draws pedigrees until count of them have someone affected, discarding the rest. The number of
// draws taken from rng thus depends on the outcomes, and the result is reproducible only from the
// same generator state.
std::vector<Family> random_families(std::mt19937_64& rng, int count, int n_classes) {
    std::vector<Family> out;
    while (static_cast<int>(out.size()) < count) {
        testing_::RandomPedigreeOptions opt;
        // rng() % 9 is 0 to 8, which gives sizes from 4 to 12.
        opt.size = 4 + static_cast<int>(rng() % 9);
        opt.max_phenotyped = 14;
        const auto rows = testing_::random_pedigree(rng, opt);
        Family f;
        f.n = static_cast<int>(rows.size());
        f.table = testing_::to_table(rows);
        bool have = false;
        for (const auto& r : rows) {
            // Only classes 0 and 1 are given out, whatever n_classes is. With three classes the
            // last one has no members in these families.
            f.liability.push_back(n_classes > 1 && r.father != 0 ? 1 : 0);
            // have is updated after this line, so the first affected row still sees it false and
            // becomes the proband, while later ones do not.
            f.proband.push_back(!have && r.status == 2 ? 1 : 0);
            have = have || r.status == 2;
        }
        if (have) out.push_back(std::move(f));
    }
    return out;
}

// Lends the family's arrays to the API without copying, so f has to outlive the use of the result.
pedpoly_pedigree_columns spec_of(const Family& f, int n_classes) {
    const std::size_t n = static_cast<std::size_t>(f.n);
    pedpoly_pedigree_columns s{};
    s.n = f.n;
    s.id = f.table.data();
    s.father = f.table.data() + n;
    s.mother = f.table.data() + 2 * n;
    s.status = f.table.data() + 4 * n;
    // With one class the column is left out altogether, which also exercises the API's handling of
    // a null liability.
    s.liability = n_classes > 1 ? f.liability.data() : nullptr;
    s.n_classes = n_classes;
    s.proband = f.proband.data();
    return s;
}

// One configuration for the bit-for-bit test. The enum values are those of the C API and are cast
// to the C++ enums there.
struct AnalysisCase {
    const char* name;
    int n_classes;
    pedpoly_method method;
    pedpoly_ascertainment ascertainment;
    int estimate_freq;
    int threads;
    pedpoly_restriction restriction;
};

// Builds the same families, model and options twice, through the C API and directly on the C++
// classes, and then takes both through the same steps in the same order. An exact match is
// required because the C side is meant to add no arithmetic of its own.
TEST(TypedApi, AnalysisAndFitAreTheLibrarysEngineBitForBit) {
    const AnalysisCase cases[] = {
        {"auto, p fixed", 1, PEDPOLY_METHOD_AUTO, PEDPOLY_ASCERTAINMENT_NONE, 0, 1, PEDPOLY_RESTRICTION_FREE},
        {"forced polynomial, dominant", 1, PEDPOLY_METHOD_POLYNOMIAL, PEDPOLY_ASCERTAINMENT_NONE, 0, 2,
         PEDPOLY_RESTRICTION_DOMINANT},
        {"direct, probands, p estimated", 1, PEDPOLY_METHOD_DIRECT, PEDPOLY_ASCERTAINMENT_PROBAND, 1, 3,
         PEDPOLY_RESTRICTION_ADDITIVE},
        {"two classes, auto, 4 threads", 2, PEDPOLY_METHOD_AUTO, PEDPOLY_ASCERTAINMENT_NONE, 0, 4,
         PEDPOLY_RESTRICTION_FREE},
        {"three classes, forced polynomial", 3, PEDPOLY_METHOD_POLYNOMIAL, PEDPOLY_ASCERTAINMENT_NONE, 0, 2,
         PEDPOLY_RESTRICTION_FREE},
    };
    std::mt19937_64 rng(1106);
    for (const AnalysisCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Family> families = random_families(rng, 150, c.n_classes);
        const double freq = 0.35;

        // Through the typed API.
        pedpoly_analysis_options o;
        pedpoly_analysis_options_default(&o);
        // These settings reappear below in so and setup. A setting changed on one side only would
        // make the two engines diverge.
        o.method = c.method;
        o.ascertainment = c.ascertainment;
        o.estimate_freq = c.estimate_freq;
        o.freq = freq;
        o.threads = c.threads;
        pedpoly_analysis* analysis = nullptr;
        ASSERT_EQ(pedpoly_analysis_create(c.n_classes, &o, &analysis), PEDPOLY_OK);
        for (const Family& f : families) {
            const pedpoly_pedigree_columns s = spec_of(f, c.n_classes);
            ASSERT_EQ(pedpoly_analysis_add_columns(analysis, &s, nullptr), PEDPOLY_OK);
        }
        pedpoly_model* model = nullptr;
        ASSERT_EQ(pedpoly_model_create(c.n_classes, &model), PEDPOLY_OK);
        for (int k = 0; k < c.n_classes; ++k) ASSERT_EQ(pedpoly_model_set_restriction(model, k, c.restriction), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_model_set_frequency(model, c.estimate_freq, freq), PEDPOLY_OK);

        // Directly on the library.
        std::vector<pedpoly::core::Pedigree> peds(families.size());
        for (std::size_t i = 0; i < families.size(); ++i) {
            pedpoly::core::PedigreeColumns columns;
            columns.liability = c.n_classes > 1 ? families[i].liability.data() : nullptr;
            columns.n_classes = c.n_classes;
            columns.proband = families[i].proband.data();
            // The 0.5 is not the frequency under test. That one reaches the objective through
            // polynomial_freq and through the last entry of x.
            ASSERT_EQ(pedpoly::core::build(families[i].n, families[i].table.data(), 0.5, columns, peds[i], nullptr),
                      PEDPOLY_OK);
        }
        pedpoly::analysis::PedigreeSetOptions so;
        so.ascertainment = c.ascertainment == PEDPOLY_ASCERTAINMENT_PROBAND ? pedpoly::analysis::Ascertainment::proband
                                                                            : pedpoly::analysis::Ascertainment::none;
        so.threads = c.threads;
        // The cast works only while the C and C++ enums number their methods alike. The same holds
        // for the restriction further down.
        so.method.method = static_cast<pedpoly::analysis::Method>(c.method);
        // A polynomial is expanded at one fixed p. NaN says there is no such p when it is
        // estimated, which is why no pedigree is expected to use a polynomial in that case.
        so.polynomial_freq = c.estimate_freq != 0 ? std::nan("") : freq;
        pedpoly::analysis::PedigreeSetObjective objective;
        ASSERT_EQ(objective.build(peds, c.n_classes, so, nullptr), PEDPOLY_OK);
        pedpoly::fit::ModelSpec setup;
        setup.classes.assign(static_cast<std::size_t>(c.n_classes), pedpoly::fit::ClassModel{});
        for (int k = 0; k < c.n_classes; ++k) {
            setup.classes[static_cast<std::size_t>(k)].label = "class" + std::to_string(k + 1);
            setup.classes[static_cast<std::size_t>(k)].restriction = static_cast<pedpoly::fit::Restriction>(c.restriction);
        }
        setup.estimate_freq = c.estimate_freq != 0;
        setup.freq = freq;
        pedpoly::fit::ModelMap lm;
        std::string why;
        ASSERT_TRUE(pedpoly::fit::compile_model(setup, &lm, &why)) << why;

        // One point: totals and every pedigree.
        const std::size_t m = static_cast<std::size_t>(3 * c.n_classes + 1);
        std::vector<double> x(m);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        for (double& v : x) v = u(rng);
        // The random draw for p is replaced by the fixed frequency, because polynomials expanded
        // at freq hold at that p only.
        x[m - 1] = freq;
        std::vector<double> g(m), h(m * m);
        double ll = 0;
        // Starts at -1 so that a flag the call did not write cannot pass for 0 or 1.
        int accurate = -1;
        ASSERT_EQ(pedpoly_analysis_evaluate(analysis, x.data(), &ll, g.data(), h.data(), &accurate, nullptr),
                  PEDPOLY_OK);
        pedpoly::fit::PointResult want;
        ASSERT_EQ(objective.evaluate(x.data(), true, want), PEDPOLY_OK);
        EXPECT_TRUE(testing_::bit_identical(ll, want.loglik));
        // Comparing the vectors with == asks for equal length and equal doubles, so no tolerance
        // is hidden here.
        EXPECT_EQ(g, want.gradient);
        EXPECT_EQ(h, want.hessian);
        EXPECT_EQ(accurate, want.accurate ? 1 : 0);
        int polynomial = 0;
        for (std::size_t i = 0; i < families.size(); ++i) {
            pedpoly_pedigree_value v;
            // The Hessian is requested for the first five pedigrees only. For the others a null
            // pointer is passed, which checks as well that the output may be left out.
            std::vector<double> pg(m), ph(m * m);
            ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(analysis, static_cast<int>(i), x.data(), &v, pg.data(),
                                                         i < 5 ? ph.data() : nullptr),
                      PEDPOLY_OK);
            pedpoly::analysis::MemberValue mv;
            ASSERT_EQ(objective.evaluate_member(i, x.data(), mv), PEDPOLY_OK);
            EXPECT_TRUE(testing_::bit_identical(v.loglik, mv.loglik));
            EXPECT_EQ(pg, mv.gradient);
            EXPECT_EQ(v.method == PEDPOLY_METHOD_POLYNOMIAL, mv.used == pedpoly::analysis::Path::polynomial);
            polynomial += v.method == PEDPOLY_METHOD_POLYNOMIAL;
            pedpoly_pedigree_plan plan;
            ASSERT_EQ(pedpoly_analysis_plan(analysis, static_cast<int>(i), &plan), PEDPOLY_OK);
            const pedpoly::analysis::MemberReport& report = objective.report(i);
            EXPECT_EQ(plan.method == PEDPOLY_METHOD_POLYNOMIAL, report.path == pedpoly::analysis::Path::polynomial);
            EXPECT_EQ(std::string(plan.reason), report.reason);
            EXPECT_EQ(plan.terms, report.terms);
            EXPECT_EQ(plan.term_bound, report.term_bound);
            EXPECT_EQ(plan.work, report.work);
            EXPECT_EQ(plan.largest_set, report.largest_set);
            if (i < 5) {
                // The pedigree's Hessian is its own compiled peel's.
                pedpoly::direct::CompiledPedigree cp;
                ASSERT_EQ(cp.compile(peds[i], so.budget, nullptr), PEDPOLY_OK);
                std::vector<double> cg(m), ch(m * m), cg2(m), ch2(m * m);
                double cl = 0, cl2 = 0;
                ASSERT_EQ(cp.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &cl, cg.data(), ch.data()),
                          PEDPOLY_OK);
                // Conditioning on the probands divides the likelihood by theirs. In logarithms
                // that is a difference, so the Hessian is the full one minus the one evaluated
                // with the proband flag set.
                if (c.ascertainment == PEDPOLY_ASCERTAINMENT_PROBAND) {
                    ASSERT_EQ(cp.evaluate(x.data(), pedpoly::direct::Order::hessian, true, &cl2, cg2.data(), ch2.data()),
                              PEDPOLY_OK);
                    for (std::size_t k = 0; k < m * m; ++k) ch[k] -= ch2[k];
                }
                EXPECT_EQ(ph, ch);
            }
        }
        if (c.method == PEDPOLY_METHOD_DIRECT || c.estimate_freq) {  // polynomials: p fixed (any classes)
            EXPECT_EQ(polynomial, 0);
        } else if (c.method == PEDPOLY_METHOD_POLYNOMIAL) {
            EXPECT_EQ(polynomial, static_cast<int>(families.size()));
        } else {
            EXPECT_GT(polynomial, 0);  // small families: their bounds hold
        }

        // The fit, its standard errors and a profile interval.
        pedpoly_fit_result* fit = nullptr;
        ASSERT_EQ(pedpoly_fit(analysis, model, nullptr, &fit), PEDPOLY_OK);
        // Both fits start from the same history of evaluations, since the two objectives were
        // asked the same things above. The comparison of method counts further down relies on
        // that.
        const pedpoly::fit::FitResult ref = pedpoly::fit::fit(lm, objective);
        int k = 0, n_natural = 0;
        ASSERT_EQ(pedpoly_fit_result_size(fit, &k, &n_natural), PEDPOLY_OK);
        ASSERT_EQ(k, lm.size());
        EXPECT_EQ(n_natural, lm.m);
        std::vector<double> theta(static_cast<std::size_t>(k)), se(theta.size()), cov(theta.size() * theta.size());
        std::vector<int> at_bound(theta.size());
        ASSERT_EQ(pedpoly_fit_result_estimates(fit, theta.data(), se.data(), at_bound.data()), PEDPOLY_OK);
        int singular = -1;
        ASSERT_EQ(pedpoly_fit_result_covariance(fit, cov.data(), &singular), PEDPOLY_OK);
        double fit_ll = 0;
        int converged = -1, evaluations = -1, code = -1;
        ASSERT_EQ(pedpoly_fit_result_summary(fit, &fit_ll, &converged, &evaluations, &code), PEDPOLY_OK);
        EXPECT_EQ(theta, ref.theta);
        // Compared one by one with bit_identical, because == on whole vectors would fail on a NaN
        // and would take 0.0 and -0.0 for equal.
        for (std::size_t j = 0; j < theta.size(); ++j) EXPECT_TRUE(testing_::bit_identical(se[j], ref.se[j]));
        EXPECT_EQ(at_bound, ref.at_bound);
        EXPECT_EQ(singular, ref.covariance.empty() ? 1 : 0);
        // The engine shows a singular information matrix by an empty covariance. There is then
        // nothing to compare cov with, and only the singular flag is checked.
        if (!ref.covariance.empty()) {
            for (std::size_t j = 0; j < cov.size(); ++j) EXPECT_TRUE(testing_::bit_identical(cov[j], ref.covariance[j]));
        }
        EXPECT_TRUE(testing_::bit_identical(fit_ll, ref.loglik));
        EXPECT_EQ(converged, ref.converged ? 1 : 0);
        EXPECT_EQ(evaluations, ref.evaluations);
        EXPECT_EQ(code, ref.code);
        std::vector<double> score(theta.size());
        double decrement = -1;
        ASSERT_EQ(pedpoly_fit_result_score(fit, score.data(), &decrement), PEDPOLY_OK);
        EXPECT_EQ(score, ref.score);
        EXPECT_TRUE(testing_::bit_identical(decrement, ref.decrement));
        const char* status = nullptr;
        ASSERT_EQ(pedpoly_fit_result_status(fit, &status), PEDPOLY_OK);
        EXPECT_EQ(std::string(status), ref.status);
        for (int j = 0; j < k; ++j) {
            const char* name = nullptr;
            ASSERT_EQ(pedpoly_fit_result_name(fit, j, 0, &name), PEDPOLY_OK);
            EXPECT_EQ(std::string(name), lm.names[static_cast<std::size_t>(j)]);
        }
        EXPECT_TRUE(ref.converged);
        // The model compiled as the engine compiles it, and the result's
        // relations, runs and quality as the engine reports them.
        int model_k = -1, model_m = -1;
        ASSERT_EQ(pedpoly_model_size(model, &model_k, &model_m), PEDPOLY_OK);
        EXPECT_EQ(model_k, lm.size());
        EXPECT_EQ(model_m, lm.m);
        // a has one row for each of the m natural parameters and one column per free one, stored
        // row by row: entry (i, j) is at i * k + j.
        std::vector<double> offset(m), a(m * theta.size()), lo(theta.size()), hi(theta.size());
        ASSERT_EQ(pedpoly_model_map(model, offset.data(), a.data(), lo.data(), hi.data()), PEDPOLY_OK);
        EXPECT_EQ(offset, lm.offset);
        EXPECT_EQ(a, lm.a);
        EXPECT_EQ(lo, lm.lower);
        EXPECT_EQ(hi, lm.upper);
        for (int i = 0; i < lm.m; ++i) {
            const char* relation = nullptr;
            const char* model_relation = nullptr;
            const char* natural = nullptr;
            int fixed = -1, model_fixed = -1, natural_at_bound = -1;
            ASSERT_EQ(pedpoly_fit_result_relation(fit, i, &relation, &fixed, &natural_at_bound), PEDPOLY_OK);
            ASSERT_EQ(pedpoly_model_relation(model, i, &model_relation, &model_fixed), PEDPOLY_OK);
            ASSERT_EQ(pedpoly_model_name(model, i, 1, &natural), PEDPOLY_OK);
            EXPECT_EQ(std::string(relation), lm.relation(i));
            EXPECT_EQ(std::string(model_relation), lm.relation(i));
            EXPECT_EQ(std::string(natural), lm.natural_names[static_cast<std::size_t>(i)]);
            EXPECT_EQ(fixed, lm.varies[static_cast<std::size_t>(i)] ? 0 : 1);
            EXPECT_EQ(model_fixed, fixed);
            int moves_with_bound = 0;
            // A natural parameter counts as being at a bound when a free parameter that stands at
            // its bound has a nonzero coefficient in its row. One that does not depend on such a
            // parameter is not flagged.
            for (int jj = 0; jj < k; ++jj)
                moves_with_bound |= ref.at_bound[static_cast<std::size_t>(jj)] != 0 && lm.a_at(i, jj) != 0.0;
            EXPECT_EQ(natural_at_bound, moves_with_bound);
        }
        // Indexes run from 0 to lm.m - 1, so lm.m is the first one refused.
        EXPECT_EQ(pedpoly_fit_result_relation(fit, lm.m, nullptr, nullptr, nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
        int starts_at_best = -1, fit_accurate = -1, fit_singular = -1;
        double best_other = 0, score_in_se = 0;
        ASSERT_EQ(pedpoly_fit_result_quality(fit, &starts_at_best, &best_other, &score_in_se, &fit_accurate,
                                             &fit_singular),
                  PEDPOLY_OK);
        EXPECT_EQ(starts_at_best, ref.starts_at_best);
        EXPECT_TRUE(testing_::bit_identical(best_other, ref.best_other));
        EXPECT_TRUE(testing_::bit_identical(score_in_se, ref.score_in_se));
        EXPECT_EQ(fit_accurate, ref.accurate ? 1 : 0);
        EXPECT_EQ(fit_singular, ref.information_singular ? 1 : 0);
        int n_runs = -1, n_starts = -1;
        ASSERT_EQ(pedpoly_fit_result_runs(fit, &n_runs, &n_starts), PEDPOLY_OK);
        ASSERT_EQ(n_runs, static_cast<int>(ref.runs.size()));
        EXPECT_EQ(n_starts, n_runs - 1) << "the last run polishes the best";
        for (int r = 0; r < n_runs; ++r) {
            std::vector<double> start(theta.size()), end(theta.size());
            double run_ll = 0;
            int run_evaluations = -1;
            const char* run_status = nullptr;
            ASSERT_EQ(pedpoly_fit_result_run(fit, r, start.data(), end.data(), &run_ll, &run_evaluations, &run_status),
                      PEDPOLY_OK);
            const pedpoly::fit::StartRun& want_run = ref.runs[static_cast<std::size_t>(r)];
            EXPECT_EQ(start, want_run.start);
            EXPECT_EQ(end, want_run.theta);
            EXPECT_TRUE(testing_::bit_identical(run_ll, want_run.loglik));
            EXPECT_EQ(run_evaluations, want_run.evaluations);
            EXPECT_EQ(std::string(run_status), want_run.status);
        }
        EXPECT_EQ(pedpoly_fit_result_run(fit, n_runs, nullptr, nullptr, nullptr, nullptr, nullptr),
                  PEDPOLY_ERR_BAD_ARGUMENT);
        long long api_polynomial = 0, api_direct = 0;
        ASSERT_EQ(pedpoly_analysis_counts(analysis, &api_polynomial, &api_direct), PEDPOLY_OK);
        const auto counts = objective.method_counts();  // one point more: the one evaluated above, on each
        // The engine's array holds the direct count at 0 and the polynomial count at 1, the
        // reverse of the order of the API's two output arguments.
        EXPECT_EQ(api_polynomial, counts[1]);
        EXPECT_EQ(api_direct, counts[0]);

        pedpoly_fit_result* at = nullptr;
        // Evaluates the information at a given theta without fitting. Passing the estimates just
        // obtained gives both sides the same point.
        ASSERT_EQ(pedpoly_standard_errors(analysis, model, theta.data(), k, &at), PEDPOLY_OK);
        const pedpoly::fit::FitResult ref_at = pedpoly::fit::standard_errors(lm, objective, ref.theta);
        std::vector<double> se_at(theta.size());
        ASSERT_EQ(pedpoly_fit_result_estimates(at, nullptr, se_at.data(), nullptr), PEDPOLY_OK);
        for (std::size_t j = 0; j < theta.size(); ++j) EXPECT_TRUE(testing_::bit_identical(se_at[j], ref_at.se[j]));
        pedpoly_fit_result_free(at);

        // The last free parameter, whatever it is under the case's restriction.
        const int j = k - 1;
        double lower = 0, upper = 0;
        int lower_is_bound = -1, upper_is_bound = -1;
        // The engine call below leaves this threshold to its default. The two intervals can agree
        // to the bit only if 1.920729 leads to the same ends as that default.
        ASSERT_EQ(pedpoly_profile_interval(analysis, fit, j, 1.920729, &lower, &upper, &lower_is_bound, &upper_is_bound),
                  PEDPOLY_OK);
        const pedpoly::fit::ProfileInterval iv = pedpoly::fit::profile_interval(lm, objective, ref, j);
        EXPECT_TRUE(testing_::bit_identical(lower, iv.lower));
        EXPECT_TRUE(testing_::bit_identical(upper, iv.upper));
        EXPECT_EQ(lower_is_bound, iv.lower_is_bound ? 1 : 0);
        EXPECT_EQ(upper_is_bound, iv.upper_is_bound ? 1 : 0);
        // One point at the estimate and one halfway to the lower end of the interval, so the
        // profile is checked both where nothing has to move and where the other parameters are
        // refitted.
        const double values[2] = {theta[static_cast<std::size_t>(j)], 0.5 * (theta[static_cast<std::size_t>(j)] + lower)};
        double prof[2];
        ASSERT_EQ(pedpoly_profile_loglik(analysis, fit, j, values, 2, prof), PEDPOLY_OK);
        const std::vector<double> ref_prof =
            pedpoly::fit::profile_loglik(lm, objective, ref, j, std::vector<double>(values, values + 2));
        EXPECT_TRUE(testing_::bit_identical(prof[0], ref_prof[0]));
        EXPECT_TRUE(testing_::bit_identical(prof[1], ref_prof[1]));

        // The fit, the model and the analysis are separate handles, and each is released on its
        // own.
        pedpoly_fit_result_free(fit);
        pedpoly_model_free(model);
        pedpoly_analysis_free(analysis);
    }
}

// ---- What the tool needs besides: shards, caller objectives, unlinked
// individuals, estimates of refused pedigrees --------------------------------

using AnalysisPtr = std::unique_ptr<pedpoly_analysis, decltype(&pedpoly_analysis_free)>;

// Loads the families from begin up to but not including end, so two equal limits give an empty
// analysis that a test can fill itself. The returned pointer frees the handle on leaving scope,
// even when an assertion ends the test early.
AnalysisPtr analysis_of(const std::vector<Family>& families, std::size_t begin, std::size_t end,
                        const pedpoly_analysis_options& o, int n_classes) {
    pedpoly_analysis* a = nullptr;
    EXPECT_EQ(pedpoly_analysis_create(n_classes, &o, &a), PEDPOLY_OK);
    for (std::size_t i = begin; i < end; ++i) {
        const pedpoly_pedigree_columns s = spec_of(families[i], n_classes);
        EXPECT_EQ(pedpoly_analysis_add_columns(a, &s, nullptr), PEDPOLY_OK);
    }
    return AnalysisPtr(a, pedpoly_analysis_free);
}

// A shard's blocks, as (global number, ln L, gradient, Hessian).
struct Partial {
    // The number within the whole set, not within the shard. The parts are sorted by it before
    // they are added.
    long long block;
    double loglik;
    std::vector<double> gradient, hessian;
};

TEST(TypedApi, ShardsBlocksAddUpToTheWholeSetBitForBit) {
    std::mt19937_64 rng(4242);
    for (int n_classes : {1, 2}) {
        SCOPED_TRACE(n_classes);
        // Blocks hold 64 pedigrees unless the caller ends them: 300 = 4 * 64 + 44, hence five.
        const std::vector<Family> families = random_families(rng, 300, n_classes);  // 5 blocks, the last short
        pedpoly_analysis_options o;
        pedpoly_analysis_options_default(&o);
        o.freq = 0.3;
        o.threads = 3;
        const std::size_t m = static_cast<std::size_t>(3 * n_classes + 1);
        std::vector<double> x(m, 0.0);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        for (double& v : x) v = u(rng);
        x[m - 1] = o.freq;

        const AnalysisPtr whole = analysis_of(families, 0, families.size(), o, n_classes);
        double want = 0;
        std::vector<double> want_g(m), want_h(m * m);
        ASSERT_EQ(pedpoly_analysis_evaluate(whole.get(), x.data(), &want, want_g.data(), want_h.data(), nullptr, nullptr),
                  PEDPOLY_OK);
        long long blocks = -1, first = -1;
        ASSERT_EQ(pedpoly_analysis_blocks(whole.get(), &blocks, &first), PEDPOLY_OK);
        EXPECT_EQ(blocks, 5);
        EXPECT_EQ(first, 0);

        pedpoly_affection_counts whole_counts{}, shard_counts{};
        ASSERT_EQ(pedpoly_analysis_affection_counts(whole.get(), &whole_counts), PEDPOLY_OK);
        // Shards of whole blocks, in an order other than the global one.
        const std::size_t cuts[][2] = {{192, 300}, {0, 64}, {64, 192}};
        std::vector<Partial> parts;
        for (const auto& cut : cuts) {
            const AnalysisPtr shard = analysis_of(families, cut[0], cut[1], o, n_classes);
            // Shards begin at multiples of 64, so the division is exact: the one starting at 192
            // has first block 3. A shard cut inside a block would sum other groups of pedigrees
            // and could not give the same bits.
            ASSERT_EQ(pedpoly_analysis_set_first_block(shard.get(), static_cast<long long>(cut[0] / 64)), PEDPOLY_OK);
            ASSERT_EQ(pedpoly_analysis_blocks(shard.get(), &blocks, &first), PEDPOLY_OK);
            EXPECT_EQ(first, static_cast<long long>(cut[0] / 64));
            pedpoly_affection_counts c{};
            ASSERT_EQ(pedpoly_analysis_affection_counts(shard.get(), &c), PEDPOLY_OK);
            shard_counts.phenotyped += c.phenotyped;
            shard_counts.affected += c.affected;
            shard_counts.parent_child += c.parent_child;
            shard_counts.parent_child_affected += c.parent_child_affected;
            shard_counts.sibs += c.sibs;
            shard_counts.sibs_affected += c.sibs_affected;
            // Rounds up to whole blocks. The shard of 108 pedigrees has (108 + 63) / 64 = 2, the
            // one of 64 has 1 and the one of 128 has 2, five together.
            EXPECT_EQ(blocks, static_cast<long long>((cut[1] - cut[0] + 63) / 64));
            for (long long b = 0; b < blocks; ++b) {
                Partial p{first + b, 0.0, std::vector<double>(m), std::vector<double>(m * m)};
                int accurate = -1;
                ASSERT_EQ(pedpoly_analysis_evaluate_block(shard.get(), b, x.data(), &p.loglik, p.gradient.data(),
                                                          p.hessian.data(), &accurate),
                          PEDPOLY_OK);
                EXPECT_EQ(accurate, 1);
                parts.push_back(std::move(p));
            }
            // The block argument is local to the shard and runs from 0 to blocks - 1, although the
            // first global number was set.
            EXPECT_EQ(pedpoly_analysis_evaluate_block(shard.get(), blocks, x.data(), nullptr, nullptr, nullptr, nullptr),
                      PEDPOLY_ERR_BAD_ARGUMENT);
            // One slot per method, indexed by the pedpoly_method value. The sentinels show that
            // the slots read below were filled.
            long long counts[4] = {-1, -1, -1, -1};
            ASSERT_EQ(pedpoly_analysis_counts_by_method(shard.get(), counts, 4), PEDPOLY_OK);
            EXPECT_EQ(counts[PEDPOLY_METHOD_POLYNOMIAL] + counts[PEDPOLY_METHOD_DIRECT],
                      static_cast<long long>(cut[1] - cut[0]))
                << "a block's evaluation is counted";
        }
        // Floating-point addition is not associative, so the parts have to be added in the order
        // of the whole set. The shards were evaluated in another order on purpose, and without
        // this sort the last bits could differ.
        std::sort(parts.begin(), parts.end(), [](const Partial& a, const Partial& b) { return a.block < b.block; });
        EXPECT_EQ(shard_counts.phenotyped, whole_counts.phenotyped);
        EXPECT_EQ(shard_counts.affected, whole_counts.affected);
        EXPECT_EQ(shard_counts.parent_child, whole_counts.parent_child);
        EXPECT_EQ(shard_counts.parent_child_affected, whole_counts.parent_child_affected);
        EXPECT_EQ(shard_counts.sibs, whole_counts.sibs);
        EXPECT_EQ(shard_counts.sibs_affected, whole_counts.sibs_affected);
        double total = 0;
        std::vector<double> g(m, 0.0), h(m * m, 0.0);
        for (const Partial& p : parts) {
            total += p.loglik;
            for (std::size_t j = 0; j < m; ++j) g[j] += p.gradient[j];
            for (std::size_t j = 0; j < m * m; ++j) h[j] += p.hessian[j];
        }
        // Adding the blocks to a start of 0 in global order has to repeat the library's own sum
        // exactly, even though that one ran on several threads.
        EXPECT_TRUE(testing_::bit_identical(total, want));
        EXPECT_EQ(g, want_g);
        EXPECT_EQ(h, want_h);
        EXPECT_EQ(pedpoly_analysis_set_first_block(whole.get(), -1), PEDPOLY_ERR_BAD_ARGUMENT);
    }
}

// Blocks ended by the caller: they are the sum's blocks (one may be empty),
// all blocks at once on several threads are the blocks one by one, and a
// share whose blocks are ended where the whole set's are gives its blocks'
// bits; with tied classes merged, and at a point some block makes impossible.
TEST(TypedApi, BlocksEndedByTheCallerAreTheSumsAndEvaluateTogetherAsOneByOne) {
    std::mt19937_64 rng(777);
    for (int n_classes : {1, 2}) {
        SCOPED_TRACE(n_classes);
        const std::vector<Family> families = random_families(rng, 300, n_classes);
        pedpoly_analysis_options o;
        pedpoly_analysis_options_default(&o);
        o.freq = 0.3;
        o.threads = 3;
        const std::size_t m = static_cast<std::size_t>(3 * n_classes + 1);
        std::unique_ptr<pedpoly_model, void (*)(pedpoly_model*)> model(nullptr, pedpoly_model_free);
        if (n_classes == 2) {
            pedpoly_model* made = nullptr;
            ASSERT_EQ(pedpoly_model_create(2, &made), PEDPOLY_OK);
            model.reset(made);
            // Class 1 takes the penetrances of class 0. Only the run with two classes has a model
            // at all; with one class the pointer stays null and nothing is merged.
            ASSERT_EQ(pedpoly_model_tie(made, 1, 0), PEDPOLY_OK);
        }
        // The whole set: blocks end after members 37, 37 (an empty block), 100 and 250.
        const std::vector<std::size_t> ends = {37, 37, 100, 250};
        // Builds an analysis of the members from begin to end with the block ends of the whole
        // set. The ends are compared with the global position i + 1, so a shard gets its breaks at
        // the same members as the whole set does.
        auto build = [&](std::size_t begin, std::size_t end, long long first_block) {
            AnalysisPtr a = analysis_of(families, 0, 0, o, n_classes);
            for (std::size_t i = begin; i < end; ++i) {
                const pedpoly_pedigree_columns c = spec_of(families[i], n_classes);
                EXPECT_EQ(pedpoly_analysis_add_columns(a.get(), &c, nullptr), PEDPOLY_OK);
                // Counts how often this position is listed. At 37 the count is 2, so the second
                // call closes a block to which nothing was added.
                for (long k = std::count(ends.begin(), ends.end(), i + 1); k > 0; --k) {
                    EXPECT_EQ(pedpoly_analysis_end_block(a.get()), PEDPOLY_OK);
                }
            }
            EXPECT_EQ(pedpoly_analysis_set_first_block(a.get(), first_block), PEDPOLY_OK);
            if (model) {
                // Merging comes after the pedigrees have been added, so it applies to members
                // already present.
                EXPECT_EQ(pedpoly_analysis_merge_tied(a.get(), model.get()), PEDPOLY_OK);
            }
            return a;
        };
        const AnalysisPtr whole = build(0, families.size(), 0);
        long long blocks = -1, first = -1;
        ASSERT_EQ(pedpoly_analysis_blocks(whole.get(), &blocks, &first), PEDPOLY_OK);
        // The blocks are [0, 37), an empty one, [37, 100), [100, 250) and [250, 300). The last is
        // closed by the end of the data, and the one with 150 members shows that ended blocks are
        // not cut at 64.
        EXPECT_EQ(blocks, 5);

        std::uniform_real_distribution<double> u(0.05, 0.95);
        std::vector<double> x(m);
        for (std::size_t j = 0; j + 1 < m; ++j) x[j] = u(rng);
        // The merged analysis treats the two classes as one, so the point has to respect the tie:
        // x[0] to x[2] are copied to x[3] to x[5].
        if (n_classes == 2) std::copy(x.begin(), x.begin() + 3, x.begin() + 3);  // tied: class 2 has class 1's
        x[m - 1] = o.freq;
        std::vector<double> zero_pen = x;
        // Clears the penetrances but leaves the last entry, p, as it was.
        std::fill(zero_pen.begin(), zero_pen.end() - 1, 0.0);  // every affected person impossible
        for (const std::vector<double>& at : {x, zero_pen}) {
            const std::size_t nb = static_cast<std::size_t>(blocks);
            // Results of the blocks lie one after another: block b has its gradient from b * m and
            // its Hessian from b * m * m.
            std::vector<double> l(nb), g(nb * m), h(nb * m * m);
            std::vector<int> codes(nb, -1), accurate(nb, -1);
            ASSERT_EQ(pedpoly_analysis_evaluate_blocks(whole.get(), at.data(), l.data(), g.data(), h.data(), codes.data(),
                                                       accurate.data()),
                      PEDPOLY_OK);
            double total = 0.0;
            std::vector<double> tg(m, 0.0), th(m * m, 0.0);
            int first_code = PEDPOLY_OK;
            for (std::size_t b = 0; b < nb; ++b) {
                SCOPED_TRACE(b);
                double lb = 0.0;
                std::vector<double> gb(m), hb(m * m);
                int ab = -1;
                const int code = pedpoly_analysis_evaluate_block(whole.get(), static_cast<long long>(b), at.data(), &lb,
                                                                 gb.data(), hb.data(), &ab);
                // A failing block does not end the call. Its code is stored in its own slot, while
                // the call as a whole returns PEDPOLY_OK and the other blocks have their results.
                EXPECT_EQ(codes[b], code);
                EXPECT_TRUE(testing_::bit_identical(l[b], lb));
                EXPECT_EQ(std::vector<double>(g.begin() + static_cast<long>(b * m), g.begin() + static_cast<long>((b + 1) * m)), gb);
                EXPECT_EQ(std::vector<double>(h.begin() + static_cast<long>(b * m * m), h.begin() + static_cast<long>((b + 1) * m * m)), hb);
                EXPECT_EQ(accurate[b], ab);
                if (b == 1) {
                    EXPECT_EQ(l[b], 0.0) << "the empty block";
                }
                // Keeps the first code other than PEDPOLY_OK in block order. The evaluation of the
                // whole set is expected to report that same code.
                if (first_code == PEDPOLY_OK) first_code = code;
                total += l[b];
                for (std::size_t j = 0; j < m; ++j) tg[j] += g[b * m + j];
                for (std::size_t j = 0; j < m * m; ++j) th[j] += h[b * m * m + j];
            }
            double want = 0.0;
            std::vector<double> want_g(m), want_h(m * m);
            const int code = pedpoly_analysis_evaluate(whole.get(), at.data(), &want, want_g.data(), want_h.data(), nullptr, nullptr);
            EXPECT_EQ(code, first_code);
            // At the impossible point only the code is compared, since the sums then hold no
            // usable total.
            if (code == PEDPOLY_OK) {
                EXPECT_TRUE(testing_::bit_identical(total, want));
                EXPECT_EQ(tg, want_g);
                EXPECT_EQ(th, want_h);
            } else {
                EXPECT_EQ(code, PEDPOLY_ERR_IMPOSSIBLE);
            }
        }
        // Shards that end their blocks where the whole set does: members
        // [100, 250) are block 3 (ended at 250), [250, 300) block 4.
        struct Cut {
            std::size_t begin, end;
            long long first;
        };
        for (const Cut& cut : {Cut{100, 250, 3}, Cut{250, 300, 4}}) {
            const AnalysisPtr shard = build(cut.begin, cut.end, cut.first);
            long long n = -1;
            ASSERT_EQ(pedpoly_analysis_blocks(shard.get(), &n, &first), PEDPOLY_OK);
            // For the shard ending at 250 the last member is followed by an end call. That closes
            // the block without opening an empty one, so the count stays 1.
            EXPECT_EQ(n, 1);
            EXPECT_EQ(first, cut.first);
            double mine = 0.0, theirs = 0.0;
            std::vector<double> gm(m), gt(m);
            ASSERT_EQ(pedpoly_analysis_evaluate_block(shard.get(), 0, x.data(), &mine, gm.data(), nullptr, nullptr), PEDPOLY_OK);
            // Block 0 of the shard against its global number in the whole set. Equal bits mean
            // that a block's sum does not depend on the blocks before it.
            ASSERT_EQ(pedpoly_analysis_evaluate_block(whole.get(), cut.first, x.data(), &theirs, gt.data(), nullptr, nullptr),
                      PEDPOLY_OK);
            EXPECT_TRUE(testing_::bit_identical(mine, theirs));
            EXPECT_EQ(gm, gt);
        }
        EXPECT_EQ(pedpoly_analysis_end_block(nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
        // Without any output array there is nowhere to put the results, and the call is refused.
        EXPECT_EQ(pedpoly_analysis_evaluate_blocks(whole.get(), x.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
                  PEDPOLY_ERR_BAD_ARGUMENT);
    }
}

// Pedigrees dropped from an analysis (as the tool drops those the library
// refused): the rest keep their order and the ended blocks their places, so
// the sums are those of an analysis built without them.
TEST(TypedApi, DroppedPedigreesLeaveTheBlocksOfTheOthers) {
    std::mt19937_64 rng(99);
    const std::vector<Family> families = random_families(rng, 300, 1);
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.freq = 0.3;
    o.threads = 2;
    // One member goes from the first block, one from the second and two from the third, among them
    // the last pedigree of the set.
    const std::vector<std::size_t> dropped = {5, 150, 250, 299};
    AnalysisPtr all = analysis_of(families, 0, 0, o, 1), kept = analysis_of(families, 0, 0, o, 1);
    std::vector<int> drop(families.size(), 0);
    for (std::size_t i = 0; i < families.size(); ++i) {
        const pedpoly_pedigree_columns c = spec_of(families[i], 1);
        ASSERT_EQ(pedpoly_analysis_add_columns(all.get(), &c, nullptr), PEDPOLY_OK);
        drop[i] = std::count(dropped.begin(), dropped.end(), i) > 0 ? 1 : 0;
        if (drop[i] == 0) {
            ASSERT_EQ(pedpoly_analysis_add_columns(kept.get(), &c, nullptr), PEDPOLY_OK);
        }
        // Both analyses end their blocks after the same original member. kept has then received
        // only 99 pedigrees, so its blocks hold 99, 99 and 98 members, just what dropping should
        // leave in all.
        if (i + 1 == 100 || i + 1 == 200) {
            ASSERT_EQ(pedpoly_analysis_end_block(all.get()), PEDPOLY_OK);
            ASSERT_EQ(pedpoly_analysis_end_block(kept.get()), PEDPOLY_OK);
        }
    }
    ASSERT_EQ(pedpoly_analysis_prepare(all.get(), nullptr), PEDPOLY_OK);  // dropped once prepared, too
    // drop has one flag per pedigree by its original index, nonzero to remove it. After the call
    // the size is 300 - 4 = 296.
    ASSERT_EQ(pedpoly_analysis_drop(all.get(), drop.data()), PEDPOLY_OK);
    int n = 0, m = 0;
    ASSERT_EQ(pedpoly_analysis_size(all.get(), &n, &m), PEDPOLY_OK);
    EXPECT_EQ(n, static_cast<int>(families.size() - dropped.size()));
    long long blocks = 0, kept_blocks = 0;
    ASSERT_EQ(pedpoly_analysis_blocks(all.get(), &blocks, nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_blocks(kept.get(), &kept_blocks, nullptr), PEDPOLY_OK);
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(blocks, kept_blocks);
    const double x[4] = {0.1, 0.45, 0.8, 0.3};
    // Three blocks of four parameters give gradients of length 12.
    std::vector<double> l(3), g(12), lk(3), gk(12);
    std::vector<int> codes(3), codes_kept(3);
    ASSERT_EQ(pedpoly_analysis_evaluate_blocks(all.get(), x, l.data(), g.data(), nullptr, codes.data(), nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_evaluate_blocks(kept.get(), x, lk.data(), gk.data(), nullptr, codes_kept.data(), nullptr),
              PEDPOLY_OK);
    EXPECT_EQ(l, lk);
    EXPECT_EQ(g, gk);
    EXPECT_EQ(pedpoly_analysis_drop(all.get(), nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
}

// A caller's objective that is an analysis evaluated through the API, and
// counts its calls; fail_after >= 0 makes call number fail_after return code.
struct ForwardedAnalysis {
    pedpoly_analysis* analysis;
    int calls = 0;
    int fail_after = -1;
    int code = PEDPOLY_OK;
    // Static, because the API takes a plain function pointer. The object comes back through self,
    // which has to be the address given in pedpoly_objective.
    static int evaluate(void* self, const double* x, int want_hessian, double* loglik, double* gradient,
                        double* hessian, int* accurate) {
        auto* f = static_cast<ForwardedAnalysis*>(self);
        // Calls are counted only while fail_after is not negative, since the first condition cuts
        // the second off. With fail_after at 5, calls 0 to 4 are forwarded, and the sixth and
        // those after it return code without touching the outputs.
        if (f->fail_after >= 0 && f->calls++ >= f->fail_after) return f->code;
        // The Hessian pointer is passed on only when the fit asks for it, so the analysis does the
        // same work as in a direct fit.
        const int code = pedpoly_analysis_evaluate(f->analysis, x, loglik, gradient, want_hessian ? hessian : nullptr,
                                                   accurate, nullptr);
        return code;
    }
};

TEST(TypedApi, FitOnACallersObjectiveIsTheAnalysisFit) {
    std::mt19937_64 rng(77);
    const std::vector<Family> families = random_families(rng, 120, 1);
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.freq = 0.4;
    const AnalysisPtr analysis = analysis_of(families, 0, families.size(), o, 1);
    pedpoly_model* model = nullptr;
    ASSERT_EQ(pedpoly_model_create(1, &model), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_set_restriction(model, 0, PEDPOLY_RESTRICTION_DOMINANT), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_set_frequency(model, 0, o.freq), PEDPOLY_OK);

    pedpoly_fit_result* direct = nullptr;
    ASSERT_EQ(pedpoly_fit(analysis.get(), model, nullptr, &direct), PEDPOLY_OK);
    // With the analysis's affection counts the caller's fit starts where the
    // analysis's does, and so ends there bit for bit.
    pedpoly_affection_counts counts{};
    ASSERT_EQ(pedpoly_analysis_affection_counts(analysis.get(), &counts), PEDPOLY_OK);
    EXPECT_GT(counts.phenotyped, 0);
    EXPECT_GT(counts.parent_child, 0);
    EXPECT_LE(counts.affected, counts.phenotyped);
    EXPECT_LE(counts.sibs_affected, counts.sibs);
    ForwardedAnalysis forwarded{analysis.get()};
    // The struct holds addresses only, so forwarded and counts have to live as long as fits are
    // run on it. The class count of 1 has to match the model's.
    const pedpoly_objective objective{1, &ForwardedAnalysis::evaluate, &forwarded, &counts};
    pedpoly_fit_result* caller = nullptr;
    ASSERT_EQ(pedpoly_fit_objective(&objective, model, nullptr, &caller), PEDPOLY_OK);

    int k = 0;
    ASSERT_EQ(pedpoly_fit_result_size(caller, &k, nullptr), PEDPOLY_OK);
    std::vector<double> t1(static_cast<std::size_t>(k)), t2(t1.size()), se1(t1.size()), se2(t1.size());
    ASSERT_EQ(pedpoly_fit_result_estimates(direct, t1.data(), se1.data(), nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_fit_result_estimates(caller, t2.data(), se2.data(), nullptr), PEDPOLY_OK);
    EXPECT_EQ(t1, t2);
    for (std::size_t j = 0; j < se1.size(); ++j) EXPECT_TRUE(testing_::bit_identical(se1[j], se2[j]));
    double ll1 = 0, ll2 = 0;
    int c1 = -1, c2 = -1, e1 = -1, e2 = -1;
    ASSERT_EQ(pedpoly_fit_result_summary(direct, &ll1, &c1, &e1, nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_fit_result_summary(caller, &ll2, &c2, &e2, nullptr), PEDPOLY_OK);
    EXPECT_TRUE(testing_::bit_identical(ll1, ll2));
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 1);
    // The same number of evaluations shows that the two fits took the same path and did not just
    // end at the same place.
    EXPECT_EQ(e1, e2);

    // Without counts: the fixed starts, the same optimum.
    const pedpoly_objective no_counts{1, &ForwardedAnalysis::evaluate, &forwarded, nullptr};
    pedpoly_fit_result* fixed_starts = nullptr;
    ASSERT_EQ(pedpoly_fit_objective(&no_counts, model, nullptr, &fixed_starts), PEDPOLY_OK);
    double ll3 = 0;
    std::vector<double> t3(t1.size());
    ASSERT_EQ(pedpoly_fit_result_summary(fixed_starts, &ll3, nullptr, nullptr, nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_fit_result_estimates(fixed_starts, t3.data(), nullptr, nullptr), PEDPOLY_OK);
    // Other starts lead to the optimum along another path, so only closeness can be asked here.
    // The likelihood is flat at its top, which is why the parameters get a wider tolerance than ln
    // L.
    EXPECT_NEAR(ll3, ll1, 1e-8);
    for (std::size_t j = 0; j < t1.size(); ++j) EXPECT_NEAR(t3[j], t1[j], 1e-4);
    pedpoly_fit_result_free(fixed_starts);

    pedpoly_fit_result* at1 = nullptr;
    pedpoly_fit_result* at2 = nullptr;
    ASSERT_EQ(pedpoly_standard_errors(analysis.get(), model, t1.data(), k, &at1), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_standard_errors_objective(&objective, model, t1.data(), k, &at2), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_fit_result_estimates(at1, nullptr, se1.data(), nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_fit_result_estimates(at2, nullptr, se2.data(), nullptr), PEDPOLY_OK);
    for (std::size_t j = 0; j < se1.size(); ++j) EXPECT_TRUE(testing_::bit_identical(se1[j], se2[j]));
    pedpoly_fit_result_free(at1);
    pedpoly_fit_result_free(at2);

    // A code other than PEDPOLY_ERR_IMPOSSIBLE stops the fit and is reported.
    ForwardedAnalysis failing{analysis.get(), 0, 5, PEDPOLY_ERR_NO_MEMORY};
    const pedpoly_objective breaks{1, &ForwardedAnalysis::evaluate, &failing, &counts};
    pedpoly_fit_result* stopped = nullptr;
    // The fit call itself returns PEDPOLY_OK and still delivers a result. The callback's code has
    // to be read from that result's summary, and converged is then 0.
    ASSERT_EQ(pedpoly_fit_objective(&breaks, model, nullptr, &stopped), PEDPOLY_OK);
    int code = 0, converged = -1;
    ASSERT_EQ(pedpoly_fit_result_summary(stopped, nullptr, &converged, nullptr, &code), PEDPOLY_OK);
    EXPECT_EQ(code, PEDPOLY_ERR_NO_MEMORY);
    EXPECT_EQ(converged, 0);
    int n_runs = -1, n_starts = -1;
    ASSERT_EQ(pedpoly_fit_result_runs(stopped, &n_runs, &n_starts), PEDPOLY_OK);
    EXPECT_EQ(n_runs, n_starts) << "no polish after a stop";
    pedpoly_fit_result_free(stopped);

    // Arguments.
    pedpoly_fit_result* none = nullptr;
    const pedpoly_objective no_function{1, nullptr, nullptr, nullptr};
    EXPECT_EQ(pedpoly_fit_objective(&no_function, model, nullptr, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    const pedpoly_objective two_classes{2, &ForwardedAnalysis::evaluate, &forwarded, nullptr};
    // The objective speaks of two classes and the model of one. The mismatch is refused before the
    // callback is of any use.
    EXPECT_EQ(pedpoly_fit_objective(&two_classes, model, nullptr, &none), PEDPOLY_ERR_BAD_CLASS);
    EXPECT_EQ(pedpoly_fit_objective(nullptr, model, nullptr, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    // The length of theta has to equal the number of free parameters, so k + 1 is refused.
    EXPECT_EQ(pedpoly_standard_errors_objective(&objective, model, t1.data(), k + 1, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    // One check for the four refusals above, which shared this pointer: none of them left a result
    // in it.
    EXPECT_EQ(none, nullptr);
    pedpoly_fit_result_free(direct);
    pedpoly_fit_result_free(caller);
    pedpoly_model_free(model);
}

TEST(TypedApi, UnlinkedIndividualsAreIndependentFounders) {
    // Six individuals linked to nobody: two classes, a proband, unknowns.
    const std::vector<int> status = {2, 1, 0, 2, 1, 2}, liability = {0, 0, 1, 1, 1, 0}, proband = {0, 0, 0, 1, 0, 0};
    const double x[7] = {0.1, 0.35, 0.8, 0.02, 0.5, 0.95, 0.3};
    // Genotype weights under Hardy-Weinberg proportions. For p = 0.3 they are 0.09, 0.42 and 0.49,
    // which add to 1.
    const double p = x[6], w[3] = {p * p, 2 * p * (1 - p), (1 - p) * (1 - p)};
    // The oracle: each phenotyped individual's Hardy-Weinberg marginal.
    auto marginal = [&](std::size_t r) {
        double a = 0;
        // x lists the penetrances class by class, so class 1 starts at index 3. Individual 3,
        // affected and in class 1, has 0.09 * 0.02 + 0.42 * 0.5 + 0.49 * 0.95 = 0.6773.
        for (int g = 0; g < 3; ++g) a += w[g] * x[3 * liability[r] + g];
        return status[r] == 2 ? a : 1 - a;
    };
    for (pedpoly_ascertainment asc : {PEDPOLY_ASCERTAINMENT_NONE, PEDPOLY_ASCERTAINMENT_PROBAND}) {
        SCOPED_TRACE(asc);
        pedpoly_analysis_options o;
        pedpoly_analysis_options_default(&o);
        o.ascertainment = asc;
        o.estimate_freq = 1;
        pedpoly_analysis* a = nullptr;
        ASSERT_EQ(pedpoly_analysis_create(2, &o, &a), PEDPOLY_OK);
        const AnalysisPtr owner(a, pedpoly_analysis_free);
        int row = 99;
        ASSERT_EQ(pedpoly_analysis_add_unlinked(a, 6, status.data(), liability.data(), proband.data(), &row), PEDPOLY_OK);
        EXPECT_EQ(row, -1);
        // Independence turns the likelihood into a product, so its logarithm is a plain sum.
        // Individual 2 has unknown status and adds nothing, which leaves five terms, or four when
        // individual 3 is left out as the proband.
        double want = 0;
        for (std::size_t r = 0; r < status.size(); ++r)
            if (status[r] != 0 && !(asc == PEDPOLY_ASCERTAINMENT_PROBAND && proband[r] == 1))
                want += std::log(marginal(r));  // a proband's own factor cancels under correction
        pedpoly_pedigree_value v{};
        std::vector<double> g(7);
        ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(a, 0, x, &v, g.data(), nullptr), PEDPOLY_OK);
        EXPECT_NEAR(v.loglik, want, 1e-13);
        EXPECT_EQ(v.method, PEDPOLY_METHOD_CLOSED_FORM);
        // The score against differences of ln L, every class's penetrances and p.
        for (std::size_t j = 0; j < 7; ++j) {
            double up[7], down[7];
            std::copy(x, x + 7, up);
            std::copy(x, x + 7, down);
            // A central difference with step 1e-6 has a truncation error of order 1e-12, and
            // rounding adds far less than the tolerance of 1e-6. The entries of x keep at least
            // 0.02 from 0 and 1, so the shifted points stay in range.
            up[j] += 1e-6;
            down[j] -= 1e-6;
            pedpoly_pedigree_value vu{}, vd{};
            ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(a, 0, up, &vu, nullptr, nullptr), PEDPOLY_OK);
            ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(a, 0, down, &vd, nullptr, nullptr), PEDPOLY_OK);
            EXPECT_NEAR(g[j], (vu.loglik - vd.loglik) / 2e-6, 1e-6) << "x" << j;
        }
        double total = 0;
        ASSERT_EQ(pedpoly_analysis_evaluate(a, x, &total, nullptr, nullptr, nullptr, nullptr), PEDPOLY_OK);
        // The analysis has a single member, so its total is that member's value to the bit.
        EXPECT_EQ(total, v.loglik);
        long long counts[4] = {-1, -1, -1, -1};
        ASSERT_EQ(pedpoly_analysis_counts_by_method(a, counts, 4), PEDPOLY_OK);
        // The whole group of six counts as one pedigree and one evaluation, not six.
        EXPECT_EQ(counts[PEDPOLY_METHOD_CLOSED_FORM], 1);
        EXPECT_EQ(counts[PEDPOLY_METHOD_POLYNOMIAL] + counts[PEDPOLY_METHOD_DIRECT] + counts[PEDPOLY_METHOD_AUTO], 0);
        pedpoly_pedigree_plan plan{};
        ASSERT_EQ(pedpoly_analysis_plan(a, 0, &plan), PEDPOLY_OK);
        EXPECT_EQ(plan.method, PEDPOLY_METHOD_CLOSED_FORM);
        pedpoly_pedigree_info info{};
        ASSERT_EQ(pedpoly_analysis_describe(a, 0, &info), PEDPOLY_OK);
        EXPECT_EQ(info.rows, 6);
        EXPECT_EQ(info.phenotyped, 5);
        EXPECT_EQ(info.probands, 1);
        EXPECT_EQ(info.loops, 0);
        pedpoly_peel_estimate e{};
        ASSERT_EQ(pedpoly_analysis_estimate(a, 0, &e, nullptr, 0), PEDPOLY_OK);
        EXPECT_EQ(e.within_budget, 1);
        // Nobody is linked to anybody, so there is no set of people to sum over jointly.
        EXPECT_EQ(e.largest_set, 0);
        // An affected individual whose class gives no one the disease.
        const double none_affected[7] = {0.0, 0.0, 0.0, 0.02, 0.5, 0.95, 0.3};
        int failed = -1;
        EXPECT_EQ(pedpoly_analysis_evaluate(a, none_affected, &total, nullptr, nullptr, nullptr, &failed),
                  PEDPOLY_ERR_IMPOSSIBLE);
        // failed receives the index of the pedigree that made the point impossible, and -1 after a
        // point that succeeds.
        EXPECT_EQ(failed, 0);
        // The last point's failure stays readable for whoever took it (a fit).
        int last = -7;
        ASSERT_EQ(pedpoly_analysis_failed_pedigree(a, &last), PEDPOLY_OK);
        EXPECT_EQ(last, 0);
        ASSERT_EQ(pedpoly_analysis_evaluate(a, x, &total, nullptr, nullptr, nullptr, &failed), PEDPOLY_OK);
        EXPECT_EQ(failed, -1);
        ASSERT_EQ(pedpoly_analysis_failed_pedigree(a, &last), PEDPOLY_OK);
        EXPECT_EQ(last, -1);
        EXPECT_EQ(pedpoly_analysis_failed_pedigree(a, nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
        int rows[6], n_rows = -1;
        ASSERT_EQ(pedpoly_analysis_unexplained(a, 0, none_affected, rows, 6, &n_rows), PEDPOLY_OK);
        // Individuals 0 and 5 are affected and in class 0, where the penetrances are now 0.
        // Individual 3 is affected too, but in class 1, which can still explain it. At the
        // ordinary point x the list is empty.
        ASSERT_EQ(n_rows, 2);
        EXPECT_EQ(rows[0], 0);
        EXPECT_EQ(rows[1], 5);
        ASSERT_EQ(pedpoly_analysis_unexplained(a, 0, x, rows, 6, &n_rows), PEDPOLY_OK);
        EXPECT_EQ(n_rows, 0);
        EXPECT_EQ(pedpoly_analysis_evaluate_pedigree(a, 0, x, &v, nullptr, g.data()), PEDPOLY_ERR_BAD_ARGUMENT)
            << "no Hessian of a closed form";
    }

    // Refusals name the individual and add nothing.
    struct Bad {
        // Columns for three individuals, with the code expected and the index, from 0, of the one
        // at fault.
        std::vector<int> status, liability, proband;
        int code, row;
    };
    const Bad bad[] = {
        {{1, 3, 2}, {0, 0, 0}, {0, 0, 0}, PEDPOLY_ERR_BAD_STATUS, 1},
        {{1, 2, 2}, {0, 0, 2}, {0, 0, 0}, PEDPOLY_ERR_BAD_CLASS, 2},
        {{0, 2, 2}, {0, 0, 0}, {1, 0, 0}, PEDPOLY_ERR_BAD_PROBAND, 0},
        {{1, 2, 2}, {0, 0, 0}, {0, 2, 0}, PEDPOLY_ERR_BAD_PROBAND, 1},
    };
    pedpoly_analysis* a = nullptr;
    // Null options are accepted and mean the defaults. The analysis has two classes, so class 2 in
    // the second case is out of range.
    ASSERT_EQ(pedpoly_analysis_create(2, nullptr, &a), PEDPOLY_OK);
    // The two proband cases differ: the first marks someone of unknown status as proband, the
    // second uses the value 2 where 0 or 1 is allowed.
    for (const Bad& b : bad) {
        int row = -7;
        EXPECT_EQ(pedpoly_analysis_add_unlinked(a, 3, b.status.data(), b.liability.data(), b.proband.data(), &row),
                  b.code);
        EXPECT_EQ(row, b.row);
    }
    int n = -1;
    ASSERT_EQ(pedpoly_analysis_size(a, &n, nullptr), PEDPOLY_OK);
    // The four refused groups went into the same analysis, and none of them left a member behind.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pedpoly_analysis_add_unlinked(a, 0, bad[0].status.data(), nullptr, nullptr, nullptr),
              PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_analysis_add_unlinked(a, 3, nullptr, nullptr, nullptr, nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_analysis_free(a);
}

TEST(TypedApi, EveryPedigreeIsTriedAndARefusedOneHasItsEstimate) {
    // A first-cousin marriage (a loop) and a nuclear family.
    const std::vector<int> id = {1, 2, 3, 4, 5, 6, 7, 8, 9}, father = {0, 0, 1, 1, 0, 3, 0, 7, 6},
                           mother = {0, 0, 2, 2, 0, 5, 0, 4, 8}, status = {1, 2, 0, 1, 2, 1, 0, 2, 2};
    const std::vector<int> nid = {1, 2, 3, 4}, nfather = {0, 0, 1, 1}, nmother = {0, 0, 2, 2}, nstatus = {2, 1, 2, 0};
    const pedpoly_pedigree_columns loop{9, id.data(), father.data(), mother.data(), status.data(),
                                     nullptr, nullptr, nullptr, 1, nullptr};
    const pedpoly_pedigree_columns nuclear{4, nid.data(), nfather.data(), nmother.data(), nstatus.data(),
                                        nullptr, nullptr, nullptr, 1, nullptr};
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.method = PEDPOLY_METHOD_DIRECT;
    // Builds the set nuclear, loop, nuclear under the given work limit and returns its findings
    // through pointers. ASSERT macros return without a value, so the lambda cannot return the
    // results itself; a failure inside ends the lambda only.
    auto estimates = [&](double max_work, std::vector<pedpoly_peel_estimate>* out, std::vector<int>* codes,
                         std::vector<int>* loop_rows) {
        o.max_work = max_work;
        pedpoly_analysis* a = nullptr;
        ASSERT_EQ(pedpoly_analysis_create(1, &o, &a), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_add_columns(a, &nuclear, nullptr), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_add_columns(a, &loop, nullptr), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_add_columns(a, &nuclear, nullptr), PEDPOLY_OK);
        out->assign(3, pedpoly_peel_estimate{});
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pedpoly_analysis_estimate(a, i, &(*out)[i], nullptr, 0), PEDPOLY_OK);
        // The first round of estimates gives the number of rows in the largest set, and this
        // second call fills an array of just that length.
        loop_rows->assign(static_cast<std::size_t>((*out)[1].n_largest_rows), -1);
        ASSERT_EQ(pedpoly_analysis_estimate(a, 1, &(*out)[1], loop_rows->data(),
                                            static_cast<int>(loop_rows->size())),
                  PEDPOLY_OK);
        codes->assign(3, -1);
        // The return value is not checked, because the second run expects a refusal. What matters
        // is the code written for each pedigree.
        pedpoly_analysis_prepare_each(a, codes->data());
        pedpoly_analysis_free(a);
    };
    std::vector<pedpoly_peel_estimate> e;
    std::vector<int> codes, rows;
    estimates(2e10, &e, &codes, &rows);
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(e[1].loops, 1);
    EXPECT_EQ(e[0].loops, 0);
    EXPECT_GT(e[1].work, e[0].work) << "the loop costs more";
    EXPECT_GT(e[1].largest_set, e[0].largest_set);
    EXPECT_EQ(e[1].n_largest_rows, e[1].largest_set);
    // The rows are positions in the loop pedigree, counted from 0, so with nine people they lie
    // between 0 and 8.
    for (int r : rows) {
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 9);
    }
    EXPECT_EQ(e[1].max_work, 2e10);
    EXPECT_GT(e[1].max_bytes, 0.0);
    // A budget between the two: the loop alone is refused, and the other
    // pedigrees are still tried.
    const double between = 0.5 * (e[0].work + e[1].work);
    estimates(between, &e, &codes, &rows);
    // The nuclear family after the loop still gets code 0, so a refusal does not stop the pass.
    EXPECT_EQ(codes, (std::vector<int>{0, PEDPOLY_ERR_TOO_COMPLEX, 0}));
    EXPECT_EQ(e[1].within_budget, 0);
    EXPECT_EQ(e[0].within_budget, 1);
    // The estimate is still available for the refused pedigree, with the work needed and the limit
    // it broke, which is what a caller needs to choose another limit.
    EXPECT_GT(e[1].work, e[1].max_work);
    EXPECT_EQ(e[1].max_work, between);
}

TEST(TypedApi, ModelMarginAndMap) {
    pedpoly_model* model = nullptr;
    ASSERT_EQ(pedpoly_model_create(1, &model), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_set_restriction(model, 0, PEDPOLY_RESTRICTION_ADDITIVE), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_set_margin(model, 0.01), PEDPOLY_OK);
    int k = 0, m = 0;
    ASSERT_EQ(pedpoly_model_size(model, &k, &m), PEDPOLY_OK);
    // Under the additive restriction the middle penetrance follows from the outer two, so two of
    // the four natural parameters are free, p being fixed.
    ASSERT_EQ(k, 2);
    ASSERT_EQ(m, 4);
    double offset[4], a[8], lower[2], upper[2];
    ASSERT_EQ(pedpoly_model_map(model, offset, a, lower, upper), PEDPOLY_OK);
    for (int j = 0; j < 2; ++j) {
        // A margin of eps keeps the free penetrances within eps and 1 - eps, here 0.01 and 0.99.
        EXPECT_EQ(lower[j], 0.01);
        EXPECT_EQ(upper[j], 0.99);
    }
    // pen1 = (pen0 + pen2) / 2 whatever theta: row 1 is half of rows 0 and 2.
    for (int j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(a[1 * 2 + j], 0.5 * (a[0 * 2 + j] + a[2 * 2 + j]));
    EXPECT_EQ(offset[3], 0.5) << "p fixed at its default";
    for (double eps : {0.0, 0.1, -1.0, std::nan("")}) EXPECT_EQ(pedpoly_model_set_margin(model, eps), PEDPOLY_ERR_BAD_ARGUMENT);
    // A contradiction: the map is not there until it is resolved.
    ASSERT_EQ(pedpoly_model_fix_penetrance(model, 0, 0, 0.2), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_fix_penetrance(model, 0, 2, 0.4), PEDPOLY_OK);
    // The outer penetrances 0.2 and 0.4 force the middle one to 0.3, so fixing it at 0.9
    // contradicts the restriction. The setter accepts it, and the calls that need the compiled
    // model refuse.
    ASSERT_EQ(pedpoly_model_fix_penetrance(model, 0, 1, 0.9), PEDPOLY_OK);
    char why[200];
    EXPECT_EQ(pedpoly_model_check(model, why, 200), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_GT(std::strlen(why), 0u);
    EXPECT_EQ(pedpoly_model_size(model, &k, &m), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_model_map(model, offset, nullptr, nullptr, nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
    ASSERT_EQ(pedpoly_model_fix_penetrance(model, 0, 1, std::nan("")), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_size(model, &k, &m), PEDPOLY_OK);
    // With the middle value released the model compiles again. The outer two are fixed and
    // determine the middle one, so no parameter is left free, and row 1 is reported as fixed
    // although no value was given for it.
    EXPECT_EQ(k, 0);
    const char* relation = nullptr;
    int fixed = -1;
    ASSERT_EQ(pedpoly_model_relation(model, 1, &relation, &fixed), PEDPOLY_OK);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(pedpoly_model_relation(model, 4, &relation, &fixed), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_model_free(model);
}

TEST(TypedApi, UnlinkedPolynomialIsTheProductOfTheMarginals) {
    // Founders only: the genotype sum over them is the product of their marginals.
    const std::vector<int> status = {2, 0, 1, 2, 1, 1, 2};
    std::vector<testing_::PedRow> rows;
    // Father and mother are 0 in each row, which makes them founders, so the exhaustive sum treats
    // the same people as unlinked.
    for (std::size_t r = 0; r < status.size(); ++r) rows.push_back({static_cast<int>(r) + 1, 0, 0, 0, status[r]});
    const double p = 0.27;
    pedpoly_polynomial* poly = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create_unlinked(static_cast<int>(status.size()), status.data(), p, 0, &poly),
              PEDPOLY_OK);
    int n_term = 0;
    double at = 0;
    ASSERT_EQ(pedpoly_polynomial_size(poly, &n_term, &at), PEDPOLY_OK);
    EXPECT_EQ(at, p);
    // Six of the seven people are phenotyped, so exponents reach 6 at most and fit in one digit of
    // base 11.
    const int k = 6, base = 11;
    // The number of monomials in three variables of degree at most k. For k = 6 it is 7 * 8 * 9 /
    // 6 = 84.
    EXPECT_LE(n_term, (k + 1) * (k + 2) * (k + 3) / 6);
    std::vector<double> coef(static_cast<std::size_t>(n_term));
    std::vector<int> expo(coef.size());
    ASSERT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term), PEDPOLY_OK);
    EXPECT_TRUE(std::is_sorted(expo.begin(), expo.end()));
    for (const std::array<double, 3>& pen : {std::array<double, 3>{0.1, 0.5, 0.9}, std::array<double, 3>{0.8, 0.3, 0.02}}) {
        double sum = 0;
        // Unpacks the exponents as digits in the base. For example 256 = 2 * 121 + 1 * 11 + 3
        // stands for exponents 3, 1 and 2 of the three penetrances in order.
        for (std::size_t t = 0; t < coef.size(); ++t)
            sum += coef[t] * std::pow(pen[0], expo[t] % base) * std::pow(pen[1], (expo[t] / base) % base) *
                   std::pow(pen[2], expo[t] / (base * base));
        const double oracle = static_cast<double>(testing_::exhaustive_likelihood(rows, p, pen.data()));
        // The oracle sums over the genotypes one combination at a time, so the two agree up to
        // rounding, measured relative to the value.
        EXPECT_NEAR(sum, oracle, 1e-13 * oracle);
        double ll = 0, bound = 0;
        ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen.data(), &ll, nullptr, nullptr, &bound), PEDPOLY_OK);
        EXPECT_NEAR(ll, std::log(oracle), 1e-12);
        EXPECT_TRUE(std::isinf(bound)) << "the expansion's rounding is not certified";
    }
    // An exponent of 6 is not a digit in base 6, so two different terms could get the same code.
    EXPECT_EQ(pedpoly_polynomial_terms(poly, k, coef.data(), expo.data(), n_term), PEDPOLY_ERR_BAD_BASE);
    pedpoly_polynomial_free(poly);

    pedpoly_polynomial* none = nullptr;
    const std::vector<int> bad = {2, 3};
    EXPECT_EQ(pedpoly_polynomial_create_unlinked(2, bad.data(), p, 0, &none), PEDPOLY_ERR_BAD_STATUS);
    EXPECT_EQ(pedpoly_polynomial_create_unlinked(7, status.data(), 1.5, 0, &none), PEDPOLY_ERR_BAD_FREQUENCY);
    // The fourth argument limits the number of terms, and ten are too few for these six phenotyped
    // people.
    EXPECT_EQ(pedpoly_polynomial_create_unlinked(7, status.data(), p, 10, &none), PEDPOLY_ERR_TOO_COMPLEX);
    EXPECT_EQ(pedpoly_polynomial_create_unlinked(0, status.data(), p, 0, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    // Nobody phenotyped: the polynomial 1.
    const std::vector<int> unknown = {0, 0};
    // poly was freed above and is given a new handle here.
    ASSERT_EQ(pedpoly_polynomial_create_unlinked(2, unknown.data(), p, 0, &poly), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_polynomial_size(poly, &n_term, nullptr), PEDPOLY_OK);
    ASSERT_EQ(n_term, 1);
    // With nobody phenotyped k is 0, so even base 1 exceeds the largest exponent. The arrays from
    // before are long enough for the single term, which is 1 with exponents 0.
    ASSERT_EQ(pedpoly_polynomial_terms(poly, 1, coef.data(), expo.data(), 1), PEDPOLY_OK);
    EXPECT_EQ(coef[0], 1.0);
    EXPECT_EQ(expo[0], 0);
    pedpoly_polynomial_free(poly);
}

}  // namespace

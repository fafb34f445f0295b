// The typed API as a C caller uses it: handles, codes and rows, and answers
// that agree with the host entries (kavro, eval_fr, eval_grr, eval_fr_bound).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "direct/pedigree_set_objective.h"
#include "fit/engine.h"
#include "fit/model.h"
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
    pedpoly_pedigree_spec setup() const {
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
        const pedpoly_pedigree_spec setup = cols.setup();
        pedpoly_pedigree* ped = nullptr;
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
    pedpoly_pedigree_spec setup{4, id.data(), father.data(), mother.data(), status.data(), nullptr, nullptr, nullptr, 1, nullptr};
    pedpoly_pedigree* ped = reinterpret_cast<pedpoly_pedigree*>(&setup);
    int row = 0;
    EXPECT_EQ(pedpoly_pedigree_create(&setup, &ped, &row), PEDPOLY_ERR_DUPLICATE_ID);
    EXPECT_EQ(ped, nullptr);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(pedpoly_pedigree_create(nullptr, &ped, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_pedigree_create(&setup, nullptr, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_pedigree_free(nullptr);
    pedpoly_polynomial_free(nullptr);

    setup.n = 3;
    ASSERT_EQ(pedpoly_pedigree_create(&setup, &ped, nullptr), PEDPOLY_OK);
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
    pedpoly_pedigree_spec setup{9, id.data(), father.data(), mother.data(), status.data(), nullptr, nullptr, nullptr, 1, nullptr};
    pedpoly_pedigree* ped = nullptr;
    ASSERT_EQ(pedpoly_pedigree_create(&setup, &ped, nullptr), PEDPOLY_OK);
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

// ---- Analyses and fits: the library's engine behind a C face ---------------

// One random family with its optional columns: liability classes by
// generation (founders class 0) and the first affected row as proband.
struct Family {
    std::vector<int> table, liability, proband;
    int n = 0;
};

std::vector<Family> random_families(std::mt19937_64& rng, int count, int n_classes) {
    std::vector<Family> out;
    while (static_cast<int>(out.size()) < count) {
        testing_::RandomPedigreeOptions opt;
        opt.size = 4 + static_cast<int>(rng() % 9);
        opt.max_phenotyped = 14;
        const auto rows = testing_::random_pedigree(rng, opt);
        Family f;
        f.n = static_cast<int>(rows.size());
        f.table = testing_::to_table(rows);
        bool have = false;
        for (const auto& r : rows) {
            f.liability.push_back(n_classes > 1 && r.father != 0 ? 1 : 0);
            f.proband.push_back(!have && r.status == 2 ? 1 : 0);
            have = have || r.status == 2;
        }
        if (have) out.push_back(std::move(f));
    }
    return out;
}

pedpoly_pedigree_spec spec_of(const Family& f, int n_classes) {
    const std::size_t n = static_cast<std::size_t>(f.n);
    pedpoly_pedigree_spec s{};
    s.n = f.n;
    s.id = f.table.data();
    s.father = f.table.data() + n;
    s.mother = f.table.data() + 2 * n;
    s.status = f.table.data() + 4 * n;
    s.liability = n_classes > 1 ? f.liability.data() : nullptr;
    s.n_classes = n_classes;
    s.proband = f.proband.data();
    return s;
}

struct AnalysisCase {
    const char* name;
    int n_classes;
    pedpoly_method method;
    pedpoly_ascertainment ascertainment;
    int estimate_freq;
    int threads;
    pedpoly_restriction restriction;
};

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
        o.method = c.method;
        o.ascertainment = c.ascertainment;
        o.estimate_freq = c.estimate_freq;
        o.freq = freq;
        o.threads = c.threads;
        pedpoly_analysis* analysis = nullptr;
        ASSERT_EQ(pedpoly_analysis_create(c.n_classes, &o, &analysis), PEDPOLY_OK);
        for (const Family& f : families) {
            const pedpoly_pedigree_spec s = spec_of(f, c.n_classes);
            ASSERT_EQ(pedpoly_analysis_add_spec(analysis, &s, nullptr), PEDPOLY_OK);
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
            ASSERT_EQ(pedpoly::core::build(families[i].n, families[i].table.data(), 0.5, columns, peds[i], nullptr),
                      PEDPOLY_OK);
        }
        pedpoly::direct::PedigreeSetOptions so;
        so.ascertainment = c.ascertainment == PEDPOLY_ASCERTAINMENT_PROBAND ? pedpoly::direct::Ascertainment::proband
                                                                            : pedpoly::direct::Ascertainment::none;
        so.threads = c.threads;
        so.method.method = static_cast<pedpoly::core::Method>(c.method);
        so.polynomial_freq = c.estimate_freq != 0 ? std::nan("") : freq;
        pedpoly::direct::PedigreeSetObjective objective;
        ASSERT_EQ(objective.build(peds, c.n_classes, so, nullptr), PEDPOLY_OK);
        pedpoly::fit::ModelSpec setup;
        setup.classes.assign(static_cast<std::size_t>(c.n_classes), pedpoly::fit::ClassModel{});
        for (int k = 0; k < c.n_classes; ++k) {
            setup.classes[static_cast<std::size_t>(k)].label = "class" + std::to_string(k + 1);
            setup.classes[static_cast<std::size_t>(k)].restriction = static_cast<pedpoly::fit::Restriction>(c.restriction);
        }
        setup.estimate_freq = c.estimate_freq != 0;
        setup.freq = freq;
        pedpoly::fit::LinearModel lm;
        std::string why;
        ASSERT_TRUE(pedpoly::fit::compile_model(setup, &lm, &why)) << why;

        // One point: totals and every pedigree.
        const std::size_t m = static_cast<std::size_t>(3 * c.n_classes + 1);
        std::vector<double> x(m);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        for (double& v : x) v = u(rng);
        x[m - 1] = freq;
        std::vector<double> g(m), h(m * m);
        double ll = 0;
        int accurate = -1;
        ASSERT_EQ(pedpoly_analysis_evaluate(analysis, x.data(), &ll, g.data(), h.data(), &accurate, nullptr),
                  PEDPOLY_OK);
        pedpoly::fit::PointResult want;
        ASSERT_EQ(objective.evaluate(x.data(), true, want), PEDPOLY_OK);
        EXPECT_TRUE(testing_::bit_identical(ll, want.loglik));
        EXPECT_EQ(g, want.gradient);
        EXPECT_EQ(h, want.hessian);
        EXPECT_EQ(accurate, want.accurate ? 1 : 0);
        int polynomial = 0;
        for (std::size_t i = 0; i < families.size(); ++i) {
            pedpoly_pedigree_value v;
            std::vector<double> pg(m), ph(m * m);
            ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(analysis, static_cast<int>(i), x.data(), &v, pg.data(),
                                                         i < 5 ? ph.data() : nullptr),
                      PEDPOLY_OK);
            pedpoly::direct::MemberValue mv;
            ASSERT_EQ(objective.evaluate_member(i, x.data(), mv), PEDPOLY_OK);
            EXPECT_TRUE(testing_::bit_identical(v.loglik, mv.loglik));
            EXPECT_EQ(pg, mv.gradient);
            EXPECT_EQ(v.method == PEDPOLY_METHOD_POLYNOMIAL, mv.used == pedpoly::direct::Path::polynomial);
            polynomial += v.method == PEDPOLY_METHOD_POLYNOMIAL;
            pedpoly_pedigree_plan plan;
            ASSERT_EQ(pedpoly_analysis_plan(analysis, static_cast<int>(i), &plan), PEDPOLY_OK);
            const pedpoly::direct::MemberReport& report = objective.report(i);
            EXPECT_EQ(plan.method == PEDPOLY_METHOD_POLYNOMIAL, report.path == pedpoly::direct::Path::polynomial);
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
        for (std::size_t j = 0; j < theta.size(); ++j) EXPECT_TRUE(testing_::bit_identical(se[j], ref.se[j]));
        EXPECT_EQ(at_bound, ref.at_bound);
        EXPECT_EQ(singular, ref.covariance.empty() ? 1 : 0);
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
        long long api_polynomial = 0, api_direct = 0;
        ASSERT_EQ(pedpoly_analysis_counts(analysis, &api_polynomial, &api_direct), PEDPOLY_OK);
        const auto counts = objective.method_counts();  // one point more: the one evaluated above, on each
        EXPECT_EQ(api_polynomial, counts[1]);
        EXPECT_EQ(api_direct, counts[0]);

        pedpoly_fit_result* at = nullptr;
        ASSERT_EQ(pedpoly_standard_errors(analysis, model, theta.data(), k, &at), PEDPOLY_OK);
        const pedpoly::fit::FitResult ref_at = pedpoly::fit::standard_errors(lm, objective, ref.theta);
        std::vector<double> se_at(theta.size());
        ASSERT_EQ(pedpoly_fit_result_estimates(at, nullptr, se_at.data(), nullptr), PEDPOLY_OK);
        for (std::size_t j = 0; j < theta.size(); ++j) EXPECT_TRUE(testing_::bit_identical(se_at[j], ref_at.se[j]));
        pedpoly_fit_result_free(at);

        const int j = k - 1;
        double lower = 0, upper = 0;
        int lower_is_bound = -1, upper_is_bound = -1;
        ASSERT_EQ(pedpoly_profile_interval(analysis, fit, j, 1.920729, &lower, &upper, &lower_is_bound, &upper_is_bound),
                  PEDPOLY_OK);
        const pedpoly::fit::ProfileInterval iv = pedpoly::fit::profile_interval(lm, objective, ref, j);
        EXPECT_TRUE(testing_::bit_identical(lower, iv.lower));
        EXPECT_TRUE(testing_::bit_identical(upper, iv.upper));
        EXPECT_EQ(lower_is_bound, iv.lower_is_bound ? 1 : 0);
        EXPECT_EQ(upper_is_bound, iv.upper_is_bound ? 1 : 0);
        const double values[2] = {theta[static_cast<std::size_t>(j)], 0.5 * (theta[static_cast<std::size_t>(j)] + lower)};
        double prof[2];
        ASSERT_EQ(pedpoly_profile_loglik(analysis, fit, j, values, 2, prof), PEDPOLY_OK);
        const std::vector<double> ref_prof =
            pedpoly::fit::profile_loglik(lm, objective, ref, j, std::vector<double>(values, values + 2));
        EXPECT_TRUE(testing_::bit_identical(prof[0], ref_prof[0]));
        EXPECT_TRUE(testing_::bit_identical(prof[1], ref_prof[1]));

        pedpoly_fit_result_free(fit);
        pedpoly_model_free(model);
        pedpoly_analysis_free(analysis);
    }
}

}  // namespace

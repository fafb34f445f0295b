// Classes tied in all three penetrances are one class for the objective:
// which classes the model merges (fit::tied_classes), and an analysis built
// with them merged (pedpoly_analysis_merge_tied) against the same analysis
// with every class apart (the oracle): the same ln L and score at points of
// the model, the same fit, with and without the correction, on the
// polynomial and the direct path. Partial ties keep both classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/pedigree_set_objective.h"
#include "fit/model.h"
#include "pedpoly.h"
#include "support/random_pedigree.h"

namespace {

namespace testing_ = pedpoly::testing;
using pedpoly::fit::ClassModel;
using pedpoly::fit::ModelSpec;
using pedpoly::fit::Restriction;

// expected holds, for each class, the number of the merged class it falls into. Merged classes are
// numbered from 0 in the order of their lowest member.
struct MapCase {
    const char* name;
    std::vector<ClassModel> classes;
    std::vector<int> expected;
};

// The argument counts classes from 0, while the case names below count from 1: tied_to(0) as the
// second entry is the case "2 = 1".
ClassModel tied_to(int c, Restriction r = Restriction::free) {
    ClassModel m;
    m.same_as = c;
    m.restriction = r;
    return m;
}

// Without a second argument pen0 stays free, and only the restriction applies.
ClassModel restricted(Restriction r, double pen0 = pedpoly::fit::not_fixed) {
    ClassModel m;
    m.restriction = r;
    m.fixed[0] = pen0;
    return m;
}

// Two such classes have equal constants and no parameter in common, so they test that merging goes
// by the penetrances themselves and not by same_as.
ClassModel all_fixed() {
    ClassModel m;
    m.fixed = {0.1, 0.2, 0.3};
    return m;
}

TEST(TiedClasses, TheModelSaysWhichClassesAreOne) {
    // A tie may point forward: in "1 = 2 = 3" the first two classes name the third, and the map is
    // still {0, 0, 0}, numbered from the lowest class and not from the class named. Two dominant
    // classes without a tie stay apart, because the same restriction on each still leaves each its
    // own parameters.
    const MapCase cases[] = {
        {"one class", {ClassModel{}}, {0}},
        {"two free classes", {ClassModel{}, ClassModel{}}, {0, 1}},
        {"2 = 1", {ClassModel{}, tied_to(0)}, {0, 0}},
        {"3 = 1, 2 apart", {ClassModel{}, ClassModel{}, tied_to(0)}, {0, 1, 0}},
        {"1 = 2 = 3", {tied_to(2), tied_to(2), ClassModel{}}, {0, 0, 0}},
        {"3 = 2, 1 apart", {ClassModel{}, restricted(Restriction::dominant), tied_to(1)}, {0, 1, 1}},
        // One penetrance the same (fixed alike): both classes stay.
        {"pen0 fixed alike", {restricted(Restriction::free, 0.02), restricted(Restriction::free, 0.02)}, {0, 1}},
        {"recessive, pen0 fixed alike", {restricted(Restriction::recessive, 0.1), restricted(Restriction::recessive, 0.1)},
         {0, 1}},
        // Every penetrance fixed alike: the same x everywhere, one class.
        {"all fixed alike", {all_fixed(), ClassModel{}, all_fixed()}, {0, 1, 0}},
        {"dominant both, untied", {restricted(Restriction::dominant), restricted(Restriction::dominant)}, {0, 1}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec setup;
        setup.classes = c.classes;
        setup.freq = 0.3;
        pedpoly::fit::ModelMap lm;
        std::string why;
        ASSERT_TRUE(pedpoly::fit::compile_model(setup, &lm, &why)) << why;
        std::vector<int> map;
        const int merged = pedpoly::fit::tied_classes(lm, &map);
        const std::vector<int>& expected = c.expected;
        EXPECT_EQ(map, expected);
        // The merged numbers run from 0 without gaps, so the largest plus one is their count: {0,
        // 1, 0} gives 2.
        int distinct = 0;
        for (int v : expected) distinct = std::max(distinct, v + 1);
        EXPECT_EQ(merged, distinct);
    }
}

// table holds whole columns one after another, n entries each, and not rows; columns_of relies on
// this order. liability and proband have one entry per row.
struct Family {
    std::vector<int> table, liability, proband;
    int n = 0;
};

// Random pedigrees with an affected member (the first affected row its
// proband); row r in class r % n_classes.
std::vector<Family> random_families(std::mt19937_64& rng, int count, int n_classes) {
    std::vector<Family> out;
    // Pedigrees without an affected member are thrown away and drawn again, since they would have
    // no proband. The loop therefore uses a varying number of draws, but a fixed seed still gives
    // the same families.
    while (static_cast<int>(out.size()) < count) {
        testing_::RandomPedigreeOptions opt;
        // Sizes run from 4 to 12.
        opt.size = 4 + static_cast<int>(rng() % 9);
        opt.max_phenotyped = 12;
        const auto rows = testing_::random_pedigree(rng, opt);
        Family f;
        f.n = static_cast<int>(rows.size());
        f.table = testing_::to_table(rows);
        bool have = false;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            f.liability.push_back(static_cast<int>(r % static_cast<std::size_t>(n_classes)));
            // The flag is read before it is updated on the next line; the other way round, the
            // first affected row would never become the proband.
            f.proband.push_back(!have && rows[r].status == 2 ? 1 : 0);
            have = have || rows[r].status == 2;
        }
        if (have) out.push_back(std::move(f));
    }
    return out;
}

// Gives the C interface a view of a family. The pointers lead into f's own vectors, so f must stay
// alive and unchanged while the view is used. Column c starts at entry c * n: with 10 members,
// status is read from entry 40 on. Columns not set here stay null through the zero initialisation.
pedpoly_pedigree_columns columns_of(const Family& f, int n_classes) {
    const std::size_t n = static_cast<std::size_t>(f.n);
    pedpoly_pedigree_columns s{};
    s.n = f.n;
    s.id = f.table.data();
    s.father = f.table.data() + n;
    s.mother = f.table.data() + 2 * n;
    s.status = f.table.data() + 4 * n;
    s.liability = f.liability.data();
    s.n_classes = n_classes;
    s.proband = f.proband.data();
    return s;
}

// One model with its analysis settings. same_as counts classes from 0, so "2 = 3" is {-1, 2, -1},
// a tie to a higher class.
struct FitCase {
    const char* name;
    int n_classes;
    std::vector<int> same_as;  // per class, -1: its own
    pedpoly_method method;
    pedpoly_ascertainment ascertainment;
    int estimate_freq;
    bool merges;  // the model ties some class in all three penetrances
};

// Estimates copied out of a fit result, so that they outlive it. theta, se and score have an entry
// per free parameter, x one per natural parameter.
struct Fitted {
    double loglik = 0.0;
    int converged = 0;
    std::vector<double> theta, se, score, x;
};

TEST(TiedClasses, MergedAnalysisGivesTheUnmergedLikelihoodScoreAndFit) {
    const FitCase cases[] = {
        {"2 = 1, auto", 2, {-1, 0}, PEDPOLY_METHOD_AUTO, PEDPOLY_ASCERTAINMENT_NONE, 0, true},
        {"2 = 1, probands, auto", 2, {-1, 0}, PEDPOLY_METHOD_AUTO, PEDPOLY_ASCERTAINMENT_PROBAND, 0, true},
        {"2 = 1, probands, direct, p estimated", 2, {-1, 0}, PEDPOLY_METHOD_DIRECT, PEDPOLY_ASCERTAINMENT_PROBAND, 1,
         true},
        {"3 = 1, forced polynomial", 3, {-1, -1, 0}, PEDPOLY_METHOD_POLYNOMIAL, PEDPOLY_ASCERTAINMENT_NONE, 0, true},
        {"2 = 3, probands, direct", 3, {-1, 2, -1}, PEDPOLY_METHOD_DIRECT, PEDPOLY_ASCERTAINMENT_PROBAND, 0, true},
        {"no tie", 2, {-1, -1}, PEDPOLY_METHOD_AUTO, PEDPOLY_ASCERTAINMENT_PROBAND, 0, false},
    };
    std::mt19937_64 rng(2207);
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The generator runs on from case to case, so adding, removing or moving a case changes
        // the families of those after it.
        const std::vector<Family> families = random_families(rng, 120, c.n_classes);
        const double freq = 0.4;
        pedpoly_model* model = nullptr;
        ASSERT_EQ(pedpoly_model_create(c.n_classes, &model), PEDPOLY_OK);
        for (int k = 0; k < c.n_classes; ++k) {
            if (c.same_as[static_cast<std::size_t>(k)] >= 0) {
                ASSERT_EQ(pedpoly_model_tie(model, k, c.same_as[static_cast<std::size_t>(k)]), PEDPOLY_OK);
            }
        }
        // The analysis options below take the same two values, so that the model and both analyses
        // agree on how the frequency is treated.
        ASSERT_EQ(pedpoly_model_set_frequency(model, c.estimate_freq, freq), PEDPOLY_OK);
        int k = 0, m = 0;
        ASSERT_EQ(pedpoly_model_size(model, &k, &m), PEDPOLY_OK);
        // The model is the linear map x = offset + a * theta, with k free and m natural
        // parameters. a is stored by rows, so the weight of theta[j] in x[i] is a[i * k + j]. The
        // natural parameters are three penetrances per class and then the frequency, so two
        // classes give m = 7.
        std::vector<double> offset(static_cast<std::size_t>(m)), a(static_cast<std::size_t>(m * k)),
            lower(static_cast<std::size_t>(k)), upper(static_cast<std::size_t>(k));
        ASSERT_EQ(pedpoly_model_map(model, offset.data(), a.data(), lower.data(), upper.data()), PEDPOLY_OK);

        // The same families twice: every class apart (the oracle), and tied classes merged.
        pedpoly_analysis* apart = nullptr;
        pedpoly_analysis* merged = nullptr;
        pedpoly_analysis_options o;
        // The defaults are filled in first, since the lines below set only some of the options.
        pedpoly_analysis_options_default(&o);
        o.method = c.method;
        o.ascertainment = c.ascertainment;
        o.estimate_freq = c.estimate_freq;
        o.freq = freq;
        o.threads = 2;
        ASSERT_EQ(pedpoly_analysis_create(c.n_classes, &o, &apart), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_create(c.n_classes, &o, &merged), PEDPOLY_OK);
        for (const Family& f : families) {
            const pedpoly_pedigree_columns s = columns_of(f, c.n_classes);
            ASSERT_EQ(pedpoly_analysis_add_columns(apart, &s, nullptr), PEDPOLY_OK);
            ASSERT_EQ(pedpoly_analysis_add_columns(merged, &s, nullptr), PEDPOLY_OK);
        }
        // The only difference between the two analyses. It comes before prepare, so the plans
        // compared below are already those of the merged classes.
        ASSERT_EQ(pedpoly_analysis_merge_tied(merged, model), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_prepare(apart, nullptr), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_prepare(merged, nullptr), PEDPOLY_OK);

        // A polynomial of fewer classes has fewer terms, and the path rule
        // gives more pedigrees one: the merging is real (and absent without a tie).
        if (c.method != PEDPOLY_METHOD_DIRECT) {
            // The direct path is left out because the comparison is about polynomials and their
            // terms.
            long long terms_apart = 0, terms_merged = 0;
            int polynomials_apart = 0, polynomials_merged = 0;
            for (int i = 0; i < static_cast<int>(families.size()); ++i) {
                pedpoly_pedigree_plan pa{}, pm{};
                ASSERT_EQ(pedpoly_analysis_plan(apart, i, &pa), PEDPOLY_OK);
                ASSERT_EQ(pedpoly_analysis_plan(merged, i, &pm), PEDPOLY_OK);
                terms_apart += pa.terms;
                terms_merged += pm.terms;
                polynomials_apart += pa.method == PEDPOLY_METHOD_POLYNOMIAL;
                polynomials_merged += pm.method == PEDPOLY_METHOD_POLYNOMIAL;
            }
            if (!c.merges) {
                // Without a tie, merging must change nothing, so the totals are equal and not
                // merely close.
                EXPECT_EQ(terms_merged, terms_apart);
            } else if (c.method == PEDPOLY_METHOD_POLYNOMIAL) {
                // Here every pedigree is forced onto a polynomial in both analyses, so the totals
                // count the same pedigrees and can be compared.
                EXPECT_LT(terms_merged, terms_apart);
            } else {
                // Under the automatic choice more pedigrees may get a polynomial after merging,
                // and each brings its terms along, so the total of terms could rise. The number of
                // polynomials is compared instead.
                EXPECT_GT(polynomials_merged, polynomials_apart);
            }
        }

        // ln L and the score in theta at points of the model.
        const std::size_t K = static_cast<std::size_t>(k), M = static_cast<std::size_t>(m);
        std::uniform_real_distribution<double> u(0.1, 0.9);
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<double> theta(K), x(M);
            // Each value falls between 10% and 90% of the way from the lower to the upper bound,
            // so the points stay off the edges of the box.
            for (std::size_t j = 0; j < K; ++j) theta[j] = lower[j] + u(rng) * (upper[j] - lower[j]);
            for (std::size_t i = 0; i < M; ++i) {
                // Building x from theta makes tied classes equal, which the merged analysis
                // requires: for "2 = 1" entries 3 to 5 of x repeat entries 0 to 2.
                x[i] = offset[i];
                for (std::size_t j = 0; j < K; ++j) x[i] += a[i * K + j] * theta[j];
            }
            double l_apart = 0.0, l_merged = 0.0;
            std::vector<double> g_apart(M), g_merged(M), h_apart(M * M), h_merged(M * M);
            ASSERT_EQ(pedpoly_analysis_evaluate(apart, x.data(), &l_apart, g_apart.data(), h_apart.data(), nullptr,
                                                nullptr),
                      PEDPOLY_OK);
            ASSERT_EQ(pedpoly_analysis_evaluate(merged, x.data(), &l_merged, g_merged.data(), h_merged.data(),
                                                nullptr, nullptr),
                      PEDPOLY_OK);
            EXPECT_NEAR(l_merged, l_apart, 1e-9 * std::fabs(l_apart));
            for (std::size_t j = 0; j < K; ++j) {
                // The natural gradients are not compared entry by entry, because merging puts the
                // whole derivative on the first class of a tie. Summed through a they must agree:
                // natural derivatives 1 and 2 of two tied entries become 3 and 0, and both give 3
                // for the shared parameter.
                double s_apart = 0.0, s_merged = 0.0;
                for (std::size_t i = 0; i < M; ++i) {
                    s_apart += a[i * K + j] * g_apart[i];
                    s_merged += a[i * K + j] * g_merged[i];
                }
                EXPECT_NEAR(s_merged, s_apart, 1e-8 * (1.0 + std::fabs(s_apart))) << "score " << j;
                for (std::size_t l = 0; l < K; ++l) {
                    // The map is linear, so the Hessian in theta is the transpose of a times the
                    // natural Hessian times a, with no term from the gradient.
                    double c_apart = 0.0, c_merged = 0.0;
                    for (std::size_t i = 0; i < M; ++i)
                        for (std::size_t i2 = 0; i2 < M; ++i2) {
                            c_apart += a[i * K + j] * h_apart[i * M + i2] * a[i2 * K + l];
                            c_merged += a[i * K + j] * h_merged[i * M + i2] * a[i2 * K + l];
                        }
                    EXPECT_NEAR(c_merged, c_apart, 1e-7 * (1.0 + std::fabs(c_apart))) << "hessian " << j << "," << l;
                }
            }
            // One pedigree at a time, with its Hessian: the same in theta.
            for (int i = 0; trial == 0 && i < 5; ++i) {
                pedpoly_pedigree_value va{}, vm{};
                std::vector<double> ga(M), gm(M), ha(M * M), hm(M * M);
                ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(apart, i, x.data(), &va, ga.data(), ha.data()),
                          PEDPOLY_OK);
                ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(merged, i, x.data(), &vm, gm.data(), hm.data()),
                          PEDPOLY_OK);
                EXPECT_NEAR(vm.loglik, va.loglik, 1e-10 * (1.0 + std::fabs(va.loglik)));
                // A tied class's entries are 0: the first (lowest) class of
                // the tie carries them.
                for (int cl = 0; cl < c.n_classes; ++cl) {
                    const int other = c.same_as[static_cast<std::size_t>(cl)];
                    if (other < 0) continue;
                    for (std::size_t g = 0; g < 3; ++g) {
                        // The higher of the two classes has the empty entries, whichever of them
                        // names the other. In "2 = 3" class 1 names class 2, so the rows checked
                        // are 6 to 8.
                        const std::size_t row = 3 * static_cast<std::size_t>(std::max(cl, other)) + g;
                        EXPECT_EQ(gm[row], 0.0);
                        for (std::size_t j = 0; j < M; ++j) EXPECT_EQ(hm[row * M + j], 0.0);
                    }
                }
                for (std::size_t j = 0; j < K; ++j) {
                    double sa = 0.0, sm = 0.0;
                    // The same sums through a as for the whole set, now for one pedigree.
                    for (std::size_t r = 0; r < M; ++r) {
                        sa += a[r * K + j] * ga[r];
                        sm += a[r * K + j] * gm[r];
                    }
                    EXPECT_NEAR(sm, sa, 1e-9 * (1.0 + std::fabs(sa))) << "pedigree " << i;
                    for (std::size_t l = 0; l < K; ++l) {
                        double ca = 0.0, cm = 0.0;
                        for (std::size_t r = 0; r < M; ++r)
                            for (std::size_t r2 = 0; r2 < M; ++r2) {
                                ca += a[r * K + j] * ha[r * M + r2] * a[r2 * K + l];
                                cm += a[r * K + j] * hm[r * M + r2] * a[r2 * K + l];
                            }
                        EXPECT_NEAR(cm, ca, 1e-8 * (1.0 + std::fabs(ca))) << "pedigree " << i;
                    }
                }
            }
            if (c.merges && trial == 0) {
                // A point where a tied class differs from its first class is not the merged objective's.
                std::vector<double> off = x;
                // Moving the first penetrance of the tying class alone breaks the equality, also
                // when that class is the lower of the two. The merged analysis must then refuse
                // the point instead of evaluating it with one class's values.
                for (int cl = 0; cl < c.n_classes; ++cl)
                    if (c.same_as[static_cast<std::size_t>(cl)] >= 0) off[3 * static_cast<std::size_t>(cl)] += 0.01;
                EXPECT_EQ(pedpoly_analysis_evaluate(merged, off.data(), &l_merged, nullptr, nullptr, nullptr, nullptr),
                          PEDPOLY_ERR_BAD_ARGUMENT);
            }
        }

        // The fits: the same optimum, estimates and standard errors.
        auto fit = [&](pedpoly_analysis* analysis) {
            // EXPECT is used throughout, because this lambda returns a value.
            Fitted f;
            pedpoly_fit_result* r = nullptr;
            EXPECT_EQ(pedpoly_fit(analysis, model, nullptr, &r), PEDPOLY_OK);
            if (r == nullptr) return f;
            // The C functions write through plain pointers and cannot resize a vector, so the room
            // is made before the calls.
            f.theta.resize(K);
            f.se.resize(K);
            f.score.resize(K);
            f.x.resize(M);
            int evaluations = 0, code = 0;
            pedpoly_fit_result_summary(r, &f.loglik, &f.converged, &evaluations, &code);
            pedpoly_fit_result_estimates(r, f.theta.data(), f.se.data(), nullptr);
            pedpoly_fit_result_score(r, f.score.data(), nullptr);
            std::vector<double> se_x(M);
            pedpoly_fit_result_natural(r, f.x.data(), se_x.data());
            // Everything needed has been copied by now, so the result can be released before
            // returning.
            pedpoly_fit_result_free(r);
            return f;
        };
        const Fitted fa = fit(apart), fm = fit(merged);
        EXPECT_EQ(fa.converged, 1);
        EXPECT_EQ(fm.converged, 1);
        EXPECT_NEAR(fm.loglik, fa.loglik, 1e-9 * std::fabs(fa.loglik));
        for (std::size_t j = 0; j < K; ++j) {
            EXPECT_NEAR(fm.theta[j], fa.theta[j], 1e-8) << j;
            // A standard error need not be finite, and a comparison with a tolerance proportional
            // to it would then mean nothing.
            if (std::isfinite(fa.se[j])) {
                EXPECT_NEAR(fm.se[j], fa.se[j], 1e-6 * fa.se[j]) << j;
            }
            // At a converged optimum the score can be close to 0, so the tolerance is absolute; a
            // relative one would compare rounding noise.
            EXPECT_NEAR(fm.score[j], fa.score[j], 1e-5) << j;
        }
        // Tied classes report their first class's estimates, as before.
        for (std::size_t i = 0; i < M; ++i) EXPECT_NEAR(fm.x[i], fa.x[i], 1e-8) << i;

        // No model: each class its own again.
        ASSERT_EQ(pedpoly_analysis_merge_tied(merged, nullptr), PEDPOLY_OK);
        // The analysis is fitted again without another call to prepare, so removing the merging
        // has to take effect on an analysis that was already prepared and fitted.
        Fitted again = fit(merged);
        EXPECT_NEAR(again.loglik, fa.loglik, 1e-9 * std::fabs(fa.loglik));

        pedpoly_analysis_free(apart);
        pedpoly_analysis_free(merged);
        pedpoly_model_free(model);
    }
}

TEST(TiedClasses, MergeTiedRefusesAModelOfOtherClasses) {
    pedpoly_analysis* analysis = nullptr;
    // A null options pointer is accepted. The analysis has two classes and the model below three,
    // so the model's classes cannot be mapped onto it.
    ASSERT_EQ(pedpoly_analysis_create(2, nullptr, &analysis), PEDPOLY_OK);
    pedpoly_model* three = nullptr;
    ASSERT_EQ(pedpoly_model_create(3, &three), PEDPOLY_OK);
    EXPECT_EQ(pedpoly_analysis_merge_tied(analysis, three), PEDPOLY_ERR_BAD_CLASS);
    // A missing analysis is reported as a bad argument, separate from the class mismatch above.
    EXPECT_EQ(pedpoly_analysis_merge_tied(nullptr, three), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_model_free(three);
    pedpoly_analysis_free(analysis);
}

// Directly on the objective: a class map of another size, or one that skips
// a class number, is refused; a partial tie's map (the identity) builds
// every class.
TEST(TiedClasses, ObjectiveTakesOnlyMapsOfItsClasses) {
    std::mt19937_64 rng(5);
    const std::vector<Family> families = random_families(rng, 10, 2);
    std::vector<pedpoly::core::Pedigree> peds(families.size());
    for (std::size_t i = 0; i < families.size(); ++i) {
        pedpoly::core::PedigreeColumns columns;
        columns.liability = families[i].liability.data();
        // Must match the number of classes the families were drawn with, since their liability
        // values are 0 and 1.
        columns.n_classes = 2;
        ASSERT_EQ(pedpoly::core::build(families[i].n, families[i].table.data(), 0.5, columns, peds[i], nullptr),
                  PEDPOLY_OK);
    }
    // In order: a map too short for two classes, one that skips class 1, one whose first class is
    // not numbered 0, and one too long. Together they fix the form of a map: one entry per class,
    // numbered by first appearance.
    const std::vector<std::vector<int>> refused = {{0}, {0, 2}, {1, 0}, {0, 0, 0}};
    for (const std::vector<int>& map : refused) {
        pedpoly::analysis::PedigreeSetOptions so;
        so.class_of = map;
        // A new objective for each map, so that no build can lean on the state left by an earlier
        // one.
        pedpoly::analysis::PedigreeSetObjective objective;
        EXPECT_EQ(objective.build(peds, 2, so, nullptr), PEDPOLY_ERR_BAD_ARGUMENT);
    }
    for (const std::vector<int>& map : {std::vector<int>{0, 1}, std::vector<int>{0, 0}}) {
        pedpoly::analysis::PedigreeSetOptions so;
        so.class_of = map;
        pedpoly::analysis::PedigreeSetObjective objective;
        ASSERT_EQ(objective.build(peds, 2, so, nullptr), PEDPOLY_OK);
        // Merging stays inside the objective. Callers still see two classes and 3 * 2 + 1 = 7
        // parameters, so points and gradients keep their layout whichever map is used.
        EXPECT_EQ(objective.classes(), 2);
        EXPECT_EQ(objective.params(), 7);
        // The entry of the second class plus one is the merged count for these two maps: {0, 1}
        // gives 2 and {0, 0} gives 1.
        EXPECT_EQ(objective.merged_classes(), map[1] + 1);
    }
}

}  // namespace

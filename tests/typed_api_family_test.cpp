// The typed API's rules around a fit that its caller steers: the proband
// correction of a family split into parts, stopping a fit or a profile on
// the caller's word, the bound on starts, and the names of the codes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pedpoly.h"
#include "support/exhaustive_oracle.h"

namespace {

namespace testing_ = pedpoly::testing;
using AnalysisPtr = std::unique_ptr<pedpoly_analysis, void (*)(pedpoly_analysis*)>;

// A trio (father 1, mother 2, child 3) with ids shifted by `first`.
std::vector<testing_::PedRow> trio(int first, int s1, int s2, int s3) {
    // The columns are id, father, mother, a field left at 0, and status. Founders have 0 for both
    // parents, so trio(11, 2, 1, 1) gives ids 11, 12 and 13, with 13 the child of 11 and 12.
    return {{first, 0, 0, 0, s1}, {first + 1, 0, 0, 0, s2}, {first + 2, first, first + 1, 0, s3}};
}

// The vectors run in parallel: proband[r] flags rows[r]. Their lengths must agree, because
// add_part passes one count for both and conditioned_oracle indexes proband by row.
struct Part {
    std::vector<testing_::PedRow> rows;
    std::vector<int> proband;
};

int add_part(pedpoly_analysis* a, const Part& part) {
    std::vector<int> id, father, mother, status;
    for (const auto& r : part.rows) {
        id.push_back(r.id);
        father.push_back(r.father);
        mother.push_back(r.mother);
        status.push_back(r.status);
    }
    // Value-initialised, so columns not filled below reach the library as null. The pointers set
    // here lead into this function's own vectors, which are gone once it returns.
    pedpoly_pedigree_columns c{};
    c.n = static_cast<int>(id.size());
    c.id = id.data();
    c.father = father.data();
    c.mother = mother.data();
    c.status = status.data();
    c.n_classes = 1;
    c.proband = part.proband.data();
    return pedpoly_analysis_add_columns(a, &c, nullptr);
}

// Uses EXPECT because ASSERT does not compile in a function that returns a value. If creation
// leaves the pointer null, the owner holds null and never runs its deleter.
AnalysisPtr corrected_analysis(pedpoly_method method, double freq) {
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.ascertainment = PEDPOLY_ASCERTAINMENT_PROBAND;
    o.method = method;
    o.freq = freq;
    pedpoly_analysis* a = nullptr;
    EXPECT_EQ(pedpoly_analysis_create(1, &o, &a), PEDPOLY_OK);
    return AnalysisPtr(a, pedpoly_analysis_free);
}

// ln L(all) - ln L(probands' phenotypes) by the genotype sum.
double conditioned_oracle(const Part& part, double p, const double* pen) {
    // Status 0 takes a person's phenotype out of the sum but keeps the person in the pedigree.
    // Statuses 1, 2, 2 with the child as proband become 0, 0, 2, so the second likelihood is that
    // of the child's phenotype alone.
    std::vector<testing_::PedRow> probands_only = part.rows;
    for (std::size_t r = 0; r < probands_only.size(); ++r)
        if (part.proband[r] == 0) probands_only[r].status = 0;
    // The cast comes after the subtraction, so any extra precision in the oracle's type lasts
    // until the difference is formed.
    return static_cast<double>(std::log(testing_::exhaustive_likelihood(part.rows, p, pen)) -
                               std::log(testing_::exhaustive_likelihood(probands_only, p, pen)));
}

TEST(TypedApiFamily, APartWithoutAProbandIsUnconditionedWhenItsFamilyHasOne) {
    // x is laid out as evaluate reads it: the penetrances of genotypes 0, 1 and 2, then the
    // frequency. The oracle takes the same numbers separately, as p and pen.
    const double p = 0.3, pen[3] = {0.05, 0.4, 0.9}, x[4] = {pen[0], pen[1], pen[2], p};
    const Part with{trio(1, 1, 2, 2), {0, 0, 1}};
    const Part without{trio(11, 2, 1, 1), {0, 0, 0}};
    const Part other_family{trio(21, 1, 1, 2), {0, 0, 1}};
    const double want_with = conditioned_oracle(with, p, pen);
    const double want_without = static_cast<double>(std::log(testing_::exhaustive_likelihood(without.rows, p, pen)));
    const double want_other = conditioned_oracle(other_family, p, pen);
    // Both methods must reach the same oracle values. Each pass builds a fresh analysis, so no
    // family labels carry over from the pass before.
    for (pedpoly_method method : {PEDPOLY_METHOD_AUTO, PEDPOLY_METHOD_DIRECT}) {
        SCOPED_TRACE(method);
        AnalysisPtr a = corrected_analysis(method, p);
        ASSERT_EQ(add_part(a.get(), with), PEDPOLY_OK);
        ASSERT_EQ(add_part(a.get(), without), PEDPOLY_OK);
        ASSERT_EQ(add_part(a.get(), other_family), PEDPOLY_OK);
        // Each part a family of its own: the second has nobody to condition on.
        int failed = -1;
        // No labels are set yet, so each part has to supply its own proband. The failing index
        // counts parts from 0 in the order added, which makes it 1 here.
        EXPECT_EQ(pedpoly_analysis_prepare(a.get(), &failed), PEDPOLY_ERR_NO_PROBAND);
        EXPECT_EQ(failed, 1);
        // Parts 0 and 1 one family, part 2 another.
        ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 0, 7), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 1, 7), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 2, 8), PEDPOLY_OK);
        // The same analysis is prepared again after its refusal: the new labels are enough, and
        // nothing has to be added a second time.
        ASSERT_EQ(pedpoly_analysis_prepare(a.get(), &failed), PEDPOLY_OK);
        const double want[3] = {want_with, want_without, want_other};
        // Sharing a label lifts the refusal but lends no condition: part 1 has no proband of its
        // own, so it contributes its plain likelihood and its plan says 0.
        const int conditioned[3] = {1, 0, 1};
        for (int i = 0; i < 3; ++i) {
            pedpoly_pedigree_value v{};
            ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(a.get(), i, x, &v, nullptr, nullptr), PEDPOLY_OK);
            EXPECT_NEAR(v.loglik, want[i], 1e-12) << "part " << i;
            pedpoly_pedigree_plan plan{};
            ASSERT_EQ(pedpoly_analysis_plan(a.get(), i, &plan), PEDPOLY_OK);
            EXPECT_EQ(plan.conditioned, conditioned[i]) << "part " << i;
        }
        double total = 0;
        ASSERT_EQ(pedpoly_analysis_evaluate(a.get(), x, &total, nullptr, nullptr, nullptr, nullptr), PEDPOLY_OK);
        // The total is the plain sum over parts, with no extra term for parts 0 and 1 sharing a
        // family. The tolerance is wider than for one part because three rounding errors add up.
        EXPECT_NEAR(total, want_with + want_without + want_other, 1e-11);
    }
}

TEST(TypedApiFamily, AFamilyWithoutAnyProbandIsRefusedInEveryPart) {
    AnalysisPtr a = corrected_analysis(PEDPOLY_METHOD_AUTO, 0.4);
    ASSERT_EQ(add_part(a.get(), {trio(1, 1, 2, 2), {0, 0, 1}}), PEDPOLY_OK);
    ASSERT_EQ(add_part(a.get(), {trio(11, 2, 1, 1), {0, 0, 0}}), PEDPOLY_OK);
    // Unlinked individuals of the second family, no proband either.
    const std::vector<int> status = {2, 1}, none = {0, 0};
    ASSERT_EQ(pedpoly_analysis_add_unlinked(a.get(), 2, status.data(), nullptr, none.data(), nullptr), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 1, 2), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 2, 2), PEDPOLY_OK);
    // Filled with 99 so that an entry prepare_each failed to write would show up in the
    // comparison. It needs one entry per part, here two trios and the unlinked group.
    std::vector<int> codes(3, 99);
    EXPECT_EQ(pedpoly_analysis_prepare_each(a.get(), codes.data()), PEDPOLY_ERR_NO_PROBAND);
    EXPECT_EQ(codes, (std::vector<int>{PEDPOLY_OK, PEDPOLY_ERR_NO_PROBAND, PEDPOLY_ERR_NO_PROBAND}));
    // Its unlinked individuals joined to the first family: unconditioned closed form.
    ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 1, -1), PEDPOLY_OK);
    // Part 2 is now alone under label 2 and part 1 has left it. Neither has a proband to rely on,
    // so the codes stay as they were.
    EXPECT_EQ(pedpoly_analysis_prepare_each(a.get(), codes.data()), PEDPOLY_ERR_NO_PROBAND);
    EXPECT_EQ(codes, (std::vector<int>{PEDPOLY_OK, PEDPOLY_ERR_NO_PROBAND, PEDPOLY_ERR_NO_PROBAND}));
    ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 0, 2), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_set_family(a.get(), 1, 2), PEDPOLY_OK);
    // With all three parts under label 2, the proband in part 0 serves the whole family and each
    // part is accepted.
    EXPECT_EQ(pedpoly_analysis_prepare_each(a.get(), codes.data()), PEDPOLY_OK);
    // The weights are the Hardy-Weinberg genotype frequencies at 0.4: 0.4 * 0.4 = 0.16, 2 * 0.4 *
    // 0.6 = 0.48 and 0.6 * 0.6 = 0.36. The chance of being affected is then 0.016 + 0.24 + 0.288 =
    // 0.544, and one affected and one unaffected person give ln 0.544 + ln 0.456, about -1.394.
    const double x[4] = {0.1, 0.5, 0.8, 0.4}, w[3] = {0.16, 0.48, 0.36};
    const double affected = w[0] * x[0] + w[1] * x[1] + w[2] * x[2];
    pedpoly_pedigree_value v{};
    ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(a.get(), 2, x, &v, nullptr, nullptr), PEDPOLY_OK);
    EXPECT_NEAR(v.loglik, std::log(affected) + std::log(1 - affected), 1e-14);
    // Bad arguments.
    EXPECT_EQ(pedpoly_analysis_set_family(a.get(), 3, 0), PEDPOLY_ERR_BAD_ARGUMENT);
    // Labels below -1 are refused, while -1 itself was accepted above. The call before this one
    // fails on the part index, since only 0 to 2 exist.
    EXPECT_EQ(pedpoly_analysis_set_family(a.get(), 0, -2), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_analysis_set_family(nullptr, 0, 0), PEDPOLY_ERR_BAD_ARGUMENT);
}

// The interrupt check: says stop once it has been asked `after` times.
struct Countdown {
    // With after = 5 the first five asks return 0 and the sixth returns 1, as does each later one.
    // The count runs on across calls that share the object, so a test must reset asked or set
    // after relative to it.
    int asked = 0, after = 0;
    static int check(void* context) {
        Countdown* c = static_cast<Countdown*>(context);
        return ++c->asked > c->after ? 1 : 0;
    }
};

TEST(TypedApiFamily, TheCallerStopsAFitAndAProfileBetweenPoints) {
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.freq = 0.6;
    pedpoly_analysis* raw = nullptr;
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &raw), PEDPOLY_OK);
    AnalysisPtr a(raw, pedpoly_analysis_free);
    // The trios reuse ids 1 to 3: ids need to differ only within a part. Nobody is a proband,
    // which is accepted because the ascertainment option keeps its default here.
    const Part families[] = {{trio(1, 1, 2, 2), {0, 0, 0}}, {trio(1, 2, 1, 1), {0, 0, 0}},
                             {trio(1, 1, 1, 2), {0, 0, 0}}, {trio(1, 1, 1, 1), {0, 0, 0}},
                             {trio(1, 2, 2, 2), {0, 0, 0}}};
    for (const Part& f : families) ASSERT_EQ(add_part(a.get(), f), PEDPOLY_OK);
    pedpoly_model* model = nullptr;
    ASSERT_EQ(pedpoly_model_create(1, &model), PEDPOLY_OK);
    std::unique_ptr<pedpoly_model, void (*)(pedpoly_model*)> model_owner(model, pedpoly_model_free);
    ASSERT_EQ(pedpoly_model_set_frequency(model, 0, 0.6), PEDPOLY_OK);

    Countdown countdown;
    countdown.after = 5;
    pedpoly_fit_options fo;
    pedpoly_fit_options_default(&fo);
    EXPECT_EQ(fo.interrupt, nullptr);
    fo.interrupt = Countdown::check;
    fo.context = &countdown;
    pedpoly_fit_result* stopped = nullptr;
    // An interrupted fit still returns PEDPOLY_OK and hands back a result that must be freed. The
    // interruption is reported in the code inside that result.
    ASSERT_EQ(pedpoly_fit(a.get(), model, &fo, &stopped), PEDPOLY_OK);
    // The starting values all differ from the ones expected below, so a summary that left one
    // unwritten would fail.
    int converged = 1, evaluations = -1, code = 0;
    ASSERT_EQ(pedpoly_fit_result_summary(stopped, nullptr, &converged, &evaluations, &code), PEDPOLY_OK);
    EXPECT_EQ(code, PEDPOLY_ERR_INTERRUPTED);
    EXPECT_EQ(converged, 0);
    // The check comes before each evaluation: five asks let five evaluations through, and the
    // sixth stops the fit before another is made.
    EXPECT_EQ(evaluations, 5);
    EXPECT_EQ(countdown.asked, 6);  // asked once more, then never again
    const char* status = nullptr;
    ASSERT_EQ(pedpoly_fit_result_status(stopped, &status), PEDPOLY_OK);
    EXPECT_STREQ(status, "interrupted");
    pedpoly_fit_result_free(stopped);

    // A converged fit whose profile the caller stops.
    countdown.asked = 0;
    countdown.after = 1 << 30;
    pedpoly_fit_result* fit = nullptr;
    ASSERT_EQ(pedpoly_fit(a.get(), model, &fo, &fit), PEDPOLY_OK);
    std::unique_ptr<pedpoly_fit_result, void (*)(pedpoly_fit_result*)> fit_owner(fit, pedpoly_fit_result_free);
    ASSERT_EQ(pedpoly_fit_result_summary(fit, nullptr, &converged, nullptr, &code), PEDPOLY_OK);
    ASSERT_EQ(converged, 1);
    double lower = 0, upper = 0;
    ASSERT_EQ(pedpoly_profile_interval(a.get(), fit, 1, 1.920729, &lower, &upper, nullptr, nullptr), PEDPOLY_OK);
    // The profile call takes no options, so it asks the check that the fit was given; countdown
    // must therefore outlive the fit result. The limit is relative because the fit and the full
    // profile above have already raised asked.
    countdown.after = countdown.asked + 3;
    double again = -1;
    EXPECT_EQ(pedpoly_profile_interval(a.get(), fit, 1, 1.920729, &again, nullptr, nullptr, nullptr),
              PEDPOLY_ERR_INTERRUPTED);
    // An interrupted interval leaves the caller's variable untouched, so it must not be read as a
    // bound.
    EXPECT_EQ(again, -1);
    countdown.after = countdown.asked + 2;
    const double values[3] = {0.3, 0.5, 0.7};
    double ll[3] = {1, 1, 1};
    // Two asks pass before the stop, yet not even the first value is written: the output is not
    // filled in part by part.
    EXPECT_EQ(pedpoly_profile_loglik(a.get(), fit, 1, values, 3, ll), PEDPOLY_ERR_INTERRUPTED);
    EXPECT_EQ(ll[0], 1);

    // Starts are bounded.
    pedpoly_fit_options many;
    pedpoly_fit_options_default(&many);
    // Both counts are raised together so that they agree with each other and only the upper bound
    // can be the reason for refusal.
    many.first_starts = many.max_starts = PEDPOLY_MAX_STARTS + 1;
    pedpoly_fit_result* refused = nullptr;
    EXPECT_EQ(pedpoly_fit(a.get(), model, &many, &refused), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(refused, nullptr);
}

TEST(TypedApiFamily, TheCallerStopsPreparingBetweenPedigrees) {
    Countdown countdown;
    countdown.after = 2;
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    EXPECT_EQ(o.interrupt, nullptr);
    o.interrupt = Countdown::check;
    // This check belongs to the analysis, apart from the one in the fit options. The analysis uses
    // the pointer after creation, so countdown is declared first and is destroyed last.
    o.interrupt_context = &countdown;
    pedpoly_analysis* raw = nullptr;
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &raw), PEDPOLY_OK);
    AnalysisPtr a(raw, pedpoly_analysis_free);
    for (int k = 0; k < 6; ++k) ASSERT_EQ(add_part(a.get(), {trio(1, 1, 2, 2), {0, 0, 0}}), PEDPOLY_OK);
    int failed = 99;
    EXPECT_EQ(pedpoly_analysis_prepare(a.get(), &failed), PEDPOLY_ERR_INTERRUPTED);
    // -1 says that no pedigree is to blame, unlike a refusal, which gives the index of the part
    // that failed.
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(countdown.asked, 3);
    // Not prepared: the next use prepares it again, to the end this time.
    countdown.after = 1 << 30;
    const double x[4] = {0.1, 0.5, 0.9, 0.3};
    double total = 0;
    ASSERT_EQ(pedpoly_analysis_evaluate(a.get(), x, &total, nullptr, nullptr, nullptr, nullptr), PEDPOLY_OK);
    EXPECT_TRUE(std::isfinite(total));
}

TEST(TypedApiFamily, EveryCodeHasItsName) {
    EXPECT_STREQ(pedpoly_error_name(PEDPOLY_OK), "PEDPOLY_OK");
    EXPECT_STREQ(pedpoly_error_name(PEDPOLY_ERR_NO_PROBAND), "PEDPOLY_ERR_NO_PROBAND");
    EXPECT_STREQ(pedpoly_error_name(PEDPOLY_ERR_INTERRUPTED), "PEDPOLY_ERR_INTERRUPTED");
    EXPECT_STREQ(pedpoly_error_name(1), "PEDPOLY_ERR_UNKNOWN");
    // Codes run downwards from 0 and PEDPOLY_ERR_LAST is the lowest, so one less lies outside the
    // range, as does the positive 1 above.
    EXPECT_STREQ(pedpoly_error_name(PEDPOLY_ERR_LAST - 1), "PEDPOLY_ERR_UNKNOWN");
    // Every code with a message has a name (numbers kept for later codes have neither).
    for (int code = PEDPOLY_ERR_LAST; code < 0; ++code) {
        // Copied into a std::string so that the comparisons below look at the characters and not
        // at the pointers.
        const std::string name = pedpoly_error_name(code);
        const bool has_message = std::string(pedpoly_strerror(code)) != "unknown pedpoly error code";
        EXPECT_EQ(name != "PEDPOLY_ERR_UNKNOWN", has_message) << code;
        // rfind with position 0 can match only at the start, so a result of 0 means that the name
        // begins with the prefix.
        if (has_message) EXPECT_EQ(name.rfind("PEDPOLY_ERR_", 0), 0u) << code;
    }
}

}  // namespace

// The typed API of segregation analysis: a model's sporadic restriction,
// transmission model and prevalence (their codes and reasons), the not
// applicable allele frequency of a sporadic fit, and the table of
// hypotheses with its rows, fits and reading.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "pedpoly.h"
#include "support/segregation_families.h"

namespace {

using pedpoly::testing::FamilyTable;
using pedpoly::testing::SegregationTruth;

// Drives the segregation part of the C API through its handles and checks the codes, strings and
// numbers that come back. analysis_of loads a list of family tables into a one-class analysis at
// the given allele frequency and returns the raw handle, which the caller has to free. The first
// test needs no family data, because it only sets entries of one model and compiles it. The second
// simulates families from a fixed seed, then uses one analysis both for the table of hypotheses
// and for the sporadic fit, so that analysis is freed last.
pedpoly_analysis* analysis_of(const std::vector<FamilyTable>& families, double p) {
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.freq = p;
    pedpoly_analysis* a = nullptr;
    EXPECT_EQ(PEDPOLY_OK, pedpoly_analysis_create(1, &o, &a));
    for (const FamilyTable& f : families) {
        const pedpoly_pedigree_columns c = f.columns();
        EXPECT_EQ(PEDPOLY_OK, pedpoly_analysis_add_columns(a, &c, nullptr));
    }
    return a;
}

TEST(TypedApiSegregation, ModelEntriesAndTheirCodes) {
    pedpoly_model* m = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_create(1, &m));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_model_set_prevalence(m, 0, 1.0));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_model_set_prevalence(m, 0, 0.0));
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_model_set_prevalence(m, 1, 0.1)) << "no class 1";
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_model_set_transmission(m, static_cast<pedpoly_transmission>(9)));
    // A prevalence the fixed penetrances cannot give: the model does not compile, and says why.
    for (int g = 0; g < 3; ++g) ASSERT_EQ(PEDPOLY_OK, pedpoly_model_fix_penetrance(m, 0, g, 0.5));
    // With the three penetrances at 0.5 the prevalence is 0.25 * 0.5 + 0.5 * 0.5 + 0.25 * 0.5 =
    // 0.5, so 0.1 is out of reach. The setter still returns PEDPOLY_OK; the contradiction shows
    // only when pedpoly_model_check compiles the model.
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_prevalence(m, 0, 0.1));
    char why[200];
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_model_check(m, why, sizeof why));
    EXPECT_STREQ(why, "the prevalence 0.1 is impossible: its penetrances are fixed and give 0.5 at p = 0.5");
    // NaN takes the prevalence away again, and the model that failed its check compiles once the
    // conflict is gone.
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_prevalence(m, 0, std::nan("")));
    EXPECT_EQ(PEDPOLY_OK, pedpoly_model_check(m, why, sizeof why));
    // A transmission model lays tau out after p.
    for (int g = 0; g < 3; ++g) ASSERT_EQ(PEDPOLY_OK, pedpoly_model_fix_penetrance(m, 0, g, std::nan("")));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_transmission(m, PEDPOLY_TRANSMISSION_HET));
    int k = 0, n = 0;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_size(m, &k, &n));
    // The seven natural parameters are three penetrances, p and three taus. Four are free: the
    // penetrances, just released with NaN, and tau1, which has index 3 because p is fixed here.
    EXPECT_EQ(k, 4);
    EXPECT_EQ(n, 7);
    const char* name = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_name(m, 3, 0, &name));
    EXPECT_STREQ(name, "tau1");
    pedpoly_model_free(m);
}

TEST(TypedApiSegregation, TheTableOfHypothesesAndASporadicFit) {
    std::mt19937_64 rng(3);
    const std::vector<FamilyTable> families =
        pedpoly::testing::segregation_tables(rng, 120, SegregationTruth{0.85, {0.05, 0.5, 0.8}});
    pedpoly_analysis* a = analysis_of(families, 0.85);
    pedpoly_model* base = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_create(1, &base));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_frequency(base, 0, 0.85));
    pedpoly_hypotheses* t = nullptr;
    // The fourth argument is accepted at 0.05 but refused at 1.5, and the refusal leaves t null.
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_segregation(a, base, nullptr, 1.5, &t));
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(PEDPOLY_OK, pedpoly_segregation(a, base, nullptr, 0.05, &t));
    int rows = 0, lines = 0;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_hypotheses_size(t, &rows, &lines));
    ASSERT_EQ(rows, 8);
    EXPECT_EQ(lines, 3);
    pedpoly_hypothesis h;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_hypotheses_row(t, 2, &h));
    EXPECT_STREQ(h.name, "dominant");
    // against is a row index, which is why row 5 is read next as the model that the dominant one
    // is tested against.
    EXPECT_EQ(h.against, 5);
    pedpoly_hypothesis top;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_hypotheses_row(t, 5, &top));
    // Exact equality holds only if the table computes chisq from the same two doubles it reports.
    EXPECT_EQ(h.chisq, 2 * (top.loglik - h.loglik));
    const pedpoly_fit_result* fit = nullptr;
    // The fit is reached through the table and is not freed here; it is read before
    // pedpoly_hypotheses_free.
    ASSERT_EQ(PEDPOLY_OK, pedpoly_hypotheses_fit(t, 2, &fit));
    double loglik = 0.0;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_fit_result_summary(fit, &loglik, nullptr, nullptr, nullptr));
    EXPECT_EQ(loglik, h.loglik);
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_hypotheses_fit(t, 7, &fit)) << "the general row is not fitted";
    const char* text = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_hypotheses_reading(t, 2, &text));
    EXPECT_EQ(std::string(text).rfind("most parsimonious Mendelian model by AIC: ", 0), 0u) << text;
    pedpoly_hypotheses_free(t);

    // The sporadic model: p does not enter and is reported as NaN.
    pedpoly_model* sporadic = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_create(1, &sporadic));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_restriction(sporadic, 0, PEDPOLY_RESTRICTION_SPORADIC));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_frequency(sporadic, 0, 0.85));
    pedpoly_fit_result* r = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_fit(a, sporadic, nullptr, &r));
    double x[4], se[4];
    ASSERT_EQ(PEDPOLY_OK, pedpoly_fit_result_natural(r, x, se));
    // Index 3 is p. It comes back as NaN although the model was given 0.85, so a caller has to
    // test for NaN before using it.
    EXPECT_TRUE(std::isnan(x[3]) && std::isnan(se[3]));
    EXPECT_EQ(x[0], x[2]);
    const char* relation = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_fit_result_relation(r, 3, &relation, nullptr, nullptr));
    EXPECT_STREQ(relation, "not applicable");
    pedpoly_fit_result_free(r);
    pedpoly_model_free(sporadic);
    pedpoly_model_free(base);
    pedpoly_analysis_free(a);
}

}  // namespace

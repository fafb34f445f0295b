// The table of segregation hypotheses on families simulated with a known
// truth: its numbers against fits of the same models one by one, its tests
// (df, chi-square, the p-value's rule), and the classic reading; the
// chi-square tail against R's pchisq.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/pedigree_set_objective.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "fit/segregation.h"
#include "pedpoly.h"
#include "support/segregation_families.h"

namespace pedpoly::fit {
namespace {

using analysis::PedigreeSetObjective;
using analysis::PedigreeSetOptions;
using testing::SegregationTruth;

TEST(Segregation, ChiSquareTailIsRsPchisq) {
    struct Case {
        double x;
        int df;
        double p;  // pchisq(x, df, lower.tail = FALSE)
    };
    const Case cases[] = {
        {3.841459, 1, 0.049999994653195726}, {0.5, 2, 0.77880078307140488},  {10, 5, 0.075235246146512197},
        {25, 3, 1.5440498291101368e-05},     {1e-3, 3, 0.99999159208094202}, {100, 4, 9.8366242246159821e-21},
        {0.2, 1, 0.65472084601857694},       {7.5, 6, 0.27706844336610731},
    };
    for (const Case& c : cases) EXPECT_NEAR(chi_square_upper(c.x, c.df), c.p, 1e-12 * std::max(1.0, c.p / 1e-12)) << c.x;
    EXPECT_EQ(chi_square_upper(0.0, 3), 1.0);
    EXPECT_EQ(chi_square_upper(2.0, 0), 0.0) << "chi2(0) is a point mass at 0";
}

struct Data {
    std::vector<core::Pedigree> peds;
    PedigreeSetObjective objective;
};

void build(Data& d, double fixed_p, analysis::Ascertainment a = analysis::Ascertainment::none,
           bool transmission = false) {
    PedigreeSetOptions o;
    o.threads = 2;
    o.ascertainment = a;
    o.inheritance.transmission = transmission;
    if (std::isfinite(fixed_p)) {
        o.method.method = analysis::Method::automatic;
        o.polynomial_freq = fixed_p;
    }
    ASSERT_EQ(0, d.objective.build(d.peds, 1, o, nullptr));
}

ModelSpec base(double p, bool estimate) {
    ModelSpec s;
    s.freq = p;
    s.estimate_freq = estimate;
    return s;
}

const HypothesisRow& row(const SegregationTable& t, const std::string& name) {
    for (const HypothesisRow& r : t.rows)
        if (r.name == name) return r;
    static HypothesisRow none;
    ADD_FAILURE() << "no row " << name;
    return none;
}

TEST(Segregation, MendelianRowsAgainstTheirOwnFitsWithoutTau) {
    // Dominant families, p fixed at the truth, a likelihood without tau:
    // the transmission rows are not fitted and the others are tested
    // against the codominant model, each row's ln L being that of its own
    // fit, df the difference of parameters, chi-square twice the gap.
    std::mt19937_64 rng(11);
    Data d;
    d.peds = testing::segregation_families(rng, 300, SegregationTruth{0.9, {0.05, 0.7, 0.7}});
    build(d, 0.9);
    SegregationTable t;
    std::string error;
    ASSERT_TRUE(segregation_table(base(0.9, false), d.objective, SegregationOptions{}, &t, &error)) << error;
    ASSERT_EQ(t.rows.size(), 8u);
    const int codominant = 5;
    for (const char* name : {"environmental", "het", "general"}) EXPECT_FALSE(row(t, name).fitted) << name;
    const struct {
        const char* name;
        int parameters;
        Restriction restriction;
    } expected[] = {{"sporadic", 1, Restriction::sporadic},
                    {"dominant", 2, Restriction::dominant},
                    {"recessive", 2, Restriction::recessive},
                    {"additive", 2, Restriction::additive},
                    {"codominant", 3, Restriction::free}};
    const HypothesisRow& big = row(t, "codominant");
    for (const auto& e : expected) {
        const HypothesisRow& r = row(t, e.name);
        ASSERT_TRUE(r.fitted) << e.name;
        EXPECT_TRUE(r.fit.converged) << e.name << ": " << r.fit.status;
        EXPECT_EQ(r.parameters, e.parameters) << e.name;
        EXPECT_DOUBLE_EQ(r.aic, -2 * r.loglik + 2 * e.parameters) << e.name;
        ModelSpec s = base(0.9, false);
        s.classes[0].restriction = e.restriction;
        ModelMap map;
        ASSERT_TRUE(compile_model(s, &map, &error)) << error;
        const FitResult alone = fit(map, d.objective);
        EXPECT_NEAR(r.loglik, alone.loglik, 1e-7) << e.name;
        if (std::string(e.name) == "codominant") {
            EXPECT_EQ(r.against, -1);
            EXPECT_EQ(r.rule, PValueRule::none);
            continue;
        }
        EXPECT_EQ(r.against, codominant) << e.name;
        EXPECT_EQ(r.df, 3 - e.parameters) << e.name;
        EXPECT_NEAR(r.chisq, 2 * (big.loglik - r.loglik), 1e-9) << e.name;
        EXPECT_GE(r.chisq, 0.0) << e.name << ": a larger model never ends below one it nests";
        const double p1 = chi_square_upper(r.chisq, r.df), p0 = chi_square_upper(r.chisq, r.df - 1);
        EXPECT_EQ(r.p, r.rule == PValueRule::chi_bar ? 0.5 * p0 + 0.5 * p1 : p1) << e.name;
    }
    EXPECT_LT(row(t, "sporadic").p, 1e-6) << "a major gene is there";
    EXPECT_GT(row(t, "dominant").p, 0.01) << "dominance is the truth";
    ASSERT_EQ(t.reading.size(), 3u);
    EXPECT_EQ(t.reading[0], "Mendelian transmission: not tested (the likelihood has no transmission parameters)");
    EXPECT_EQ(t.reading[1].rfind("no major gene (sporadic against codominant): rejected at 0.05 (chi-square ", 0), 0u)
        << t.reading[1];
    EXPECT_EQ(t.reading[2].rfind("most parsimonious Mendelian model by AIC: dominant (AIC ", 0), 0u) << t.reading[2];
}

TEST(Segregation, SporadicDataChooseTheSporadicModelWithPEstimated) {
    // No major gene: every penetrance 0.2. With p estimated the sporadic
    // model has one parameter, the codominant four; it wins by AIC, and p,
    // which does not enter it, is no parameter of it.
    std::mt19937_64 rng(5);
    Data d;
    d.peds = testing::segregation_families(rng, 300, SegregationTruth{0.7, {0.2, 0.2, 0.2}});
    build(d, std::numeric_limits<double>::quiet_NaN());
    SegregationTable t;
    std::string error;
    ASSERT_TRUE(segregation_table(base(0.7, true), d.objective, SegregationOptions{}, &t, &error)) << error;
    const HypothesisRow& sporadic = row(t, "sporadic");
    ASSERT_TRUE(sporadic.fit.converged) << sporadic.fit.status;
    EXPECT_EQ(sporadic.parameters, 1);
    EXPECT_FALSE(sporadic.fit.map.enters[3]);
    EXPECT_EQ(row(t, "codominant").parameters, 4);
    EXPECT_EQ(sporadic.df, 3);
    for (const HypothesisRow& r : t.rows) {
        if (r.fitted && r.name != "sporadic") {
            EXPECT_LT(sporadic.aic, r.aic) << r.name;
        }
    }
    EXPECT_GT(sporadic.p, 0.05);
    EXPECT_NE(t.reading.back().find("by AIC"), std::string::npos);
}

// A row's estimate of natural parameter i (tau0 at 4, one class).
double estimate(const HypothesisRow& r, int i) { return r.fit.x[static_cast<size_t>(i)]; }

TEST(Segregation, MendelianFamiliesWithTau) {
    // Codominant truth, p fixed, a likelihood with tau: every row is fitted;
    // the general model finds tau near (0, 1/2, 1), Mendelian transmission
    // is not rejected and no transmission is; each test is against the
    // general model, and a larger model never ends below one it nests.
    std::mt19937_64 rng(23);
    Data d;
    d.peds = testing::segregation_families(rng, 400, SegregationTruth{0.9, {0.05, 0.6, 0.9}});
    build(d, std::numeric_limits<double>::quiet_NaN(), analysis::Ascertainment::none, true);
    SegregationTable t;
    std::string error;
    ASSERT_TRUE(segregation_table(base(0.9, false), d.objective, SegregationOptions{}, &t, &error)) << error;
    ASSERT_EQ(t.code, 0);
    const int general = 7;
    const int parameters[] = {1, 3, 2, 2, 2, 3, 4, 6};
    for (size_t h = 0; h < t.rows.size(); ++h) {
        const HypothesisRow& r = t.rows[h];
        ASSERT_TRUE(r.fitted) << r.name;
        EXPECT_EQ(r.parameters, parameters[h]) << r.name;
        if (static_cast<int>(h) == general) continue;
        EXPECT_EQ(r.against, general) << r.name;
        EXPECT_EQ(r.df, 6 - r.parameters) << r.name;
        EXPECT_GE(r.chisq, 0.0) << r.name;
        EXPECT_TRUE(r.p >= 0.0 && r.p <= 1.0) << r.name;
    }
    const HypothesisRow& g = row(t, "general");
    EXPECT_NEAR(estimate(g, 4), 0.0, 0.1) << "tau0";
    EXPECT_NEAR(estimate(g, 5), 0.5, 0.1) << "tau1";
    EXPECT_NEAR(estimate(g, 6), 1.0, 0.1) << "tau2";
    EXPECT_GT(row(t, "codominant").p, 0.01);
    EXPECT_LT(row(t, "environmental").p, 1e-6);
    EXPECT_LT(row(t, "sporadic").p, 1e-6);
    EXPECT_GE(row(t, "het").loglik, row(t, "codominant").loglik - 1e-9);
    ASSERT_EQ(t.reading.size(), 4u);
    EXPECT_EQ(t.reading[0].rfind("Mendelian transmission (codominant against general): not rejected", 0), 0u)
        << t.reading[0];
    EXPECT_EQ(t.reading[1].rfind("no transmission (environmental against general): rejected", 0), 0u) << t.reading[1];
}

TEST(Segregation, NonMendelianTransmissionRejected) {
    // Every parent passes allele 2 with probability 1/2 whatever its
    // genotype: children are not in the founders' proportions, which no
    // Mendelian model gives. Mendelian transmission is rejected, and the
    // general model reaches at least the likelihood of the truth (its
    // optimum is far from every nested model's estimate: tau and the
    // penetrances are weakly identified there, so no estimate is checked).
    std::mt19937_64 rng(31);
    Data d;
    SegregationTruth truth{0.9, {0.05, 0.6, 0.9}};
    truth.tau = {0.5, 0.5, 0.5};
    d.peds = testing::segregation_families(rng, 400, truth);
    build(d, std::numeric_limits<double>::quiet_NaN(), analysis::Ascertainment::none, true);
    SegregationTable t;
    std::string error;
    ASSERT_TRUE(segregation_table(base(0.9, false), d.objective, SegregationOptions{}, &t, &error)) << error;
    EXPECT_LT(row(t, "codominant").p, 1e-6);
    PointResult at_truth;
    const std::vector<double> truth_x{0.05, 0.6, 0.9, 0.9, 0.5, 0.5, 0.5};
    ASSERT_EQ(0, d.objective.evaluate(truth_x.data(), false, at_truth));
    EXPECT_GE(row(t, "general").loglik, at_truth.loglik);
    EXPECT_EQ(t.reading[0].rfind("Mendelian transmission (codominant against general): rejected", 0), 0u)
        << t.reading[0];
}

TEST(Segregation, NoTransmissionLooksLikeNoMajorGene) {
    // Under no transmission (tau = 1 - p) relatives' phenotypes are
    // independent: no family data can tell it from a gene without effect,
    // so the sporadic model wins by AIC and nothing is rejected.
    std::mt19937_64 rng(37);
    Data d;
    SegregationTruth truth{0.8, {0.05, 0.6, 0.9}};
    truth.tau = {0.2, 0.2, 0.2};
    d.peds = testing::segregation_families(rng, 300, truth);
    build(d, std::numeric_limits<double>::quiet_NaN(), analysis::Ascertainment::none, true);
    SegregationTable t;
    std::string error;
    ASSERT_TRUE(segregation_table(base(0.8, false), d.objective, SegregationOptions{}, &t, &error)) << error;
    const HypothesisRow& sporadic = row(t, "sporadic");
    for (const HypothesisRow& r : t.rows) {
        if (r.name != "sporadic") {
            EXPECT_LT(sporadic.aic, r.aic) << r.name;
        }
    }
    EXPECT_GT(row(t, "environmental").p, 0.01);
    EXPECT_GT(sporadic.p, 0.01);
}

}  // namespace
}  // namespace pedpoly::fit

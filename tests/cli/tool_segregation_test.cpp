// The segregation command: one row per hypothesis in JSON, CSV and text,
// each row the fit the fit command gives for its model, the tests against
// the larger model, a prevalence kept by every hypothesis, and the sporadic
// model's allele frequency reported as not applicable.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

using nlohmann::json;

std::string dominant_families(const TempDir& dir, int n) {
    const std::string fam = dir.path("dom.fam");
    // A fatal gtest assertion returns without a value, so it cannot be used in a function that
    // returns a string. A failed simulation is recorded here and the caller goes on.
    EXPECT_EQ(0, run_tool({"simulate", "-n", std::to_string(n), "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--seed", "7",
                           "--size", "4-12", "-o", fam})
                     .status);
    return fam;
}

TEST(ToolSegregation, EveryHypothesisIsItsFitAndIsTestedAgainstTheGeneralModel) {
    TempDir dir;
    const std::string fam = dominant_families(dir, 150);
    const json t = run_json({"segregation", fam, "--freq", "0.9", "--format", "json", "-q"});
    ASSERT_EQ(t["models"].size(), 8u);
    // Each hypothesis and the fit command's options for it.
    const struct {
        const char* name;
        std::vector<std::string> options;
        int parameters;
    } hypotheses[] = {
        {"sporadic", {"--model", "sporadic"}, 1},
        {"environmental", {"--transmission", "none"}, 3},
        {"dominant", {"--model", "dominant"}, 2},
        {"recessive", {"--model", "recessive"}, 2},
        {"additive", {"--model", "additive"}, 2},
        {"codominant", {"--model", "free"}, 3},
        {"het", {"--transmission", "het"}, 4},
        {"general", {"--transmission", "free"}, 6},
    };
    // General is the last of the eight models and the larger model in each of the other rows'
    // tests, so its log-likelihood is needed throughout the loop.
    const json& general = t["models"][7];
    for (size_t i = 0; i < 8; ++i) {
        const json& m = t["models"][i];
        const auto& h = hypotheses[i];
        const std::string name = h.name;
        ASSERT_EQ(m["name"], name);
        // Fatal, because the lines below read numbers from this row, and get<double> throws on a
        // null.
        ASSERT_TRUE(m["fitted"].get<bool>()) << name;
        EXPECT_TRUE(m["converged"].get<bool>()) << name << ": " << m["status"];
        EXPECT_EQ(m["parameters"].get<int>(), h.parameters) << name;
        // For example, a log-likelihood of -100 with 2 parameters gives an AIC of 200 + 4 = 204.
        EXPECT_NEAR(m["aic"].get<double>(), -2 * m["loglik"].get<double>() + 2 * m["parameters"].get<int>(), 1e-9);
        std::vector<std::string> args = {"fit", fam, "--freq", "0.9", "--format", "json", "-q"};
        args.insert(args.end(), h.options.begin(), h.options.end());
        const json alone = run_json(args);
        if (name == "environmental" || name == "het" || name == "general") {
            // The table starts these from the models they nest as well: never below the fit alone.
            EXPECT_GE(m["loglik"].get<double>(), alone["log_likelihood"].get<double>() - 1e-7) << name;
        } else {
            EXPECT_NEAR(m["loglik"].get<double>(), alone["log_likelihood"].get<double>(), 1e-7) << name;
            // The estimate gets a wider tolerance than the log-likelihood. Near a maximum the
            // log-likelihood changes only with the square of a shift in the estimate, so two fits
            // can agree closely in height and less closely in position.
            EXPECT_NEAR(m["estimates"]["pen0"]["estimate"].get<double>(),
                        alone["estimates"]["pen0"]["estimate"].get<double>(), 1e-5)
                << name;
        }
        // No larger model is in the table to test general against, so its lrt is null and the
        // checks after this block do not apply.
        if (name == "general") {
            EXPECT_TRUE(m["lrt"].is_null());
            for (const char* tau : {"tau0", "tau1", "tau2"}) EXPECT_TRUE(m["estimates"].contains(tau)) << tau;
            continue;
        }
        EXPECT_EQ(m["lrt"]["against"], "general") << name;
        // The degrees of freedom are the parameters the smaller model gives up: 6 - 2 = 4 for
        // dominant, 6 - 1 = 5 for sporadic.
        EXPECT_EQ(m["lrt"]["df"].get<int>(), 6 - h.parameters) << name;
        // The statistic is twice the log-likelihood lost by the smaller model, and must follow
        // from the two values printed in the same table.
        EXPECT_NEAR(m["lrt"]["chisq"].get<double>(), 2 * (general["loglik"].get<double>() - m["loglik"].get<double>()),
                    1e-8)
            << name;
    }
    ASSERT_EQ(t["reading"].size(), 4u);
    // Only the start of the sentence is fixed, so the verdict after the colon is left open.
    EXPECT_EQ(t["reading"][0].get<std::string>().rfind("Mendelian transmission (codominant against general): ", 0), 0u)
        << t["reading"][0];
    // Rejection is expected here: the families were drawn with penetrances 0.05 and 0.7, far from
    // the single risk that sporadic allows.
    EXPECT_NE(t["reading"][2].get<std::string>().find("no major gene (sporadic against general): rejected"),
              std::string::npos)
        << t["reading"][2];

    // CSV: a line per model and reported parameter; text: the table and the reading.
    const RunResult csv = run_tool({"segregation", fam, "--freq", "0.9", "--format", "csv", "-q"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "model,parameters,log_likelihood,aic,against,chisq,df,p,p_rule,converged,parameter,estimate,"
                    "std_error,relation");
    int tau_lines = 0;
    while (std::getline(lines, line)) {
        // Ten NA fields in a row are taken as the mark of a model that was not fitted. A shorter
        // run passes.
        EXPECT_EQ(line.find(",NA,NA,NA,NA,NA,NA,NA,NA,NA,NA"), std::string::npos) << "no model is left unfitted: " << line;
        // Anchored at the start of the line because other models can carry "general" in their
        // against column, and het has a tau of its own.
        if (line.rfind("general,", 0) == 0 && line.find(",tau") != std::string::npos) ++tau_lines;
    }
    EXPECT_EQ(tau_lines, 3) << "the general model's tau0, tau1, tau2";
    const RunResult text = run_tool({"segregation", fam, "--freq", "0.9", "-q"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* want : {"hypothesis", "general", "no major gene (sporadic against general)",
                             "most parsimonious Mendelian model by AIC"})
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;
}

TEST(ToolSegregation, TransmissionOnEvalFitAndSimulate) {
    TempDir dir;
    const std::string fam = dominant_families(dir, 60);
    // At Mendelian tau, eval --tau is eval without it; its score has tau's three entries.
    const json plain = run_json({"eval", fam, "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--format", "json", "-q"});
    const json with = run_json(
        {"eval", fam, "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--tau", "0,0.5,1", "--format", "json", "-q"});
    EXPECT_NEAR(with["log_likelihood"].get<double>(), plain["log_likelihood"].get<double>(), 1e-9);
    // Three penetrance entries come first and three tau entries after them. The next line relies
    // on that order when it compares entries 0 to 2 with the run without --tau.
    ASSERT_EQ(with["score"].size(), 6u);
    for (int g = 0; g < 3; ++g) EXPECT_NEAR(with["score"][g].get<double>(), plain["score"][g].get<double>(), 1e-7);
    EXPECT_EQ(with["parameters"], json({"pen0", "pen1", "pen2", "tau0", "tau1", "tau2"}));
    const json off = run_json(
        {"eval", fam, "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--tau", "0.1,0.5,0.9", "--format", "json", "-q"});
    // The data were simulated with Mendelian transmission, so moving tau0 and tau2 away from 0 and
    // 1 should fit them worse.
    EXPECT_LT(off["log_likelihood"].get<double>(), with["log_likelihood"].get<double>());
    const RunResult per = run_tool({"eval", fam, "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--tau", "0,0.5,1",
                                    "--per-family", "--format", "csv", "-q"});
    ASSERT_EQ(per.status, 0) << per.err;
    EXPECT_EQ(per.out.rfind("pen0,pen1,pen2,tau0,tau1,tau2,pedigree,", 0), 0u) << per.out.substr(0, 200);

    // fit --transmission: the model's tau parameters, named as the layout names them.
    auto names = [](const json& fit) {
        std::vector<std::string> out;
        for (const json& p : fit["parameters"]) out.push_back(p["name"]);
        return out;
    };
    const json het = run_json({"fit", fam, "--freq", "0.9", "--transmission", "het", "--format", "json", "-q"});
    EXPECT_TRUE(het["converged"].get<bool>()) << het["status"];
    // Only the heterozygote's tau is free, which with three penetrances gives the 4 parameters
    // that the first test expects for het.
    EXPECT_EQ(names(het), (std::vector<std::string>{"pen0", "pen1", "pen2", "tau1"}));
    const json equal = run_json({"fit", fam, "--freq", "0.9", "--transmission", "equal", "--format", "json", "-q"});
    // One value is shared by all three genotypes, so the parameter is named without an index.
    EXPECT_EQ(names(equal), (std::vector<std::string>{"pen0", "pen1", "pen2", "tau"}));

    // simulate --tau: Mendelian tau keeps every family of the seed; another draws others.
    const std::string mendel = dir.path("mendel.fam"), half = dir.path("half.fam");
    ASSERT_EQ(0, run_tool({"simulate", "-n", "60", "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--seed", "7", "--size",
                           "4-12", "--tau", "0,0.5,1", "-o", mendel})
                     .status);
    ASSERT_EQ(0, run_tool({"simulate", "-n", "60", "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--seed", "7", "--size",
                           "4-12", "--tau", "0.5,0.5,0.5", "-o", half})
                     .status);
    // Apart from --tau and the output path, the arguments repeat those of dominant_families with n
    // = 60. If the helper's seed, size, frequency or penetrances change, they must change here as
    // well.
    EXPECT_EQ(read_file(mendel), read_file(fam));
    // With tau at 0.5 throughout, what a parent passes on no longer depends on the parent's
    // genotype.
    EXPECT_NE(read_file(half), read_file(fam));
}

TEST(ToolSegregation, APrevalenceHoldsInEveryHypothesisAndSporadicHasNoFrequency) {
    TempDir dir;
    const std::string fam = dominant_families(dir, 100);
    const double K = 0.15, p = 0.9;
    const json t = run_json({"segregation", fam, "--freq", "0.9", "--prevalence", "0.15", "--format", "json", "-q"});
    for (const json& m : t["models"]) {
        // Unlike the first test, this one tolerates a model that could not be fitted and skips it,
        // as there may be no estimates to read.
        if (!m["fitted"].get<bool>()) continue;
        const json& e = m["estimates"];
        // Genotype shares at p = 0.9 are 0.81, 0.18 and 0.01. The penetrances used for the
        // simulation would give 0.0405 + 0.126 + 0.007 = 0.1735, so a result of 0.15 shows that
        // the constraint was applied and not merely recovered from the data.
        const double prevalence = p * p * e["pen0"]["estimate"].get<double>() +
                                  2 * p * (1 - p) * e["pen1"]["estimate"].get<double>() +
                                  (1 - p) * (1 - p) * e["pen2"]["estimate"].get<double>();
        EXPECT_NEAR(prevalence, K, 1e-10) << m["name"];
    }
    // Sporadic has one penetrance for all genotypes, and the prevalence fixes it at 0.15.
    EXPECT_EQ(t["models"][0]["parameters"].get<int>(), 0) << "sporadic with a prevalence: nothing left to estimate";
    const json s = run_json({"fit", fam, "--freq", "estimate", "--model", "sporadic", "--format", "json", "-q"});
    EXPECT_TRUE(s["converged"].get<bool>()) << s["status"];
    // When all genotypes carry the same risk, the likelihood does not depend on the allele
    // frequency. There is nothing to estimate, so the value is null and the only parameter left is
    // the penetrance.
    EXPECT_TRUE(s["estimates"]["freq"]["estimate"].is_null());
    EXPECT_EQ(s["estimates"]["freq"]["relation"], "not applicable");
    EXPECT_EQ(s["parameters"].size(), 1u);
}

}  // namespace
}  // namespace pedpoly::cli_testing

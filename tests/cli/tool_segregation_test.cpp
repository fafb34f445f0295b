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
    EXPECT_EQ(0, run_tool({"simulate", "-n", std::to_string(n), "--freq", "0.9", "--pen", "0.05,0.7,0.7", "--seed", "7",
                           "--size", "4-12", "-o", fam})
                     .status);
    return fam;
}

TEST(ToolSegregation, EveryHypothesisIsItsFitAndIsTestedAgainstTheLargest) {
    TempDir dir;
    const std::string fam = dominant_families(dir, 150);
    const json t = run_json({"segregation", fam, "--freq", "0.9", "--format", "json", "-q"});
    ASSERT_EQ(t["models"].size(), 8u);
    const std::vector<std::string> names = {"sporadic",  "environmental", "dominant", "recessive",
                                            "additive",  "codominant",    "het",      "general"};
    const json* codominant = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(t["models"][i]["name"], names[i]);
        if (names[i] == "codominant") codominant = &t["models"][i];
    }
    ASSERT_NE(codominant, nullptr);
    for (const json& m : t["models"]) {
        const std::string name = m["name"];
        if (!m["fitted"].get<bool>()) {
            EXPECT_TRUE(m["lrt"].is_null()) << name;
            continue;
        }
        EXPECT_TRUE(m["converged"].get<bool>()) << name << ": " << m["status"];
        EXPECT_NEAR(m["aic"].get<double>(), -2 * m["loglik"].get<double>() + 2 * m["parameters"].get<int>(), 1e-9);
        const std::string model = name == "codominant" ? "free" : name;
        const json alone = run_json({"fit", fam, "--freq", "0.9", "--model", model, "--format", "json", "-q"});
        EXPECT_NEAR(m["loglik"].get<double>(), alone["log_likelihood"].get<double>(), 1e-7) << name;
        EXPECT_NEAR(m["estimates"]["pen0"]["estimate"].get<double>(),
                    alone["estimates"]["pen0"]["estimate"].get<double>(), 1e-5)
            << name;
        if (name == "codominant") {
            EXPECT_TRUE(m["lrt"].is_null());
            continue;
        }
        EXPECT_EQ(m["lrt"]["against"], "codominant") << name;
        EXPECT_EQ(m["lrt"]["df"].get<int>(), 3 - m["parameters"].get<int>()) << name;
        EXPECT_NEAR(m["lrt"]["chisq"].get<double>(),
                    2 * ((*codominant)["loglik"].get<double>() - m["loglik"].get<double>()), 1e-8)
            << name;
    }
    ASSERT_EQ(t["reading"].size(), 3u);
    EXPECT_NE(t["reading"][1].get<std::string>().find("no major gene (sporadic against codominant): rejected"),
              std::string::npos)
        << t["reading"][1];

    // CSV: a line per model and reported parameter; text: the table and the reading.
    const RunResult csv = run_tool({"segregation", fam, "--freq", "0.9", "--format", "csv", "-q"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "model,parameters,log_likelihood,aic,against,chisq,df,p,p_rule,converged,parameter,estimate,"
                    "std_error,relation");
    int rows = 0, general = 0;
    while (std::getline(lines, line)) {
        ++rows;
        if (line.rfind("general,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA", 0) == 0) ++general;
    }
    EXPECT_EQ(rows, 5 * 3 + 3) << "three penetrances of five fitted models, a line for each one not fitted";
    EXPECT_EQ(general, 1);
    const RunResult text = run_tool({"segregation", fam, "--freq", "0.9", "-q"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* want : {"hypothesis", "codominant", "no major gene (sporadic against codominant)",
                             "most parsimonious Mendelian model by AIC"})
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;
}

TEST(ToolSegregation, APrevalenceHoldsInEveryHypothesisAndSporadicHasNoFrequency) {
    TempDir dir;
    const std::string fam = dominant_families(dir, 100);
    const double K = 0.15, p = 0.9;
    const json t = run_json({"segregation", fam, "--freq", "0.9", "--prevalence", "0.15", "--format", "json", "-q"});
    for (const json& m : t["models"]) {
        if (!m["fitted"].get<bool>()) continue;
        const json& e = m["estimates"];
        const double prevalence = p * p * e["pen0"]["estimate"].get<double>() +
                                  2 * p * (1 - p) * e["pen1"]["estimate"].get<double>() +
                                  (1 - p) * (1 - p) * e["pen2"]["estimate"].get<double>();
        EXPECT_NEAR(prevalence, K, 1e-10) << m["name"];
    }
    EXPECT_EQ(t["models"][0]["parameters"].get<int>(), 0) << "sporadic with a prevalence: nothing left to estimate";
    const json s = run_json({"fit", fam, "--freq", "estimate", "--model", "sporadic", "--format", "json", "-q"});
    EXPECT_TRUE(s["converged"].get<bool>()) << s["status"];
    EXPECT_TRUE(s["estimates"]["freq"]["estimate"].is_null());
    EXPECT_EQ(s["estimates"]["freq"]["relation"], "not applicable");
    EXPECT_EQ(s["parameters"].size(), 1u);
}

}  // namespace
}  // namespace pedpoly::cli_testing

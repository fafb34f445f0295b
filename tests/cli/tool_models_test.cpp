// The tool's models on the library's objective: the allele frequency
// estimated, liability classes from a CSV column (per-class models, shared
// penetrances, named classes), ascertainment through probands, and a point
// of zero likelihood reported with the individuals behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

using nlohmann::json;

// Simulated families as a CSV file: those with an affected member, which
// alternate between class 1 and 2 (or are all in one class), the first
// affected member of each a proband;
// `probands_only` leaves every status but the probands' unknown.
std::string simulated_csv(const TempDir& dir, const std::string& name, int families, bool two_classes,
                          bool probands_only = false, bool liability_column = true) {
    const std::string fam = dir.path(name + ".fam");
    EXPECT_EQ(0, run_tool({"simulate", "-n", std::to_string(families), "--freq", "0.6", "--pen", "0.05,0.4,0.8",
                           "--seed", "31", "-o", fam})
                     .status);
    std::ifstream in(fam);
    std::ostringstream csv;
    csv << "famid,id,father,mother,sex,status" << (liability_column ? ",liability" : "") << ",proband\n";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<std::string> r(6);
        if (f >> r[0] >> r[1] >> r[2] >> r[3] >> r[4] >> r[5]) rows.push_back(r);
    }
    int family_no = 0;
    for (size_t begin = 0, end = 0; begin < rows.size(); begin = end) {
        bool affected = false;
        for (end = begin; end < rows.size() && rows[end][0] == rows[begin][0]; ++end) affected = affected || rows[end][5] == "2";
        if (!affected) continue;
        ++family_no;
        bool has_proband = false;
        for (size_t i = begin; i < end; ++i) {
            std::vector<std::string> r = rows[i];
            const bool proband = r[5] == "2" && !has_proband;
            has_proband = has_proband || proband;
            if (probands_only && !proband) r[5] = "0";
            csv << r[0] << ',' << r[1] << ',' << (r[2] == "0" ? "" : r[2]) << ',' << (r[3] == "0" ? "" : r[3]) << ','
                << r[4] << ',' << r[5];
            if (liability_column) csv << ',' << (two_classes && family_no % 2 == 0 ? 2 : 1);
            csv << ',' << (proband ? 1 : 0) << '\n';
        }
    }
    return dir.write(name + ".csv", csv.str());
}

TEST(ToolModels, FrequencyEstimated) {
    TempDir dir;
    const std::string csv = simulated_csv(dir, "p", 200, false);
    const json fixed = run_json({"fit", csv, "--freq", "0.6", "--format", "json", "-q"});
    const json est = run_json({"fit", csv, "--freq", "estimate", "--format", "json", "-q"});
    EXPECT_TRUE(est["converged"].get<bool>()) << est["status"];
    EXPECT_TRUE(est["freq_estimated"].get<bool>());
    ASSERT_TRUE(est["estimates"].contains("freq"));
    EXPECT_GT(est["estimates"]["freq"]["se"].get<double>(), 0.0);
    EXPECT_EQ(est["allele_freq"], est["estimates"]["freq"]["estimate"]);
    // One more free parameter: at least the likelihood of p fixed at the truth.
    EXPECT_GE(est["log_likelihood"].get<double>(), fixed["log_likelihood"].get<double>() - 1e-9);
    EXPECT_FALSE(fixed["estimates"].contains("freq"));
    // CSV: one row per parameter, freq last.
    const RunResult r = run_tool({"fit", csv, "--freq", "estimate", "--format", "csv", "-q"});
    std::istringstream lines(r.out);
    std::string row, last;
    int rows = 0;
    while (std::getline(lines, row)) ++rows, last = row;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(last.rfind("freq,", 0), 0u) << last;
    // eval takes no 'estimate'.
    EXPECT_EQ(2, run_tool({"eval", csv, "--freq", "estimate", "--pen", "0.1,0.2,0.3"}).status);
}

TEST(ToolModels, LiabilityClassesFromACsvColumn) {
    TempDir dir;
    const std::string two = simulated_csv(dir, "two", 160, true);
    const std::string one = simulated_csv(dir, "one", 160, false, false, false);
    // The same penetrances for both classes: the one-class likelihood.
    const json e2 = run_json({"eval", two, "--freq", "0.6", "--pen", "0.1,0.3,0.7", "--format", "json"});
    const json e1 = run_json({"eval", one, "--freq", "0.6", "--pen", "0.1,0.3,0.7", "--format", "json"});
    EXPECT_NEAR(e2["log_likelihood"].get<double>(), e1["log_likelihood"].get<double>(),
                1e-12 * std::fabs(e1["log_likelihood"].get<double>()));
    EXPECT_EQ(e2["score"].size(), 6u);
    // Each class's score is its families' share of the one-class score.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(e2["score"][k].get<double>() + e2["score"][k + 3].get<double>(), e1["score"][k].get<double>(),
                    1e-9 * std::max(1.0, std::fabs(e1["score"][k].get<double>())));
    // Shared penetrances reproduce the one-class fit; separate ones fit at least as well.
    const json f1 = run_json({"fit", one, "--freq", "0.6", "--model", "dominant", "--format", "json", "-q"});
    const json same = run_json({"fit", two, "--freq", "0.6", "--model", "dominant", "--same", "2=1", "--format", "json", "-q"});
    const json sep = run_json({"fit", two, "--freq", "0.6", "--model", "dominant,b=free", "--class-names", "a,b",
                               "--format", "json", "-q"});
    ASSERT_TRUE(same["converged"].get<bool>());
    EXPECT_NEAR(same["log_likelihood"].get<double>(), f1["log_likelihood"].get<double>(), 1e-7);
    EXPECT_NEAR(same["penetrances"]["2.pen1"]["estimate"].get<double>(), f1["penetrances"]["pen1"]["estimate"].get<double>(), 1e-5);
    EXPECT_EQ(same["penetrances"]["2.pen0"]["estimate"], same["penetrances"]["1.pen0"]["estimate"]);
    ASSERT_TRUE(sep["converged"].get<bool>()) << sep["status"];
    EXPECT_GE(sep["log_likelihood"].get<double>(), same["log_likelihood"].get<double>() - 1e-9);
    EXPECT_EQ(sep["penetrances"]["a.pen1"]["estimate"], sep["penetrances"]["a.pen2"]["estimate"]);
    EXPECT_EQ(sep["parameters"].size(), 5u);  // a: pen0, pen1=pen2; b: three
    // Syntax errors name the option and the classes.
    for (const auto& [args, what] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--model", "c=free"}, "no liability class 'c'"},
             {{"--model", "1=codominant"}, "--model: 'codominant'"},
             {{"--same", "2=2"}, "--same must be CLASS=CLASS"},
             {{"--class-names", "x"}, "--class-names gives 1 names for 2 liability classes"},
             {{"--fix", "3.pen0=0.1"}, "--fix: no liability class '3'"}}) {
        std::vector<std::string> a = {"fit", two, "--freq", "0.6", "-q"};
        a.insert(a.end(), args.begin(), args.end());
        const RunResult r = run_tool(a);
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
    }
}

// Classes are the labels present (labels 1 and 3: two classes, named 1
// and 3), counted once at reading against the limit the library names.
TEST(ToolModels, ClassesAreTheLabelsPresent) {
    TempDir dir;
    const std::string body = "F,a,,,1,2,{1}\nF,b,,,2,1,{2}\nF,c,a,b,1,2,{1}\nF,d,a,b,2,1,{2}\nG,x,,,1,1,{2}\n"
                             "G,y,,,2,2,{1}\nG,z,x,y,1,2,{2}\n";
    auto file = [&](const std::string& name, const std::string& one, const std::string& two) {
        std::string text = "famid,id,father,mother,sex,status,liability\n" + body;
        for (size_t at; (at = text.find("{1}")) != std::string::npos;) text.replace(at, 3, one);
        for (size_t at; (at = text.find("{2}")) != std::string::npos;) text.replace(at, 3, two);
        return dir.write(name, text);
    };
    const std::string gap = file("gap.csv", "1", "3"), dense = file("dense.csv", "1", "2");
    const std::vector<std::string> at = {"--freq", "0.4", "--pen", "0.1,0.2,0.3,0.4,0.5,0.6", "--format", "json"};
    std::vector<std::string> a = {"eval", gap}, b = {"eval", dense};
    a.insert(a.end(), at.begin(), at.end());
    b.insert(b.end(), at.begin(), at.end());
    const json with_gap = run_json(a), without = run_json(b);
    EXPECT_EQ(with_gap["parameters"], json::array({"1.pen0", "1.pen1", "1.pen2", "3.pen0", "3.pen1", "3.pen2"}));
    EXPECT_EQ(with_gap["log_likelihood"], without["log_likelihood"]);
    EXPECT_EQ(with_gap["score"], without["score"]);
    const json fit = run_json({"fit", gap, "--freq", "0.4", "--same", "3=1", "--format", "json", "-q"});
    EXPECT_EQ(fit["classes"], 2);
    // Nine labels: refused at reading, naming the limit.
    std::string nine = "famid,id,father,mother,sex,status,liability\n";
    for (int c = 1; c <= 9; ++c) nine += "F" + std::to_string(c) + ",a,,,1,2," + std::to_string(c) + "\n";
    const RunResult r = run_tool({"fit", dir.write("nine.csv", nine), "--freq", "0.4", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the rows give 9 liability classes (1, 2, 3, 4, 5, 6, 7, 8, 9); an analysis takes at most 8"),
              std::string::npos)
        << r.err;
    // A data file may give more classes than the rows use: the rows' count.
    std::string data = "1 0 0 5\n0 0.0 0.0 0\n1\n1 2\n0.7 0.3\n12 << CLASSES\n";
    for (int c = 1; c <= 12; ++c) data += "0.0" + std::to_string(c % 10) + " 0.5 0.9\n";
    data += "0 0\n0.5\n1 0.1 0.5\n";
    const std::string pre = dir.write("p.pre", "F a 0 0 1 2 3\nF b 0 0 2 1 12\nF c a b 1 2 12\n");
    const json e = run_json({"eval", pre, "--datafile", dir.write("d.dat", data), "--format", "json"});
    EXPECT_EQ(e["pen"], json::array({0.03, 0.5, 0.9, 0.02, 0.5, 0.9}));  // classes 3 and 12 of the data file
}

TEST(ToolModels, AClassTiedToTwoOthersIsAContradiction) {
    TempDir dir;
    const std::string three = dir.write("three.csv",
                                        "famid,id,father,mother,sex,status,liability\nF,a,,,1,2,1\nF,b,,,2,1,2\n"
                                        "F,c,a,b,1,2,3\nF,d,a,b,2,1,3\n");
    for (const std::vector<std::string>& same : std::vector<std::vector<std::string>>{
             {"--same", "2=1", "--same", "2=3"}, {"--same", "2=1,2=3"}}) {
        std::vector<std::string> a = {"fit", three, "--freq", "0.4", "-q"};
        a.insert(a.end(), same.begin(), same.end());
        const RunResult r = run_tool(a);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--same: class 2 is given the penetrances of class 1 and of class 3"), std::string::npos)
            << r.err;
    }
    // The same tie twice, and a third class tied to the same one, are no contradiction.
    const RunResult ok = run_tool({"fit", three, "--freq", "0.4", "-q", "--same", "2=1", "--same", "2=1,3=1"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST(ToolModels, AscertainmentThroughProbands) {
    TempDir dir;
    const std::string all = simulated_csv(dir, "all", 80, false);
    const std::string probands = simulated_csv(dir, "pr", 80, false, true);
    const std::vector<std::string> at = {"--freq", "0.6", "--pen", "0.1,0.3,0.7", "--format", "json"};
    auto eval = [&](const std::string& file, bool correct) {
        std::vector<std::string> a = {"eval", file};
        a.insert(a.end(), at.begin(), at.end());
        if (correct) a.insert(a.end(), {"--ascertainment", "proband"});
        return run_json(a)["log_likelihood"].get<double>();
    };
    // ln L(all) - ln L(the probands' phenotypes alone).
    EXPECT_NEAR(eval(all, true), eval(all, false) - eval(probands, false), 1e-9 * std::fabs(eval(all, false)));
    const json fit = run_json({"fit", all, "--freq", "0.6", "--ascertainment", "proband", "--format", "json", "-q"});
    EXPECT_TRUE(fit["converged"].get<bool>()) << fit["status"];
    EXPECT_EQ(fit["ascertainment"], "proband");
    // Without a proband a family cannot be corrected: rejected, named.
    TempDir d2;
    const std::string none = d2.write("none.csv", "famid,id,father,mother,sex,status,proband\nF,a,,,1,2,0\nF,b,,,2,1,0\nF,c,a,b,1,2,0\n");
    const RunResult r = run_tool({"eval", none, "--freq", "0.5", "--pen", "0.1,0.3,0.7", "--ascertainment", "proband"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("F"), std::string::npos) << r.err;
    // A part of a family with no proband, not linked to the probands' part,
    // is independent of the ascertainment: it enters unconditioned.
    const std::string header = "famid,id,father,mother,sex,status,proband\n";
    const std::string with = "F,a,,,1,2,0\nF,b,,,2,1,0\nF,c,a,b,1,2,1\n";
    const std::string apart = "F,d,,,1,1,0\nF,e,,,2,2,0\nF,g,d,e,2,2,0\n";
    const std::string both = d2.write("both.csv", header + with + apart);
    const std::string first = d2.write("first.csv", header + with);
    const std::string second = d2.write("second.csv", header + apart);
    auto at_point = [&](const std::string& file, bool correct) {
        std::vector<std::string> a = {"eval", file, "--freq", "0.5", "--pen", "0.1,0.3,0.7", "--format", "json"};
        if (correct) a.insert(a.end(), {"--ascertainment", "proband"});
        return run_json(a)["log_likelihood"].get<double>();
    };
    EXPECT_NEAR(at_point(both, true), at_point(first, true) + at_point(second, false), 1e-12);
}

// Two classes tied by --same are one class for the library: the fit is the
// one-class file's (the same families in one class), with and without the
// correction, p fixed or estimated; every tied class reports the estimates.
TEST(ToolModels, TiedClassesFitAsOneClass) {
    TempDir dir;
    const std::string two = simulated_csv(dir, "two", 60, true);
    const std::string one = simulated_csv(dir, "one", 60, false);
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--freq", "0.6"}, {"--freq", "0.6", "--ascertainment", "proband"},
             {"--freq", "estimate", "--ascertainment", "proband"}}) {
        std::string label;
        for (const std::string& e : extra) label += e + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> tied = {"fit", two, "--same", "2=1", "--format", "json", "-q"};
        std::vector<std::string> single = {"fit", one, "--format", "json", "-q"};
        tied.insert(tied.end(), extra.begin(), extra.end());
        single.insert(single.end(), extra.begin(), extra.end());
        const json t = run_json(tied), s = run_json(single);
        ASSERT_TRUE(t["converged"].get<bool>()) << t["status"];
        ASSERT_TRUE(s["converged"].get<bool>()) << s["status"];
        EXPECT_NEAR(t["log_likelihood"].get<double>(), s["log_likelihood"].get<double>(),
                    1e-10 * std::fabs(s["log_likelihood"].get<double>()));
        for (const char* g : {"pen0", "pen1", "pen2"}) {
            const double want = s["penetrances"][g]["estimate"].get<double>();
            for (const std::string c : {"1.", "2."}) {
                EXPECT_NEAR(t["penetrances"][c + g]["estimate"].get<double>(), want, 1e-8) << c << g;
                const json& se = s["penetrances"][g]["se"];
                if (se.is_null()) {  // at a bound
                    EXPECT_TRUE(t["penetrances"][c + g]["se"].is_null()) << c << g;
                } else {
                    EXPECT_NEAR(t["penetrances"][c + g]["se"].get<double>(), se.get<double>(), 1e-6 * se.get<double>())
                        << c << g;
                }
            }
        }
    }
}

TEST(ToolModels, ZeroLikelihoodNamesTheIndividuals) {
    TempDir dir;
    const std::string fam = dir.write("z.fam", "A a 0 0 1 1\nA b 0 0 2 1\nA kid a b 1 2\nB x 0 0 1 1\n");
    const RunResult r = run_tool({"eval", fam, "--freq", "0.3", "--pen", "0,0,0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pedigree A has likelihood 0 at these values: individual 'kid' has an affection status that no "
                         "genotype gives"),
              std::string::npos)
        << r.err;
    // The unlinked individual: every unaffected one impossible with every penetrance 1.
    const RunResult u = run_tool({"eval", fam, "--freq", "0.3", "--pen", "1,1,1"});
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find("pedigree A has likelihood 0"), std::string::npos) << u.err;
    EXPECT_NE(u.err.find("'a', 'b'"), std::string::npos) << u.err;
}

// Sibs of unknown parents, the affected son the proband, the daughter
// unaffected: where the proband's factor is below the doubles (p * p at
// p = 1e-300; a subnormal penetrance) the corrected ln L is still the
// genotype sum's (exact values from rational arithmetic), and a score beyond
// the doubles is named as such, not as the polynomial's bound.
TEST(ToolModels, ProbandCorrectionBelowTheDoubles) {
    TempDir dir;
    const std::string csv = dir.write("sibs_proband.csv",
                                      "famid,id,father,mother,sex,status,proband\n"
                                      "F,fa,,,1,0,0\nF,mo,,,2,0,0\nF,son,fa,mo,1,2,1\nF,dau,fa,mo,2,1,0\n");
    struct Case {
        const char* freq;
        const char* pen;
        double want;
    } cases[] = {{"1e-300", "1,1e-300,0", -0.0870113769895}, {"0.87", "0,0,4e-320", 0.0}};
    for (const Case& c : cases)
        for (const char* method : {"auto", "direct"}) {
            SCOPED_TRACE(std::string(c.pen) + " " + method);
            const RunResult r = run_tool({"eval", csv, "--freq", c.freq, "--pen", c.pen, "--ascertainment", "proband",
                                          "--method", method, "--format", "json", "-q"});
            EXPECT_EQ(std::string::npos, r.err.find("likelihood 0")) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("polynomial's error bound")) << r.err;
            const json j = json::parse(r.out, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
            EXPECT_NEAR(c.want, j["log_likelihood"].get<double>(), 1e-12);
        }
}

}  // namespace
}  // namespace pedpoly::cli_testing

// Tested families in the tool: genotypes read from every format reach every
// likelihood path (against a likelihood written out by hand), the
// ascertainment correction says what it conditions on, and bad genotype
// input is named with its file, line, family and individual.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

using nlohmann::json;

constexpr double kP = 0.7;                        // frequency of allele 1
constexpr double kPen[3] = {0.05, 0.4, 0.85};     // 1/1, 1/2, 2/2

// A trio (father 1/1 unaffected, mother 1/2 affected, child untested and
// affected) and, in a family of its own, one 2/2 affected person related to
// nobody. Written out: the father p^2 (1 - pen0), the mother 2pq pen1, the
// child half 1/1 and half 1/2, the lone person q^2 pen2.
const char* const kTrioCsv =
    "famid,id,father,mother,sex,status,genotype\n"
    "T,f,0,0,1,1,1/1\nT,m,0,0,2,2,1/2\nT,c,f,m,1,2,\n"
    "L,x,0,0,2,2,2/2\n";
// The same people with allele pairs in place of the genotype column. With G as the risk allele, C
// C is 1/1, C G is 1/2 and the lower-case g g must be read as 2/2. The child's 0 0 means untested,
// like the empty field in the CSV.
const char* const kTrioPed = "T f 0 0 1 1 C C\nT m 0 0 2 2 C G\nT c f m 1 2 0 0\nL x 0 0 2 2 g g\n";

// With q = 0.3 the father gives 0.49 * 0.95 = 0.4655, the mother 0.42 * 0.4 = 0.168 and the child
// 0.5 * 0.45 = 0.225, together about 0.017596. The lone person gives 0.09 * 0.85 = 0.0765. The two
// families are independent, so their logarithms add up, to about -6.611.
double trio_loglik() {
    const double q = 1.0 - kP;
    const double trio = kP * kP * (1 - kPen[0]) * 2 * kP * q * kPen[1] * 0.5 * (kPen[0] + kPen[1]);
    return std::log(trio) + std::log(q * q * kPen[2]);
}

// Runs each method on both files. The CSV result is held against the hand calculation, and the
// allele-pair result against the CSV one.
TEST(ToolGenotypes, EveryPathAndFormatTakesTheRestrictions) {
    TempDir dir;
    const std::string csv = dir.write("trio.csv", kTrioCsv);
    const std::string ped = dir.write("trio.ped", kTrioPed);
    // The command line repeats kPen here and kP as "0.7" below. They must be changed together, or
    // the hand-written likelihood no longer belongs to the run.
    const std::string pen = "0.05,0.4,0.85";
    for (const char* method : {"auto", "direct", "polynomial"}) {
        const json a = run_json({"eval", csv, "--freq", "0.7", "--pen", pen, "--method", method, "--format", "json"});
        EXPECT_NEAR(a["log_likelihood"].get<double>(), trio_loglik(), 1e-12) << method;
        // The father, the mother and the lone person are tested; the child's empty field does not
        // count.
        EXPECT_EQ(a["data"]["tested"], 3) << method;
        const json b = run_json({"eval", ped, "--genotype-locus", "1", "--risk-allele", "G", "--freq", "0.7", "--pen",
                                 pen, "--method", method, "--format", "json"});
        // Exact equality is right here, unlike the tolerance above: both files describe the same
        // data, and the same method runs on them.
        EXPECT_EQ(a["log_likelihood"], b["log_likelihood"]) << method;
        EXPECT_EQ(a["score"], b["score"]) << method;
    }
    // Without the genotypes the likelihood is the phenotypes' alone.
    const json untested = run_json({"eval", ped, "--freq", "0.7", "--pen", pen, "--format", "json"});
    // The file still holds the allele pairs, but without --genotype-locus they are not used. The
    // likelihood then sums over all genotypes the people could have, and the tested combination is
    // only a part of that sum, so the value must be larger.
    EXPECT_GT(untested["log_likelihood"].get<double>(), trio_loglik());
    EXPECT_EQ(untested["data"]["tested"], 0);
}

TEST(ToolGenotypes, AscertainmentSaysWhatItConditionsOn) {
    TempDir dir;
    // In family T the proband c is tested and so is d, who is no proband; in family U the proband
    // e is untested. Hence three people carry a mark that matters, but only one is a tested
    // proband.
    const std::string tested = dir.write(
        "t.csv", "famid,id,father,mother,sex,status,genotype,proband\nT,f,0,0,1,1,,0\nT,m,0,0,2,1,,0\n"
                 "T,c,f,m,1,2,1/2,1\nT,d,f,m,2,2,1/2,0\nU,a,0,0,1,1,,0\nU,b,0,0,2,2,,0\nU,e,a,b,2,2,,1\n");
    const std::string args_pen = "0.05,0.4,0.85";
    const json j = run_json({"eval", tested, "--freq", "0.7", "--pen", args_pen, "--ascertainment", "proband",
                             "--format", "json"});
    // One tested proband is enough for the wording to include genotypes, even though the proband
    // of U has none.
    EXPECT_EQ(j["conditioned_on"], "the probands' phenotypes and genotypes");
    EXPECT_EQ(j["data"]["tested_probands"], 1);
    const RunResult text = run_tool({"eval", tested, "--freq", "0.7", "--pen", args_pen, "--ascertainment", "proband"});
    EXPECT_NE(text.out.find("corrected for ascertainment through probands (conditioned on the probands' phenotypes and "
                            "genotypes)"),
              std::string::npos)
        << text.out;
    const RunResult fit = run_tool({"fit", tested, "--freq", "0.7", "--ascertainment", "proband", "-q"});
    EXPECT_NE(fit.out.find("(conditioned on the probands' phenotypes and genotypes)"), std::string::npos) << fit.out;
    // The conditioned likelihood: L(data) / L(proband's phenotype and genotype).
    // Family T's proband c is affected and 1/2: P = 2pq pen1.
    const json none = run_json({"eval", tested, "--freq", "0.7", "--pen", args_pen, "--format", "json",
                                "--per-family"});
    const json corrected = run_json({"eval", tested, "--freq", "0.7", "--pen", args_pen, "--format", "json",
                                     "--per-family", "--ascertainment", "proband"});
    const double q = 0.3;
    // Dividing by P = 2 * 0.7 * 0.3 * 0.4 = 0.168 means subtracting ln 0.168, about -1.784, so the
    // corrected value is the higher one. Entry 0 is family T, the first in the file.
    EXPECT_NEAR(corrected["per_pedigree"][0]["log_likelihood"].get<double>(),
                none["per_pedigree"][0]["log_likelihood"].get<double>() - std::log(2 * 0.7 * q * 0.4), 1e-12);
    // With no genotype column at all, the statement must fall back to phenotypes alone.
    const json untested = run_json({"eval", dir.write("u.csv", "famid,id,father,mother,sex,status,proband\n"
                                                                "U,a,0,0,1,1,0\nU,b,0,0,2,2,0\nU,e,a,b,2,2,1\n"),
                                    "--freq", "0.7", "--pen", args_pen, "--ascertainment", "proband", "--format",
                                    "json"});
    EXPECT_EQ(untested["conditioned_on"], "the probands' phenotypes");
}

// One file, the options added to a common eval command, and one piece of text that stderr must
// contain.
struct BadInput {
    const char* what;
    const char* name;
    const char* content;
    std::vector<std::string> args;
    int status;
    const char* message;
};

TEST(ToolGenotypes, BadInputIsNamed) {
    const BadInput cases[] = {
        {"unknown token", "b.csv", "famid,id,father,mother,sex,status,genotype\nF,a,0,0,1,2,AG\n", {}, 1,
         "b.csv:2: family 'F', individual 'a': bad genotype 'AG' (expected 1/1, 1/2, 2/2"},
        {"parent and child", "m.csv",
         "famid,id,father,mother,sex,status,genotype\nF,f,0,0,1,1,1/1\nF,m,0,0,2,1,1/1\nF,c,f,m,1,2,1/2\n", {}, 1,
         "family 'F', the genotypes of 'f' (1/1), 'm' (1/1) and 'c' (1/2) cannot all be inherited"},
        {"twins of two genotypes", "t.csv",
         "famid,id,father,mother,sex,status,twin,genotype\nF,f,0,0,1,1,,\nF,m,0,0,2,1,,\nF,a,f,m,1,2,1,1/2\n"
         "F,b,f,m,1,2,1,2/2\n",
         {}, 1, "the genotypes of 'a' (1/2) and 'b' (2/2) cannot all be inherited"},
        {"a locus on a .fam file", "s.fam", "F a 0 0 1 2\n", {"--genotype-locus", "1", "--risk-allele", "A"}, 1,
         "s.fam:1: family 'F', individual 'a': the record is in a layout without genotype pairs (a .fam file has six "
         "columns)"},
        {"a locus the record does not reach", "s.ped", "F a 0 0 1 2 A C\n",
         {"--genotype-locus", "3", "--risk-allele", "A"}, 1,
         "s.ped:1: family 'F', individual 'a': the record has 8 columns, and genotype locus 3 is columns 11 and 12"},
        {"a locus without its risk allele", "s.ped", "F a 0 0 1 2 A C\n", {"--genotype-locus", "1"}, 2,
         "--genotype-locus needs --risk-allele"},
        {"a risk allele without a locus", "s.ped", "F a 0 0 1 2 A C\n", {"--risk-allele", "A"}, 2,
         "--risk-allele goes with --genotype-locus"},
    };
    // Each case gets its own directory, because several of them use the same file name with
    // different content.
    for (const BadInput& c : cases) {
        TempDir dir;
        std::vector<std::string> args{"eval", dir.write(c.name, c.content), "--freq", "0.7", "--pen", "0.1,0.5,0.9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_tool(args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ":\n" << r.err;
    }
    // check lists the conflict as one problem of its family.
    TempDir dir;
    // Unlike eval, which reports on stderr, check puts what it finds on stdout, and still exits
    // with 1.
    const RunResult check = run_tool({"check", dir.write("m.csv", "famid,id,father,mother,sex,status,genotype\n"
                                                                  "F,f,0,0,1,1,1/1\nF,m,0,0,2,1,1/1\nF,c,f,m,1,2,2/2\n"
                                                                  "F,d,f,m,1,2,2/2\n")});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("cannot all be inherited"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("2 problems"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace pedpoly::cli_testing

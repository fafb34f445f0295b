// The tool as command-line users expect it: --version, -o for every
// command, text/json/csv, several eval points, LINKAGE files with their data
// file, standard input, neighbours' status codings, messages once per kind,
// the --skip-bad share, and option values that never print raw or huge.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

#include "case_names.h"
#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

using nlohmann::json;

// Finds the test data from the path of this source file by cutting off two path components. From
// /src/tests/cli/tool_io_test.cpp it first gets /src/tests/cli, then /src/tests, and returns
// /src/tests/data/ plus the name. It needs '/' as the separator and the source tree in place when
// the tests run; moving this file to another depth would break it.
std::string data_path(const std::string& name) {
    const std::string here = __FILE__;
    const std::string tests = here.substr(0, here.find_last_of('/'));
    return tests.substr(0, tests.find_last_of('/')) + "/data/" + name;
}

// Two families, G with four people and H with three. Tests below rely on there being two
// pedigrees, for instance when they count CSV lines.
const char* const trio_family = "G a 0 0 1 2\nG b 0 0 2 1\nG c a b 1 2\nG d a b 2 1\nH x 0 0 1 1\nH y 0 0 2 2\nH z x y 2 2\n";

// Checks the exit status and parses stdout. It returns a value, so it cannot use ASSERT, which
// needs a void function; it records the failure and returns null instead. A caller that then looks
// up a key in a const null value gets an exception from nlohmann::json, so the test still ends as
// failed.
json parse(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    try {
        return json::parse(r.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << r.out;
        return json();
    }
}

TEST(ToolIo, Version) {
    const RunResult r = run_tool({"--version"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this says that the output begins
    // with "pedpoly ".
    EXPECT_EQ(r.out.rfind("pedpoly ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find('.'), std::string::npos) << r.out;
}

// Runs each command twice, to stdout and with -o, and wants the same content from both. The seed
// for simulate is fixed, since two runs could not be compared if each drew its own families.
TEST(ToolIo, OutputFileForEveryCommand) {
    TempDir dir;
    const std::string fam = dir.write("t.fam", trio_family);
    const std::vector<std::vector<std::string>> commands = {
        {"fit", fam, "--freq", "0.4", "--format", "json"},
        {"eval", fam, "--freq", "0.4", "--pen", "0.1,0.5,0.9"},
        {"poly", fam, "--freq", "0.4"},
        {"simulate", "-n", "3", "--freq", "0.4", "--pen", "0.1,0.5,0.9", "--seed", "7"},
    };
    for (const auto& args : commands) {
        const RunResult to_stdout = run_tool(args);
        ASSERT_EQ(to_stdout.status, 0) << args[0] << ": " << to_stdout.err;
        auto with_o = args;
        // Named after the command, so that the results do not overwrite one another in the shared
        // directory.
        const std::string out = dir.path(args[0] + ".out");
        with_o.insert(with_o.end(), {"-o", out});
        const RunResult to_file = run_tool(with_o);
        ASSERT_EQ(to_file.status, 0) << args[0] << ": " << to_file.err;
        // With -o the result goes to the file only, not to both places.
        EXPECT_EQ(to_file.out, "") << args[0];
        std::string a = read_file(out), b = to_stdout.out;
        // This is why fit is run with JSON output: the timing member can be removed from both
        // parsed results before comparing. The other commands must match byte for byte.
        if (args[0] == "fit") {  // timings differ from run to run
            json ja = json::parse(a), jb = json::parse(b);
            ja.erase("timing");
            jb.erase("timing");
            EXPECT_EQ(ja, jb);
        } else {
            EXPECT_EQ(a, b) << args[0];
        }
    }
    // An output that cannot be created is exit status 1, not a command line error, and the message
    // names the path as given.
    const RunResult bad = run_tool({"eval", fam, "--freq", "0.4", "--pen", "0.1,0.5,0.9", "-o", "/nonexistent/dir/x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot create '/nonexistent/dir/x'"), std::string::npos) << bad.err;
}

// Points given together must be numerically the same as points evaluated one at a time, so nothing
// may carry over from one point to the next.
TEST(ToolIo, SeveralEvalPointsEqualSingleRuns) {
    TempDir dir;
    const std::string fam = dir.write("t.fam", trio_family);
    // The header, the comment line and the blank line must all be passed over, which leaves two
    // points in this file.
    const std::string points = dir.write("points.csv", "pen0,pen1,pen2\n# a comment\n0.2,0.4,0.6\n\n0.05,0.5,0.95\n");
    const json all = parse(run_tool({"eval", fam, "--freq", "0.3", "--pen", "0.1,0.3,0.7", "--pen", "0.3,0.3,0.3",
                                     "--points", points, "--format", "json"}));
    // The order expected in the result: first the --pen options as given, then the rows of the
    // points file.
    const std::vector<std::string> pens = {"0.1,0.3,0.7", "0.3,0.3,0.3", "0.2,0.4,0.6", "0.05,0.5,0.95"};
    ASSERT_EQ(all["points"].size(), pens.size());
    for (size_t i = 0; i < pens.size(); ++i) {
        const json one = parse(run_tool({"eval", fam, "--freq", "0.3", "--pen", pens[i], "--format", "json"}));
        // Compared exactly, without a tolerance, and so is the score.
        EXPECT_EQ(all["points"][i]["log_likelihood"], one["log_likelihood"]) << pens[i];
        EXPECT_EQ(all["points"][i]["score"], one["score"]) << pens[i];
        // A single point is reported as a list of one, so a reader of the JSON needs no special
        // case for it.
        EXPECT_EQ(one["points"].size(), 1u);
    }
    // CSV: a header and one line per point.
    const RunResult csv = run_tool({"eval", fam, "--freq", "0.3", "--points", points, "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "pen0,pen1,pen2,allele_freq,log_likelihood,d_pen0,d_pen1,d_pen2");
    std::getline(lines, line);
    // Numbers are printed with 17 significant digits, enough to read back the same double; that is
    // why 0.2 appears as 0.20000000000000001.
    EXPECT_EQ(line.rfind("0.20000000000000001,0.40000000000000002,0.59999999999999998,0.29999999999999999,", 0), 0u) << line;
    // Per pedigree: one line per point and pedigree (G and H: two pedigrees).
    const RunResult per = run_tool({"eval", fam, "--freq", "0.3", "--points", points, "--per-family", "--format", "csv"});
    ASSERT_EQ(per.status, 0) << per.err;
    std::istringstream per_lines(per.out);
    std::getline(per_lines, line);
    EXPECT_EQ(line, "pen0,pen1,pen2,pedigree,family,individuals,phenotyped,method,log_likelihood,d_pen0,d_pen1,d_pen2,"
                    "loops,largest_set");
    int n = 0;
    while (std::getline(per_lines, line)) ++n;
    // Two points times two pedigrees, with the header already read.
    EXPECT_EQ(n, 4);
    // The first line is a point, not a header, so the header is optional. The second has only two
    // values and must be named by its line number. The exit status is 2, as for a bad --pen,
    // although the fault is in a file.
    const std::string bad = dir.write("bad.csv", "0.1,0.2,0.3\n0.1,0.2\n");
    const RunResult r = run_tool({"eval", fam, "--freq", "0.3", "--points", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bad.csv:2: needs three comma-separated penetrances"), std::string::npos) << r.err;
}

// The CSV form of a fit has one row for each penetrance, including one that was fixed and not
// estimated.
TEST(ToolIo, FitAsCsv) {
    TempDir dir;
    const std::string fam = dir.write("t.fam", trio_family);
    const RunResult r = run_tool({"fit", fam, "--freq", "0.3", "--fix", "pen0=0.05", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "parameter,estimate,std_error,relation,fixed,at_bound,model,allele_freq,log_likelihood,converged,df,"
                    "aic,bic,profile_level,profile_lower,profile_upper,profile_lower_at_bound,profile_upper_at_bound");
    std::getline(lines, line);
    // A fixed value has no standard error, so that column holds NA rather than a zero that could
    // be taken for a perfect estimate.
    EXPECT_EQ(line.rfind("pen0,0.050000000000000003,NA,\"fixed\",TRUE,", 0), 0u) << line;
    // Starts at 1 because the row of pen0 has already been read; pen1 and pen2 make it 3.
    int rows = 1;
    while (std::getline(lines, line)) ++rows;
    EXPECT_EQ(rows, 3);
}

// No --freq and no --pen are given at first, so the allele frequency and the penetrances can come
// only from the data file.
TEST(ToolIo, FastlinkFilesWithTheirDataFile) {
    const std::string ped = data_path("fastlink_pedfile.dat"), dat = data_path("fastlink_datafile.dat");
    const RunResult r = run_tool({"eval", ped, "--datafile", dat, "--format", "json"});
    const json j = parse(r);
    EXPECT_EQ(j["allele_freq"], 0.9915);
    // All three liability classes of the data file, in class order.
    EXPECT_EQ(j["pen"], json::array({1.0, 0.14, 0.0, 0.0, 0.86, 0.0, 1.0, 0.0, 0.0}));
    // These counts show that the pedigree file was read with the right column layout, not only
    // that the model was found.
    EXPECT_EQ(j["data"]["families"], 2);
    EXPECT_EQ(j["data"]["individuals"], 31);
    EXPECT_NE(r.err.find("the affection locus (locus 2, Schizophrenia) is used and the 2 others are ignored"),
              std::string::npos)
        << r.err;
    // The data file's values are the defaults: the same as giving them.
    const json given = parse(run_tool({"eval", ped, "--datafile", dat, "--freq", "0.9915", "--pen",
                                       "1,0.14,0,0,0.86,0,1,0,0", "--format", "json"}));
    // The same values spelled out on the command line must give exactly the same result, so
    // nothing is lost on the way from the data file.
    EXPECT_EQ(given["log_likelihood"], j["log_likelihood"]);
    // Without the data file the status column is not where the reader looks.
    const RunResult without = run_tool({"eval", ped, "--freq", "0.9915", "--pen", "1,0.14,0"});
    // Without the layout the tool must stop with status 1 and name the option that helps, rather
    // than read another column as the status.
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("give the LINKAGE data file (tool: --datafile)"), std::string::npos) << without.err;
}

// FASTLINK's example pedigree file and data file as they are, with a
// one-class model (three penetrances given: every class the same), against FASTLINK's mlink (4.1P-fix100, Debian) run on the
// same pedigrees with that one class: tests/data/mlink_one_class.sh. mlink
// prints 6 decimals; ours must round to them.
TEST(ToolIo, FastlinkOneClassEqualsMlink) {
    // The total is stored beside its two parts because each was rounded separately: in the second
    // row the parts add up to -49.892589 while the total is -49.892590.
    struct Figure {
        const char* pen;
        double ped1, ped2, total;  // mlink's LN LIKE
    };
    const Figure figures[] = {
        {"1,0.14,0", -0.050949, -0.066828, -0.117777},  // class 1 of the data file: its default
        {"0,0.86,0", -24.517284, -25.375305, -49.892590},
        {"0.05,0.5,0.9", -22.018728, -22.696750, -44.715477},
        {"1,0,0", -0.051218, -0.068291, -0.119509},
    };
    const std::string ped = data_path("fastlink_pedfile.dat"), dat = data_path("fastlink_datafile.dat");
    for (const Figure& f : figures) {
        // --pen replaces the penetrances of the data file, while the allele frequency still comes
        // from it.
        const json j = parse(run_tool({"eval", ped, "--datafile", dat, "--pen", f.pen, "--per-family", "--format", "json"}));
        // Half a unit in the sixth decimal, which is the largest difference that rounding alone
        // can explain.
        EXPECT_NEAR(j["log_likelihood"].get<double>(), f.total, 5e-7) << f.pen;
        ASSERT_EQ(j["per_pedigree"].size(), 2u);
        EXPECT_NEAR(j["per_pedigree"][0]["log_likelihood"].get<double>(), f.ped1, 5e-7) << f.pen;
        EXPECT_NEAR(j["per_pedigree"][1]["log_likelihood"].get<double>(), f.ped2, 5e-7) << f.pen;
    }
}

// A binary-factor locus (LINKAGE type 2) before the affection locus: its
// three factor columns come before the status, as FASTLINK's unknown and
// mlink read them (tests/data/mlink_binary_factors.sh).
TEST(ToolIo, FastlinkBinaryFactorsEqualMlink) {
    const json j = parse(run_tool({"eval", data_path("binary_factors_pedfile.dat"), "--datafile",
                                   data_path("binary_factors_datafile.dat"), "--per-family", "--format", "json"}));
    // Nothing about the model is on the command line, so these penetrances were read from the data
    // file past the binary-factor locus. They are the same as the third set of figures above, and
    // the same log-likelihoods are expected.
    EXPECT_EQ(j["pen"], json::array({0.05, 0.5, 0.9}));
    EXPECT_NEAR(j["log_likelihood"].get<double>(), -44.715477, 5e-7);
    ASSERT_EQ(j["per_pedigree"].size(), 2u);
    EXPECT_NEAR(j["per_pedigree"][0]["log_likelihood"].get<double>(), -22.018728, 5e-7);
    EXPECT_NEAR(j["per_pedigree"][1]["log_likelihood"].get<double>(), -22.696750, 5e-7);
    // If the factor columns were counted wrongly, the status would be read from another column,
    // and this number would be one of the first to show it.
    EXPECT_EQ(j["data"]["phenotyped"], 31);
}

// The three-class example through each pedigree's polynomial in 9
// penetrances (--method polynomial): mlink's figures, every pedigree on its
// polynomial with its bound, and the same ln L and score as the direct peel
// at another point.
TEST(ToolIo, FastlinkThreeClassesThroughThePolynomial) {
    const std::string ped = data_path("fastlink_pedfile.dat"), dat = data_path("fastlink_datafile.dat");
    const json j = parse(run_tool({"eval", ped, "--datafile", dat, "--method", "polynomial", "--per-family", "--format", "json"}));
    EXPECT_NEAR(j["log_likelihood"].get<double>(), -26.271787, 5e-7);
    ASSERT_EQ(j["per_pedigree"].size(), 2u);
    // The two pedigrees' figures, which add up to the -26.271787 checked above.
    const double figures[2] = {-14.392521, -11.879266};
    for (int i = 0; i < 2; ++i) {
        const json& one = j["per_pedigree"][static_cast<size_t>(i)];
        EXPECT_EQ(one["method"], "polynomial");
        EXPECT_NEAR(one["log_likelihood"].get<double>(), figures[i], 5e-7);
        EXPECT_GT(one["terms"].get<double>(), 0.0);
        // The reported error bound must itself be small. A value that happened to agree with mlink
        // would not be enough.
        EXPECT_LE(one["bound"].get<double>(), 1e-8);
    }
    // Counts evaluations through a polynomial: one point for each of two pedigrees. It proves that
    // neither was quietly peeled directly.
    EXPECT_EQ(j["evaluations"]["polynomial"], 2);
    // Nine values, class by class: the first three are pen0, pen1 and pen2 of class 1, and so on.
    // None is 0 or 1, unlike those of the data file.
    const std::vector<std::string> other = {"--pen", "0.9,0.2,0.05,0.1,0.7,0.6,0.8,0.1,0.02"};
    std::vector<std::string> poly = {"eval", ped, "--datafile", dat, "--method", "polynomial", "--format", "json"};
    std::vector<std::string> direct = {"eval", ped, "--datafile", dat, "--method", "direct", "--format", "json"};
    poly.insert(poly.end(), other.begin(), other.end());
    direct.insert(direct.end(), other.begin(), other.end());
    const json a = parse(run_tool(poly)), b = parse(run_tool(direct));
    // The two methods reach the value by different arithmetic, so a small tolerance is needed. The
    // derivatives below are allowed a wider one.
    EXPECT_NEAR(a["log_likelihood"].get<double>(), b["log_likelihood"].get<double>(), 1e-9);
    ASSERT_EQ(a["score"].size(), 9u);
    for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(a["score"][k].get<double>(), b["score"][k].get<double>(), 1e-7) << k;
    EXPECT_EQ(a["evaluations"]["polynomial"], 2);
    // Past its tolerance the forced polynomial still answers, with a warning
    // and exit 3 unless accepted; auto peels those pedigrees directly.
    const std::vector<std::string> strict = {"eval", ped, "--datafile", dat, "--method", "polynomial", "--tol", "1e-300"};
    const RunResult flagged = run_tool(strict);
    // Status 3 is kept apart from 1 and 2: an answer was given, but its accuracy was not reached.
    EXPECT_EQ(flagged.status, 3);
    EXPECT_NE(flagged.err.find("error bound exceeds the tolerance"), std::string::npos) << flagged.err;
    std::vector<std::string> accepted = strict;
    accepted.push_back("--allow-inaccurate");
    EXPECT_EQ(run_tool(accepted).status, 0);
    const json automatic =
        parse(run_tool({"eval", ped, "--datafile", dat, "--tol", "1e-300", "--format", "json"}));
    EXPECT_NEAR(automatic["log_likelihood"].get<double>(), -26.271787, 5e-7);
    // The same strict tolerance without a forced method: the figure still agrees with mlink, and
    // the count shows that no polynomial was used for it.
    EXPECT_EQ(automatic["evaluations"]["polynomial"], 0);
}

// The same files with the data file's three liability classes (Normal,
// Affected, Married in Normals), its default: mlink's LN LIKE for the two
// pedigrees and their sum.
TEST(ToolIo, FastlinkThreeClassesEqualMlink) {
    // Checks the same run as JSON, for the figures, and as CSV, for the column names only; the CSV
    // branch leaves the loop body early.
    const std::string ped = data_path("fastlink_pedfile.dat"), dat = data_path("fastlink_datafile.dat");
    for (const char* format : {"json", "csv"}) {
        const RunResult r = run_tool({"eval", ped, "--datafile", dat, "--per-family", "--format", format});
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(format) == "csv") {
            std::istringstream lines(r.out);
            std::string header;
            std::getline(lines, header);
            EXPECT_EQ(header.rfind("1.pen0,1.pen1,1.pen2,2.pen0,2.pen1,2.pen2,3.pen0,3.pen1,3.pen2,pedigree,", 0), 0u)
                << header;
            continue;
        }
        const json j = json::parse(r.out);
        EXPECT_NEAR(j["log_likelihood"].get<double>(), -26.271787, 5e-7);
        ASSERT_EQ(j["per_pedigree"].size(), 2u);
        EXPECT_NEAR(j["per_pedigree"][0]["log_likelihood"].get<double>(), -14.392521, 5e-7);
        EXPECT_NEAR(j["per_pedigree"][1]["log_likelihood"].get<double>(), -11.879266, 5e-7);
        EXPECT_EQ(j["parameters"].size(), 9u);
        // Parameters are numbered through the classes, three to each, so index 3 is pen0 of class
        // 2.
        EXPECT_EQ(j["parameters"][3], "2.pen0");
    }
    // Named classes, and a fit of class 2 alone with the others fixed at the data file's values.
    const json fit = parse(run_tool({"fit", ped, "--datafile", dat, "--class-names", "normal,affected,married",
                                     "--fix", "normal.pen0=1", "--fix", "normal.pen1=0.14", "--fix", "normal.pen2=0",
                                     "--fix", "married.pen0=1", "--fix", "married.pen1=0", "--fix", "married.pen2=0",
                                     "--model", "affected=dominant", "--format", "json"}));
    // With --class-names the given names take the place of the class numbers in --fix, --model and
    // the results, so 2.pen0 becomes affected.pen0.
    EXPECT_EQ(fit["classes"], 3);
    EXPECT_TRUE(fit["penetrances"].contains("affected.pen0"));
    EXPECT_TRUE(fit["penetrances"]["normal.pen1"]["fixed"].get<bool>());
    // The dominant model ties pen1 and pen2 together, so they must be the same number and not
    // merely close.
    EXPECT_EQ(fit["penetrances"]["affected.pen1"]["estimate"], fit["penetrances"]["affected.pen2"]["estimate"]);
    EXPECT_TRUE(fit["converged"].get<bool>()) << fit["status"];
    // The fit must do at least as well as the data file's own values. The allowance of 1e-6 is
    // there because that figure is known to six decimals only.
    EXPECT_GE(fit["log_likelihood"].get<double>(), -26.271787 - 1e-6);
}

TEST(ToolIo, LokiPedigreeWithNamedColumns) {
    // Read as it is: repeated record of 2 kept once, parent 3 added; the
    // first cousins 9 and 10 have a child, a loop the general peel takes.
    // The polynomial and the direct peel give the same ln L, the genotype sum's
    // (tests/support/general_oracle.h over 4^15 assignments).
    for (const char* method : {"polynomial", "direct"}) {
        // The file has no header, so its layout, its missing-value sign and the permission to add
        // absent founders all have to come from options.
        const RunResult r = run_tool({"eval", data_path("loki_jvped"), "--columns", "id,father,mother,-,-,-,-,-,status",
                                      "--missing", "*", "--add-founders", "--freq", "0.3", "--pen", "0.1,0.5,0.9",
                                      "--method", method, "--format", "json"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Messages about a record begin with the file name and a colon, so their absence shows
        // that no record was complained about.
        EXPECT_EQ(r.err.find("loki_jvped:"), std::string::npos) << "no reading problem: " << r.err;
        EXPECT_NEAR(parse(r)["log_likelihood"].get<double>(), -6.21387744323, 1e-10) << method;
    }
}

// A single "-" stands for standard input, both as the pedigree file and as the value of
// --datafile. Each run uses it in one place only, as the stream can be read just once.
TEST(ToolIo, StandardInputForPedigreesAndDataFile) {
    TempDir dir;
    const std::string fam = dir.write("t.fam", trio_family);
    const std::string text = trio_family;
    const std::vector<std::string> tail = {"--freq", "0.3", "--pen", "0.1,0.4,0.8", "--format", "json"};
    auto args = [&](const std::string& f) {
        std::vector<std::string> a = {"eval", f};
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    const json from_file = parse(run_tool(args(fam)));
    const json from_stdin = parse(run_tool_with_input(args("-"), &text));
    EXPECT_EQ(from_file["log_likelihood"], from_stdin["log_likelihood"]);
    const std::string dat = read_file(data_path("fastlink_datafile.dat"));
    // Here the pedigrees come from a file and the data file from standard input; the allele
    // frequency checked next can only have come from the latter.
    const json ld = parse(run_tool_with_input({"eval", data_path("fastlink_pedfile.dat"), "--datafile", "-", "--format", "json"}, &dat));
    EXPECT_EQ(ld["allele_freq"], 0.9915);
}

// Like a row of bad input, but with the content of the file in the row itself and with texts that
// must not appear on stderr.
struct MessageCase {
    const char* what;
    std::string file;                 // written as the first argument's file
    std::vector<std::string> args;    // after "eval FILE"
    int status;
    // Pieces of stderr: each one in the first list has to be found and none in the second.
    // "pedpoly:" in the second list means that the run gives no message of its own.
    std::vector<std::string> present, absent;
};

// Shows a failing case by its description; it has to be in the namespace of MessageCase to be
// found.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }

class ToolMessages : public ::testing::TestWithParam<MessageCase> {};

// Writes the row's file, runs eval on it and checks the texts, then two rules that hold for every
// row whatever it expects: no raw NUL byte and no flood of output on stderr.
TEST_P(ToolMessages, SayWhatToDo) {
    const MessageCase& c = GetParam();
    TempDir dir;
    // The first letter of the description picks the file name: a description starting with 'c' is
    // written as x.csv, all others as x.fam. Rewording a row can therefore change the format its
    // content is read in.
    const std::string f = dir.write(c.what[0] == 'c' ? "x.csv" : "x.fam", c.file);
    std::vector<std::string> args = {"eval", f};
    // "@same" names the row's file again, but spelled with "./", so that comparing the two
    // arguments as text is not enough to notice the repetition. It works only for rows written as
    // x.fam.
    for (const std::string& a : c.args) args.push_back(a == "@same" ? dir.path("./x.fam") : a);
    const RunResult r = run_tool(args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const std::string& m : c.present) EXPECT_NE(r.err.find(m), std::string::npos) << c.what << ": '" << m << "' in\n" << r.err;
    for (const std::string& m : c.absent) EXPECT_EQ(r.err.find(m), std::string::npos) << c.what << ": '" << m << "' in\n" << r.err;
    EXPECT_EQ(r.err.find('\0'), std::string::npos) << c.what << ": a raw NUL byte on stderr";
    // Holds also for the row with 40 rejected pedigrees, which a separate long message for each
    // would soon exceed.
    EXPECT_LT(r.err.size(), 3000u) << c.what;
}

// Builds n families of two parents and `size` sons, everyone with a known status, so
// many_families(40, 12) has 14 phenotyped people in each. The sons alternate between affected and
// unaffected, starting with affected. Another prefix keeps the family names apart when two results
// are joined into one file.
std::string many_families(int n, int size, const std::string& prefix = "F") {
    std::string s;
    for (int f = 1; f <= n; ++f) {
        const std::string id = prefix + std::to_string(f);
        s += id + " a 0 0 1 2\n" + id + " b 0 0 2 1\n";
        for (int k = 0; k < size; ++k) s += id + " c" + std::to_string(k) + " a b 1 " + (k % 2 ? "1" : "2") + "\n";
    }
    return s;
}

// Must stay above message_cases, whose initialiser copies it directly and through with_pen.
const std::vector<std::string> pen = {"--freq", "0.3", "--pen", "0.1,0.4,0.8"};

// Puts the row's own options after the usual frequency and penetrances; the shared list is copied
// and stays as it is.
std::vector<std::string> with_pen(std::vector<std::string> more) {
    std::vector<std::string> a = pen;
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// With 14 phenotyped people the smallest usable base is 15. Dropping 10 of 11 families is 90.9%,
// above the limit of 0.1, while 1 of 21 is about 4.8% and passes. "F4" must be absent because the
// list of names stops after three. The NUL row gives the length 26 explicitly, as a string made
// from the bare literal would end at the NUL. The digits 1797693 begin the largest double, which
// must not be printed as the upper end of a range.
const MessageCase message_cases[] = {
    {"base too small: one line for every pedigree", many_families(40, 12), with_pen({"--base", "10"}), 1,
     {"base 10 is too small for 40 pedigrees with 14 phenotyped: use --base 15 or leave it out (F1, F2, F3, ...)",
      "40 pedigrees were rejected; fix them as said above"},
     {"F4"}},
    {"skip-bad refuses to drop most families", many_families(10, 12) + many_families(1, 3, "S"),
     with_pen({"--base", "10", "--skip-bad"}), 1,
     {"--skip-bad would leave out 10 of 11 families (90.9%), more than --max-skip 0.1 allows"}, {}},
    {"skip-bad within the share says what it dropped",
     many_families(1, 12) + [] {
         std::string s;
         for (int f = 0; f < 20; ++f) s += "K" + std::to_string(f) + " a 0 0 1 2\nK" + std::to_string(f) + " b 0 0 2 1\nK" +
                                             std::to_string(f) + " c a b 1 2\n";
         return s;
     }(),
     with_pen({"--base", "10", "--skip-bad"}), 0, {"skipped 1 pedigree of 1 family (14 individuals) of 21"}, {}},
    {"a file given twice", trio_family, with_pen({"@same"}), 1, {"is the same file as", "given twice"}, {}},
    {"csv kinship2 coding is refused with the option to set",
     "famid,id,father,mother,sex,affected\nF,a,0,0,1,1\nF,b,0,0,2,0\nF,c,a,b,1,1\n", pen, 1,
     {"the status column holds only 0 and 1", "--status-coding 01"}, {}},
    {"csv kinship2 coding when set", "famid,id,father,mother,sex,affected\nF,a,0,0,1,1\nF,b,0,0,2,0\nF,c,a,b,1,1\n",
     with_pen({"--status-coding", "01"}), 0, {}, {"pedpoly:"}},
    {"header line is recognised", std::string("FID IID PAT MAT SEX PHENOTYPE\n") + trio_family, pen, 0, {}, {"pedpoly:"}},
    {"NUL byte is shown escaped", std::string("G a 0 0 1 2\nG b\0x 0 0 2 7\n", 26), pen, 1, {"individual 'b\\x00x'"}, {}},
    {"subnormal penetrance is a number", trio_family, {"--freq", "0.3", "--pen", "4.9e-324,0.5,0.5"}, 0, {}, {"pedpoly:"}},
    {"huge thread count is capped", trio_family, with_pen({"--threads", "100000"}), 0, {}, {"pedpoly:"}},
    {"negative base prints no 300 digits", trio_family, with_pen({"--base", "-5"}), 2,
     {"--base: expected a whole number above 0, not '-5'"}, {"1797693"}},
    {"bad tolerance prints no 300 digits", trio_family, with_pen({"--tol", "-1"}), 2,
     {"--tol: expected a number above 0, not '-1'"}, {"1797693"}},
    {"freq from nowhere", trio_family, {"--pen", "0.1,0.2,0.3"}, 2, {"--freq is required (or --datafile"}, {}},
    {"no point", trio_family, {"--freq", "0.3"}, 2, {"--pen is required (or --points FILE, or --datafile)"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ToolMessages, ::testing::ValuesIn(message_cases), case_name<ToolMessages::ParamType>);

// Family F is a trio and one unrelated person, G is two separate trios and H is a single trio, so
// the file has one family for each way of labelling.
TEST(ToolIo, PartLabelsSplitOnlyWhenTheFamilySplits) {
    TempDir dir;
    const std::string fam = dir.write("p.fam",
                                      "F a 0 0 1 2\nF b 0 0 2 1\nF c a b 1 2\nF lone 0 0 1 1\n"
                                      "G a 0 0 1 2\nG b 0 0 2 1\nG c a b 1 2\nG x 0 0 1 1\nG y 0 0 2 2\nG z x y 1 2\n"
                                      "H a 0 0 1 2\nH b 0 0 2 1\nH c a b 1 2\n");
    // --per-family is needed because the labels are read from the per-pedigree list.
    const json j = parse(run_tool({"eval", fam, "--freq", "0.3", "--pen", "0.1,0.4,0.8", "--per-family", "--format", "json"}));
    std::vector<std::string> names;
    for (const json& p : j["per_pedigree"]) names.push_back(p["pedigree"]);
    // The largest part of F keeps the plain family name and the lone person is "F/unlinked"; the
    // two trios of G are numbered; H does not split and gets no suffix. The order is checked too,
    // and it follows the file.
    EXPECT_EQ(names, (std::vector<std::string>{"F", "F/unlinked", "G/1", "G/2", "H"}));
}

}  // namespace
}  // namespace pedpoly::cli_testing

// Every class of bad input to the pedpoly tool: its message on stderr and
// its exit status (1 bad data, 2 bad command line), and --skip-bad.
#include <gtest/gtest.h>

#include <map>

#include "case_names.h"
#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

const char* const good_family = "G a 0 0 1 2\nG b 0 0 2 1\nG c a b 1 2\nG d a b 2 1\n";

// Files every case can name, written once per case into a fresh directory.
const std::map<std::string, std::string> files = {
    {"good.fam", good_family},
    {"badrow.fam", std::string(good_family) + "G e a b 1\n"},
    {"badpheno.fam", std::string(good_family) + "G e a b 1 3\n"},
    {"duplicate.fam", std::string(good_family) + "G c a b 1 1\n"},
    {"loop.fam", std::string(good_family) + "L 1 0 0 1 2\nL 2 0 0 2 1\nL 3 1 2 1 2\nL 4 1 2 2 1\nL 5 3 4 1 2\n"},
    {"mates.fam", std::string(good_family) + "T 1 0 0 1 2\nT 2 0 0 2 1\nT 3 1 2 1 2\nT 4 0 0 2 1\nT 5 1 4 2 2\n"},
    {"missing.fam", std::string(good_family) + "M 1 0 0 1 2\nM 3 1 2 1 2\n"},
    {"onlyloop.fam", "L 1 0 0 1 2\nL 2 0 0 2 1\nL 3 1 2 1 2\nL 4 1 2 2 1\nL 5 3 4 1 2\n"},
    {"ancestor.fam", std::string(good_family) + "C 1 3 2 1 2\nC 2 0 0 2 1\nC 3 1 2 1 2\nC 4 0 0 2 1\n"},
    {"onlyancestor.fam", "C 1 3 2 1 2\nC 2 0 0 2 1\nC 3 1 2 1 2\n"},
    {"bad.csv", "famid,id,father,mother,sex,status\nG,a,0,0,1,9\n"},
};

// One run of the tool and what must come of it. The table fills it by position, so the order of
// the fields matters. Rows with status 0 belong here too: they cover input that looks bad but is
// analysed, or is skipped with a message.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args;  // "@name" is replaced by the path of that file
    int status;
    // Each entry is searched for as a piece of stderr, so it can leave out the temporary directory
    // before a file name. The order of the entries is not checked, and an empty list checks the
    // exit status alone.
    std::vector<std::string> messages;  // each must appear on stderr
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class ToolError : public ::testing::TestWithParam<ErrorCase> {};

// Turns the row's arguments into a real command line, runs the tool once and compares status,
// stderr and stdout. The checks are EXPECT, not ASSERT, so a wrong status still shows which
// messages are absent as well.
TEST_P(ToolError, MessageAndExitStatus) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        // The mark is recognised only as the first character. Options, numbers and plain paths
        // such as /nonexistent/dir/x.fam go through unchanged.
        if (!a.empty() && a[0] == '@') {
            const std::string name = a.substr(1);
            // Only files that the arguments name are written. A name that is not in the map still
            // becomes a path in the directory, but nothing is created there: "@absent.fam" relies
            // on this to get "No such file or directory". A misspelt name in a row therefore shows
            // up as a missing file, not as an error of the test itself.
            args.push_back(files.count(name) ? dir.write(name, files.at(name)) : dir.path(name));
        } else {
            args.push_back(a);
        }
    }
    const RunResult r = run_tool(args);
    EXPECT_EQ(r.status, c.status) << c.what << "\nstderr: " << r.err;
    for (const std::string& m : c.messages)
        EXPECT_NE(r.err.find(m), std::string::npos) << c.what << ": expected '" << m << "' in\n" << r.err;
    // The condition is the expected status, not the one returned. For every row that should fail,
    // stdout must stay empty, so that a script reading it cannot take half a result for a whole
    // one. For rows with status 0 the output is not looked at here.
    if (c.status != 0) {
        EXPECT_EQ(r.out, "") << c.what << ": no result on failure";
    }
}

// Valid values, so that in the rows built with eval_of the outcome depends on the file or the
// added options. It must stay above error_cases: that table calls eval_of while it is being
// initialised, and objects in one source file are initialised in the order they are defined.
const std::vector<std::string> eval_args = {"--freq", "0.3", "--pen", "0.1,0.4,0.7"};

std::vector<std::string> eval_of(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"eval", file};
    a.insert(a.end(), eval_args.begin(), eval_args.end());
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Some numbers follow from the input. With pen0 = pen1 = 0.5 fixed and p = 0.3, the prevalence is
// (0.09 + 0.42) * 0.5 = 0.255 when pen2 is 0, and 0.255 + 0.49 = 0.745 when pen2 is 1, so 0.1 is
// out of reach. One bad family beside the good one is a share of 1/2, which --max-skip 0.5 still
// accepts. The row with nothing left needs --max-skip 1, since its only family is dropped. Base 2
// fails because family G has four phenotyped people.
const ErrorCase error_cases[] = {
    {"bad row", eval_of("@badrow.fam"), 1,
     {"badrow.fam:5: family 'G', individual 'e': expected 6 columns (family, individual, father, mother, sex, phenotype), found 5",
      "1 problem in the input; nothing was analysed"}},
    {"bad phenotype", eval_of("@badpheno.fam"), 1,
     {"badpheno.fam:5: family 'G', individual 'e': bad phenotype value '3' (expected 1 unaffected, 2 affected, 0 or -9 missing)"}},
    {"bad phenotype in CSV", eval_of("@bad.csv"), 1, {"bad.csv:2: family 'G', individual 'a': bad phenotype value '9'"}},
    {"duplicate id", eval_of("@duplicate.fam"), 1,
     {"duplicate.fam:5: family 'G', individual 'c': duplicate individual id 'c' in family 'G' (first on line 3)"}},
    {"bad rows are not skipped", eval_of("@badrow.fam", {"--skip-bad"}), 1, {"badrow.fam:5: family 'G', individual 'e': expected 6 columns"}},
    // Loops and several mates are peeled (general peel), not rejected.
    {"loop and two mates are analysed", eval_of("@onlyloop.fam", {"@mates.fam"}), 0, {}},
    {"own ancestor", eval_of("@ancestor.fam"), 1,
     {"family 'C', individual '1' is its own ancestor", "1 pedigree was rejected"}},
    {"missing parent", eval_of("@missing.fam"), 1,
     {"missing.fam:6: family 'M', individual '3' names mother '2', who has no row: add a founder row for '2'",
      "use --skip-bad"}},
    {"missing parent, fit", {"fit", "@missing.fam", "--freq", "0.3"}, 1, {"family 'M', individual '3' names mother '2'"}},
    {"two rejected files", eval_of("@ancestor.fam", {"@missing.fam"}), 1,
     {"family 'C', individual '1' is its own ancestor", "family 'M',", "2 pedigrees were rejected"}},
    {"missing parent with --skip-bad", eval_of("@missing.fam", {"--skip-bad", "--max-skip", "0.5"}), 0,
     {"family 'M', individual '3' names mother '2'", "skipped 1 pedigree of 1 family"}},
    {"own ancestor with --skip-bad, fit", {"fit", "@ancestor.fam", "--freq", "0.3", "--skip-bad", "--max-skip", "0.5"}, 0,
     {"family 'C', individual '1' is its own ancestor", "skipped 1 pedigree of 1 family"}},
    {"two files, both with a rejected family, --skip-bad", eval_of("@ancestor.fam", {"@missing.fam", "--skip-bad", "--max-skip", "0.5"}), 0,
     {"skipped 2 pedigrees of 2 families"}},
    {"nothing left after skipping", eval_of("@onlyancestor.fam", {"--skip-bad", "--max-skip", "1"}), 1,
     {"skipped 1 pedigree", "no pedigree left to analyse"}},
    {"missing file", eval_of("@absent.fam"), 1, {"absent.fam': No such file or directory"}},
    {"pen with two values", {"eval", "@good.fam", "--freq", "0.3", "--pen", "0.1,0.4"}, 2,
     {"--pen needs three comma-separated penetrances (pen0,pen1,pen2), got '0.1,0.4'"}},
    {"pen with four values", {"eval", "@good.fam", "--freq", "0.3", "--pen", "0.1,0.4,0.5,0.6"}, 2,
     {"--pen needs three comma-separated penetrances"}},
    {"pen not a number", {"eval", "@good.fam", "--freq", "0.3", "--pen", "0.1,abc,0.5"}, 2,
     {"--pen: 'abc' is not a number"}},
    {"pen above 1", {"eval", "@good.fam", "--freq", "0.3", "--pen", "0.1,0.4,1.5"}, 2,
     {"--pen: pen2 = 1.5 is outside [0, 1]"}},
    {"pen missing", {"eval", "@good.fam", "--freq", "0.3"}, 2, {"--pen is required"}},
    {"freq above 1", {"eval", "@good.fam", "--freq", "1.5", "--pen", "0.1,0.4,0.7"}, 2,
     {"--freq: the allele frequency 1.5 is outside [0, 1]"}},
    {"freq not a number", {"eval", "@good.fam", "--freq", "0.3x", "--pen", "0.1,0.4,0.7"}, 2,
     {"--freq: '0.3x' is not a number"}},
    {"freq 0 cannot be fitted", {"fit", "@good.fam", "--freq", "0"}, 2, {"is outside (0, 1)"}},
    {"freq missing", {"fit", "@good.fam"}, 2, {"--freq is required"}},
    {"unknown option", {"fit", "@good.fam", "--freq", "0.3", "--bogus"}, 2, {"--bogus"}},
    {"no subcommand", {}, 2, {"A subcommand is required"}},
    {"unknown subcommand", {"estimate", "@good.fam"}, 2,
     {"unknown subcommand 'estimate' (expected fit, segregation, eval, poly, simulate, check or draw)"}},
    {"no file", {"fit", "--freq", "0.3"}, 2, {"files is required"}},
    {"unknown model", {"fit", "@good.fam", "--freq", "0.3", "--model", "codominant"}, 2, {"--model"}},
    {"bad method", {"fit", "@good.fam", "--freq", "0.3", "--method", "fast"}, 2, {"--method"}},
    {"fix of an unknown penetrance", {"fit", "@good.fam", "--freq", "0.3", "--fix", "pen3=0.1"}, 2,
     {"--fix: unknown penetrance 'pen3' (expected pen0, pen1 or pen2)"}},
    {"fix outside [0, 1]", {"fit", "@good.fam", "--freq", "0.3", "--fix", "pen0=1.2"}, 2,
     {"--fix: value '1.2' is not a penetrance in [0, 1]"}},
    {"fix without value", {"fit", "@good.fam", "--freq", "0.3", "--fix", "pen0"}, 2, {"--fix expects pen0=VALUE"}},
    {"fix twice", {"fit", "@good.fam", "--freq", "0.3", "--fix", "pen0=0.1", "--fix", "pen0=0.2"}, 2,
     {"--fix: pen0 is fixed twice"}},
    {"fix contradicting the model",
     {"fit", "@good.fam", "--freq", "0.3", "--model", "dominant", "--fix", "pen1=0.2", "--fix", "pen2=0.3"}, 2,
     {"the fixed values contradict the dominant model"}},
    {"prevalence outside (0, 1)", {"fit", "@good.fam", "--freq", "0.3", "--prevalence", "1.2"}, 2,
     {"--prevalence: '1.2' is not a prevalence in (0, 1)"}},
    {"prevalence of a class the data lack", {"fit", "@good.fam", "--freq", "0.3", "--prevalence", "7=0.1"}, 2,
     {"--prevalence: no liability class '7' (classes: 1)"}},
    {"prevalence given twice", {"fit", "@good.fam", "--freq", "0.3", "--prevalence", "0.1,1=0.2"}, 2,
     {"--prevalence: the prevalence is given twice"}},
    {"prevalence the fixed penetrances cannot give",
     {"fit", "@good.fam", "--freq", "0.3", "--fix", "pen0=0.5", "--fix", "pen1=0.5", "--prevalence", "0.1"}, 2,
     {"the prevalence 0.1 is impossible: its penetrances can give only 0.255 to 0.745 at p = 0.3"}},
    {"unknown transmission model", {"fit", "@good.fam", "--freq", "0.3", "--transmission", "mendel"}, 2,
     {"--transmission"}},
    {"tau outside [0, 1]", {"eval", "@good.fam", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "--tau", "0,0.5,1.5"}, 2,
     {"--tau: tau2 = 1.5 is outside [0, 1]"}},
    {"tau of two genotypes", {"eval", "@good.fam", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "--tau", "0,0.5"}, 2,
     {"--tau needs three comma-separated transmission probabilities (tau0,tau1,tau2), got '0,0.5'"}},
    {"simulate tau not a number", {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "--tau", "0,x,1"},
     2, {"--tau: 'x' is not a number"}},
    {"segregation level outside (0, 1)", {"segregation", "@good.fam", "--freq", "0.3", "--level", "1.5"}, 2,
     {"--level must be in (0, 1)"}},
    {"segregation prevalence outside (0, 1)", {"segregation", "@good.fam", "--freq", "0.3", "--prevalence", "0"}, 2,
     {"--prevalence: '0' is not a prevalence in (0, 1)"}},
    {"negative threads", {"fit", "@good.fam", "--freq", "0.3", "--threads", "-1"}, 2, {"--threads"}},
    {"base too small", {"poly", "@good.fam", "--freq", "0.3", "--base", "2"}, 1,
     {"family G: the exponent base must exceed the number k of phenotyped individuals"}},
    {"poly has no text format", {"poly", "@good.fam", "--freq", "0.3", "--format", "text"}, 2, {"--format"}},
    {"simulate size below a trio", {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "--size", "2-5"},
     2, {"the family sizes must have 3 <= smallest <= largest"}},
    {"simulate size reversed", {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "--size", "9-5"}, 2,
     {"the family sizes must have 3 <= smallest <= largest"}},
    {"simulate size not a range", {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "--size", "a-5"}, 2,
     {"--size expects MIN-MAX"}},
    {"simulate no families", {"simulate", "-n", "0", "--freq", "0.3", "--pen", "0.1,0.2,0.3"}, 2,
     {"the number of families must be between 1 and"}},
    {"simulate penetrance out of range", {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,1.3"}, 2,
     {"every penetrance must be in [0, 1]"}},
    {"simulate class shares not one a class",
     {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,0.3,0.1,0.2,0.3", "--class-shares", "1,2,3"}, 2,
     {"the class shares must be one a liability class (2), not 3"}},
    {"simulate bad pen", {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2"}, 2, {"--pen needs three"}},
    {"simulate unwritable output",
     {"simulate", "-n", "5", "--freq", "0.3", "--pen", "0.1,0.2,0.3", "-o", "/nonexistent/dir/x.fam"}, 1,
     {"cannot create '/nonexistent/dir/x.fam'"}},
};

// Makes one test of each row, so a failing row is reported by itself and can be run alone with a
// filter. GoogleTest needs the names that case_name returns to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Inputs, ToolError, ::testing::ValuesIn(error_cases),
                         case_name<ToolError::ParamType>);

// Checks that a skipped family leaves no trace in the result: the good family read beside a
// rejected one must give the same log-likelihood as the good family alone.
TEST(ToolErrors, SkipBadAnalysesTheOthers) {
    TempDir dir;
    const std::string mixed = dir.write("mixed.fam", files.at("missing.fam"));
    const std::string good = dir.write("good.fam", good_family);
    // One of the two families is dropped, a share of 0.5, so the limit has to be raised to that
    // for the run to go through.
    const RunResult skipped = run_tool(eval_of(mixed, {"--skip-bad", "--max-skip", "0.5", "--format", "json"}));
    const RunResult clean = run_tool(eval_of(good, {"--format", "json"}));
    // These two are ASSERT because the comparison below cuts text out of both outputs, which means
    // nothing if a run failed.
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    ASSERT_EQ(clean.status, 0) << clean.err;
    // The same log-likelihood as the good family alone, and the skip counted.
    const auto lnl = [](const std::string& json) {
        // Takes the text from the first such key up to the next comma. If the key is absent, find
        // returns npos and substr throws std::out_of_range, which GoogleTest reports as a failure.
        const size_t at = json.find("\"log_likelihood\":");
        return json.substr(at, json.find(',', at) - at);
    };
    // Text is compared, not parsed numbers, so every printed digit must agree.
    EXPECT_EQ(lnl(skipped.out), lnl(clean.out));
    // This search includes the space after the colon, so it depends on how the tool lays out its
    // JSON as well as on the count.
    EXPECT_NE(skipped.out.find("\"skipped_pedigrees\": 1"), std::string::npos) << skipped.out;
}

}  // namespace
}  // namespace pedpoly::cli_testing

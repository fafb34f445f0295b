// The malformed pedigrees of tests/data/malformed_pedigrees.csv through the
// pedpoly tool: each names the individual the checker blames, in the words
// the R package prints for the same case (r/tests/testthat reads the same
// file), with the tool's file and line in front.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "case_names.h"
#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

// Fields of one CSV line; double quotes protect commas.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

struct SharedCase {
    std::string what, one_parent, blamed, message;
    std::string rows;  // the pedigree as the tool's CSV input, without header
    int first_line = 0;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.what; }

std::vector<SharedCase> load_cases() {
    std::ifstream in(PEDPOLY_TEST_DATA_DIR "/malformed_pedigrees.csv");
    std::vector<SharedCase> cases;
    std::string line;
    std::getline(in, line);  // header: case,one_parent,blamed,message,famid,id,father,mother,sex,status
    while (std::getline(in, line)) {
        const auto f = csv_fields(line);
        if (f.size() != 10) continue;
        if (cases.empty() || cases.back().what != f[0]) cases.push_back({f[0], f[1], f[2], f[3], "", 0});
        SharedCase& c = cases.back();
        c.rows += f[4] + "," + f[5] + "," + f[6] + "," + f[7] + "," + f[8] + "," + f[9] + "\n";
    }
    return cases;
}

const std::vector<SharedCase>& cases() {
    static const std::vector<SharedCase> all = load_cases();
    return all;
}

class SharedCaseTool : public ::testing::TestWithParam<SharedCase> {};

TEST(SharedCases, TableIsRead) { EXPECT_GE(cases().size(), 10u); }

TEST_P(SharedCaseTool, NamesTheIndividualInTheLibrarysWords) {
    const SharedCase& c = GetParam();
    TempDir dir;
    // A good family first, so that the case's lines start at line 5.
    const std::string file =
        dir.write("case.csv", "famid,id,father,mother,sex,status\nG,a,0,0,1,2\nG,b,0,0,2,1\nG,c,a,b,1,2\n" + c.rows);
    const RunResult r =
        run_tool({"eval", file, "--freq", "0.3", "--pen", "0.1,0.4,0.7", "--one-parent", c.one_parent});
    if (c.message.empty()) {
        // Accepted: the added founder is reported by the label R gives it too.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("added founder '" + c.blamed + "'"), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("individual '" + c.blamed + "'"), std::string::npos) << r.err;
    // file:line of the row to blame, then the shared words.
    const size_t at = r.err.find(c.message);
    ASSERT_NE(at, std::string::npos) << "expected\n  " << c.message << "\nin\n" << r.err;
    const std::string prefix = r.err.substr(0, at);
    EXPECT_NE(prefix.find("case.csv:"), std::string::npos) << prefix;
}

std::string shared_case_name(const ::testing::TestParamInfo<SharedCase>& info) {
    const std::string what = info.param.what;
    std::string name;
    bool start = true;
    for (char ch : what) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
            start = false;
        } else {
            start = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Malformed, SharedCaseTool, ::testing::ValuesIn(cases()), shared_case_name);

}  // namespace
}  // namespace pedpoly::cli_testing

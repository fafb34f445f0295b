// pedpoly check: every problem of every family at once, with file, line,
// family and individual, and an exit status that says whether there is one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

using pedpoly::cli_testing::run_tool;
using pedpoly::cli_testing::TempDir;

TEST(ToolCheck, ListsEveryProblemOfEveryFamily) {
    TempDir dir;
    // A: a bad phenotype (line 3, a reading problem) and an own parent
    // (line 4); B: a duplicated id (line 6) in reading; C: a missing parent
    // and a cycle of ancestry in one family, both reported; D is clean.
    const std::string fam = dir.write("f.fam",
                                      "A 1 0 0 1 2\nA 2 0 0 2 1\nA 3 1 2 1 7\nA 4 4 2 1 1\n"
                                      "B 1 0 0 1 2\nB 1 0 0 2 1\n"
                                      "C 1 0 0 1 2\nC 2 0 0 2 1\nC 3 1 9 1 2\nC 5 6 2 1 1\nC 6 5 2 1 1\n"
                                      "D 1 0 0 1 2\nD 2 0 0 2 1\nD 3 1 2 1 2\n");
    const auto r = run_tool({"check", fam});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> expected = {
        "f.fam:3: family 'A', individual '3': bad phenotype value '7'",
        "f.fam:6: family 'B', individual '1': duplicate individual id '1'",
        "f.fam:4: family 'A', individual '4' names itself as its father",
        "f.fam:9: family 'C', individual '3' names mother '9', who has no row",
        "is its own ancestor",
        "5 problems: 2 in reading, 3 in 2 families the checker refuses; 4 families read"};
    for (const std::string& e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
    EXPECT_EQ(r.out.find("family 'D'"), std::string::npos) << r.out;
}

TEST(ToolCheck, ACleanFileSaysSoAndExitsZero) {
    TempDir dir;
    const std::string fam = dir.write("ok.fam", "D 1 0 0 1 2\nD 2 0 0 2 1\nD 3 1 2 1 2\nE 7 0 0 1 1\n");
    const auto r = run_tool({"check", fam, "-o", dir.path("report.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // A child with one listed parent is refused only when asked.
    const std::string one = dir.write("one.fam", "F 1 0 0 1 2\nF 3 1 0 1 2\n");
    EXPECT_EQ(run_tool({"check", one}).status, 0);
    const auto refused = run_tool({"check", one, "--one-parent", "refuse"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("individual '3' names father '1' but no mother"), std::string::npos) << refused.out;
}

// Each problem once and truly: the cases of a report that repeated one sex
// swap, misnamed a twin problem, blamed a row left out for its bad value
// as missing, and showed only the first problem of a line.
struct OnceCase {
    const char* what;
    std::string fam;
    std::vector<std::string> expected;  // lines, in this order
    std::vector<std::string> absent;
    size_t problems;
};

std::string children(int from, int to, const char* father, const char* mother) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "A " + std::to_string(i) + " " + father + " " + mother + " 1 1\n";
    return s;
}

TEST(ToolCheck, EachProblemOnceAndTruly) {
    const OnceCase cases[] = {
        {"parents swapped in one child's row", "A 1 0 0 1 2\nA 2 0 0 2 1\nA 3 1 2 1 1\nA 4 2 1 1 1\n" + children(5, 16, "1", "2"),
         {"f.fam:4: family 'A', individual '4' names '2' (coded female) as its father and '1' (coded male) as its "
          "mother: the two seem swapped; give the father first"},
         {"individual '2'", "individual '1'"}, 1},
        {"father coded female with many children", "A 1 0 0 2 2\nA 2 0 0 2 1\n" + children(3, 17, "1", "2"),
         {"f.fam:1: family 'A', individual '1' is coded female but is the father of '3' (and of 14 more): correct the "
          "sex of '1' or the parents of '3'"},
         {"individual '3' names"}, 1},
        {"a woman who is the father of one child", "A 1 0 0 1 2\nA 2 0 0 2 1\nA 50 0 0 2 1\n" + children(3, 9, "1", "2") +
                                                       "A 10 2 50 1 1\n",
         {"f.fam:2: family 'A', individual '2' is coded female and the mother of '3', but the father of '10': correct "
          "the parents of '10'"},
         {"coded male"}, 1},
        {"twins of different sexes", "famid,id,father,mother,sex,status,twin\nT,1,0,0,1,2,\nT,2,0,0,2,1,\nT,3,1,2,1,2,a\nT,4,1,2,2,1,a\n",
         {"f.csv:5: family 'T', individual '4' is in twin group 'a' with '3', but one is male and the other female"},
         {"only member"}, 1},
        {"a parent whose status cannot be read", "B 1 0 0 1 2\nB 2 0 0 2 7\nB 3 1 2 1 2\n",
         {"f.fam:2: family 'B', individual '2': bad phenotype value '7'"}, {"no row"}, 1},
        {"a parent whose row is short", "B 1 0 0 1 2\nB 2 0 0 2\nB 3 1 2 1 2\nB 4 1 2 2 2\n",
         {"f.fam:2: family 'B', individual '2': expected 6 columns"}, {"no row", "could not be read"}, 1},
        {"every problem of a line", "C 1 0 0 1 2\nC 2 0 0 2 1\nC 3 1 2 x 7\nC 4 1 2 1 9\n",
         {"f.fam:3: family 'C', individual '3': bad phenotype value '7'", "f.fam:3: family 'C', individual '3': bad sex value 'x'",
          "f.fam:4: family 'C', individual '4': bad phenotype value '9'"},
         {}, 3},
    };
    for (const OnceCase& c : cases) {
        TempDir dir;
        const bool csv = c.fam.rfind("famid", 0) == 0;
        const auto r = run_tool({"check", dir.write(csv ? "f.csv" : "f.fam", c.fam)});
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        size_t at = 0;
        for (const std::string& e : c.expected) {
            const size_t found = r.out.find(e, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": " << e << "\n" << r.out;
            if (found != std::string::npos) at = found + e.size();
        }
        for (const std::string& a : c.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(std::to_string(c.problems) + (c.problems == 1 ? " problem:" : " problems:")), std::string::npos)
            << c.what << ": " << r.out;
    }
}

}  // namespace

namespace {

TEST(ToolBudget, APeelBeyondTheBudgetIsRefusedWithItsEstimateAndWho) {
    // A closed population: 12 generations of 30, every child of two random
    // parents of the generation before. Its loops make any peel's largest
    // set far beyond the budget.
    TempDir dir;
    std::string text;
    unsigned long long state = 12345;
    auto next = [&](int n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<unsigned long long>(n));
    };
    const int per = 30;
    for (int g = 0; g < 12; ++g)
        for (int k = 0; k < per; ++k) {
            const int id = g * per + k + 1;
            int father = 0, mother = 0;
            if (g > 0) {
                father = (g - 1) * per + 2 * next(per / 2) + 1;  // odd ids are men
                mother = (g - 1) * per + 2 * next(per / 2) + 2;
            }
            text += "P " + std::to_string(id) + " " + std::to_string(father) + " " + std::to_string(mother) + " " +
                    std::to_string(id % 2 == 1 ? 1 : 2) + " " + (k % 3 == 0 ? "2" : "1") + "\n";
        }
    const std::string fam = dir.write("closed.fam", text);
    const auto r = run_tool({"eval", fam, "--freq", "0.3", "--pen", "0.1,0.5,0.9", "--method", "direct"});
    EXPECT_EQ(r.status, 1);
    for (const char* e : {"its peel would need about", "multiply-adds", "largest set of", "loops"})
        EXPECT_NE(r.err.find(e), std::string::npos) << e << "\n" << r.err;
}

}  // namespace

namespace {

TEST(ToolPolynomial, AForcedPolynomialPastItsToleranceIsFlagged) {
    // The bundled families: many have a polynomial whose bound fails at this point.
    const std::string fam = std::string(PEDPOLY_TEST_DATA_DIR) + "/../../examples/simulated_families.fam";
    const std::vector<std::string> args = {"eval", fam, "--freq", "0.6", "--pen", "0.05,0.4,0.85", "--method", "polynomial"};
    const auto r = run_tool(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("the polynomial's error bound exceeds the tolerance"), std::string::npos) << r.err;
    std::vector<std::string> allowed = args;
    allowed.push_back("--allow-inaccurate");
    const auto a = run_tool(allowed);
    EXPECT_EQ(a.status, 0);
    EXPECT_NE(a.err.find("may be inaccurate"), std::string::npos) << a.err;
    // Automatic choice: the direct peel answers where the bound fails; no warning.
    const auto automatic = run_tool({"eval", fam, "--freq", "0.6", "--pen", "0.05,0.4,0.85"});
    EXPECT_EQ(automatic.status, 0);
    EXPECT_EQ(automatic.err.find("inaccurate"), std::string::npos) << automatic.err;
}

}  // namespace

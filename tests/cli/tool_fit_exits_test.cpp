// A fit that cannot give an answer says why and exits non-zero, as eval
// does: data no value of the model explains name the pedigree and its
// individuals, and memory that runs out names the pedigree; never "nan"
// with exit 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/sanitizers.h"

namespace pedpoly::cli_testing {
namespace {

const char* const two_families = "G a 0 0 1 2\nG b 0 0 2 1\nG c a b 1 2\nG d a b 2 1\nH x 0 0 1 1\nH y 0 0 2 1\nH z x y 2 1\n";

TEST(ToolFitExits, DataImpossibleUnderTheModelNameThePedigreeAndItsIndividuals) {
    TempDir dir;
    const std::string fam = dir.write("f.fam", two_families);
    const std::vector<std::string> zero = {"--fix", "pen0=0", "--fix", "pen1=0", "--fix", "pen2=0"};
    std::vector<std::string> fit = {"fit", fam, "--freq", "0.3", "-q"};
    fit.insert(fit.end(), zero.begin(), zero.end());
    const RunResult r = run_tool(fit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the data are impossible under this model: pedigree G has likelihood 0 at these values: "
                         "individuals 'a', 'c' have affection statuses that no genotype gives"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("converged: NO"), std::string::npos) << r.out;
    // eval at that point says the same.
    const RunResult e = run_tool({"eval", fam, "--freq", "0.3", "--pen", "0,0,0"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("pedigree G has likelihood 0 at these values"), std::string::npos) << e.err;
    // A model whose free penetrance can explain them fits.
    const RunResult ok = run_tool({"fit", fam, "--freq", "0.3", "-q", "--fix", "pen0=0", "--fix", "pen1=0"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// A grid of cousin marriages, `width` couples over `generations`: at 5 x 5
// an evaluation needs tens of megabytes, a fit's Hessian more; at 7 x 7 (112
// people, a largest peeling set of 17) gigabytes.
std::string cousin_grid(int width = 5, int generations = 5) {
    std::string text;
    int next = 0;
    auto line = [&](int id, int father, int mother, int sex, int status) {
        text += "G " + std::to_string(id) + " " + std::to_string(father) + " " + std::to_string(mother) + " " +
                std::to_string(sex) + " " + std::to_string(status) + "\n";
    };
    std::vector<std::pair<int, int>> couples;
    for (int i = 0; i < width; ++i) {
        const int f = ++next, m = ++next;
        line(f, 0, 0, 1, 1);
        line(m, 0, 0, 2, i % 2 ? 2 : 1);
        couples.emplace_back(f, m);
    }
    for (int g = 0; g < generations; ++g) {
        std::vector<int> sons, daughters;
        for (int i = 0; i < width; ++i) {
            const int s = ++next, d = ++next;
            line(s, couples[static_cast<size_t>(i)].first, couples[static_cast<size_t>(i)].second, 1, (i + g) % 3 ? 1 : 2);
            line(d, couples[static_cast<size_t>(i)].first, couples[static_cast<size_t>(i)].second, 2, (i + g) % 4 ? 1 : 2);
            sons.push_back(s);
            daughters.push_back(d);
        }
        for (int i = 0; i < width; ++i)
            couples[static_cast<size_t>(i)] = {sons[static_cast<size_t>(i)], daughters[static_cast<size_t>((i + 1) % width)]};
    }
    return text;
}

TEST(ToolFitExits, MemoryThatRunsOutInAFitIsNamed) {
#ifdef PEDPOLY_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#else
    TempDir dir;
    const std::string fam = dir.write("grid.fam", cousin_grid());
    const std::vector<std::string> eval = {"eval", fam, "--freq", "0.3", "--pen", "0.1,0.5,0.9", "--threads", "1"};
    const std::vector<std::string> fit = {"fit", fam, "--freq", "0.3", "-q", "--threads", "1"};
    // Every run either answers or says that memory ran out and exits non-zero.
    auto honest = [](const RunResult& r, long cap) {
        if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
            return false;  // too little to start the program at all
        if (r.status == 0) {
            EXPECT_EQ(r.out.find("nan"), std::string::npos) << cap << " KB:\n" << r.out;
        } else {
            EXPECT_NE(r.err.find("memory ran out"), std::string::npos) << cap << " KB: " << r.err;
        }
        return r.status == 0;
    };
    // The smallest cap (in steps of 1 MB) under which each command answers.
    auto smallest = [&](const std::vector<std::string>& args) {
        long lo = 16 * 1024, hi = 4 * 1024 * 1024;  // fails at 16 MB; answers at 4 GB
        if (!honest(run_tool_with_memory_cap(args, hi), hi)) return hi;
        while (hi - lo > 1024) {
            const long mid = (lo + hi) / 2;
            (honest(run_tool_with_memory_cap(args, mid), mid) ? hi : lo) = mid;
        }
        return hi;
    };
    const long for_eval = smallest(eval), for_fit = smallest(fit);
    ASSERT_GT(for_fit, for_eval + 2048) << "the fit needs no more than an evaluation";
    // Between the two the pedigree is built and the fit's Hessian is what runs out.
    const long between = (for_eval + for_fit) / 2;
    const RunResult r = run_tool_with_memory_cap(fit, between);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("memory ran out while fitting in pedigree G (largest peeling set"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
#endif
}

// The plan budget holds: a looped pedigree is refused, with the estimate and
// the budget, before the memory is spent, and one that is accepted answers
// within the budget (4,000 MB; the cap leaves room for the program itself).
TEST(ToolFitExits, LoopedPedigreesStayWithinTheStatedBudget) {
#ifdef PEDPOLY_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#else
    struct Case {
        int width, generations;
        const char* command;
        bool refused;
    };
    // 7 x 7 took 5.5 GB in eval and 10-16 GB in a fit when only the plan's
    // recycled tables were counted; 6 x 6 answers in well under the budget.
    const Case cases[] = {
        {7, 7, "eval", true},
        {7, 7, "fit", true},
        {6, 6, "eval", false},
        {6, 6, "fit", false},
    };
    const long cap = 4600L * 1000L * 1000L / 1024L;  // KB: the budget, and 600 MB for the program
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.generations) + " " + c.command);
        TempDir dir;
        const std::string fam = dir.write("grid.fam", cousin_grid(c.width, c.generations));
        std::vector<std::string> args = {c.command, fam, "--freq", "0.3", "-q", "--threads", "1"};
        if (std::string(c.command) == "eval") args.insert(args.end(), {"--pen", "0.1,0.5,0.9"});
        const RunResult r = run_tool_with_memory_cap(args, cap);
        EXPECT_EQ(r.err.find("memory ran out"), std::string::npos) << r.err;
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("family G: its peel would need about"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("MB (budget 2e+10 and 4000 MB): 36 loops, largest set of 17 individuals"),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("log-likelihood"), std::string::npos) << r.out;
        }
    }
#endif
}

}  // namespace
}  // namespace pedpoly::cli_testing

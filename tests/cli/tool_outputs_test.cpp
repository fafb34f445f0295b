// Nothing the tool writes is lost or silently short: an output onto an
// input is refused, standard input that is a named input is refused, every
// failed write (-o /dev/full, > /dev/full, --version > /dev/full) exits
// non-zero with a message, and options may come before the subcommand.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

// Runs the tool on small inputs in a temporary directory and judges it by exit status, message
// text and the bytes left on disk. run_tool hands back what the tool printed, while
// run_tool_redirected takes one path for standard input and one for standard output, so a test can
// point either at an input file or a device. An output that would overwrite an input must end in
// status 2; a repeated input or a failed write must end in status 1. The last test instead
// compares results of runs whose options stand on either side of the subcommand.
const char* const families = "G a 0 0 1 2\nG b 0 0 2 1\nG c a b 1 2\nG d a b 2 1\nH x 0 0 1 1\nH y 0 0 2 2\nH z x y 2 2\n";
const char* const datafile =
    "1 0 0 5\n0 0.0 0.0 0\n1\n1 2\n0.3 0.7\n1\n0.1 0.5 0.9\n0 0\n0.1\n1 0.1 0.45\n";

TEST(ToolOutputs, AnOutputOntoAnInputIsRefusedAndTheInputKept) {
    TempDir dir;
    const std::string fam = dir.write("in.fam", families);
    const std::string points = dir.write("points.csv", "0.1,0.5,0.9\n");
    const std::string dat = dir.write("data.dat", datafile);
    const std::string pre = dir.write("pre.ped", "G a 0 0 1 2\nG b 0 0 2 1\nG c a b 1 2\n");
    // The same file under another spelling is the same file.
    const std::string other_spelling = dir.path("./in.fam");
    struct Case {
        std::vector<std::string> args;
        std::string victim;
    };
    // Each entry pairs a command with the file that must survive it. Together they aim -o at each
    // kind of input used here: the family file, the points file and the data file.
    const std::vector<Case> cases = {
        {{"fit", fam, "--freq", "0.3", "-q", "-o", other_spelling}, fam},
        {{"eval", fam, "--freq", "0.3", "--pen", "0.1,0.5,0.9", "-o", fam}, fam},
        {{"eval", fam, "--freq", "0.3", "--points", points, "-o", points}, points},
        {{"eval", pre, "--datafile", dat, "-o", dat}, dat},
        {{"poly", fam, "--freq", "0.3", "-o", fam}, fam},
        {{"check", fam, "-o", fam}, fam},
        {{"draw", fam, "--family", "G", "-o", fam}, fam},
    };
    for (const Case& c : cases) {
        // Read again for each case, because fam is the victim of several and each run is judged
        // only on what it changes itself.
        const std::string before = read_file(c.victim);
        const RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("write it to another file"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(c.victim), before) << c.args[0];
    }
    // Standard input that is the output file.
    const RunResult piped = run_tool_redirected({"check", "-", "-o", fam}, fam, dir.path("stdout"));
    // The arguments name fam only as the output, with '-' as the input, so comparing argument
    // strings could not find this clash.
    EXPECT_EQ(piped.status, 2) << piped.err;
    EXPECT_NE(piped.err.find("is the input on standard input"), std::string::npos) << piped.err;
    EXPECT_EQ(read_file(fam), families);
}

TEST(ToolOutputs, StandardInputThatIsANamedInputIsGivenTwice) {
    TempDir dir;
    const std::string fam = dir.write("a.fam", families);
    const RunResult twice = run_tool_redirected({"eval", fam, "-", "--freq", "0.3", "--pen", "0.1,0.5,0.9"}, fam,
                                                dir.path("stdout"));
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("standard input ('-') is the same file as"), std::string::npos) << twice.err;
    // Nothing may reach standard output before the refusal, or a script could take a partial
    // result for a whole one.
    EXPECT_EQ(read_file(dir.path("stdout")), "");
    // Another file on standard input is read as one.
    const std::string other = dir.write("b.fam", "K a 0 0 1 2\nK b 0 0 2 1\nK c a b 1 2\n");
    const RunResult apart = run_tool_redirected({"eval", fam, "-", "--freq", "0.3", "--pen", "0.1,0.5,0.9"}, other,
                                                dir.path("stdout"));
    EXPECT_EQ(apart.status, 0) << apart.err;
    // Families G and H come from a.fam and K from standard input, which makes three; a lower count
    // would mean one source was dropped.
    EXPECT_NE(read_file(dir.path("stdout")).find("3 families"), std::string::npos);
}

TEST(ToolOutputs, EveryFailedWriteExitsNonZeroWithAMessage) {
    TempDir dir;
    const std::string fam = dir.write("a.fam", families);
    const std::vector<std::string> sim = {"simulate", "-n", "2000", "--freq", "0.3", "--pen", "0.1,0.5,0.9"};
    const std::vector<std::vector<std::string>> commands = {
        {"check", fam},
        {"fit", fam, "--freq", "0.3", "-q"},
        {"eval", fam, "--freq", "0.3", "--pen", "0.1,0.5,0.9"},
        {"poly", fam, "--freq", "0.3"},
        {"draw", fam, "--family", "G"},
        sim,
        {"--version"},
        {"--help"},
        {"fit", "--help"},
    };
    for (const auto& args : commands) {
        // /dev/full accepts an open and fails each write for lack of space. Short output such as
        // that of --version may sit in a buffer until the final flush, so the status is right only
        // if that flush is checked too.
        const RunResult to_full = run_tool_redirected(args, "/dev/null", "/dev/full");
        EXPECT_EQ(to_full.status, 1) << args[0] << ": " << to_full.err;
        EXPECT_NE(to_full.err.find("cannot write to standard output"), std::string::npos) << args[0] << ": " << to_full.err;
        // rfind with position 0 is a starts-with test. The version and help entries are done here,
        // since the -o run below is meant only for commands that produce a result.
        if (args[0].rfind("--", 0) == 0 || args.back() == "--help") continue;
        auto with_o = args;
        with_o.insert(with_o.end(), {"-o", "/dev/full"});
        const RunResult o_full = run_tool(with_o);
        EXPECT_EQ(o_full.status, 1) << args[0] << ": " << o_full.err;
        EXPECT_NE(o_full.err.find("cannot write '/dev/full'"), std::string::npos) << args[0] << ": " << o_full.err;
    }
    // A device is written in place, never replaced.
    struct stat st {};
    // By now several commands have had -o /dev/full. Had one written a temporary file and renamed
    // it over the target, the path would no longer be a character device.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    const RunResult to_null = run_tool({"check", fam, "-o", "/dev/null"});
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    // The same check after a write that succeeds, the case in which a rename over the target would
    // really be carried out.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ToolOutputs, OptionsBeforeTheSubcommandAreTheSubcommands) {
    TempDir dir;
    const std::string fam = dir.write("a.fam", families);
    auto without_timing = [](const RunResult& r) {
        EXPECT_EQ(r.status, 0) << r.err;
        // With exceptions turned off, text that is not JSON gives a discarded value instead of a
        // throw. The is_object test then keeps erase from being called on it.
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        // Timing differs from run to run, so it must go before two results can be compared for
        // equality.
        if (j.is_object()) j.erase("timing");
        return j;
    };
    const auto after = without_timing(run_tool({"fit", fam, "--freq", "0.3", "--format", "json", "--threads", "2", "-q"}));
    EXPECT_EQ(without_timing(run_tool({"--threads", "2", "-q", "fit", fam, "--freq", "0.3", "--format", "json"})), after);
    EXPECT_EQ(without_timing(run_tool({"--threads=2", "--format", "json", "-q", "-p", "0.3", "fit", fam})), after);
    // This run joins the value to its short option and passes no thread count, yet must equal the
    // two-thread result. A thread count reported anywhere but under timing would break it.
    EXPECT_EQ(without_timing(run_tool({"-p0.3", "fit", fam, "--format", "json", "-q"})), after);
    const std::string out = dir.path("sim.fam");
    const RunResult sim = run_tool({"-o", out, "simulate", "-n", "3", "--freq", "0.3", "--pen", "0.1,0.5,0.9"});
    EXPECT_EQ(sim.status, 0) << sim.err;
    // Neither run passes --seed, so the comparison relies on simulate drawing the same families
    // each time by default.
    EXPECT_EQ(read_file(out), run_tool({"simulate", "-n", "3", "--freq", "0.3", "--pen", "0.1,0.5,0.9"}).out);
    // An option the subcommand does not have is named, as after it.
    const RunResult bogus = run_tool({"--datafile", "x.dat", "simulate", "-n", "3", "--freq", "0.3", "--pen", "0.1,0.5,0.9"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_NE(bogus.err.find("--datafile"), std::string::npos) << bogus.err;
    const RunResult unknown = run_tool({"--threads", "2", "fitt", fam});
    // Leading options must not hide a misspelt subcommand.
    EXPECT_EQ(unknown.status, 2);
}

}  // namespace
}  // namespace pedpoly::cli_testing

/*
 * Runs the command-line binary through the shell and collects its exit status and output through
 * files in a scratch directory. The entry points differ in where standard input comes from, where
 * standard output goes and what shell text precedes the command; they all meet in one helper that
 * builds and runs the command line. That helper reads standard error back itself, while callers
 * that keep standard output in their own scratch directory must read it before returning, because
 * the directory goes with them.
 */
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pedpoly::cli_testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // The process id keeps apart test processes running at once, the counter the directories made
    // within one process.
    static std::atomic<int> counter{0};
    const fs::path p = fs::temp_directory_path() /
                       ("pedpoly-cli-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(p);
    dir_ = p.string();
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TempDir::path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string p = path(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + p);
    return p;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

RunResult run_tool(const std::vector<std::string>& args) { return run_tool_with_input(args, nullptr); }

namespace {

RunResult run(const std::vector<std::string>& args, const std::string& stdin_path, const std::string& stdout_path,
              const TempDir& dir, const std::string& before = "") {
    std::string cmd = before + shell_quote(PEDPOLY_CLI_BINARY);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    cmd += " >" + shell_quote(stdout_path) + " 2>" + shell_quote(dir.path("err")) + " <" + shell_quote(stdin_path);
    const int raw = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status, not the exit code; -1 stands for a shell that did not
    // exit normally.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_file(dir.path("err"));
    return r;
}

}  // namespace

RunResult run_tool_with_input(const std::vector<std::string>& args, const std::string* input) {
    TempDir dir;
    const std::string in = input ? dir.write("in", *input) : std::string("/dev/null");
    RunResult r = run(args, in, dir.path("out"), dir);
    r.out = read_file(dir.path("out"));
    return r;
}

RunResult run_tool_with_memory_cap(const std::vector<std::string>& args, long kilobytes) {
    TempDir dir;
    // The tool inherits the shell's limit, and && keeps it from running uncapped when ulimit
    // fails.
    RunResult r = run(args, "/dev/null", dir.path("out"), dir, "ulimit -v " + std::to_string(kilobytes) + " && exec ");
    r.out = read_file(dir.path("out"));
    return r;
}

RunResult run_tool_redirected(const std::vector<std::string>& args, const std::string& stdin_path,
                              const std::string& stdout_path) {
    TempDir dir;
    return run(args, stdin_path, stdout_path, dir);
}

nlohmann::json run_json(const std::vector<std::string>& args, bool quiet) {
    const RunResult r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (quiet) EXPECT_EQ(r.err, "") << "nothing on stderr on success when it is not a terminal";
    try {
        return nlohmann::json::parse(r.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << r.out << r.err;
        return nlohmann::json();
    }
}

}  // namespace pedpoly::cli_testing

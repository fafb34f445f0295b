// Helpers for the command-line tool's tests: scratch files and running the
// built pedpoly binary with its output captured.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pedpoly::cli_testing {

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const;
    // Writes `content` byte for byte and returns the path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string dir_;
};

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs the tool with these arguments (no shell interpretation of them).
RunResult run_tool(const std::vector<std::string>& args);
// The same with `input` on standard input (nullptr: /dev/null).
RunResult run_tool_with_input(const std::vector<std::string>& args, const std::string* input);
// The same with standard input read from the file `stdin_path` and standard
// output written to `stdout_path` (e.g. /dev/full); `out` is left empty.
RunResult run_tool_redirected(const std::vector<std::string>& args, const std::string& stdin_path,
                              const std::string& stdout_path);
// The tool with its address space capped at `kilobytes` (ulimit -v).
RunResult run_tool_with_memory_cap(const std::vector<std::string>& args, long kilobytes);

std::string read_file(const std::string& path);

// Runs the tool, which must exit 0 (and, with quiet, print nothing on
// stderr), and parses its standard output as JSON (null, with a test
// failure, when it is not).
nlohmann::json run_json(const std::vector<std::string>& args, bool quiet = false);

}  // namespace pedpoly::cli_testing

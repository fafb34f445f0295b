// Where a command's result goes, so that nothing is lost: standard output,
// or -o FILE written whole under a temporary name in FILE's folder and
// renamed onto FILE only when complete. A run that fails or is stopped
// (SIGTERM, SIGINT, SIGHUP) mid-write leaves FILE as it was, and no
// temporary file behind. A FILE that is no regular file (/dev/null, a
// pipe) is written in place. Every failed write is an error naming FILE.
#pragma once

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace pedpoly::cli {

class OutputFile {
public:
    // "" or "-": standard output. Throws CliError when FILE cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();  // not committed: the temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& out();
    // Writes everything out and puts the file in place; throws CliError
    // naming the file (or standard output) when a write failed.
    void commit();

private:
    void discard();

    std::string path_;       // as given
    std::string target_;     // the file renamed onto (a symbolic link's target)
    std::string temporary_;  // "" when writing in place or to standard output
    std::ofstream file_;
    bool to_stdout_ = false;
    bool committed_ = false;
};

// Refuses (CliError, status 2) an output file that is one of the inputs
// ("-" among them: standard input), which writing it would destroy.
void refuse_output_onto_inputs(const std::string& output, const std::vector<std::string>& inputs);

// Flushes standard output: false, with a message on standard error, when
// a write to it failed (a full disk, a closed pipe).
bool standard_output_written();

}  // namespace pedpoly::cli

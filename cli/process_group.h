// The processes of one run of the tool: a single one, or with PEDPOLY_MPI
// (CMake -DPEDPOLY_MPI=ON) every process of the MPI job. Rank 0 speaks for
// the run: the other ranks' standard error is silenced, and what they have
// to say reaches rank 0 through agree().
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace pedpoly::cli {

class ProcessGroup {
public:
    // Every process of the MPI job (MPI_Init once a process) when the tool is
    // built with MPI and `distributed`; else this process alone.
    explicit ProcessGroup(bool distributed = true);
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    int rank() const { return rank_; }
    int size() const { return size_; }

    // The sum, and the largest value, over every rank (every rank gets it).
    long long sum(long long value) const;
    long long max(long long value) const;
    // Every rank's values, `mine.size()` each (the same count on every
    // rank), in rank order, on every rank.
    std::vector<std::uint64_t> all_gather(const std::vector<std::uint64_t>& mine) const;
    // Rank 0's values on every rank (the others' are replaced, whatever their size).
    void broadcast(std::vector<double>& values) const;
    // On rank 0, every rank's values (any count each) one after the other
    // in rank order; on the others, nothing.
    std::vector<double> gather(const std::vector<double>& mine) const;
    // On rank 0, every rank's text in rank order; on the others, nothing.
    std::vector<std::string> gather_text(const std::string& mine) const;
    // Every rank's text in rank order, on every rank.
    std::vector<std::string> all_gather_text(const std::string& mine) const;

    // Runs a step every rank takes, which may fail on some ranks only (its
    // own share, its own memory): when it throws anywhere, it throws on every
    // rank, so that no rank waits for the others in a later step. The error
    // is a CliError with the failing ranks' messages (once when they agree,
    // else each with its rank), its status the largest. One process: the
    // step's own exception.
    void agree(const std::function<void()>& step) const;

    // Runs the command's body; with more than one process, a failure is
    // said (by rank 0) and its status returned while every process is still
    // there, so that none ends the job before the message is out.
    int run(const std::function<int()>& body) const;

    // The run ends here whatever the other ranks do: the message (with this
    // rank) on the real standard error, then MPI_Abort. For a failure while
    // the others wait in a collective step (a rank serving its share).
    [[noreturn]] void abort(const std::string& message, int status) const;

private:
    long long reduce(long long value, bool largest) const;
    int rank_ = 0;
    int size_ = 1;
    bool mpi_ = false;  // MPI_Init was called for this group
    std::streambuf* saved_ = nullptr;  // rank > 0: standard error, silenced
};

}  // namespace pedpoly::cli

/*
 * Starts and ends MPI for the run, wraps its collective calls, and turns a failure on some ranks
 * into one that all ranks see. The constructor sets the rank and size that the other methods
 * branch on; with a size of 1 they hand back the caller's own data or just run the step. With more
 * ranks, every rank must make the same collective calls in the same order, or some wait for ever.
 * agree keeps that order after a failure inside a step, run reports what escapes the body, and
 * abort is the way out when the others cannot be brought along.
 */
#include "process_group.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

#ifdef PEDPOLY_WITH_MPI
#include <mpi.h>
#endif

#include "commands.h"

namespace pedpoly::cli {

ProcessGroup::ProcessGroup(bool distributed) {
#ifdef PEDPOLY_WITH_MPI
    // Rank 0 and size 1 stay in place, so no later method reaches an MPI call.
    if (!distributed) return;
    mpi_ = true;
    int ready = 0;
    // MPI may be initialized only once in a process, so an earlier group's call has to be
    // detected.
    MPI_Initialized(&ready);
    if (!ready) MPI_Init(nullptr, nullptr);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    // The real buffer is kept because abort still has to write to it.
    if (rank_ != 0) saved_ = std::cerr.rdbuf(nullptr);
#else
    (void)distributed;
#endif
}

// A rank other than 0 stays silent to the end: the error that ends the run
// is printed once, by rank 0.
ProcessGroup::~ProcessGroup() {
#ifdef PEDPOLY_WITH_MPI
    if (!mpi_) return;
    // Every process ends together: rank 0's last message is out before any
    // other's exit status could end the job.
    if (size_ > 1) MPI_Barrier(MPI_COMM_WORLD);
    // MPI_Finalize may also run only once, hence the question first.
    int done = 0;
    MPI_Finalized(&done);
    if (!done) MPI_Finalize();
#endif
}

long long ProcessGroup::reduce(long long value, bool largest) const {
#ifdef PEDPOLY_WITH_MPI
    if (size_ == 1) return value;
    long long out = 0;
    // The result goes to every rank, not just rank 0, so that all of them can take the same branch
    // on it, as agree does.
    MPI_Allreduce(&value, &out, 1, MPI_LONG_LONG, largest ? MPI_MAX : MPI_SUM, MPI_COMM_WORLD);
    return out;
#else
    (void)largest;
    return value;
#endif
}

long long ProcessGroup::sum(long long value) const { return reduce(value, false); }
long long ProcessGroup::max(long long value) const { return reduce(value, true); }

std::vector<std::uint64_t> ProcessGroup::all_gather(const std::vector<std::uint64_t>& mine) const {
#ifdef PEDPOLY_WITH_MPI
    if (size_ == 1) return mine;
    // Rank r's values start at r * mine.size(): with 2 values a rank, those of rank 2 start at 4.
    std::vector<std::uint64_t> all(mine.size() * static_cast<std::size_t>(size_));
    MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_UINT64_T, all.data(), static_cast<int>(mine.size()),
                  MPI_UINT64_T, MPI_COMM_WORLD);
    return all;
#else
    return mine;
#endif
}

void ProcessGroup::broadcast(std::vector<double>& values) const {
#ifdef PEDPOLY_WITH_MPI
    if (size_ == 1) return;
    long long n = static_cast<long long>(values.size());
    // The length travels first, because a receiving rank must have its storage sized before the
    // values arrive.
    MPI_Bcast(&n, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    values.resize(static_cast<std::size_t>(n));
    MPI_Bcast(values.data(), static_cast<int>(n), MPI_DOUBLE, 0, MPI_COMM_WORLD);
#else
    (void)values;
#endif
}

#ifdef PEDPOLY_WITH_MPI
namespace {

// Every rank's `count` items of `type` at `mine`, in rank order, on rank 0,
// into the storage room(total) gives there; returns the offset of each
// rank's items (and the total last) on rank 0.
std::vector<int> gather_counted(const void* mine, int count, MPI_Datatype type, const std::function<void*(int)>& room,
                                int rank, int size) {
    // Counts 3, 0, 2 give offsets 0, 3, 3, 5, so a rank with nothing gets an empty range. On the
    // other ranks the offsets stay zero.
    std::vector<int> counts(static_cast<std::size_t>(size)), offsets(static_cast<std::size_t>(size) + 1, 0);
    MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    void* all = nullptr;
    if (rank == 0) {
        for (std::size_t r = 0; r < counts.size(); ++r) offsets[r + 1] = offsets[r] + counts[r];
        // The storage can be made only now that the total is known; the other ranks pass a null
        // buffer, which MPI_Gatherv ignores there.
        all = room(offsets.back());
    }
    MPI_Gatherv(mine, count, type, all, counts.data(), offsets.data(), type, 0, MPI_COMM_WORLD);
    return offsets;
}

}  // namespace
#endif

std::vector<double> ProcessGroup::gather(const std::vector<double>& mine) const {
#ifdef PEDPOLY_WITH_MPI
    if (size_ == 1) return mine;
    std::vector<double> all;
    gather_counted(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, [&](int total) -> void* {
        all.resize(static_cast<std::size_t>(total));
        return all.data();
    }, rank_, size_);
    return all;
#else
    return mine;
#endif
}

std::vector<std::string> ProcessGroup::gather_text(const std::string& mine) const {
#ifdef PEDPOLY_WITH_MPI
    if (size_ == 1) return {mine};
    std::string all;
    const std::vector<int> offsets =
        gather_counted(mine.data(), static_cast<int>(mine.size()), MPI_CHAR, [&](int total) -> void* {
            all.resize(static_cast<std::size_t>(total));
            return all.data();
        }, rank_, size_);
    std::vector<std::string> texts;
    // An empty text still gets its entry, so the index is the rank; agree relies on this to tell
    // which ranks failed.
    if (rank_ == 0)
        for (std::size_t r = 0; r < static_cast<std::size_t>(size_); ++r)
            texts.push_back(all.substr(static_cast<std::size_t>(offsets[r]), static_cast<std::size_t>(offsets[r + 1] - offsets[r])));
    return texts;
#else
    return {mine};
#endif
}

std::vector<std::string> ProcessGroup::all_gather_text(const std::string& mine) const {
#ifdef PEDPOLY_WITH_MPI
    if (size_ == 1) return {mine};
    long long length = static_cast<long long>(mine.size());
    std::vector<long long> lengths(static_cast<std::size_t>(size_));
    MPI_Allgather(&length, 1, MPI_LONG_LONG, lengths.data(), 1, MPI_LONG_LONG, MPI_COMM_WORLD);
    // In pieces below 2^31 bytes, as MPI counts are ints: one broadcast a
    // rank (the run table of a large input may pass 2 GB in all).
    std::vector<std::string> texts(static_cast<std::size_t>(size_));
    const std::size_t piece = std::size_t{1} << 30;
    // Each rank is the sender once. The lengths shared above give t the same size everywhere, so
    // all ranks make the same number of broadcasts: 2.5 GiB goes as 1, 1 and 0.5 GiB, and an empty
    // text needs none.
    for (int r = 0; r < size_; ++r) {
        std::string& t = texts[static_cast<std::size_t>(r)];
        if (r == rank_) t = mine;
        else t.resize(static_cast<std::size_t>(lengths[static_cast<std::size_t>(r)]));
        for (std::size_t at = 0; at < t.size(); at += piece)
            MPI_Bcast(&t[at], static_cast<int>(std::min(piece, t.size() - at)), MPI_CHAR, r, MPI_COMM_WORLD);
    }
    return texts;
#else
    return {mine};
#endif
}

void ProcessGroup::agree(const std::function<void()>& step) const {
    if (size_ == 1) {
        step();
        return;
    }
    std::string failure;
    int status = 0;
    try {
        step();
    } catch (const CliError& e) {
        failure = e.what();
        status = e.status();
    } catch (const std::bad_alloc&) {
        failure = "memory ran out";
        status = 1;
    } catch (const std::exception& e) {
        failure = e.what();
        status = 1;
    }
    // Ranks that succeeded also take part in this sum, which is how they learn that they must
    // throw too.
    if (sum(failure.empty() ? 0 : 1) == 0) return;
    status = static_cast<int>(max(status));
    const std::vector<std::string> texts = gather_text(failure);
    std::string message;
    if (rank_ == 0) {
        std::vector<int> failed;
        for (int r = 0; r < size_; ++r)
            if (!texts[static_cast<std::size_t>(r)].empty()) failed.push_back(r);
        const bool same = std::all_of(failed.begin(), failed.end(), [&](int r) {
            return texts[static_cast<std::size_t>(r)] == texts[static_cast<std::size_t>(failed[0])];
        });
        // The bare message is used only if rank 0 is among the failing ranks and all their texts
        // are equal. The same text from ranks 1 and 3 alone is still listed by rank.
        if (same && failed[0] == 0) {
            message = texts[static_cast<std::size_t>(failed[0])];
        } else {
            for (int r : failed) {
                if (!message.empty()) message += "\npedpoly: ";
                message += "rank " + std::to_string(r) + " of " + std::to_string(size_) + ": " +
                           texts[static_cast<std::size_t>(r)];
            }
        }
    }
    // Ranks other than 0 throw with an empty message but with the same status.
    throw CliError(message, status);
}

int ProcessGroup::run(const std::function<int()>& body) const {
    if (size_ == 1) return body();
    try {
        return body();
    } catch (...) {
        return report_failure(std::current_exception());
    }
}

void ProcessGroup::abort(const std::string& message, int status) const {
    std::streambuf* err = saved_ != nullptr ? saved_ : std::cerr.rdbuf();
    std::ostream out(err);
    out << "pedpoly: rank " << rank_ << " of " << size_ << ": " << message << std::endl;
#ifdef PEDPOLY_WITH_MPI
    // MPI_Abort gets a nonzero status even when the caller passed 0, so the job does not look
    // successful.
    if (size_ > 1) MPI_Abort(MPI_COMM_WORLD, status == 0 ? 1 : status);
#endif
    std::exit(status == 0 ? 1 : status);
}

}  // namespace pedpoly::cli

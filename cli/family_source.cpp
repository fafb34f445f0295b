#include "input_shares.h"

#include <cstdint>

#include "commands.h"
#include "io/digest.h"
#include "io/text_fields.h"

namespace pedpoly::cli {

namespace {

constexpr std::uint64_t kUnreadable = UINT64_MAX;

std::string describe(std::uint64_t bytes, std::uint64_t hash) {
    if (bytes == kUnreadable) return "unreadable";
    return std::to_string(bytes) + " bytes (digest " + io::hex_digest(hash) + ")";
}

}  // namespace

void check_same_input(const ProcessGroup& group, const std::vector<std::string>& files) {
    if (group.size() == 1) return;
    for (const std::string& f : files)
        if (f == "-")
            throw CliError("standard input ('-') reaches only rank 0 of an MPI job: give the input as a file that "
                           "every process can read", 2);
    std::vector<std::uint64_t> mine;
    for (const std::string& f : files) {
        const io::FileDigest d = io::digest_file(f);
        mine.push_back(d.readable ? d.bytes : kUnreadable);
        mine.push_back(d.readable ? d.hash : 0);
    }
    const std::vector<std::uint64_t> all = group.all_gather(mine);
    const std::size_t per_rank = mine.size();
    std::string differences;
    int shown = 0, different = 0;
    for (int r = 1; r < group.size(); ++r) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            const std::uint64_t* zero = &all[2 * f];
            const std::uint64_t* other = &all[static_cast<std::size_t>(r) * per_rank + 2 * f];
            if (zero[0] == other[0] && zero[1] == other[1]) continue;
            ++different;
            if (++shown > 3) continue;
            differences += (differences.empty() ? "" : "; ") + std::string("'") + io::printable(files[f], 200) +
                           "': " + describe(zero[0], zero[1]) + " on rank 0, " + describe(other[0], other[1]) +
                           " on rank " + std::to_string(r);
        }
    }
    if (different == 0) return;  // unreadable on every rank: the reader says why
    if (shown > 3) differences += " (and " + std::to_string(shown - 3) + " more)";
    throw CliError("the processes of the run do not read the same input: " + differences +
                   "; every process must read the same files (a stale or partial copy on some node?)");
}

}  // namespace pedpoly::cli

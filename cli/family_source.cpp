/*
 * Reads a run's pedigree files across the processes of a group and ends with one identical family
 * index on each. The constructor surveys the files, compares digests between ranks, reads this
 * rank's slice of the pieces, exchanges the slices and merges them. The exchanges are collective,
 * so the ranks have to reach them in the same order. Afterwards share() gives a rank its range of
 * families, and pedigrees() reads one family again through the index and passes it to
 * split_family.
 */
#include "family_source.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "analysis_set.h"
#include "commands.h"
#include "io/digest.h"
#include "io/input_files.h"
#include "io/text_fields.h"
#include "rejections.h"

namespace pedpoly::cli {

namespace {

// Sent in place of a byte count, with digest 0, so an unreadable file fits the same pair of
// numbers and matches only a file unreadable on the other rank too.
constexpr std::uint64_t kUnreadable = UINT64_MAX;

std::string describe(std::uint64_t bytes, std::uint64_t hash) {
    if (bytes == kUnreadable) return "unreadable";
    return std::to_string(bytes) + " bytes (digest " + io::hex_digest(hash) + ")";
}

// Every process's (size, digest) of each file against rank 0's: a CliError,
// the same on every process, when one differs.
void check_same_bytes(const ProcessGroup& group, const std::vector<std::string>& names,
                      const std::vector<std::uint64_t>& mine) {
    // The gathered numbers lie rank after rank, two for each name, so each rank must send the same
    // count. With three files per_rank is 6, and file 1 of rank 2 starts at 2 * 6 + 2 = 14.
    const std::vector<std::uint64_t> all = group.all_gather(mine);
    const std::size_t per_rank = mine.size();
    std::string differences;
    int shown = 0;
    for (int r = 1; r < group.size(); ++r) {
        for (std::size_t f = 0; f < names.size(); ++f) {
            const std::uint64_t* zero = &all[2 * f];
            const std::uint64_t* other = &all[static_cast<std::size_t>(r) * per_rank + 2 * f];
            if (zero[0] == other[0] && zero[1] == other[1]) continue;
            // Counting goes on after the third difference so the message can give the rest: five
            // differences list three and end with "(and 2 more)".
            if (++shown > 3) continue;
            differences += (differences.empty() ? "" : "; ") + std::string("'") + io::printable(names[f], 200) +
                           "': " + describe(zero[0], zero[1]) + " on rank 0, " + describe(other[0], other[1]) +
                           " on rank " + std::to_string(r);
        }
    }
    if (shown == 0) return;  // unreadable on every rank: the reader says why
    if (shown > 3) differences += " (and " + std::to_string(shown - 3) + " more)";
    throw CliError("the processes of the run do not read the same input: " + differences +
                   "; every process must read the same files (a stale or partial copy on some node?)");
}

// Prints the reading problems (rank 0 speaks) and stops when there is one.
void stop_on_problems(const io::Problems& problems) {
    for (const std::string& n : problems.notes()) std::cerr << "pedpoly: note: " << n << '\n';
    if (problems.empty()) return;
    for (const std::string& line : problems.report()) std::cerr << "pedpoly: " << line << '\n';
    if (problems.count(io::out_of_memory_kind) > 0) throw CliError("memory ran out while reading the input");
    throw CliError(plural(problems.count(), "problem") + " in the input; nothing was analysed");
}

}  // namespace

FamilySource::FamilySource(const std::vector<std::string>& files, const std::vector<std::string>& also_same,
                           const io::ReadOptions& options, int threads, const ProcessGroup& group)
    : options_(options) {
    if (files.empty()) throw CliError("no pedigree file given", 2);
    if (group.size() > 1)
        for (const std::string& f : files)
            if (f == "-")
                throw CliError("standard input ('-') reaches only rank 0 of an MPI job: give the input as a file that "
                               "every process can read", 2);
    // Steps one after the other, each agreed: a failure on one process (its
    // memory) stops every process before the next exchange.
    io::Problems problems;
    io::Survey survey;
    bool surveyed = false;
    // A false result is held back until the digests are compared, so a file missing on one rank is
    // reported as a difference between ranks and not as a plain reading error.
    group.agree([&]() { surveyed = io::survey_files(files, options_, threads, problems, survey); });
    if (group.size() > 1) {
        // Before anything is read: the same bytes on every process.
        std::vector<std::string> names;
        std::vector<std::uint64_t> mine;
        for (const std::string& path : files) {
            names.push_back(path);
            auto it = std::find_if(survey.files.begin(), survey.files.end(),
                                   [&](const io::IndexedFile& f) { return f.path == path; });
            mine.push_back(it == survey.files.end() ? kUnreadable : it->bytes);
            mine.push_back(it == survey.files.end() ? 0 : it->digest);
        }
        for (const std::string& path : also_same) {
            const io::FileDigest d = io::digest_file(path);
            names.push_back(path);
            mine.push_back(d.readable ? d.bytes : kUnreadable);
            mine.push_back(d.readable ? d.hash : 0);
        }
        check_same_bytes(group, names, mine);
    }
    if (!surveyed) stop_on_problems(problems);  // the same on every process: the same files
    // Each process its part of the pieces; every process all the parts.
    const std::size_t pieces = survey.pieces.size();
    const std::size_t r = static_cast<std::size_t>(group.rank()), k = static_cast<std::size_t>(group.size());
    std::vector<io::PieceRuns> parts(1);
    std::string mine;
    group.agree([&]() {
        // Neighbouring ranks compute their common bound by the same formula, so no piece is
        // skipped or read twice: 10 pieces over 4 ranks give [0,2), [2,5), [5,7) and [7,10).
        parts[0] = io::read_pieces(survey, options_, pieces * r / k, pieces * (r + 1) / k, threads);
        if (group.size() > 1) {
            mine = io::to_bytes(parts[0]);
            parts[0] = io::PieceRuns();
        }
    });
    if (group.size() > 1) {
        std::vector<std::string> all = group.all_gather_text(mine);
        mine = std::string();
        group.agree([&]() {
            parts.assign(all.size(), io::PieceRuns());
            for (std::size_t p = 0; p < all.size(); ++p) {
                if (!io::from_bytes(all[p], parts[p])) throw CliError("the processes could not exchange what they read");
                // Frees each text once decoded, so the text and decoded forms of the whole input
                // are not held together.
                all[p] = std::string();
            }
        });
    }
    group.agree([&]() { index_ = io::make_index(std::move(survey), std::move(parts), options_, problems); });
    stop_on_problems(problems);
    if (index_.families.empty()) throw CliError("the input holds no individuals");
}

std::pair<size_t, size_t> FamilySource::share(const ProcessGroup& group) const {
    const size_t n = families();
    const size_t blocks = (n + kFamiliesPerBlock - 1) / kFamiliesPerBlock;
    // Cut where the records read before a block reach rank/size of them all.
    std::vector<std::uint64_t> before(blocks + 1, 0);
    for (size_t b = 0; b < blocks; ++b) {
        std::uint64_t records = 0;
        for (size_t f = b * kFamiliesPerBlock; f < std::min(n, (b + 1) * kFamiliesPerBlock); ++f)
            records += index_.families[f].records;
        // before[b] is the number of records ahead of block b, so before[0] is 0 and
        // before[blocks] the total.
        before[b + 1] = before[b] + records;
    }
    auto cut = [&](int rank) -> size_t {
        // The end of the last share is n itself; the search below would stop short of trailing
        // blocks that hold no records.
        if (rank >= group.size()) return n;
        const long double target = static_cast<long double>(before[blocks]) * rank / group.size();
        // Takes the first block whose preceding records reach the target. Blocks of 40, 30 and 30
        // records on two ranks have a target of 50 and before = 0, 40, 70, 100, so rank 0 gets two
        // blocks and rank 1 the third.
        size_t b = 0;
        while (b < blocks && static_cast<long double>(before[b]) < target) ++b;
        return std::min(n, b * kFamiliesPerBlock);
    };
    return {cut(group.rank()), cut(group.rank() + 1)};
}

bool FamilySource::pedigrees(size_t f, core::OneParent one_parent, std::vector<Pedigree>& out,
                             io::Problems& problems) const {
    io::Family family;
    const size_t before = problems.count();
    // `problems` may already hold entries from other families, so only a rise in the count marks
    // this one as failed; `out` is then left untouched.
    if (!index_.read_family(f, options_, problems, family) || problems.count() > before) return false;
    split_family(family, index_.name(f), one_parent, out);
    return true;
}

}  // namespace pedpoly::cli

/*
 * Combines what each process found in its share of the input into one report on rank 0. Each
 * function first sums counts over all ranks, and those that also carry messages then send them as
 * bytes to rank 0, which joins them in rank order. All ranks must call these functions in the same
 * order, since each one is built on collective calls.
 */
#include "share_reports.h"

#include "io/bytes.h"

namespace pedpoly::cli {

GatheredRejections gather_rejections(const ProcessGroup& group, const std::vector<Unit>& units) {
    GatheredRejections g;
    g.kinds = group_rejections(units);
    const SkipCount mine = count_skipped(units);
    g.skipped.pedigrees = static_cast<size_t>(group.sum(static_cast<long long>(mine.pedigrees)));
    g.skipped.families = static_cast<size_t>(group.sum(static_cast<long long>(mine.families)));
    g.skipped.individuals = static_cast<size_t>(group.sum(static_cast<long long>(mine.individuals)));
    g.skipped.total_families = static_cast<size_t>(group.sum(static_cast<long long>(mine.total_families)));
    // The test uses the summed count so that all ranks decide alike; a rank going by its own count
    // could stay out of the gather below.
    if (group.size() == 1 || g.skipped.pedigrees == 0) return g;
    const std::vector<std::string> all = group.gather_text(to_bytes(g.kinds));
    // Ranks other than 0 receive no texts, so they end with no kinds but with the full totals.
    g.kinds.clear();
    for (const std::string& bytes : all) {
        std::vector<RejectionKind> part;
        if (from_bytes(bytes, part)) merge_rejections(g.kinds, part);
    }
    return g;
}

io::Problems gather_problems(const ProcessGroup& group, const io::Problems& mine, size_t* count) {
    *count = static_cast<size_t>(group.sum(static_cast<long long>(mine.count())));
    if (group.size() == 1 || *count == 0) return mine;
    io::Problems all;
    for (const std::string& bytes : group.gather_text(io::to_bytes(mine))) {
        io::Problems part;
        if (io::from_bytes(bytes, part)) all.merge(part);
    }
    return all;
}

std::vector<std::string> gather_notes(const ProcessGroup& group, const std::vector<std::string>& mine, size_t count,
                                      size_t shown, size_t* total) {
    *total = static_cast<size_t>(group.sum(static_cast<long long>(count)));
    // `count` may be larger than mine.size(), so the total can exceed the notes available.
    if (group.size() == 1 || *total == 0) return mine;
    io::ByteWriter out;
    out.number(mine.size());
    for (const std::string& n : mine) out.text(n);
    std::vector<std::string> notes;
    for (const std::string& bytes : group.gather_text(out.bytes())) {
        io::ByteReader in(bytes);
        const std::uint64_t n = in.number();
        for (std::uint64_t k = 0; k < n && in.ok(); ++k) {
            std::string note = in.text();
            // Lower ranks come first: with a limit of 5, ranks holding 3 and 4 notes give 3 and 2.
            // A note whose reading failed is dropped.
            if (in.ok() && notes.size() < shown) notes.push_back(std::move(note));
        }
    }
    return notes;
}

DataSummary gather_summary(const ProcessGroup& group, const DataSummary& mine) {
    // Starting from a copy leaves any field not summed below at this rank's value.
    DataSummary s = mine;
    s.families = static_cast<size_t>(group.sum(static_cast<long long>(mine.families)));
    s.pedigrees = static_cast<size_t>(group.sum(static_cast<long long>(mine.pedigrees)));
    s.independent_parts = static_cast<size_t>(group.sum(static_cast<long long>(mine.independent_parts)));
    s.individuals = group.sum(mine.individuals);
    s.phenotyped = static_cast<int>(group.sum(mine.phenotyped));
    return s;
}

}  // namespace pedpoly::cli

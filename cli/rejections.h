// Messages about the pedigrees the library rejects, one per kind of
// problem with its count, the first few families and the fix; and the rule
// for how much --skip-bad may leave out.
#pragma once

#include <string>
#include <vector>

#include "analysis_set.h"

namespace pedpoly::cli {

struct RejectionKind {
    int code = 0;
    std::string reason;               // the tool's own reason, when it replaced the library's
    size_t pedigrees = 0;
    int min_phenotyped = 0, max_phenotyped = 0;
    std::vector<std::string> first;   // "F1 (detail)" of the first few pedigrees, or their messages when explained
    // The checker's messages (file, line, family, individual and the fix) in
    // `first`, for what the checker refused and for the peel's loops and mates.
    bool explained = false;
};

// Rejected units grouped by kind, in order of their first occurrence.
std::vector<RejectionKind> group_rejections(const std::vector<Unit>& units, size_t shown = 3);

// The kinds of a later part of the input (another process's share) added
// to `into`: counts and ranges added, the first `shown` examples kept.
void merge_rejections(std::vector<RejectionKind>& into, const std::vector<RejectionKind>& later, size_t shown = 3);
// Kinds as bytes and back, for the exchange between processes.
std::string to_bytes(const std::vector<RejectionKind>& kinds);
bool from_bytes(const std::string& bytes, std::vector<RejectionKind>& out);

// One line per kind: "base 10 is too small for 297 pedigrees with 10 to 29
// phenotyped: use --base 30 or leave it out". `base` is the --base given (0: none).
std::string rejection_line(const RejectionKind& kind, int base);

struct SkipCount {
    size_t pedigrees = 0, families = 0, individuals = 0;
    size_t total_families = 0;
};

SkipCount count_skipped(const std::vector<Unit>& units);
SkipCount& operator+=(SkipCount& a, const SkipCount& b);

// "" when --skip-bad may drop these (at most max_share of the families),
// otherwise the refusal.
std::string skip_refusal(const SkipCount& skipped, double max_share);

// "3 pedigrees" / "1 pedigree".
std::string plural(size_t n, const std::string& word);

}  // namespace pedpoly::cli

// What rank 0 reports of every process's share of the input: the pedigrees
// rejected, the problems met reading families again, the founders added,
// the data's summary. Each is gathered in rank order, which is input order
// (the shares are contiguous), so that the messages are those one process
// prints; every rank gets what decides whether the run goes on.
#pragma once

#include <string>
#include <vector>

#include "analysis_set.h"
#include "io/problems.h"
#include "output.h"
#include "process_group.h"
#include "rejections.h"

namespace pedpoly::cli {

struct GatheredRejections {
    std::vector<RejectionKind> kinds;  // on rank 0: every share's, merged
    SkipCount skipped;                 // on every rank: the whole input's
};
GatheredRejections gather_rejections(const ProcessGroup& group, const std::vector<Unit>& units);

// On rank 0 every share's problems in order; on every rank their count.
io::Problems gather_problems(const ProcessGroup& group, const io::Problems& mine, size_t* count);

// On rank 0 the first `shown` notes of every share's in order; on every rank the count.
std::vector<std::string> gather_notes(const ProcessGroup& group, const std::vector<std::string>& mine, size_t count,
                                      size_t shown, size_t* total);

// Every share's counts added (on every rank).
DataSummary gather_summary(const ProcessGroup& group, const DataSummary& mine);

}  // namespace pedpoly::cli

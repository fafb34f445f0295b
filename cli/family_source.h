// The families of a run's input as the processes of the run read them.
// Every process surveys the whole input (sizes, layouts, a digest of every
// block), and the processes compare their digests before anything else:
// a process that reads other bytes (a stale copy on a node) stops the run.
// Each then reads its part of the input's pieces, the processes exchange
// what they found (family ids and where their records are), and every one
// builds the same index: the families in input order, in blocks of
// kFamiliesPerBlock (analysis_set.h). A process takes a share of whole blocks and reads only
// its share's families again, one at a time, as it checks and builds them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/one_parent.h"
#include "family_split.h"
#include "io/input_index.h"
#include "process_group.h"

namespace pedpoly::cli {

class FamilySource {
public:
    // The index of `files` on every process of `group`, each reading its
    // part on `threads` threads. `also_same` are further files every process
    // must read alike (the data file). A difference between the processes'
    // input is a CliError naming the file and the ranks; reading problems are
    // printed (by rank 0, with the notes) and are a CliError, on every process.
    FamilySource(const std::vector<std::string>& files, const std::vector<std::string>& also_same,
                 const io::ReadOptions& options, int threads, const ProcessGroup& group);

    size_t families() const { return index_.families.size(); }
    const io::InputIndex& index() const { return index_; }
    // This process's families [begin, end): whole blocks, as even in records
    // as blocks allow (empty when there are fewer blocks than processes).
    std::pair<size_t, size_t> share(const ProcessGroup& group) const;
    // Family f read again, as its pedigrees (split_family); false, with the
    // problems, when it cannot be (a repeated id across its runs, memory).
    bool pedigrees(size_t f, core::OneParent one_parent, std::vector<Pedigree>& out, io::Problems& problems) const;

private:
    io::ReadOptions options_;
    io::InputIndex index_;
};

}  // namespace pedpoly::cli

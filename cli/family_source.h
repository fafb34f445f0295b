// What each process of a distributed run reads: first of all the same
// input as every other process, which is checked before anything is fitted.
#pragma once

#include <string>
#include <vector>

#include "process_group.h"

namespace pedpoly::cli {

// With more than one process: every process digests the files (pedigree
// files and data file) and the digests are compared with rank 0's; a file
// that differs, or that a rank cannot read, stops every process with a
// CliError naming the file and the ranks. Standard input reaches only
// rank 0 under mpirun and is refused. One process: nothing to check.
void check_same_input(const ProcessGroup& group, const std::vector<std::string>& files);

}  // namespace pedpoly::cli

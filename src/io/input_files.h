// Reading every pedigree file of an analysis: "-" is standard input, a
// file given twice is refused, runs of one family id are gathered into one
// family, and running out of memory names the file being read.
#pragma once

#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "io/pedigree_file.h"
#include "io/problems.h"

namespace pedpoly::io {

// Problem kind for exhausted memory; the message names the file and line.
extern const char* const out_of_memory_kind;

// Refuses a list that names one file twice (by identity, not by spelling:
// ./a.fam and a.fam are the same), "-" twice, or "-" when standard input is
// a file the list names. Returns false with a problem.
bool check_distinct_files(const std::vector<std::string>& paths, Problems& problems);

// Refuses an output file that is one of the inputs (by identity; "-" among
// the inputs is standard input): writing it would destroy that input.
// Returns false with a problem naming both.
bool check_output_apart(const std::string& output, const std::vector<std::string>& inputs, Problems& problems);

// Calls on_family for every family run of every file, in file order.
// Returns false when a file could not be opened or memory ran out (the
// problems say which); bad records only add problems.
bool for_each_family(const std::vector<std::string>& paths, const ReadOptions& options, Problems& problems,
                     const std::function<void(Family&&)>& on_family);

// Joins runs of one family id of one file into one family (in the order of
// their first record); an id repeated across runs is reported and left out.
class FamilyCollector {
public:
    FamilyCollector(std::vector<Family>& families, Problems& problems) : families_(families), problems_(problems) {}
    void add(Family&& run);

private:
    std::vector<Family>& families_;
    Problems& problems_;
    std::unordered_map<std::string, size_t> index_;  // file + family id -> family
};

// Every family of every file, runs of one family id in one file joined (in
// the order of their first record), repeated ids across runs reported.
bool read_pedigree_files(const std::vector<std::string>& paths, const ReadOptions& options,
                         std::vector<Family>& families, Problems& problems);

}  // namespace pedpoly::io

// Reading every pedigree file of an analysis: "-" is standard input, a
// file given twice is refused (and an output file that is an input), runs
// of one family id are gathered into one family, running out of memory
// names the file being read, and the liability classes are numbered.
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

// The liability classes of the families read, one rule for the tool and R:
// the labels the rows give, in increasing order (labels 1 and 3 are two
// classes, not three), each row's Row::liability renumbered 1, 2, ... in
// that order. A row without a label joins the first class when its status
// is unknown (its penetrances play no part); a phenotyped one, when other
// rows have labels, is a problem, as are more classes than
// PEDPOLY_MAX_CLASSES. Returns false with problems added; *labels (not
// null) receives the labels, empty when no row has one (one class).
bool number_liability_classes(std::vector<Family>& families, std::vector<int>* labels, Problems& problems);

// Its steps, for a reader that meets the rows in parts (io/input_index.h):
// the problem of a phenotyped row without a label when others have one; of
// more labels (sorted, distinct) than the peel takes; the rows' labels
// renumbered 1, 2, ... as in `labels` (a row without one: 1).
void unlabelled_class_problem(const Family& family, const Row& row, Problems& problems);
bool check_class_count(const std::vector<int>& labels, const std::string& file, Problems& problems);
void renumber_classes(Family& family, const std::vector<int>& labels);

}  // namespace pedpoly::io

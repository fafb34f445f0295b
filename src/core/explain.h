// What the checker's (code, row) means for the person who wrote the file: one
// message per code that names the family, the individual and the place, and
// says how to fix it. The tool and the R package both print these, so a
// problem reads the same in either.
#pragma once

#include <string>
#include <vector>

#include "core/pedigree.h"

namespace pedpoly::core {

// The user's words for a host table whose ids are 1, 2, ...: row r holds id
// r + 1 is the usual layout, and ids past the rows stand for parents that
// have no row. Any vector may be empty; then the id, nothing, or the number
// is shown instead.
struct Naming {
    std::string family;                    // the user's family id
    std::vector<std::string> label;        // label[k - 1]: the user's id for host id k
    std::vector<std::string> where;        // per row: "file.fam:12", "row 12", ...
    std::vector<std::string> status_text;  // per row: the status cell as written
    std::vector<std::string> twin_text;    // per row: the twin group as written
    // Ids whose records the reader left out (reported as reading problems):
    // a parent among them has a record, only an unreadable one.
    std::vector<std::string> unread;
};

// The message for a code of check(), check_family(), complete_one_parent()
// or kavro's refusals, with `row` as they reported it (-1: none). The table
// and columns are the ones that were checked.
std::string explain(int code, int row, int n, const int* table, const PedigreeColumns& columns,
                    double allele_freq, const Naming& naming);

// The label the tool and the R package give a founder added for the unknown
// parent of `mate`'s children (see complete_one_parent).
std::string added_parent_label(const std::string& mate);

}  // namespace pedpoly::core

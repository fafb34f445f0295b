// The nuclear-family table: row 0 lists the founders, every further row is one
// (father, mother) pair followed by its children in input order. In the wide
// layout all rows are max_row + 2 cells wide (a row that fills its width has
// no zero cell), as the exported building blocks define the table. The
// compact layout, for the library's own peel, gives each family row just its
// parents, children and a closing zero (at most max_row + 2 cells), so the
// table grows with the pedigree instead of with families x largest row;
// every reader of the library stops at a row's first zero.
#pragma once

#include <vector>

#include "state/pedigree_state.h"

namespace pedpoly {

// Builds the table of s's pedigree and its lookups. False when memory ran
// out: the table is then absent (n_nuclear 0) and nothing is leaked.
enum class RowLayout { wide, compact };
bool make_nuclear(PedigreeState& s, RowLayout layout = RowLayout::wide);
int is_terminal(const PedigreeState& s, int id);
int is_founder(const PedigreeState& s, int id);

// Indexed twins of the table scans (same answers, first match kept).
int child_row_of(const PedigreeState& s, int id);                      // row holding id as a child, 0 when none
const std::vector<int>* taken_rows_of(const PedigreeState& s, int id);  // rows where id is father or mother, or nullptr
int first_taken_row(const PedigreeState& s, int id);                   // first such row, 0 when none
int row_width(const PedigreeState& s);                                 // max_row + 2

}  // namespace pedpoly

// The nuclear-family table: row 0 lists the founders, every further row is one
// (father, mother) pair followed by its children in input order. All rows are
// max_row + 2 cells wide; a row that fills its width has no zero cell.
#pragma once

#include <vector>

namespace pedpoly {

void make_nuclear();
int is_terminal(int id);
int is_founder(int id);

// Indexed twins of the table scans (same answers, first match kept).
int child_row_of(int id);                      // row holding id as a child, 0 when none
const std::vector<int>* taken_rows_of(int id);  // rows where id is father or mother, or nullptr
int first_taken_row(int id);                   // first such row, 0 when none
int row_width();                               // max_row + 2

}  // namespace pedpoly

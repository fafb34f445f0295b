// The nuclear-family table: row 0 lists the founders, every further row is one
// (father, mother) pair followed by its children in input order. In the wide
// layout all rows are max_row + 2 cells wide (a row that fills its width has
// no zero cell), as the exported building blocks define the table. The
// compact layout, for the library's own peel, gives each family row just its
// parents, children and a closing zero (at most max_row + 2 cells), so the
// table grows with the pedigree instead of with families x largest row;
// every reader of the library stops at a row's first zero.
#pragma once

#include <cstddef>
#include <vector>

#include "classic/pedigree_state.h"

namespace pedpoly::classic {

// The rows in which an individual is father or mother, in table order: a
// view into the lookups (empty, and false, when it is no parent).
class TakenRows {
public:
    TakenRows() = default;
    TakenRows(const int* begin, const int* end) : begin_(begin), end_(end) {}
    explicit operator bool() const { return begin_ != end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    int operator[](std::size_t k) const { return begin_[k]; }
    int front() const { return *begin_; }
    const int* begin() const { return begin_; }
    const int* end() const { return end_; }

private:
    const int* begin_ = nullptr;
    const int* end_ = nullptr;
};

// Builds the table of s's pedigree and its lookups. False when memory ran
// out: the table is then absent (n_nuclear 0) and nothing is leaked.
enum class RowLayout { wide, compact };
bool make_nuclear(PedigreeState& s, RowLayout layout = RowLayout::wide);
int is_terminal(const PedigreeState& s, int id);
int is_founder(const PedigreeState& s, int id);

// Indexed twins of the table scans (same answers, first match kept).
int child_row_of(const PedigreeState& s, int id);                      // row holding id as a child, 0 when none
TakenRows taken_rows_of(const PedigreeState& s, int id);               // rows where id is father or mother
int first_taken_row(const PedigreeState& s, int id);                   // first such row, 0 when none
int row_width(const PedigreeState& s);                                 // max_row + 2

}  // namespace pedpoly::classic

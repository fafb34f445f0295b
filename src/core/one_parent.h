// Children with one known parent. A host table reads father 0 as "founder"
// whatever the mother cell holds, so a child listed with only a mother, or
// only a father, has to be settled before the table reaches the peel: the
// tool and the R package either add a founder for the unknown parent or
// refuse the row, as the user chooses.
#pragma once

#include <vector>

namespace pedpoly::core {

enum class OneParent { add, refuse };

// A founder added as the unknown parent of one known parent's children. All
// children of that parent who lack the other parent get this one founder (a
// sibship with an unknown father is taken as full sibs), so a family stays
// nuclear.
struct AddedParent {
    int row;         // row of the added founder in the completed table
    int mate_id;     // host id of the known parent
    bool is_father;  // true: the added founder is the father
};

struct CompletedTable {
    int n = 0;                       // rows: the input rows, then the added founders
    std::vector<int> table;          // n x 5, column-major; an added row has status 0 and aux 1 (male) or 2 (female)
    std::vector<AddedParent> added;  // in order of their rows
};

// Rows with exactly one nonzero parent cell (father or mother). refuse: the
// first such row goes to *row and PEDPOLY_ERR_ONE_PARENT is returned; add:
// `out` is the table with a founder added per known parent (ids above every
// id and parent id of the table). Returns 0 or a PedpolyError.
int complete_one_parent(int n, const int* table, OneParent mode, CompletedTable& out, int* row);

}  // namespace pedpoly::core

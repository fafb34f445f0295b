// The greedy elimination order of the general peel, on the moral graph of the
// genotype variables (a child and its two parents are pairwise adjacent).
//
// At each step the variable with the smallest key is eliminated:
//   1. fill: edges its elimination adds between its neighbours (min-fill);
//   2. degree: its neighbours (min-weight: all variables have 3 states);
//   3. depth: deeper generations first, so children go before parents;
//   4. the variable index.
// A loop-free pedigree's moral graph is chordal and always has a variable of
// fill 0, so the order never builds a set of more than three variables there
// and the cost stays linear in the pedigree.
#pragma once

#include <array>
#include <vector>

namespace pedpoly::general::detail {

struct EliminationOrder {
    std::vector<int> order;  // variables in elimination order (all of them when complete)
    bool complete = true;    // false: stopped at a step whose set exceeded the limit
    int stopped_set = 0;     // when incomplete, the size of that set (variable plus neighbours)
    std::vector<int> stopped_vars;  // its variables, the eliminated one first
};

// families: one (child, father, mother) triple of variables per child
// variable. depth: generation of each variable (founders 0). Elimination
// stops, incomplete, before a step whose set would exceed max_set variables.
EliminationOrder greedy_elimination_order(int n_vars, const std::vector<std::array<int, 3>>& families,
                                          const std::vector<int>& depth, int max_set);

}  // namespace pedpoly::general::detail

/*
 * Brackets a peel on the shared global state: the first call builds the pedigree, the family table
 * and the plan holding root and branch order, and the second releases them once the result has
 * been read.
 */
#include "driver/driver.h"

#include <cstdlib>

#include "navigation/navigation.h"
#include "state/global_state.h"
#include "state/nuclear_table.h"

namespace pedpoly::driver {

PeelPlan prepare(int n, const int* table, double allele_freq, int base) {
    load_pedigree(n, table, allele_freq, base);
    make_nuclear();
    GlobalState& s = state();
    PeelPlan plan;
    plan.terminals.assign(static_cast<size_t>(s.n_ind) + 1, 0);
    plan.order.assign(static_cast<size_t>(s.n_ind) + 1, 0);
    if (s.n_nuclear > 1) nav::search_terminal(s.nuclear[1][0], plan.terminals.data());
    std::free(s.visited);
    // Branch ordering starts from all-zero marks, whatever the terminal search left behind.
    s.visited = static_cast<int*>(std::calloc(static_cast<size_t>(s.n_ind), sizeof(int)));
    nav::branch(plan.terminals.data(), plan.order.data());
    plan.root_index = index_of(plan.terminals[0]);
    return plan;
}

void finish() {
    GlobalState& s = state();
    std::free(s.visited);
    s.visited = nullptr;
    release_pedigree_nuclear();
}

}  // namespace pedpoly::driver

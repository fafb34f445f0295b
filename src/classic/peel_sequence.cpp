/*
 * Turns a pedigree into a PeelPlan: records are loaded, the nuclear-family table is built, and the
 * terminal list found from it feeds the branch ordering. Both prepare forms load, then hand over
 * to prepare_loaded, which calls finish itself when a stage fails. On success the records and
 * table stay in s for the peel until the caller calls finish.
 */
#include "classic/peel_sequence.h"

#include <cstdlib>

#include "classic/navigation.h"
#include "classic/nuclear_table.h"
#include "classic/pedigree_state.h"

namespace pedpoly::classic {

namespace {

void trim_list(std::vector<int>& list) {
    size_t used = 0;
    while (used < list.size() && list[used] != 0) ++used;
    // Keeps the closing zero that readers stop at: 5, 3, 0, 0 gives used = 2 and becomes 5, 3, 0.
    list.resize(used + 1 <= list.size() ? used + 1 : list.size());
    list.shrink_to_fit();
}

}  // namespace

bool prepare_loaded(PedigreeState& s, PeelPlan& plan) {
    plan = PeelPlan{};
    if (!make_nuclear(s, RowLayout::compact)) {
        finish(s);
        return false;
    }
    plan.terminals.assign(static_cast<size_t>(s.n_ind) + 1, 0);
    plan.order.assign(static_cast<size_t>(s.n_ind) + 1, 0);
    // Without a family in row 1 the list stays all zero, which reads as empty.
    if (s.n_nuclear > 1) classic::search_terminal(s, s.nuclear[1][0], plan.terminals.data());
    std::free(s.visited);
    s.visited = static_cast<int*>(std::calloc(static_cast<size_t>(s.n_ind), sizeof(int)));
    if (s.visited == nullptr) {
        finish(s);
        return false;
    }
    classic::branch(s, plan.terminals.data(), plan.order.data());
    plan.root_index = index_of(s, plan.terminals[0]);
    // The marks and the lists' unused cells are not read again: the peel
    // keeps only what it uses (each list up to its closing zero).
    std::free(s.visited);
    s.visited = nullptr;
    trim_list(plan.terminals);
    trim_list(plan.order);
    return true;
}

bool prepare(PedigreeState& s, int n, const int* table, double allele_freq, int base, PeelPlan& plan) {
    plan = PeelPlan{};
    if (load_pedigree(s, n, table, allele_freq, base)) return prepare_loaded(s, plan);
    finish(s);
    return false;
}

bool prepare(PedigreeState& s, const core::Pedigree& ped, double allele_freq, int base, PeelPlan& plan) {
    plan = PeelPlan{};
    if (load_pedigree(s, ped, allele_freq, base)) return prepare_loaded(s, plan);
    finish(s);
    return false;
}

void finish(PedigreeState& s) {
    std::free(s.visited);
    // Cleared so that a repeated finish cannot free the marks twice.
    s.visited = nullptr;
    release_pedigree_nuclear(s);
}

}  // namespace pedpoly::classic

/*
 * Keeps one pedigree per thread, filled from a flat integer table and searched by id. Loading
 * frees the previous pedigree first, then fills the records and the id index together, so an index
 * entry is a position in the record array. Record pointers handed out last only until the next
 * load or release on that thread.
 */
#include "state/global_state.h"

#include <cstdlib>

namespace pedpoly {

void LookupIndex::clear() {
    index_of_id.clear();
    child_row_of_id.clear();
    taken_rows.clear();
    founder_ids.clear();
    nuclear_built = false;
}

GlobalState& state() {
    static thread_local GlobalState s;
    return s;
}

void load_pedigree(int n, const int* table, double allele_freq, int expo_base) {
    GlobalState& s = state();
    release_pedigree_nuclear();
    s.n_ind = n;
    s.allele_freq = allele_freq;
    s.expo_base = expo_base;
    if (n <= 0) return;
    s.pedigree = static_cast<Individual*>(std::calloc(static_cast<size_t>(n), sizeof(Individual)));
    const size_t stride = static_cast<size_t>(n);
    s.lookup.index_of_id.reserve(stride);
    for (size_t i = 0; i < stride; ++i) {
        Individual& r = s.pedigree[i];
        // The table is laid out column by column: with n = 3, record 1 takes its id from table[1],
        // father from table[4] and status from table[13].
        r.id = table[i];
        r.father = table[i + stride];
        r.mother = table[i + 2 * stride];
        r.aux = table[i + 3 * stride];
        r.status = table[i + 4 * stride];
        // A repeated id keeps its first row, since emplace leaves an existing key alone.
        s.lookup.index_of_id.emplace(r.id, static_cast<int>(i));
    }
}

int index_of(int id) {
    const GlobalState& s = state();
    if (s.pedigree == nullptr || s.n_ind <= 0) return -1;
    auto it = s.lookup.index_of_id.find(id);
    return it == s.lookup.index_of_id.end() ? -1 : it->second;
}

const Individual* record_of(int id) {
    int i = index_of(id);
    return i < 0 ? nullptr : &state().pedigree[i];
}

void release_pedigree_nuclear() {
    GlobalState& s = state();
    std::free(s.pedigree);
    s.pedigree = nullptr;
    if (s.nuclear != nullptr) {
        // Rows are separate allocations, so they go before the array that points to them.
        for (int r = 0; r < s.n_nuclear; ++r) std::free(s.nuclear[r]);
        std::free(s.nuclear);
        s.nuclear = nullptr;
    }
    s.lookup.clear();
}

}  // namespace pedpoly

#include "classic/pedigree_state.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace pedpoly::classic {

void LookupIndex::clear() {
    index_of_id.clear();
    child_row_of_id.clear();
    taken_slot.clear();
    std::vector<int>().swap(taken_start);
    std::vector<int>().swap(taken_rows);
    founder_ids.clear();
    nuclear_built = false;
}

bool load_pedigree(PedigreeState& s, int n, const int* table, double allele_freq, int expo_base) {
    release_pedigree_nuclear(s);
    s.n_ind = n;
    s.allele_freq = allele_freq;
    s.expo_base = expo_base;
    if (n <= 0) return true;
    s.pedigree = static_cast<Individual*>(std::calloc(static_cast<size_t>(n), sizeof(Individual)));
    if (s.pedigree == nullptr) {
        s.n_ind = 0;
        return false;
    }
    const size_t stride = static_cast<size_t>(n);
    std::vector<std::pair<int, int>> index;
    index.reserve(stride);
    for (size_t i = 0; i < stride; ++i) {
        Individual& r = s.pedigree[i];
        r.id = table[i];
        r.father = table[i + stride];
        r.mother = table[i + 2 * stride];
        r.aux = table[i + 3 * stride];
        r.status = table[i + 4 * stride];
        index.emplace_back(r.id, static_cast<int>(i));
    }
    s.lookup.index_of_id.build(index);
    return true;
}

int index_of(const PedigreeState& s, int id) {
    if (s.pedigree == nullptr || s.n_ind <= 0) return -1;
    return s.lookup.index_of_id.find(id, -1);
}

const Individual* record_of(const PedigreeState& s, int id) {
    int i = index_of(s, id);
    return i < 0 ? nullptr : &s.pedigree[i];
}

void free_nuclear_rows(PedigreeState& s) {
    if (s.nuclear != nullptr) {
        if (s.nuclear_cells == nullptr)
            for (int r = 0; r < s.n_nuclear; ++r) std::free(s.nuclear[r]);
        std::free(s.nuclear);
        s.nuclear = nullptr;
    }
    std::free(s.nuclear_cells);
    s.nuclear_cells = nullptr;
    s.nuclear_cell_count = 0;
    s.n_nuclear = 0;
}

std::size_t held_bytes(const PedigreeState& s) {
    const LookupIndex& lk = s.lookup;
    std::size_t bytes = static_cast<std::size_t>(s.pedigree != nullptr ? s.n_ind : 0) * sizeof(Individual);
    if (s.nuclear != nullptr) bytes += static_cast<std::size_t>(s.n_nuclear) * sizeof(int*);
    bytes += s.nuclear_cell_count * sizeof(int);
    if (s.visited != nullptr) bytes += static_cast<std::size_t>(s.n_ind) * sizeof(int);
    bytes += lk.index_of_id.bytes() + lk.child_row_of_id.bytes() + lk.taken_slot.bytes() + lk.founder_ids.bytes();
    bytes += (lk.taken_start.capacity() + lk.taken_rows.capacity()) * sizeof(int);
    return bytes;
}

void release_pedigree_nuclear(PedigreeState& s) {
    std::free(s.pedigree);
    s.pedigree = nullptr;
    free_nuclear_rows(s);
    s.lookup.clear();
}

}  // namespace pedpoly::classic

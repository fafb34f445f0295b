/*
 * Fills and releases the records, family-table memory and id lookups of a PedigreeState. Both
 * loaders go through fresh_records, which drops the old pedigree and table, then copy their rows
 * and index the ids last. Later queries go from an id through that index to a record. The family
 * table is not built here, so a load leaves it absent and nuclear_built false.
 */
#include "classic/pedigree_state.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace pedpoly::classic {

void LookupIndex::clear() {
    index_of_id.clear();
    child_row_of_id.clear();
    taken_slot.clear();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<int>().swap(taken_start);
    std::vector<int>().swap(taken_rows);
    founder_ids.clear();
    nuclear_built = false;
}

namespace {

// Fresh records for n individuals (the old pedigree and table released).
// False when memory ran out (the state is then empty).
bool fresh_records(PedigreeState& s, int n, double allele_freq, int expo_base) {
    release_pedigree_nuclear(s);
    s.n_ind = n;
    s.allele_freq = allele_freq;
    s.expo_base = expo_base;
    if (n <= 0) return true;
    s.pedigree = static_cast<Individual*>(std::calloc(static_cast<size_t>(n), sizeof(Individual)));
    if (s.pedigree != nullptr) return true;
    s.n_ind = 0;
    return false;
}

void index_records(PedigreeState& s) {
    std::vector<std::pair<int, int>> index;
    index.reserve(static_cast<size_t>(s.n_ind));
    // Pairs go in by input order, so a duplicated id resolves to its first record.
    for (int i = 0; i < s.n_ind; ++i) index.emplace_back(s.pedigree[i].id, i);
    s.lookup.index_of_id.build(index);
}

}  // namespace

bool load_pedigree(PedigreeState& s, int n, const int* table, double allele_freq, int expo_base) {
    if (!fresh_records(s, n, allele_freq, expo_base)) return false;
    if (s.pedigree == nullptr) return true;  // no rows
    const size_t stride = static_cast<size_t>(s.n_ind);
    for (size_t i = 0; i < stride; ++i) {
        Individual& r = s.pedigree[i];
        // Column-major: with n = 3, the person at i = 1 has id table[1], father table[4], mother
        // table[7], aux table[10] and status table[13].
        r.id = table[i];
        r.father = table[i + stride];
        r.mother = table[i + 2 * stride];
        r.aux = table[i + 3 * stride];
        r.status = table[i + 4 * stride];
    }
    index_records(s);
    return true;
}

bool load_pedigree(PedigreeState& s, const core::Pedigree& ped, double allele_freq, int expo_base,
                   core::Pedigree* release) {
    // The records take each row's id, parents and status: whatever else ped
    // holds goes before they are allocated, the rest once they are filled
    // (so that a pedigree of 10^6 people is not held twice).
    if (release != nullptr) {
        // ped refers to the same object as release, so the kept columns are moved back into it and
        // the copy loop below can still read them.
        core::Pedigree rows;
        rows.n = release->n;
        rows.id = std::move(release->id);
        rows.father = std::move(release->father);
        rows.mother = std::move(release->mother);
        rows.status = std::move(release->status);
        *release = std::move(rows);
    }
    if (!fresh_records(s, ped.n, allele_freq, expo_base)) return false;
    if (s.pedigree == nullptr) return true;
    for (size_t i = 0; i < static_cast<size_t>(s.n_ind); ++i) {
        Individual& r = s.pedigree[i];
        r.id = ped.id[i];
        // Parents arrive as row indices, negative for none, and are stored as ids. Index 0 is a
        // real row, hence >= 0. The aux field stays at calloc's zero.
        r.father = ped.father[i] >= 0 ? ped.id[static_cast<size_t>(ped.father[i])] : 0;
        r.mother = ped.mother[i] >= 0 ? ped.id[static_cast<size_t>(ped.mother[i])] : 0;
        r.status = ped.status[i];
    }
    if (release != nullptr) *release = core::Pedigree{};
    index_records(s);
    return true;
}

int index_of(const PedigreeState& s, int id) {
    // release_pedigree_nuclear leaves n_ind as it was, so the null test is needed too.
    if (s.pedigree == nullptr || s.n_ind <= 0) return -1;
    return s.lookup.index_of_id.find(id, -1);
}

const Individual* record_of(const PedigreeState& s, int id) {
    int i = index_of(s, id);
    return i < 0 ? nullptr : &s.pedigree[i];
}

void free_nuclear_rows(PedigreeState& s) {
    if (s.nuclear != nullptr) {
        // Compact rows point into the single nuclear_cells block, so only wide rows are freed
        // singly. n_nuclear counts the rows allocated so far, which lets a half-built table be
        // released.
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
    // Capacity, not size, since it is the memory really held.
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

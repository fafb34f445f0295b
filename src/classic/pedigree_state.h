// The state of one classic (branch-ordered) peel: pedigree records, the
// nuclear-family table with its lookups, branch marks and the three
// likelihood stores. kavro builds one on its own stack frame and passes it to
// every step; the exported building blocks work on the export layer's
// current pedigree (exports/current_pedigree.h).
#pragma once

#include <cstddef>
#include <vector>

#include "classic/flat_id_map.h"
#include "core/pedigree.h"

#include "pedpoly.h"
#include "pedpoly_blocks.h"

namespace pedpoly::classic {

// Lookups built once per pedigree so that navigation does not rescan the
// tables. Every map keeps the first match, as the linear scans would. Flat
// maps (classic/flat_id_map.h): kavro peels pedigrees of 10^5 people and more.
struct LookupIndex {
    FlatIdMap index_of_id;                       // id -> first index
    FlatIdMap child_row_of_id;                   // id -> first row holding it as child
    FlatIdMap taken_slot;                        // id -> its list among the taken lists
    std::vector<int> taken_start;                // list k is taken_rows[taken_start[k] .. taken_start[k + 1])
    std::vector<int> taken_rows;                 // rows where an id is a parent, in order, list after list
    FlatIdMap founder_ids;                       // ids of the founders row (value 1)
    bool nuclear_built = false;
    void clear();
};

struct PedigreeState {
    int n_ind = 0;
    double allele_freq = 0.0;
    int expo_base = 0;
    Individual* pedigree = nullptr;  // n_ind records, input order

    int** nuclear = nullptr;  // n_nuclear rows of max_row + 2 cells
    int* nuclear_cells = nullptr;  // the compact layout's rows, one block (rows are not freed one by one)
    std::size_t nuclear_cell_count = 0;  // cells of that block
    int n_nuclear = 0;
    int max_row = 0;

    int* visited = nullptr;  // n_ind cells, branch-search marks

    PolynomialIndividual* likelihood = nullptr;
    PolynomialSibling* likelihood_sibling = nullptr;
    PolynomialIndividual* likelihood_conditional = nullptr;
    int cond_id = 0;
    int cond_type = 0;

    LookupIndex lookup;

    PedigreeState() = default;
    PedigreeState(const PedigreeState&) = delete;
    PedigreeState& operator=(const PedigreeState&) = delete;
};

// Input stage: copies the host's column-major n x 5 table into fresh records.
// Releases any pedigree and nuclear table still held. False when memory ran
// out (the state is then empty).
bool load_pedigree(PedigreeState& s, int n, const int* table, double allele_freq, int expo_base);
// The same from a validated pedigree (its host ids kept, parents by id, a
// founder's parents 0): what kavro and the analysis peel, checked once.
// `release`, when given, is ped itself, emptied as soon as its rows are
// copied: the records then hold all the peel reads, and a pedigree of 10^6
// people is not held twice while the lookups are built.
bool load_pedigree(PedigreeState& s, const core::Pedigree& ped, double allele_freq, int expo_base,
                   core::Pedigree* release = nullptr);

int index_of(const PedigreeState& s, int id);             // first index with that id, -1 when absent
const Individual* record_of(const PedigreeState& s, int id);  // first record with that id, nullptr when absent
void release_pedigree_nuclear(PedigreeState& s);
// Frees the nuclear-family table's rows (either layout); lookups are kept.
void free_nuclear_rows(PedigreeState& s);
// Bytes the state holds: records, the table in the compact layout (the wide
// one's rows are not counted), lookups and marks.
std::size_t held_bytes(const PedigreeState& s);

}  // namespace pedpoly::classic

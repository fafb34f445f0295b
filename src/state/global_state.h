// The per-thread state that one call of kavro fills: pedigree records, the
// nuclear-family table, branch marks and the three likelihood stores.
// It is thread_local so that independent pedigrees can be peeled on separate
// threads; within one thread everything behaves as one global state.
#pragma once

#include <unordered_map>
#include <vector>

#include "pedpoly.h"

namespace pedpoly {

// Lookups built once per pedigree so that navigation does not rescan the
// tables. Every map keeps the first match, as the linear scans would.
struct LookupIndex {
    std::unordered_map<int, int> index_of_id;               // id -> first index
    std::unordered_map<int, int> child_row_of_id;           // id -> first row holding it as child
    std::unordered_map<int, std::vector<int>> taken_rows;   // id -> rows where it is a parent
    std::unordered_map<int, char> founder_ids;               // ids of the founders row
    bool nuclear_built = false;
    void clear();
};

struct GlobalState {
    int n_ind = 0;
    double allele_freq = 0.0;
    int expo_base = 0;
    Individual* pedigree = nullptr;  // n_ind records, input order

    int** nuclear = nullptr;  // n_nuclear rows of max_row + 2 cells
    int n_nuclear = 0;
    int max_row = 0;

    int* visited = nullptr;  // n_ind cells, branch-search marks

    PolynomialIndividual* likelihood = nullptr;
    PolynomialSibling* likelihood_sibling = nullptr;
    PolynomialIndividual* likelihood_conditional = nullptr;
    int cond_id = 0;
    int cond_type = 0;

    LookupIndex lookup;
};

GlobalState& state();

// Input stage: copies the host's column-major n x 5 table into fresh records.
// Releases any pedigree and nuclear table still held.
void load_pedigree(int n, const int* table, double allele_freq, int expo_base);

int index_of(int id);             // first index with that id, -1 when absent
const Individual* record_of(int id);  // first record with that id, nullptr when absent
void release_pedigree_nuclear();

}  // namespace pedpoly

/*
 * Turns a pedigree's list of individuals into a table of founders and families, with indexes that
 * answer questions about an id without a scan. make_nuclear collects the rows in vectors first,
 * then allocates and fills the table and has build_lookup index it. The query functions read these
 * indexes from the same PedigreeState, so they describe the pedigree as it was at the last
 * make_nuclear. Row 0 holds the founders, which lets 0 stand for "no family row" in the answers.
 */
#include "state/nuclear_table.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "state/pedigree_state.h"

namespace pedpoly {

namespace {

// Indexes the stored table. Rows are scanned in order and cells in order, so
// each map keeps exactly the match a linear scan would find first.
void build_lookup(PedigreeState& s) {
    LookupIndex& lk = s.lookup;
    const int width = s.max_row + 2;
    std::vector<std::pair<int, int>> pairs;
    // The founders-row test covers every cell, so a zero id must not end it.
    for (int c = 2; c < width; ++c) {
        int id = s.nuclear[0][c];
        if (id != 0) pairs.emplace_back(id, 1);
    }
    lk.founder_ids.build(pairs);
    pairs.clear();
    for (int r = 1; r < s.n_nuclear; ++r) {
        const int* row = s.nuclear[r];
        for (int c = 2; c < width && row[c] != 0; ++c) pairs.emplace_back(row[c], r);
    }
    lk.child_row_of_id.build(pairs);
    // Parents: every appearance in row order; an id's list is numbered by
    // its first appearance.
    std::vector<std::pair<int, int>> appearances;  // (id, row)
    for (int r = 1; r < s.n_nuclear; ++r) {
        const int* row = s.nuclear[r];
        appearances.emplace_back(row[0], r);
        // A row with the same id as both parents is listed once for it.
        if (row[1] != row[0]) appearances.emplace_back(row[1], r);
    }
    pairs.clear();
    for (size_t i = 0; i < appearances.size(); ++i) pairs.emplace_back(appearances[i].first, static_cast<int>(i));
    FlatIdMap first_appearance;
    first_appearance.build(pairs);
    std::vector<int> slot_of(appearances.size(), -1);
    int slots = 0;
    pairs.clear();
    // Rows (1,2) and (1,3) give the ids 1, 2, 1, 3, whose first appearances are 0, 1, 0, 3 and
    // whose slots are 0, 1, 0, 2. Id 1 thus gets the rows 1 and 2. A first appearance never comes
    // after i, so its slot is already set.
    for (size_t i = 0; i < appearances.size(); ++i) {
        const int first = first_appearance.find(appearances[i].first, -1);
        if (first == static_cast<int>(i)) {
            slot_of[i] = slots;
            pairs.emplace_back(appearances[i].first, slots++);
        } else {
            slot_of[i] = slot_of[static_cast<size_t>(first)];
        }
    }
    first_appearance.clear();
    lk.taken_slot.build(pairs);
    std::vector<int> count(static_cast<size_t>(slots), 0);
    for (int sl : slot_of) ++count[static_cast<size_t>(sl)];
    lk.taken_lists.assign(static_cast<size_t>(slots), {});
    for (int k = 0; k < slots; ++k) lk.taken_lists[static_cast<size_t>(k)].reserve(static_cast<size_t>(count[static_cast<size_t>(k)]));
    for (size_t i = 0; i < appearances.size(); ++i)
        lk.taken_lists[static_cast<size_t>(slot_of[i])].push_back(appearances[i].second);
    lk.nuclear_built = true;
}

void free_table(PedigreeState& s) {
    if (s.nuclear == nullptr) return;
    for (int r = 0; r < s.n_nuclear; ++r) std::free(s.nuclear[r]);
    std::free(s.nuclear);
    s.nuclear = nullptr;
    s.n_nuclear = 0;
}

}  // namespace

bool make_nuclear(PedigreeState& s, RowLayout layout) {
    // Without a pedigree the table still gets its founders row, with zeros alone in it.
    const int n = s.n_ind > 0 && s.pedigree != nullptr ? s.n_ind : 0;
    std::vector<int> founders;
    std::vector<std::pair<int, int>> parents;  // per family row, in creation order
    std::vector<std::vector<int>> children;
    std::map<std::pair<int, int>, int> row_of_pair;
    int max_row = 1;
    for (int i = 0; i < n; ++i) {
        const Individual& r = s.pedigree[i];
        if (r.father == 0) {
            founders.push_back(r.id);
            if (static_cast<int>(founders.size()) > max_row) max_row = static_cast<int>(founders.size());
            continue;
        }
        auto key = std::make_pair(r.father, r.mother);
        auto it = row_of_pair.find(key);
        if (it == row_of_pair.end()) {
            row_of_pair.emplace(key, static_cast<int>(parents.size()));
            parents.push_back(key);
            children.push_back({r.id});
        } else {
            std::vector<int>& kids = children[static_cast<size_t>(it->second)];
            kids.push_back(r.id);
            if (static_cast<int>(kids.size()) > max_row) max_row = static_cast<int>(kids.size());
        }
    }
    // The old table and its indexes go before the allocations, so that a failure leaves no index
    // speaking of rows that are gone.
    free_table(s);  // a table left by a direct caller: never leak it
    s.lookup.child_row_of_id.clear();
    s.lookup.taken_slot.clear();
    std::vector<std::vector<int>>().swap(s.lookup.taken_lists);
    s.lookup.founder_ids.clear();
    s.lookup.nuclear_built = false;
    const int rows = 1 + static_cast<int>(parents.size());
    s.max_row = max_row;
    const size_t width = static_cast<size_t>(max_row) + 2;
    s.nuclear = static_cast<int**>(std::calloc(static_cast<size_t>(rows), sizeof(int*)));
    if (s.nuclear == nullptr) return false;
    // If the largest row has 6 entries, width is 8. A compact row with 2 children gets 2 + 3 = 5
    // cells, one with 6 gets min(8, 9) = 8 and so no closing zero, which is why readers must also
    // stop at the width.
    for (int r = 0; r < rows; ++r) {
        // Compact family rows: the parents, the children and one zero cell.
        const size_t cells = layout == RowLayout::wide || r == 0
                                 ? width
                                 : std::min(width, children[static_cast<size_t>(r - 1)].size() + 3);
        s.nuclear[r] = static_cast<int*>(std::calloc(cells, sizeof(int)));
        s.n_nuclear = r + 1;  // rows allocated so far, so that free_table releases them
        if (s.nuclear[r] == nullptr) {
            free_table(s);
            return false;
        }
    }
    // The rows come zeroed from calloc, so the founders row keeps its two leading zeros and
    // shorter rows end in a zero without further writes.
    for (size_t k = 0; k < founders.size(); ++k) s.nuclear[0][k + 2] = founders[k];
    for (size_t f = 0; f < parents.size(); ++f) {
        int* row = s.nuclear[f + 1];
        row[0] = parents[f].first;
        row[1] = parents[f].second;
        for (size_t k = 0; k < children[f].size(); ++k) row[k + 2] = children[f][k];
    }
    build_lookup(s);
    return true;
}

// Tells whether id is nobody's parent; without a table the answer is 1 for any id.
int is_terminal(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || s.n_nuclear <= 0) return 1;
    if (id == 0) return 0;  // the founders row's two leading cells are zero
    return taken_rows_of(s, id) == nullptr ? 1 : 0;
}

int is_founder(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || id == 0) return 0;
    return s.lookup.founder_ids.find(id, 0);
}

int child_row_of(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || id == 0) return 0;
    return s.lookup.child_row_of_id.find(id, 0);
}

const std::vector<int>* taken_rows_of(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || id == 0) return nullptr;
    const int slot = s.lookup.taken_slot.find(id, -1);
    // The list belongs to s.lookup, so the pointer must not be kept across another make_nuclear,
    // which replaces the lists.
    return slot < 0 ? nullptr : &s.lookup.taken_lists[static_cast<size_t>(slot)];
}

int first_taken_row(const PedigreeState& s, int id) {
    const std::vector<int>* rows = taken_rows_of(s, id);
    // A slot is made from an appearance, so its list has at least one row.
    return rows == nullptr ? 0 : rows->front();
}

int row_width(const PedigreeState& s) { return s.max_row + 2; }

}  // namespace pedpoly

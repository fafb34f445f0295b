#include "classic/nuclear_table.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

#include "classic/pedigree_state.h"

namespace pedpoly::classic {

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
    // Parents: every appearance in row order (id, row); an id's list is
    // numbered by its first appearance.
    pairs.clear();
    for (int r = 1; r < s.n_nuclear; ++r) {
        const int* row = s.nuclear[r];
        pairs.emplace_back(row[0], r);
        if (row[1] != row[0]) pairs.emplace_back(row[1], r);
    }
    std::vector<std::pair<int, int>> first;  // (id, first appearance)
    first.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) first.emplace_back(pairs[i].first, static_cast<int>(i));
    FlatIdMap first_appearance;
    first_appearance.build(first);
    // slot_of[i]: the list of appearance i. Lists are numbered as their ids
    // first appear; the list starts are counted, then the rows placed.
    std::vector<int> slot_of(pairs.size(), -1);
    std::vector<std::pair<int, int>> slots;  // (id, list)
    int n_slots = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const int at = first_appearance.find(pairs[i].first, -1);
        if (at == static_cast<int>(i)) {
            slot_of[i] = n_slots;
            slots.emplace_back(pairs[i].first, n_slots++);
        } else {
            slot_of[i] = slot_of[static_cast<size_t>(at)];
        }
    }
    first_appearance.clear();
    lk.taken_slot.build(slots);
    lk.taken_start.assign(static_cast<size_t>(n_slots) + 1, 0);
    for (int sl : slot_of) ++lk.taken_start[static_cast<size_t>(sl) + 1];
    for (int k = 0; k < n_slots; ++k) lk.taken_start[static_cast<size_t>(k) + 1] += lk.taken_start[static_cast<size_t>(k)];
    lk.taken_rows.assign(pairs.size(), 0);
    std::vector<int> fill(lk.taken_start.begin(), lk.taken_start.end() - 1);
    for (size_t i = 0; i < pairs.size(); ++i)
        lk.taken_rows[static_cast<size_t>(fill[static_cast<size_t>(slot_of[i])]++)] = pairs[i].second;
    lk.nuclear_built = true;
}

// Non-founders grouped by family (father, mother): `order` holds their
// indices family after family, each family's children in input order, and
// family f is order[start[f] .. start[f + 1]). Families are numbered by their
// first child in the input, which is the order in which a scan meets them.
struct Families {
    std::vector<int> order;
    std::vector<int> start;
};

Families group_families(const PedigreeState& s, int n) {
    Families fam;
    fam.order.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        if (s.pedigree[i].father != 0) fam.order.push_back(i);
    const Individual* ped = s.pedigree;
    std::sort(fam.order.begin(), fam.order.end(), [ped](int a, int b) {
        if (ped[a].father != ped[b].father) return ped[a].father < ped[b].father;
        if (ped[a].mother != ped[b].mother) return ped[a].mother < ped[b].mother;
        return a < b;
    });
    // Groups in key order, then renumbered by their first (smallest) index.
    struct Group {
        int first, begin, end;  // first index; the group is order[begin .. end)
    };
    std::vector<Group> groups;
    for (size_t k = 0; k < fam.order.size(); ++k) {
        const Individual& r = ped[fam.order[k]];
        if (k == 0 || r.father != ped[fam.order[k - 1]].father || r.mother != ped[fam.order[k - 1]].mother)
            groups.push_back({fam.order[k], static_cast<int>(k), static_cast<int>(k)});
        groups.back().end = static_cast<int>(k) + 1;
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.first < b.first; });
    std::vector<int> by_first(fam.order.size());
    fam.start.reserve(groups.size() + 1);
    size_t at = 0;
    for (const Group& g : groups) {
        fam.start.push_back(static_cast<int>(at));
        for (int k = g.begin; k < g.end; ++k) by_first[at++] = fam.order[static_cast<size_t>(k)];
    }
    fam.start.push_back(static_cast<int>(at));
    fam.order.swap(by_first);
    return fam;
}

}  // namespace

bool make_nuclear(PedigreeState& s, RowLayout layout) {
    const int n = s.n_ind > 0 && s.pedigree != nullptr ? s.n_ind : 0;
    free_nuclear_rows(s);  // a table left by a direct caller: never leak it
    s.lookup.child_row_of_id.clear();
    s.lookup.taken_slot.clear();
    std::vector<int>().swap(s.lookup.taken_start);
    std::vector<int>().swap(s.lookup.taken_rows);
    s.lookup.founder_ids.clear();
    s.lookup.nuclear_built = false;

    int founders = 0;
    for (int i = 0; i < n; ++i) founders += s.pedigree[i].father == 0 ? 1 : 0;
    const Families fam = group_families(s, n);
    const size_t families = fam.start.size() - 1;
    int max_row = std::max(1, founders);
    for (size_t f = 0; f < families; ++f) max_row = std::max(max_row, fam.start[f + 1] - fam.start[f]);
    const int rows = 1 + static_cast<int>(families);
    s.max_row = max_row;
    const size_t width = static_cast<size_t>(max_row) + 2;
    // Compact family rows: the parents, the children and one zero cell.
    auto cells_of = [&](int r) {
        if (layout == RowLayout::wide || r == 0) return width;
        const size_t children = static_cast<size_t>(fam.start[static_cast<size_t>(r)] - fam.start[static_cast<size_t>(r) - 1]);
        return std::min(width, children + 3);
    };
    s.nuclear = static_cast<int**>(std::calloc(static_cast<size_t>(rows), sizeof(int*)));
    if (s.nuclear == nullptr) return false;
    if (layout == RowLayout::compact) {
        // One block for every row: no allocation (and its overhead) per family.
        size_t total = 0;
        for (int r = 0; r < rows; ++r) total += cells_of(r);
        s.nuclear_cells = static_cast<int*>(std::calloc(total, sizeof(int)));
        if (s.nuclear_cells == nullptr) {
            free_nuclear_rows(s);
            return false;
        }
        s.nuclear_cell_count = total;
        size_t at = 0;
        for (int r = 0; r < rows; ++r) {
            s.nuclear[r] = s.nuclear_cells + at;
            at += cells_of(r);
        }
        s.n_nuclear = rows;
    } else {
        for (int r = 0; r < rows; ++r) {
            s.nuclear[r] = static_cast<int*>(std::calloc(cells_of(r), sizeof(int)));
            s.n_nuclear = r + 1;  // rows allocated so far, so that the release frees them
            if (s.nuclear[r] == nullptr) {
                free_nuclear_rows(s);
                return false;
            }
        }
    }
    for (int i = 0, k = 2; i < n; ++i)
        if (s.pedigree[i].father == 0) s.nuclear[0][k++] = s.pedigree[i].id;
    for (size_t f = 0; f < families; ++f) {
        int* row = s.nuclear[f + 1];
        const Individual& first = s.pedigree[fam.order[static_cast<size_t>(fam.start[f])]];
        row[0] = first.father;
        row[1] = first.mother;
        int c = 2;
        for (int k = fam.start[f]; k < fam.start[f + 1]; ++k) row[c++] = s.pedigree[fam.order[static_cast<size_t>(k)]].id;
    }
    build_lookup(s);
    return true;
}

int is_terminal(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || s.n_nuclear <= 0) return 1;
    if (id == 0) return 0;  // the founders row's two leading cells are zero
    return taken_rows_of(s, id) ? 0 : 1;
}

int is_founder(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || id == 0) return 0;
    return s.lookup.founder_ids.find(id, 0);
}

int child_row_of(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || id == 0) return 0;
    return s.lookup.child_row_of_id.find(id, 0);
}

TakenRows taken_rows_of(const PedigreeState& s, int id) {
    if (s.nuclear == nullptr || id == 0) return TakenRows{};
    const int slot = s.lookup.taken_slot.find(id, -1);
    if (slot < 0) return TakenRows{};
    const int* rows = s.lookup.taken_rows.data();
    return TakenRows{rows + s.lookup.taken_start[static_cast<size_t>(slot)],
                     rows + s.lookup.taken_start[static_cast<size_t>(slot) + 1]};
}

int first_taken_row(const PedigreeState& s, int id) {
    const TakenRows rows = taken_rows_of(s, id);
    return rows ? rows.front() : 0;
}

int row_width(const PedigreeState& s) { return s.max_row + 2; }

}  // namespace pedpoly::classic

// Shared pieces of the navigation files: readiness test, bounded output
// sink, row and sibling readers, a reusable id set, and the internal entry
// points that one navigation file calls in another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "classic/nuclear_table.h"
#include "classic/pedigree_state.h"

namespace pedpoly::classic::detail {

// A pedigree and its nuclear table (with the lookup index) are in place.
inline bool table_ready(const PedigreeState& s) {
    return s.pedigree != nullptr && s.n_ind > 0 && s.nuclear != nullptr && s.n_nuclear > 0 &&
           s.lookup.nuclear_built;
}

// Ids an n_ind-cell list may receive: one cell always stays for the terminator.
inline int list_cap(const PedigreeState& s) {
    const int n = s.n_ind;
    return n > 1 ? n - 1 : 0;
}

// Bounded append position into a caller's list; with a null buffer it only counts.
struct Sink {
    int* out = nullptr;
    int cap = 0;
    int pos = 0;
    bool full() const { return pos >= cap; }
    // Writes id at the append position; false when the list is already full.
    bool put(int id) {
        if (pos >= cap) return false;
        if (out != nullptr) out[pos] = id;
        ++pos;
        return true;
    }
};

// Calls fn(id) for the ids of nuclear row r: cells 2 on, up to the first zero
// cell or the end of the row, at most limit ids.
template <class Fn>
inline void for_row_ids(const PedigreeState& s, int r, int limit, Fn&& fn) {
    const int* row = s.nuclear[r];
    const int width = s.max_row + 2;
    for (int c = 2, k = 0; c < width && row[c] != 0 && k < limit; ++c, ++k) fn(row[c]);
}

// Parent in the table sense: father or mother of some family row.
inline bool is_parent(const PedigreeState& s, int id) { return static_cast<bool>(taken_rows_of(s, id)); }

// Parents as search_parent reports them: none for founders and unknown ids.
inline void parents_of(const PedigreeState& s, int id, int* father, int* mother) {
    *father = 0;
    *mother = 0;
    if (id == 0 || is_founder(s, id) != 0) return;
    const Individual* r = record_of(s, id);
    if (r == nullptr) return;
    *father = r->father;
    *mother = r->mother;
}

// Full siblings of id (its first child row, id left out), capped at max_row - 1.
inline void siblings_of(const PedigreeState& s, int id, std::vector<int>* out) {
    out->clear();
    const int r = id == 0 ? 0 : child_row_of(s, id);
    if (r <= 0) return;
    const int cap = s.max_row - 1;
    for_row_ids(s, r, s.max_row, [&](int c) {
        if (c != id && static_cast<int>(out->size()) < cap) out->push_back(c);
    });
}

// A set of ids emptied in O(1): ids with a pedigree record are stamped by
// their first index, any other id goes to a small hash set.
class IdSet {
public:
    // Starts an empty set over the ids of s's pedigree.
    void reset(const PedigreeState& s) {
        s_ = &s;
        const size_t n = static_cast<size_t>(s.n_ind > 0 ? s.n_ind : 0);
        if (stamp_.size() < n) stamp_.resize(n, 0);
        if (++epoch_ == 0) {  // wrapped: old stamps could alias the new epoch
            std::fill(stamp_.begin(), stamp_.end(), 0u);
            epoch_ = 1;
        }
        if (!extra_.empty()) extra_.clear();
    }
    bool insert(int id) {
        const int i = index_of(*s_, id);
        if (i >= 0 && static_cast<size_t>(i) < stamp_.size()) {
            if (stamp_[static_cast<size_t>(i)] == epoch_) return false;
            stamp_[static_cast<size_t>(i)] = epoch_;
            return true;
        }
        return extra_.insert(id).second;
    }
    bool contains(int id) const {
        const int i = index_of(*s_, id);
        if (i >= 0 && static_cast<size_t>(i) < stamp_.size()) return stamp_[static_cast<size_t>(i)] == epoch_;
        return extra_.count(id) != 0;
    }

private:
    const PedigreeState* s_ = nullptr;
    std::vector<uint32_t> stamp_;
    uint32_t epoch_ = 0;
    std::unordered_set<int> extra_;
};

// Terminal search from id into sink (the whole terminal list when the sink
// has room for it). Never recurses and never processes a row twice.
void terminal_search(const PedigreeState& s, int id, Sink& sink);
// First entry of id's terminal list, 0 when the list is empty.
int first_terminal(const PedigreeState& s, int id);
// Length of the descendant walk D(id), capped like an n_ind-cell list.
int descendant_count(const PedigreeState& s, int id);
// search_branch writing into sink.
void branch_search_from(PedigreeState& s, int id, Sink& sink);

}  // namespace pedpoly::classic::detail

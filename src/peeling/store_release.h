// Release of listed entries for algebras whose slots are plain values with a
// `present` mark (the polynomial stores follow the same rules on their own
// records): slots 0, 1 and 3 of a likelihood entry go with slot 0's mark,
// slot 2 follows its own; a sibship entry goes whole when slot 0 is present.
#pragma once

#include <cstddef>
#include <vector>

#include "state/pedigree_state.h"

namespace pedpoly::peel {

template <class Entry>
void release_listed_entries(const PedigreeState& s, std::vector<Entry>& store, const int* ids) {
    if (ids == nullptr) return;
    for (const int* id = ids; *id != 0; ++id) {
        const int i = index_of(s, *id);
        if (i < 0 || static_cast<std::size_t>(i) >= store.size()) continue;
        Entry& e = store[static_cast<std::size_t>(i)];
        if (e.slot[0].present) e.slot[0] = e.slot[1] = e.slot[3] = {};
        if (e.slot[2].present) e.slot[2] = {};
    }
}

template <class SibEntry>
void release_listed_sibships(const PedigreeState& s, std::vector<SibEntry>& store, const int* ids) {
    if (ids == nullptr) return;
    for (const int* id = ids; *id != 0; ++id) {
        const int i = index_of(s, *id);
        if (i < 0 || static_cast<std::size_t>(i) >= store.size()) continue;
        if (store[static_cast<std::size_t>(i)].slot[0].present) store[static_cast<std::size_t>(i)] = SibEntry();
    }
}

}  // namespace pedpoly::peel

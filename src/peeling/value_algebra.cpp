#include "peeling/value_algebra.h"

#include "state/global_state.h"

namespace pedpoly::peel {

// Same release rules as the polynomial stores: slots 0, 1 and 3 go together
// with slot 0's mark, slot 2 follows its own.
void ValueAlgebra::release_entries(const int* ids) {
    if (ids == nullptr) return;
    for (const int* id = ids; *id != 0; ++id) {
        const int i = index_of(*id);
        if (i < 0 || i >= n_) continue;
        Entry& e = main_[static_cast<size_t>(i)];
        if (e.slot[0].present) e.slot[0] = e.slot[1] = e.slot[3] = Value();
        if (e.slot[2].present) e.slot[2] = Value();
    }
}

void ValueAlgebra::release_sibling_entries(const int* ids) {
    if (ids == nullptr) return;
    for (const int* id = ids; *id != 0; ++id) {
        const int i = index_of(*id);
        if (i < 0 || i >= n_) continue;
        SibEntry& e = sib_[static_cast<size_t>(i)];
        if (e.slot[0].present) e = SibEntry();
    }
}

}  // namespace pedpoly::peel

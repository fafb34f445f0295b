// The sequence of one classic likelihood computation on a pedigree state of
// the caller's: input stage, nuclear-family table, peeling root, branch
// ordering; then, with the stores and the leaves of a number type in place,
// the conditional phase and the main peel.
#pragma once

#include <cstddef>
#include <vector>

#include "classic/peel.h"

namespace pedpoly::classic {

struct PeelPlan {
    std::vector<int> terminals;  // terminal list of the first family's father, zero-ended
    std::vector<int> order;      // branch individuals in processing order, zero-ended
    int root_index = -1;         // index of the peeling root
};

// Input stage through branch ordering into s (the branch search's marks are
// freed again). False when memory ran out (s is then released). The table
// form loads a host table as it stands (the exported building blocks' and
// the tests' way in); the peels of the library load the validated pedigree.
bool prepare(PedigreeState& s, int n, const int* table, double allele_freq, int base, PeelPlan& plan);
bool prepare(PedigreeState& s, const core::Pedigree& ped, double allele_freq, int base, PeelPlan& plan);
// The stages after the input stage, on records already loaded into s.
bool prepare_loaded(PedigreeState& s, PeelPlan& plan);
// Releases `visited`, the pedigree records and the nuclear-family table of s.
void finish(PedigreeState& s);

// Conditional phase and main peel; the root's four slots hold the result.
// The leaves' rows are the indices of s's records.
// `peeler_bytes`, when given, receives the bytes of the peeler's buffers.
template <class Leaves, class Stores>
void peel_all(const Leaves& leaves, Stores& stores, PedigreeState& s, const PeelPlan& plan,
              std::size_t* peeler_bytes = nullptr) {
    classic::Peeler<Leaves, Stores> peeler(leaves, stores, s);
    peeler.conditional_all(plan.order.data());
    peeler.ancestral(plan.root_index, false);
    if (peeler_bytes != nullptr) *peeler_bytes = peeler.held_bytes();
}

// The whole sequence in stores of its own, on a pedigree state of its own:
// the root's four slots summed (zero when the table could not be prepared).
// `leaves` gives the factors of the table's rows.
template <class T, class Leaves>
T peel_total(const Leaves& leaves, int n, const int* table, double allele_freq) {
    PedigreeState s;
    PeelPlan plan;
    T total{};
    if (!prepare(s, n, table, allele_freq, 0, plan)) return total;
    {
        classic::OwnedStores<T> owned(s.n_ind);
        auto& stores = owned.set();
        peel_all(leaves, stores, s, plan);
        if (plan.root_index >= 0) {
            const auto& root = stores.main()[plan.root_index];
            total = general::sum_of_four<T>(root.slot[0].value, root.slot[1].value, root.slot[2].value,
                                            root.slot[3].value);
        }
    }
    finish(s);
    return total;
}

}  // namespace pedpoly::classic

// The sequence of one classic likelihood computation on a pedigree state of
// the caller's: input stage, nuclear-family table, peeling root, branch
// ordering; then, with an algebra's stores in place, the conditional phase
// and the main peel.
#pragma once

#include <vector>

#include "peeling/peel.h"

namespace pedpoly::driver {

struct PeelPlan {
    std::vector<int> terminals;  // terminal list of the first family's father
    std::vector<int> order;      // branch individuals in processing order
    int root_index = -1;         // index of the peeling root
};

// Input stage through branch ordering into s. Leaves `visited` allocated.
// False when memory ran out (s is then released).
bool prepare(PedigreeState& s, int n, const int* table, double allele_freq, int base, PeelPlan& plan);
// Releases `visited`, the pedigree records and the nuclear-family table of s.
void finish(PedigreeState& s);

// Conditional phase and main peel; the root's four slots hold the result.
template <class Alg>
void peel_all(Alg& alg, PedigreeState& s, const PeelPlan& plan) {
    peel::Peeler<Alg> peeler(alg, s);
    peeler.conditional_all(plan.order.data());
    peeler.ancestral(plan.root_index, false);
}

// The whole sequence for an algebra that owns its stores, on a pedigree
// state of its own: the root's four slots summed.
template <class Alg>
typename Alg::Value peel_total(Alg& alg, int n, const int* table, double allele_freq) {
    PedigreeState s;
    PeelPlan plan;
    typename Alg::Value total{};
    if (!prepare(s, n, table, allele_freq, 0, plan)) return total;
    peel_all(alg, s, plan);
    if (plan.root_index >= 0) alg.sum4(total, alg.main_store()[plan.root_index]);
    finish(s);
    return total;
}

}  // namespace pedpoly::driver

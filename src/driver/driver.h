// The sequence of one likelihood computation, shared by the polynomial
// driver (kavro) and the direct evaluator: input stage, nuclear-family
// table, peeling root, branch ordering; then, with an algebra's stores in
// place, the conditional phase and the main peel.
#pragma once

#include <vector>

#include "peeling/peel.h"

namespace pedpoly::driver {

struct PeelPlan {
    std::vector<int> terminals;  // terminal list of the first family's father
    std::vector<int> order;      // branch individuals in processing order
    int root_index = -1;         // index of the peeling root
};

// Input stage through branch ordering. Leaves `visited` allocated.
PeelPlan prepare(int n, const int* table, double allele_freq, int base);
// Releases `visited`, the pedigree records and the nuclear-family table.
void finish();

// Conditional phase and main peel; the root's four slots hold the result.
template <class Alg>
void peel_all(Alg& alg, const PeelPlan& plan) {
    peel::Peeler<Alg> peeler(alg);
    peeler.conditional_all(plan.order.data());
    peeler.ancestral(plan.root_index, false);
}

// The whole sequence for an algebra that owns its stores: the root's four
// slots summed, with the per-thread tables released afterwards.
template <class Alg>
typename Alg::Value peel_total(Alg& alg, int n, const int* table, double allele_freq) {
    PeelPlan plan = prepare(n, table, allele_freq, 0);
    peel_all(alg, plan);
    typename Alg::Value total{};
    if (plan.root_index >= 0) alg.sum4(total, alg.main_store()[plan.root_index]);
    finish();
    return total;
}

}  // namespace pedpoly::driver

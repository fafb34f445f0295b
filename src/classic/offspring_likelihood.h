// A child's contribution to its sibship, for one pair of parental ordered
// genotypes, and the sibship entries built from it: written once for every
// number type of the peel (general/peel_number.h), its leaves and its stores
// (classic/slot_store.h).
#pragma once

#include <utility>

#include "general/peel_number.h"
#include "genetics/genetics.h"
#include "genetics/genotype_terms.h"
#include "classic/slot_store.h"
#include "classic/nuclear_table.h"
#include "classic/pedigree_state.h"

namespace pedpoly::classic {

// Sum over the child's four ordered genotypes of the transmission
// probability, its phenotype factor and, when the child has a family of its
// own, its stored branch likelihood (slots 0, 1, 1, 3 serve genotypes 1..4).
// Genotypes the parents cannot give are left out: a zero term changes no sum.
template <class Leaves, class Stores>
typename Stores::Value offspring(const Leaves& leaves, const Stores& stores, const PedigreeState& s,
                                 int father_genotype, int mother_genotype, int child_id) {
    using T = typename Stores::Value;
    using Traits = typename Stores::Traits;
    const int i = index_of(s, child_id);
    if (i < 0) return genetics::stored_zero<T>(leaves);  // not a member of the pedigree: nothing it could contribute
    double prob[4];
    genetics::child_genotype_probabilities(father_genotype, mother_genotype, prob);
    const bool has_family = is_terminal(s, child_id) == 0;
    if (has_family && !stores.has(Pass::main)) return genetics::stored_zero<T>(leaves);  // no branch likelihoods to read
    static const int source_slot[4] = {0, 1, 1, 3};
    T t[4];
    for (int k = 0; k < 4; ++k) {
        if (prob[k] == 0.0) continue;
        t[k] = has_family ? T(Traits::read(stores.read(Pass::main, i).slot[source_slot[k]])) : T(leaves.one());
        t[k].scale(prob[k]);
        general::multiply_penetrance(leaves, i, genetics::genotype_class(k + 1), t[k]);
    }
    return general::sum_of_four<T>(t[0], t[1], t[2], t[3]);
}

// The nine sibship slots of an entry: for each parental pair over {1, 2, 4},
// the product of the children's offspring likelihoods, left to right.
template <class Leaves, class Stores>
void build_likelihood_sibling(const Leaves& leaves, const Stores& stores, const PedigreeState& s,
                              typename Stores::SibEntry& entry, const int* ids) {
    using T = typename Stores::Value;
    static const int genotypes[3] = {1, 2, 4};
    if (ids == nullptr || ids[0] == 0) return;
    int slot = 0;
    for (int f : genotypes) {
        for (int m : genotypes) {
            T running = offspring(leaves, stores, s, f, m, ids[0]);
            for (const int* c = ids + 1; *c != 0; ++c) running = running * offspring(leaves, stores, s, f, m, *c);
            Stores::Traits::write(entry.slot[slot], std::move(running));
            ++slot;
        }
    }
}

template <class Leaves, class Stores>
void calculate_likelihood_sibling(const Leaves& leaves, const Stores& stores, const PedigreeState& s,
                                  typename Stores::SibEntry& entry, const int* ids) {
    if (!Stores::Traits::computed(entry.slot[0])) build_likelihood_sibling(leaves, stores, s, entry, ids);
}

}  // namespace pedpoly::classic

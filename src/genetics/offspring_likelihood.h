// A child's contribution to its sibship, for one pair of parental ordered
// genotypes, written once for every number type the peel runs on (exact
// polynomials, or values at one penetrance point).
#pragma once

#include "genetics/genetics.h"
#include "state/nuclear_table.h"
#include "state/pedigree_state.h"

namespace pedpoly::gen {

// Sum over the child's four ordered genotypes of the transmission
// probability, its penetrance factor and, when the child has a family of its
// own, its stored branch likelihood (slots 0, 1, 1, 3 serve genotypes 1..4).
template <class Alg>
void offspring(Alg& alg, const PedigreeState& s, int father_genotype, int mother_genotype, int child_id,
               typename Alg::Value& out) {
    const int i = index_of(s, child_id);
    if (i < 0) {  // not a member of the pedigree: nothing it could contribute
        alg.zero(out);
        return;
    }
    const int status = s.pedigree[i].status;
    double prob[4];
    child_genotype_probabilities(father_genotype, mother_genotype, prob);
    if (is_terminal(s, child_id) == 0) {
        if (alg.main_store() == nullptr) {  // no branch likelihoods to read
            alg.zero(out);
            return;
        }
        typename Alg::Entry& branch = alg.main_store()[i];
        typename Alg::Entry t;
        alg.init_entry(t);
        static const int source_slot[4] = {0, 1, 1, 3};
        for (int k = 0; k < 4; ++k) alg.copy(t.slot[k], branch.slot[source_slot[k]]);
        for (int k = 0; k < 4; ++k) alg.scale_in_place(t.slot[k], prob[k]);
        if (status != 0)
            for (int k = 0; k < 4; ++k) alg.penetrance(status, k + 1, t.slot[k]);
        alg.sum4(out, t);
        alg.release_entry(t);
        return;
    }
    alg.offspring_leaf(prob, status, out);
}

// The nine sibship slots of an entry: for each parental pair over {1, 2, 4},
// the product of the children's offspring likelihoods, left to right.
template <class Alg>
void build_likelihood_sibling(Alg& alg, const PedigreeState& s, typename Alg::SibEntry& entry, const int* ids) {
    static const int genotypes[3] = {1, 2, 4};
    if (ids == nullptr || ids[0] == 0) return;
    int slot = 0;
    for (int f : genotypes) {
        for (int m : genotypes) {
            typename Alg::Value running;
            alg.init(running);
            offspring(alg, s, f, m, ids[0], running);
            for (const int* c = ids + 1; *c != 0; ++c) {
                typename Alg::Value next, product;
                alg.init(next);
                alg.init(product);
                offspring(alg, s, f, m, *c, next);
                alg.product(product, running, next);
                alg.copy(running, product);
                alg.release(next);
                alg.release(product);
            }
            alg.copy(entry.slot[slot], running);
            alg.release(running);
            ++slot;
        }
    }
}

template <class Alg>
void calculate_likelihood_sibling(Alg& alg, const PedigreeState& s, typename Alg::SibEntry& entry, const int* ids) {
    if (!alg.present(entry.slot[0])) build_likelihood_sibling(alg, s, entry, ids);
}

}  // namespace pedpoly::gen

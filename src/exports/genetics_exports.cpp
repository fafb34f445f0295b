// C entry points of the genetic model: priors, transmission, indicators,
// offspring and sibship likelihoods over the current pedigree's polynomial stores.
#include "genetics/genetics.h"
#include "genetics/genotype_terms.h"
#include "classic/offspring_likelihood.h"
#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "classic/polynomial_value.h"
#include "exports/current_pedigree.h"

using pedpoly::classic::cell_traits;
using pedpoly::classic::PolyValue;

extern "C" {

// Computes genetic terms for the calling thread's current pedigree and writes them into cells the
// caller owns. The polynomial entries return early on a null target, then build their leaves from
// the current state, so the leaves follow whichever pedigree is loaded at the time of the call.
// The offspring and sibship entries also receive the state's stores. InheritP stands apart: it
// returns a plain number and touches no pedigree.
PEDPOLY_API void Xi_cal_founderP_3paras(PolynomialIndividual* target, int status) {
    if (target == nullptr || status < 0 || status > 2) return;  // an unknown status code writes nothing
    const pedpoly::classic::PolynomialLeaves leaves(pedpoly::exports::state());
    const pedpoly::classic::StatusLeaves with_status(leaves, status);
    // The array counts from 0 and founder_slot from 1, so slot[0] receives number 1 and slot[3]
    // number 4.
    for (int k = 0; k < 4; ++k)
        cell_traits<Polynomial>::write(target->slot[k], pedpoly::genetics::founder_slot<PolyValue>(with_status, 0, k + 1));
}

PEDPOLY_API double InheritP(int parent_genotype, int side, int child_genotype) {
    return pedpoly::genetics::inherit_probability(parent_genotype, side, child_genotype);
}

// The genotype is not range-checked here; it goes to indicator_slot as given, once for each of the
// four slots.
PEDPOLY_API void set_likelihood_conditional(PolynomialIndividual* target, int genotype) {
    if (target == nullptr) return;
    const pedpoly::classic::PolynomialLeaves leaves(pedpoly::exports::state());
    for (int k = 0; k < 4; ++k)
        cell_traits<Polynomial>::write(target->slot[k], pedpoly::genetics::indicator_slot<PolyValue>(leaves, genotype, k + 1));
}

PEDPOLY_API void SumOfSiblingLikelihood(int father_genotype, int mother_genotype, int child_id,
                                        Polynomial* out) {
    if (out == nullptr) return;
    const pedpoly::classic::PolynomialLeaves leaves(pedpoly::exports::state());
    const auto stores = pedpoly::classic::stores_of(pedpoly::exports::state());
    // The value is computed in full, as an argument, before write touches the output cell.
    cell_traits<Polynomial>::write(
        *out, pedpoly::classic::offspring(leaves, stores, pedpoly::exports::state(), father_genotype, mother_genotype, child_id));
}

PEDPOLY_API void calculate_likelihood_sibling(PolynomialSibling* entry, int* ids) {
    // Both pointers are tested before the state is used, so a null id list leaves the entry as it
    // was.
    if (entry == nullptr || ids == nullptr) return;
    const pedpoly::classic::PolynomialLeaves leaves(pedpoly::exports::state());
    const auto stores = pedpoly::classic::stores_of(pedpoly::exports::state());
    pedpoly::classic::calculate_likelihood_sibling(leaves, stores, pedpoly::exports::state(), *entry, ids);
}

}  // extern "C"

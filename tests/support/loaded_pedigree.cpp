/*
 * Fills the shared pedigree state on construction and empties it on destruction. The object holds
 * no data itself, so a second one alive on the same state would overwrite the first one's
 * pointers.
 */
#include "support/loaded_pedigree.h"

#include <cstdlib>

#include "polynomial/polynomial.h"
#include "exports/current_pedigree.h"
#include "classic/nuclear_table.h"
#include "pedpoly_blocks.h"

namespace pedpoly::testing {

LoadedPedigree::LoadedPedigree(const std::vector<PedRow>& rows, double allele_freq, int base) {
    std::vector<int> table = to_table(rows);
    // Loading comes first: the family table and the stores below are built from the state it
    // fills, including s.n_ind.
    exports::load_pedigree(static_cast<int>(rows.size()), table.data(), allele_freq, base);
    exports::make_nuclear();
    classic::PedigreeState& s = exports::state();
    const size_t n = rows.size();
    s.visited = static_cast<int*>(std::calloc(n, sizeof(int)));
    s.likelihood = static_cast<PolynomialIndividual*>(std::calloc(n, sizeof(PolynomialIndividual)));
    polynomial::allocate_individual_all(s.likelihood, s.n_ind);
    s.likelihood_sibling = static_cast<PolynomialSibling*>(std::calloc(n, sizeof(PolynomialSibling)));
    polynomial::allocate_sibling_all(s.likelihood_sibling, s.n_ind);
}

LoadedPedigree::~LoadedPedigree() {
    classic::PedigreeState& s = exports::state();
    polynomial::free_sibling_store(s.likelihood_sibling, s.n_ind);
    s.likelihood_sibling = nullptr;
    polynomial::free_store(s.likelihood, s.n_ind);
    s.likelihood = nullptr;
    // The constructor does not create this store; it exists only if a test made one.
    if (s.likelihood_conditional != nullptr) {
        polynomial::free_store(s.likelihood_conditional, s.n_ind);
        s.likelihood_conditional = nullptr;
    }
    std::free(s.visited);
    s.visited = nullptr;
    // Released last, since the calls above still take s.n_ind from the state.
    exports::release_pedigree_nuclear();
}

}  // namespace pedpoly::testing

/*
 * Fills the shared state() with a pedigree, its nuclear table, zeroed marks and likelihood stores,
 * and takes them down in the destructor. Loading comes first because the stores are sized with the
 * n_ind it leaves in the state. Only one object may be alive per thread, since a second would
 * overwrite the first one's pointers.
 */
#include "support/loaded_pedigree.h"

#include <cstdlib>

#include "polynomial/polynomial.h"
#include "state/global_state.h"
#include "state/nuclear_table.h"

namespace pedpoly::testing {

LoadedPedigree::LoadedPedigree(const std::vector<PedRow>& rows, double allele_freq, int base) {
    std::vector<int> table = to_table(rows);
    load_pedigree(static_cast<int>(rows.size()), table.data(), allele_freq, base);
    make_nuclear();
    GlobalState& s = state();
    const size_t n = rows.size();
    s.visited = static_cast<int*>(std::calloc(n, sizeof(int)));
    s.likelihood = static_cast<PolynomialIndividual*>(std::calloc(n, sizeof(PolynomialIndividual)));
    poly::allocate_individual_all(s.likelihood, s.n_ind);
    s.likelihood_sibling = static_cast<PolynomialSibling*>(std::calloc(n, sizeof(PolynomialSibling)));
    poly::allocate_sibling_all(s.likelihood_sibling, s.n_ind);
}

LoadedPedigree::~LoadedPedigree() {
    GlobalState& s = state();
    poly::free_sibling_store(s.likelihood_sibling, s.n_ind);
    s.likelihood_sibling = nullptr;
    poly::free_store(s.likelihood, s.n_ind);
    s.likelihood = nullptr;
    // The constructor does not allocate this store, so it is released only if something set it
    // since.
    if (s.likelihood_conditional != nullptr) {
        poly::free_store(s.likelihood_conditional, s.n_ind);
        s.likelihood_conditional = nullptr;
    }
    std::free(s.visited);
    s.visited = nullptr;
    release_pedigree_nuclear();
}

}  // namespace pedpoly::testing

// C entry points of the polynomial records, the likelihood stores and the
// polynomial arithmetic. Every entry accepts null pointers and then does nothing.
#include <cstdlib>

#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "polynomial/polynomial.h"
#include "exports/current_pedigree.h"

extern "C" {

// Gives C callers flat functions over the polynomial namespace. The number of individuals, the
// likelihood stores and the penetrance base are not arguments but are read from the shared state
// that state() returns, so that state has to match the pointers passed in. A single record is
// taken down in two steps, its contents first and then the record itself.
PEDPOLY_API void allocate_memory_polynomial(Polynomial* p) { pedpoly::polynomial::allocate(p); }

PEDPOLY_API void allocate_memory_polynomial_individual(PolynomialIndividual* p) {
    pedpoly::polynomial::allocate_individual(p);
}

// The count comes from the state's n_ind at the moment of the call, so n_ind has to be set before
// this runs.
PEDPOLY_API void allocate_memory_polynomial_individual_all(PolynomialIndividual* store) {
    pedpoly::polynomial::allocate_individual_all(store, pedpoly::exports::state().n_ind);
}

PEDPOLY_API void allocate_memory_polynomial_sibling(PolynomialSibling* store) {
    pedpoly::polynomial::allocate_sibling_all(store, pedpoly::exports::state().n_ind);
}

PEDPOLY_API void free_likelihood(int* ids) {
    pedpoly::exports::free_likelihood_entries(pedpoly::exports::state().likelihood, ids);
}

PEDPOLY_API void free_likelihood_conditional(void) {
    pedpoly::classic::PedigreeState& s = pedpoly::exports::state();
    pedpoly::polynomial::free_store(s.likelihood_conditional, s.n_ind);
    // The state outlives this call, so its pointer is cleared; a second call then passes null
    // instead of memory already given back.
    s.likelihood_conditional = nullptr;
}

PEDPOLY_API void free_likelihood_sibling(int* ids) {
    pedpoly::exports::free_sibling_entries(pedpoly::exports::state().likelihood_sibling, ids);
}

PEDPOLY_API void free_polynomial(Polynomial* p) {
    if (p == nullptr) return;
    // The contents go first, because release works through p and std::free ends the life of the
    // record.
    pedpoly::polynomial::release(p);
    std::free(p);
}

PEDPOLY_API void free_polynomial_individual(PolynomialIndividual* p) {
    if (p == nullptr) return;
    // The slots are members of the record, so each has its contents released, but only the one
    // block at p is freed.
    for (Polynomial& s : p->slot) pedpoly::polynomial::release(&s);
    std::free(p);
}

PEDPOLY_API void remove_0terms(Polynomial* p) { pedpoly::polynomial::remove_zero_terms(p); }

PEDPOLY_API void initialise_likelihood0(Polynomial* p) { pedpoly::polynomial::set_zero(p); }

PEDPOLY_API void substitute_polynomial(Polynomial* target, Polynomial* source) {
    pedpoly::polynomial::copy(target, source);
}

PEDPOLY_API void prod_scalar(double x, Polynomial* source, Polynomial* target) {
    pedpoly::polynomial::scale(x, source, target);
}

PEDPOLY_API void sum(PolynomialIndividual* in, Polynomial* target) { pedpoly::polynomial::sum4(in, target); }

PEDPOLY_API void eval_min(int e1, int e2, int e3, int e4, int* min, int* position) {
    pedpoly::polynomial::eval_min(e1, e2, e3, e4, min, position);
}

PEDPOLY_API void prod_polynomial(Polynomial* a, Polynomial* b, Polynomial* target) {
    pedpoly::polynomial::product(a, b, target);
}

PEDPOLY_API void penetrance(int status, int genotype, Polynomial* p) {
    pedpoly::polynomial::penetrance(status, genotype, p, pedpoly::exports::state().expo_base);
}

}  // extern "C"

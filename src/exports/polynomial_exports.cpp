// C entry points of the polynomial records, the likelihood stores and the
// polynomial arithmetic. Every entry accepts null pointers and then does nothing.
#include <cstdlib>

#include "pedpoly.h"
#include "polynomial/polynomial.h"
#include "state/global_state.h"

extern "C" {

PEDPOLY_API void allocate_memory_polynomial(Polynomial* p) { pedpoly::poly::allocate(p); }

PEDPOLY_API void allocate_memory_polynomial_individual(PolynomialIndividual* p) {
    pedpoly::poly::allocate_individual(p);
}

// The number of people comes from the current pedigree, not from the caller, so the pedigree must
// already be loaded on this thread and store must be laid out for its n_ind.
PEDPOLY_API void allocate_memory_polynomial_individual_all(PolynomialIndividual* store) {
    pedpoly::poly::allocate_individual_all(store, pedpoly::state().n_ind);
}

PEDPOLY_API void allocate_memory_polynomial_sibling(PolynomialSibling* store) {
    pedpoly::poly::allocate_sibling_all(store, pedpoly::state().n_ind);
}

// Works on the entries named by ids and leaves the store pointer in the state as it is, unlike
// free_likelihood_conditional, which gives up the whole store.
PEDPOLY_API void free_likelihood(int* ids) {
    pedpoly::poly::free_likelihood_entries(pedpoly::state().likelihood, ids);
}

PEDPOLY_API void free_likelihood_conditional(void) {
    pedpoly::GlobalState& s = pedpoly::state();
    pedpoly::poly::free_store(s.likelihood_conditional, s.n_ind);
    // Cleared so that a later call does not find a pointer to memory already freed.
    s.likelihood_conditional = nullptr;
}

PEDPOLY_API void free_likelihood_sibling(int* ids) {
    pedpoly::poly::free_sibling_entries(pedpoly::state().likelihood_sibling, ids);
}

// Frees the record as well as its contents, so p must be a separate block from the malloc family.
// A slot inside a PolynomialIndividual must not be passed here.
PEDPOLY_API void free_polynomial(Polynomial* p) {
    if (p == nullptr) return;
    pedpoly::poly::release(p);
    std::free(p);
}

PEDPOLY_API void free_polynomial_individual(PolynomialIndividual* p) {
    if (p == nullptr) return;
    // The slots lie inside the record, so each has only its contents released; the single free
    // below returns the record itself. That order matters, because the slots cannot be read after
    // the free.
    for (Polynomial& s : p->slot) pedpoly::poly::release(&s);
    std::free(p);
}

PEDPOLY_API void remove_0terms(Polynomial* p) { pedpoly::poly::remove_zero_terms(p); }

PEDPOLY_API void initialise_likelihood0(Polynomial* p) { pedpoly::poly::set_zero(p); }

PEDPOLY_API void substitute_polynomial(Polynomial* target, Polynomial* source) {
    pedpoly::poly::copy(target, source);
}

// The source comes before the target here, the reverse of substitute_polynomial just above.
PEDPOLY_API void prod_scalar(double x, Polynomial* source, Polynomial* target) {
    pedpoly::poly::scale(x, source, target);
}

PEDPOLY_API void sum(PolynomialIndividual* in, Polynomial* target) { pedpoly::poly::sum4(in, target); }

PEDPOLY_API void eval_min(int e1, int e2, int e3, int e4, int* min, int* position) {
    pedpoly::poly::eval_min(e1, e2, e3, e4, min, position);
}

PEDPOLY_API void prod_polynomial(Polynomial* a, Polynomial* b, Polynomial* target) {
    pedpoly::poly::product(a, b, target);
}

// The exponent base is taken from the current state, and a packed exponent can be read back only
// with the base it was built with: 12 splits into digits 2 and 1 in base 10, but into 2 and 2 in
// base 5.
PEDPOLY_API void penetrance(int status, int genotype, Polynomial* p) {
    pedpoly::poly::penetrance(status, genotype, p, pedpoly::state().expo_base);
}

}  // extern "C"

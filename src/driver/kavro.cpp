// kavro: the likelihood polynomial of one pedigree.
#include "driver/kavro.h"

#include <cstdlib>

#include "driver/driver.h"
#include "driver/validation.h"
#include "peeling/polynomial_algebra.h"
#include "polynomial/polynomial.h"
#include "state/global_state.h"

namespace pedpoly::driver {

int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out) {
    // Validation runs before the global state is touched, so an error returns with nothing to
    // free.
    const int code = validate_pedigree(n, table, allele_freq, base, true);
    if (code != PEDPOLY_OK) return code;

    PeelPlan plan = prepare(n, table, allele_freq, base);
    GlobalState& s = state();
    const size_t count = static_cast<size_t>(s.n_ind);
    s.likelihood = static_cast<PolynomialIndividual*>(std::calloc(count, sizeof(PolynomialIndividual)));
    poly::allocate_individual_all(s.likelihood, s.n_ind);
    s.likelihood_sibling = static_cast<PolynomialSibling*>(std::calloc(count, sizeof(PolynomialSibling)));
    poly::allocate_sibling_all(s.likelihood_sibling, s.n_ind);

    peel::PolynomialAlgebra alg;
    peel_all(alg, plan);

    Polynomial total;
    poly::allocate(&total);
    // Without a peeling root there are no slots to add, and the result is the zero polynomial.
    if (plan.root_index >= 0) poly::sum4(&s.likelihood[plan.root_index], &total);
    else poly::set_zero(&total);
    // Each array passed needs room for this many entries; with both null the call only counts
    // terms.
    const int terms = total.n_term;
    for (int i = 0; i < terms; ++i) {
        if (coef_out != nullptr) coef_out[i] = total.coef[i];
        if (expo_out != nullptr) expo_out[i] = total.expo[i];
    }
    poly::release(&total);
    // The stores are freed while s.n_ind still holds the count they were allocated with, and their
    // pointers are cleared because the state outlives this call.
    poly::free_sibling_store(s.likelihood_sibling, s.n_ind);
    s.likelihood_sibling = nullptr;
    poly::free_store(s.likelihood, s.n_ind);
    s.likelihood = nullptr;
    finish();
    return terms;
}

}  // namespace pedpoly::driver

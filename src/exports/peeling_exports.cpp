// C entry points of the peel over the current pedigree's polynomial stores.
#include "pedpoly.h"
#include "peeling/peel.h"
#include "peeling/polynomial_value.h"
#include "state/global_state.h"

namespace {

using PolynomialPeeler = pedpoly::peel::Peeler<pedpoly::peel::PolynomialLeaves, pedpoly::peel::PolynomialStores>;

// Runs one step of the peel on the current pedigree.
template <class Step>
void on_current(Step step) {
    // The state is looked up on every call, so a step works on whatever pedigree the calling
    // thread has loaded at that moment.
    pedpoly::PedigreeState& s = pedpoly::state();
    const pedpoly::peel::PolynomialLeaves leaves(s);
    auto stores = pedpoly::peel::stores_of(s);
    // The peeler is local and ends with the call, so nothing kept inside it carries over to the
    // next entry; leaves and stores are declared before it and therefore outlive it.
    PolynomialPeeler peeler(leaves, stores, s);
    step(peeler);
}

}  // namespace

extern "C" {

// Differs from AncestralLikelihood_C only in the flag, false here and true there.
PEDPOLY_API void AncestralLikelihood(int index) {
    on_current([&](PolynomialPeeler& p) { p.ancestral(index, false); });
}

// The same pairing as above: AncestralLikelihoodDiplo_C makes this call with the flag set to true.
PEDPOLY_API void AncestralLikelihoodDiplo(int index, int* siblings) {
    on_current([&](PolynomialPeeler& p) { p.compose(index, siblings, false); });
}

PEDPOLY_API void AncestralLikelihood_C(int index) {
    on_current([&](PolynomialPeeler& p) { p.ancestral(index, true); });
}

PEDPOLY_API void AncestralLikelihoodDiplo_C(int index, int* siblings) {
    on_current([&](PolynomialPeeler& p) { p.compose(index, siblings, true); });
}

PEDPOLY_API void ConditionalLikelihoodDiplo(int index, int type) {
    on_current([&](PolynomialPeeler& p) { p.conditional_pass(index, type); });
}

// Takes a list of ids, where ConditionalLikelihoodDiplo runs the pass for a single index and type.
PEDPOLY_API void clkh(int* ids) {
    on_current([&](PolynomialPeeler& p) { p.conditional_all(ids); });
}

}  // extern "C"

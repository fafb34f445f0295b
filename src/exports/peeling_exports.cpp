// C entry points of the peel over the current pedigree's polynomial stores.
#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "classic/peel.h"
#include "classic/polynomial_value.h"
#include "exports/current_pedigree.h"

namespace {

using PolynomialPeeler = pedpoly::classic::Peeler<pedpoly::classic::PolynomialLeaves, pedpoly::classic::PolynomialStores>;

// Runs one step of the peel on the current pedigree.
template <class Step>
void on_current(Step step) {
    // Builds a peeler over the calling thread's state, runs one step on it and drops it. No peeler
    // survives the call, so whatever one step leaves for the next has to be kept outside it, and
    // the steps of one peel belong on one thread.
    pedpoly::classic::PedigreeState& s = pedpoly::exports::state();
    const pedpoly::classic::PolynomialLeaves leaves(s);
    auto stores = pedpoly::classic::stores_of(s);
    PolynomialPeeler peeler(leaves, stores, s);
    // The step runs before on_current returns, so the lambdas below can capture their arguments by
    // reference.
    step(peeler);
}

}  // namespace

extern "C" {

PEDPOLY_API void AncestralLikelihood(int index) {
    on_current([&](PolynomialPeeler& p) { p.ancestral(index, false); });
}

PEDPOLY_API void AncestralLikelihoodDiplo(int index, int* siblings) {
    on_current([&](PolynomialPeeler& p) { p.compose(index, siblings, false); });
}

// Runs the same ancestral step as AncestralLikelihood, with the flag true instead of false; the
// two Diplo entries differ in the same way.
PEDPOLY_API void AncestralLikelihood_C(int index) {
    on_current([&](PolynomialPeeler& p) { p.ancestral(index, true); });
}

PEDPOLY_API void AncestralLikelihoodDiplo_C(int index, int* siblings) {
    on_current([&](PolynomialPeeler& p) { p.compose(index, siblings, true); });
}

PEDPOLY_API void ConditionalLikelihoodDiplo(int index, int type) {
    on_current([&](PolynomialPeeler& p) { p.conditional_pass(index, type); });
}

PEDPOLY_API void clkh(int* ids) {
    on_current([&](PolynomialPeeler& p) { p.conditional_all(ids); });
}

}  // extern "C"

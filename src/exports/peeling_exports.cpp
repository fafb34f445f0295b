// C entry points of the peel over the per-thread polynomial stores.
#include "pedpoly.h"
#include "peeling/peel.h"
#include "peeling/polynomial_algebra.h"

namespace {

using PolynomialPeeler = pedpoly::peel::Peeler<pedpoly::peel::PolynomialAlgebra>;

}  // namespace

extern "C" {

PEDPOLY_API void AncestralLikelihood(int index) {
    pedpoly::peel::PolynomialAlgebra alg;
    PolynomialPeeler(alg).ancestral(index, false);
}

PEDPOLY_API void AncestralLikelihoodDiplo(int index, int* siblings) {
    pedpoly::peel::PolynomialAlgebra alg;
    PolynomialPeeler(alg).compose(index, siblings, false);
}

PEDPOLY_API void AncestralLikelihood_C(int index) {
    pedpoly::peel::PolynomialAlgebra alg;
    PolynomialPeeler(alg).ancestral(index, true);
}

PEDPOLY_API void AncestralLikelihoodDiplo_C(int index, int* siblings) {
    pedpoly::peel::PolynomialAlgebra alg;
    PolynomialPeeler(alg).compose(index, siblings, true);
}

PEDPOLY_API void ConditionalLikelihoodDiplo(int index, int type) {
    pedpoly::peel::PolynomialAlgebra alg;
    PolynomialPeeler(alg).conditional_pass(index, type);
}

PEDPOLY_API void clkh(int* ids) {
    pedpoly::peel::PolynomialAlgebra alg;
    PolynomialPeeler(alg).conditional_all(ids);
}

}  // extern "C"

// C entry points of the genetic model: priors, transmission, indicators,
// offspring and sibship likelihoods over the current pedigree's polynomial stores.
#include "genetics/genetics.h"
#include "genetics/offspring_likelihood.h"
#include "pedpoly.h"
#include "peeling/polynomial_algebra.h"
#include "state/global_state.h"

using pedpoly::state;

extern "C" {

PEDPOLY_API void Xi_cal_founderP_3paras(PolynomialIndividual* target, int status) {
    pedpoly::gen::founder_prior(target, status, state().allele_freq, state().expo_base);
}

PEDPOLY_API double InheritP(int parent_genotype, int side, int child_genotype) {
    return pedpoly::gen::inherit_probability(parent_genotype, side, child_genotype);
}

PEDPOLY_API void set_likelihood_conditional(PolynomialIndividual* target, int genotype) {
    pedpoly::gen::genotype_indicator(target, genotype);
}

PEDPOLY_API void SumOfSiblingLikelihood(int father_genotype, int mother_genotype, int child_id,
                                        Polynomial* out) {
    if (out == nullptr) return;
    pedpoly::peel::PolynomialAlgebra alg(state());
    pedpoly::gen::offspring(alg, state(), father_genotype, mother_genotype, child_id, *out);
}

PEDPOLY_API void calculate_likelihood_sibling(PolynomialSibling* entry, int* ids) {
    if (entry == nullptr || ids == nullptr) return;
    pedpoly::peel::PolynomialAlgebra alg(state());
    pedpoly::gen::calculate_likelihood_sibling(alg, state(), *entry, ids);
}

}  // extern "C"

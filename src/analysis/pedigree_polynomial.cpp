/*
 * Builds a pedigree's polynomial by one of two peels and stores, beside the terms, the coefficient
 * error that belongs to the peel used.
 */
#include "analysis/pedigree_polynomial.h"

#include "analysis/kavro.h"
#include "evaluation/peel_rounding.h"
#include "general/general_polynomial.h"
#include "general/plan.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

int pedigree_polynomial(const core::Pedigree& ped, double p, long long term_bound, PedigreePolynomial& out,
                        core::Chromosome chromosome) {
    out = PedigreePolynomial{};
    // Genotype data also goes to the general peel, whatever the number of classes.
    if (ped.n_classes != 1 || ped.has_twins || chromosome == core::Chromosome::x || !ped.genotype.empty()) {
        general::BuildRounding rounding;
        const int code = general::likelihood_polynomial(ped, p, general::polynomial_budget(), out.classes, nullptr,
                                                        rounding, chromosome);
        if (code != PEDPOLY_OK) return code;
        out.coefficients = evaluation::built_coefficients(rounding);
        return PEDPOLY_OK;
    }
    out.packed = true;
    // An exponent from 0 to the phenotyped count fits one digit of this base: 4 phenotyped give
    // base 5.
    out.base = ped.phenotyped + 1;
    // The peel writes through raw pointers and is not told the capacity, so both arrays must hold
    // term_bound entries beforehand.
    out.coef.resize(static_cast<std::size_t>(term_bound));
    out.expo.resize(static_cast<std::size_t>(term_bound));
    const int terms = likelihood_polynomial(ped, p, out.base, out.coef.data(), out.expo.data());
    if (terms < 0) return terms;
    out.coef.resize(static_cast<std::size_t>(terms));
    out.expo.resize(static_cast<std::size_t>(terms));
    out.coef.shrink_to_fit();
    out.expo.shrink_to_fit();
    out.coefficients = evaluation::peel_coefficients(ped.n, ped.phenotyped);
    return PEDPOLY_OK;
}

}  // namespace pedpoly::analysis

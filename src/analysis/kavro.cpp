/*
 * Turns a pedigree into packed polynomial terms by one of two peels. Both public entries meet in
 * dispatch, which checks the base first and then chooses by the pedigree's classic flag. The table
 * entry builds and validates its own pedigree and gives it up to the peel, while the other entry
 * only lends the caller's.
 */
#include "analysis/kavro.h"

#include <new>
#include <utility>
#include <vector>

#include "core/term_bound.h"
#include "general/general_polynomial.h"
#include "general/packed_output.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

namespace {

// Pedigrees the classic peel does not take (loops, several mates): the
// general peel, returned in the same packed form.
int general_polynomial(const core::Pedigree& ped, double allele_freq, int base, double* coef_out, int* expo_out) {
    general::MultiPolynomial poly;
    const int code = general::likelihood_polynomial(ped, allele_freq, general::polynomial_budget(), poly, nullptr);
    if (code != PEDPOLY_OK) return code;
    std::vector<double> coef;
    std::vector<int> expo;
    const int terms = general::packed_terms(poly, base, coef, expo);
    // Copying comes last, so a failure above leaves both arrays untouched. Either array may be
    // null: its terms are skipped and the count is still returned.
    for (int i = 0; i < terms; ++i) {
        if (coef_out != nullptr) coef_out[i] = coef[static_cast<size_t>(i)];
        if (expo_out != nullptr) expo_out[i] = expo[static_cast<size_t>(i)];
    }
    return terms;
}

// Classic or general peel; `Ped` is a const or an rvalue reference, which
// the classic peel releases once loaded.
template <class Ped>
int dispatch(Ped&& ped, double allele_freq, int base, double* coef_out, int* expo_out,
             classic::PeelFootprint* footprint) {
    // The base is tested against the phenotyped count before either peel starts, so a base that
    // cannot hold the exponents costs no peeling.
    if (!core::base_fits(ped.phenotyped, base)) return PEDPOLY_ERR_BAD_BASE;
    try {
        if (!ped.classic) return general_polynomial(ped, allele_freq, base, coef_out, expo_out);
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
    return classic::likelihood_polynomial(std::forward<Ped>(ped), allele_freq, base, coef_out, expo_out, footprint);
}

}  // namespace

int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, int base, double* coef_out,
                          int* expo_out, classic::PeelFootprint* footprint) {
    // ped is an lvalue here, so Ped deduces to a const reference and the peel cannot consume the
    // caller's pedigree.
    return dispatch(ped, allele_freq, base, coef_out, expo_out, footprint);
}

int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out, classic::PeelFootprint* footprint) {
    core::Pedigree ped;
    try {
        const int code = core::build(n, table, allele_freq, core::PedigreeColumns{}, ped, nullptr);
        if (code != PEDPOLY_OK) return code;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
    // Nothing reads ped after this, so it can be moved.
    return dispatch(std::move(ped), allele_freq, base, coef_out, expo_out, footprint);
}

}  // namespace pedpoly::analysis

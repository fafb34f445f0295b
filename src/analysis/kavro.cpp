// kavro: the likelihood polynomial of one pedigree.
#include "analysis/kavro.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "core/pedigree.h"
#include "classic/peel_sequence.h"
#include "core/term_bound.h"
#include "general/general_polynomial.h"
#include "general/packed_output.h"
#include "classic/frontier_store.h"
#include "classic/polynomial_value.h"
#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"
#include "classic/pedigree_state.h"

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
    for (int i = 0; i < terms; ++i) {
        if (coef_out != nullptr) coef_out[i] = coef[static_cast<size_t>(i)];
        if (expo_out != nullptr) expo_out[i] = expo[static_cast<size_t>(i)];
    }
    return terms;
}

}  // namespace

int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out, PeelFootprint* footprint) {
    try {
        // The validated pedigree decides the peel; the classic peel keeps its
        // own records, so it is released before that peel starts.
        core::Pedigree ped;
        int code = core::build(n, table, allele_freq, core::PedigreeColumns{}, ped, nullptr);
        if (code == PEDPOLY_OK && !core::base_fits(ped.phenotyped, base)) code = PEDPOLY_ERR_BAD_BASE;
        if (code != PEDPOLY_OK) return code;
        // Loops and several mates: the general peel, in the same packed form.
        if (!ped.classic) return general_polynomial(ped, allele_freq, base, coef_out, expo_out);
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }

    // The peel packs exponents with the smallest base that decodes, k + 1:
    // any base above k orders monomials the same way (by c, then b, then a),
    // so every merge, sum and coefficient is the same, while small exponents
    // keep the product on its dense path. The result is repacked with the
    // caller's base on the way out.
    int phenotyped = 0;
    for (int i = 0; i < n; ++i) phenotyped += (table[i + 4 * static_cast<size_t>(n)] != 0) ? 1 : 0;
    const int peel_base = phenotyped + 1;
    // Exhausted memory leaves slots not computed deep inside the peel; the
    // count of failed allocations says whether the result can be trusted.
    const unsigned long failures_before = polynomial::detail::memory_failures();
    classic::PedigreeState s;
    classic::PeelPlan plan;
    int terms = PEDPOLY_ERR_NO_MEMORY;
    try {
        if (!classic::prepare(s, n, table, allele_freq, peel_base, plan)) return PEDPOLY_ERR_NO_MEMORY;
        // Stores of the live entries only (classic/frontier_store.h).
        classic::FrontierStores<classic::PolyValue> stores;
        const classic::PolynomialLeaves leaves(s);
        std::size_t peeler_bytes = 0;
        classic::peel_all(leaves, stores, s, plan, &peeler_bytes);
        if (footprint != nullptr) {
            const auto held = stores.footprint();
            footprint->state = classic::held_bytes(s);
            footprint->plan = (plan.terminals.capacity() + plan.order.capacity()) * sizeof(int);
            footprint->peeler = peeler_bytes;
            footprint->stores = held.bytes;
            footprint->main_entries = held.main_entries;
            footprint->sibship_entries = held.sibship_entries;
            footprint->conditional_entries = held.conditional_entries;
        }
        classic::PolyValue total;
        if (plan.root_index >= 0) {
            const auto& root = stores.read(classic::Pass::main, plan.root_index);
            total = classic::PolyValue::sum4(root.slot[0], root.slot[1], root.slot[2], root.slot[3]);
        } else {
            total = classic::PolyValue::term(0.0, 0);
        }
        const bool complete = polynomial::detail::memory_failures() == failures_before && total.terms() > 0;
        if (complete) {
            terms = total.terms();
            const Polynomial t = total.record();
            for (int i = 0; i < terms; ++i) {
                if (coef_out != nullptr) coef_out[i] = t.coef[i];
                if (expo_out != nullptr) {
                    const int e = t.expo[i];
                    const int a = e % peel_base, b = (e / peel_base) % peel_base, c = e / (peel_base * peel_base);
                    expo_out[i] = a + b * base + c * base * base;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        terms = PEDPOLY_ERR_NO_MEMORY;
    }
    classic::finish(s);
    return terms;
}

}  // namespace pedpoly::analysis

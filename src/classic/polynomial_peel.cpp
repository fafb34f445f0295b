#include "classic/polynomial_peel.h"

#include <new>

#include "classic/frontier_store.h"
#include "classic/peel_sequence.h"
#include "classic/pedigree_state.h"
#include "classic/polynomial_value.h"
#include "pedpoly.h"
#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"

namespace pedpoly::classic {

namespace {

// `release`, when given, is ped itself, emptied once the records are loaded.
int peel(const core::Pedigree& ped, core::Pedigree* release, double allele_freq, int base, double* coef_out,
         int* expo_out, PeelFootprint* footprint) {
    // The peel packs exponents with the smallest base that decodes, k + 1:
    // any base above k orders monomials the same way (by c, then b, then a),
    // so every merge, sum and coefficient is the same, while small exponents
    // keep the product on its dense path. The result is repacked with the
    // caller's base on the way out.
    const int peel_base = ped.phenotyped + 1;
    // Exhausted memory leaves slots not computed deep inside the peel; the
    // count of failed allocations says whether the result can be trusted.
    const unsigned long failures_before = polynomial::detail::memory_failures();
    PedigreeState s;
    PeelPlan plan;
    int terms = PEDPOLY_ERR_NO_MEMORY;
    try {
        if (!load_pedigree(s, ped, allele_freq, peel_base, release)) {
            finish(s);
            return PEDPOLY_ERR_NO_MEMORY;
        }
        if (!prepare_loaded(s, plan)) return PEDPOLY_ERR_NO_MEMORY;
        // Stores of the live entries only (classic/frontier_store.h).
        FrontierStores<PolyValue> stores;
        const PolynomialLeaves leaves(s);
        std::size_t peeler_bytes = 0;
        peel_all(leaves, stores, s, plan, &peeler_bytes);
        if (footprint != nullptr) {
            const auto held = stores.footprint();
            footprint->state = held_bytes(s);
            footprint->plan = (plan.terminals.capacity() + plan.order.capacity()) * sizeof(int);
            footprint->peeler = peeler_bytes;
            footprint->stores = held.bytes;
            footprint->main_entries = held.main_entries;
            footprint->sibship_entries = held.sibship_entries;
            footprint->conditional_entries = held.conditional_entries;
        }
        PolyValue total;
        if (plan.root_index >= 0) {
            const auto& root = stores.read(Pass::main, plan.root_index);
            total = PolyValue::sum4(root.slot[0], root.slot[1], root.slot[2], root.slot[3]);
        } else {
            total = PolyValue::term(0.0, 0);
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
    finish(s);
    return terms;
}

}  // namespace

int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, int base, double* coef_out,
                          int* expo_out, PeelFootprint* footprint) {
    return peel(ped, nullptr, allele_freq, base, coef_out, expo_out, footprint);
}

int likelihood_polynomial(core::Pedigree&& ped, double allele_freq, int base, double* coef_out, int* expo_out,
                          PeelFootprint* footprint) {
    return peel(ped, &ped, allele_freq, base, coef_out, expo_out, footprint);
}

}  // namespace pedpoly::classic

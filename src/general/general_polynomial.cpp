#include "general/general_polynomial.h"

#include <new>

#include "general/plan_detail.h"
#include "general/polynomial_leaves.h"
#include "general/run.h"
#include "pedpoly.h"

namespace pedpoly::general {

PlanBudget polynomial_budget() {
    PlanBudget b;
    // A unit of work (one assignment of a step times one term of its table)
    // costs about 30-60 ns of polynomial arithmetic (general_peel_bench: a
    // 2,000-person pedigree with 20 marriage loops and 30 phenotyped is
    // 6.2e8 units in about 40 s), so a minute is about 1e9 units.
    b.max_work = 1e9;
    b.polynomial_terms = true;
    b.bytes_per_entry = static_cast<double>(sizeof(MultiPolynomial));
    b.bytes_per_term = 16.0;  // a one-word key and a coefficient
    return b;
}

int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget,
                          MultiPolynomial& out, PlanEstimate* estimate) {
    Plan plan;
    const int code = make_plan(ped, budget, plan, estimate);
    if (code != PEDPOLY_OK) return code;
    try {
        const PolynomialLeaves leaves(ped, allele_freq);
        out = run<MultiPolynomial>(plan, leaves);
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
    return PEDPOLY_OK;
}

}  // namespace pedpoly::general

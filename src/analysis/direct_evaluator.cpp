// Direct evaluation through the host table: validate, plan, evaluate once.
// Callers that evaluate one pedigree at many points compile it once instead
// (direct/compiled_pedigree.h).
#include "analysis/direct_evaluator.h"

#include <new>
#include <utility>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

int direct_evaluation(int n, const int* table, double allele_freq, const double* pen, double* out) {
    try {
        core::Pedigree ped;
        int code = core::build(n, table, allele_freq, core::PedigreeColumns{}, ped, nullptr);
        if (code != PEDPOLY_OK) return code;
        const double x[4] = {pen[0], pen[1], pen[2], allele_freq};
        code = direct::check_point(x, 1);
        if (code != PEDPOLY_OK) return code;
        // Evaluated once: what only the checks read goes before planning, and
        // the rest once the plan is made.
        core::keep_only_what_the_peel_reads(ped);
        direct::CompiledPedigree compiled;
        code = compiled.compile(std::move(ped), general::PlanBudget{}, nullptr);
        if (code != PEDPOLY_OK) return code;
        double loglik = 0.0, gradient[4];
        code = compiled.evaluate(x, direct::Order::gradient, false, &loglik, gradient, nullptr);
        if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
        out[0] = loglik;
        for (int c = 0; c < 3; ++c) out[1 + c] = gradient[c];
        return code;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // namespace pedpoly::analysis

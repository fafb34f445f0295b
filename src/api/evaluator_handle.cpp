// Typed API: compiled direct evaluators.
#include <memory>
#include <new>

#include "api/handles.h"
#include "direct/compiled_pedigree.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

// Compiles one pedigree into a reusable direct evaluator behind an opaque handle, then returns its
// log-likelihood and, on request, the gradient and Hessian. Creation checks the arguments,
// compiles within a work budget and hands the handle to the caller, who frees it with
// pedpoly_evaluator_free. The parameter count is known after compiling and sizes the scratch
// gradient. That buffer belongs to the handle and is written by Hessian-only calls, so such calls
// on one handle must not overlap.
struct pedpoly_evaluator {
    pedpoly::direct::CompiledPedigree compiled;
    int largest_set = 0;
    std::vector<double> scratch_gradient;  // when the caller asks for the Hessian alone
};

extern "C" {

PEDPOLY_API int pedpoly_evaluator_create(const pedpoly_pedigree* pedigree, double max_work, pedpoly_evaluator** out) {
    return pedpoly_evaluator_create_inheritance(pedigree, max_work, 0, PEDPOLY_CHROMOSOME_AUTOSOMAL, out);
}

PEDPOLY_API int pedpoly_evaluator_create_inheritance(const pedpoly_pedigree* pedigree, double max_work,
                                                     int transmission, pedpoly_chromosome chromosome,
                                                     pedpoly_evaluator** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    // Written as a negated comparison so that a NaN max_work is refused along with negative ones;
    // zero is accepted.
    if (pedigree == nullptr || !(max_work >= 0.0)) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int chr = pedpoly::api::enum_value(chromosome);
    if ((transmission != 0 && transmission != 1) || (chr != PEDPOLY_CHROMOSOME_AUTOSOMAL && chr != PEDPOLY_CHROMOSOME_X))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    pedpoly::core::Inheritance inheritance;
    inheritance.transmission = transmission != 0;
    inheritance.chromosome = chr == PEDPOLY_CHROMOSOME_X ? pedpoly::core::Chromosome::x : pedpoly::core::Chromosome::autosomal;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_evaluator>();  // freed on every early return
        pedpoly::general::PlanBudget budget;
        // A max_work of 0 keeps the default limit of PlanBudget instead of allowing no work.
        if (max_work > 0.0) budget.max_work = max_work;
        pedpoly::general::PlanEstimate estimate;
        const int code = handle->compiled.compile(pedigree->ped, budget, &estimate, inheritance);
        if (code != PEDPOLY_OK) return code;
        handle->largest_set = estimate.largest_set;
        // Sized once here, after compile has fixed the parameter count, so evaluate needs no
        // allocation of its own for it.
        handle->scratch_gradient.resize(static_cast<size_t>(handle->compiled.params()));
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API void pedpoly_evaluator_free(pedpoly_evaluator* evaluator) { delete evaluator; }

PEDPOLY_API int pedpoly_evaluator_size(const pedpoly_evaluator* evaluator, int* params, int* largest_set) {
    if (evaluator == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (params != nullptr) *params = evaluator->compiled.params();
    if (largest_set != nullptr) *largest_set = evaluator->largest_set;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_evaluator_evaluate(pedpoly_evaluator* evaluator, const double* x, int probands_only,
                                           double* loglik, double* gradient, double* hessian) {
    if (evaluator == nullptr || x == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    using pedpoly::direct::Order;
    // The highest derivative asked for decides the order: a Hessian pointer gives Order::hessian
    // even if gradient is null, and with both null just the value is computed.
    const Order order = hessian != nullptr ? Order::hessian : gradient != nullptr ? Order::gradient : Order::value;
    // Order::hessian still needs somewhere to put the gradient, so the scratch buffer stands in
    // when the caller passed none.
    double* g = gradient != nullptr ? gradient : (order == Order::hessian ? evaluator->scratch_gradient.data() : nullptr);
    double value = 0.0;
    return pedpoly::exports::without_exceptions([&]() -> int {
        const int code = evaluator->compiled.evaluate(x, order, probands_only != 0, &value, g, hessian);
        // An impossible pedigree still reports its value, next to the code that says so. On other
        // codes *loglik keeps what the caller had in it.
        if (code == PEDPOLY_OK || code == PEDPOLY_ERR_IMPOSSIBLE) {
            if (loglik != nullptr) *loglik = value;
        }
        return code;
    });
}

}  // extern "C"

// Typed API: likelihood polynomials.
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "api/handles.h"
#include "core/method_policy.h"
#include "core/term_bound.h"
#include "driver/kavro.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

namespace {

// The product over the phenotyped of w.pen (affected) or 1 - w.pen
// (unaffected), expanded one factor at a time in exponents packed with
// base `base`, in increasing order; coefficients that cancel to 0 dropped
// (the zero polynomial is one term 0).
void expand_unlinked(int n, const int* status, double p, int base, std::vector<double>& coef,
                     std::vector<int>& expo) {
    const double q = 1.0 - p;
    const double w[3] = {p * p, 2.0 * p * q, q * q};
    const long long step[3] = {1, base, static_cast<long long>(base) * base};
    std::map<long long, double> poly{{0, 1.0}};
    for (int r = 0; r < n; ++r) {
        const int s = status[r];
        if (s == 0) continue;
        std::map<long long, double> next;
        for (const auto& [e, c] : poly) {
            if (s == 1) next[e] += c;
            for (int k = 0; k < 3; ++k) next[e + step[k]] += (s == 2 ? 1.0 : -1.0) * c * w[k];
        }
        poly.clear();
        for (const auto& [e, c] : next)
            if (c != 0.0) poly.emplace(e, c);
        if (poly.empty()) poly.emplace(0, 0.0);
    }
    coef.clear();
    expo.clear();
    for (const auto& [e, c] : poly) {
        expo.push_back(static_cast<int>(e));
        coef.push_back(c);
    }
}

}  // namespace

extern "C" {

PEDPOLY_API int pedpoly_polynomial_create(const pedpoly_pedigree* pedigree, double p, long long max_terms,
                                          pedpoly_polynomial** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (pedigree == nullptr || max_terms < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (!(p >= 0.0 && p <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    const pedpoly::core::Pedigree& ped = pedigree->ped;
    if (ped.n_classes != 1) return PEDPOLY_ERR_BAD_CLASS;
    const long long bound = pedpoly::core::term_bound(ped);
    if (bound > (max_terms > 0 ? max_terms : 5'000'000LL)) return PEDPOLY_ERR_TOO_COMPLEX;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_polynomial>();  // freed on every early return
        handle->allele_freq = p;
        handle->phenotyped = ped.phenotyped;
        handle->rows = ped.n;
        const int base = ped.phenotyped + 1;
        handle->coef.resize(static_cast<size_t>(bound));
        handle->expo.resize(static_cast<size_t>(bound));
        const int terms = pedpoly::driver::likelihood_polynomial(ped.n, pedigree->table.data(), p, base,
                                                                 handle->coef.data(), handle->expo.data());
        if (terms < 0) return terms;
        handle->coef.resize(static_cast<size_t>(terms));
        handle->expo.resize(static_cast<size_t>(terms));
        handle->coef.shrink_to_fit();
        handle->expo.shrink_to_fit();
        handle->fused = pedpoly::eval::FusedPolynomial(handle->coef.data(), handle->expo.data(), base, terms);
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_polynomial_create_unlinked(int n, const int* status, double p, long long max_terms,
                                                   pedpoly_polynomial** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (n < 1 || status == nullptr || max_terms < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (!(p >= 0.0 && p <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    int k = 0;
    for (int r = 0; r < n; ++r) {
        if (status[r] < 0 || status[r] > 2) return PEDPOLY_ERR_BAD_STATUS;
        k += status[r] != 0 ? 1 : 0;
    }
    if (pedpoly::core::max_terms(k) > (max_terms > 0 ? max_terms : 5'000'000LL)) return PEDPOLY_ERR_TOO_COMPLEX;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_polynomial>();  // freed on every early return
        handle->allele_freq = p;
        handle->phenotyped = k;
        handle->rows = 0;  // no peel behind it: evaluate's bound is +inf
        expand_unlinked(n, status, p, k + 1, handle->coef, handle->expo);
        handle->fused = pedpoly::eval::FusedPolynomial(handle->coef.data(), handle->expo.data(), k + 1,
                                                       static_cast<int>(handle->coef.size()));
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API void pedpoly_polynomial_free(pedpoly_polynomial* polynomial) { delete polynomial; }

PEDPOLY_API int pedpoly_polynomial_size(const pedpoly_polynomial* polynomial, int* n_term, double* p) {
    if (polynomial == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_term != nullptr) *n_term = static_cast<int>(polynomial->coef.size());
    if (p != nullptr) *p = polynomial->allele_freq;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_polynomial_terms(const pedpoly_polynomial* polynomial, int base, double* coef, int* expo,
                                         int capacity) {
    if (polynomial == nullptr || coef == nullptr || expo == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int k = polynomial->phenotyped;
    if (!pedpoly::core::base_fits(k, base)) return PEDPOLY_ERR_BAD_BASE;
    const int n = static_cast<int>(polynomial->coef.size());
    if (capacity < n) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int inner = k + 1;
    for (int i = 0; i < n; ++i) {
        const int e = polynomial->expo[static_cast<size_t>(i)];
        const int a = e % inner, b = (e / inner) % inner, c = e / (inner * inner);
        coef[i] = polynomial->coef[static_cast<size_t>(i)];
        expo[i] = a + b * base + c * base * base;
    }
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_polynomial_evaluate(const pedpoly_polynomial* polynomial, const double* pen, double* loglik,
                                            double* score, double* hessian, double* bound) {
    if (polynomial == nullptr || pen == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    for (int g = 0; g < 3; ++g)
        if (!(pen[g] >= 0.0 && pen[g] <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;
    pedpoly::eval::FusedResult r;
    // The coefficients carry the rounding of the whole peel, not just their own.
    polynomial->fused.evaluate(pen, hessian != nullptr, r,
                               pedpoly::eval::peel_coefficients(polynomial->rows, polynomial->phenotyped));
    if (loglik != nullptr) *loglik = r.log_likelihood;
    if (score != nullptr)
        for (int g = 0; g < 3; ++g) score[g] = r.score[g];
    if (hessian != nullptr) {
        static const int packed[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) hessian[3 * i + j] = r.hessian[packed[i][j]];
    }
    if (bound != nullptr) *bound = r.bound;
    return PEDPOLY_OK;
}

}  // extern "C"

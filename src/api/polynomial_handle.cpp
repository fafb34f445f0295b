// Typed API: likelihood polynomials.
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "api/handles.h"
#include "analysis/method_policy.h"
#include "core/term_bound.h"
#include "analysis/pedigree_polynomial.h"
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
    // Hardy-Weinberg weights of the three genotypes, with p squared first. For p = 0.1 they are
    // 0.01, 0.18 and 0.81.
    const double w[3] = {p * p, 2.0 * p * q, q * q};
    // Multiplying by the penetrance of genotype k adds step[k] to a packed exponent. With base 4
    // the steps are 1, 4 and 16. The digits cannot carry into each other as long as base exceeds
    // the number of phenotyped people.
    const long long step[3] = {1, base, static_cast<long long>(base) * base};
    // Starts as the constant 1, which is also the result when nobody is phenotyped. The ordered
    // map merges equal exponents and gives the increasing order.
    std::map<long long, double> poly{{0, 1.0}};
    for (int r = 0; r < n; ++r) {
        const int s = status[r];
        // An unknown status multiplies by 1, so the row is skipped.
        if (s == 0) continue;
        std::map<long long, double> next;
        for (const auto& [e, c] : poly) {
            // The 1 in 1 - w.pen carries a term over unchanged; an affected person has no such
            // part. For one unaffected person with p = 0.5 and base 2 the result is 1 at exponent
            // 0, -0.25 at 1, -0.5 at 2 and -0.25 at 4.
            if (s == 1) next[e] += c;
            for (int k = 0; k < 3; ++k) next[e + step[k]] += (s == 2 ? 1.0 : -1.0) * c * w[k];
        }
        poly.clear();
        // Only exact zeros go. With p = 0 the first two weights are 0, so their terms vanish here
        // instead of multiplying through the later factors.
        for (const auto& [e, c] : next)
            if (c != 0.0) poly.emplace(e, c);
        // Keeps one term, so the coefficient and exponent vectors are never empty.
        if (poly.empty()) poly.emplace(0, 0.0);
    }
    coef.clear();
    expo.clear();
    for (const auto& [e, c] : poly) {
        expo.push_back(static_cast<int>(e));
        coef.push_back(c);
    }
}

// Takes the terms of a general peel's (or expansion's) polynomial into the
// handle: class c's exponents of term i packed with base k + 1 into
// expo[n_classes * i + c], and the evaluator of its class count. The zero
// polynomial is one term 0 (and, in several classes, has no evaluator).
int adopt(const pedpoly::general::MultiPolynomial& poly, pedpoly_polynomial& h) {
    // The class count and the number of phenotyped are read from the handle, so the caller must
    // set both before calling this.
    const int classes = h.n_classes;
    const long long base = h.phenotyped + 1;
    const int n = poly.terms();
    // At least one term is allocated and everything starts at 0, which already is the zero
    // polynomial when n is 0.
    h.coef.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
    h.expo.assign(h.coef.size() * static_cast<size_t>(classes), 0);
    // Room for the exponents of one term, three per class: class c has places 3c to 3c + 2.
    std::vector<int> e(static_cast<size_t>(3 * classes));
    for (int i = 0; i < n; ++i) {
        h.coef[static_cast<size_t>(i)] = poly.coefficient(i);
        poly.exponents(i, e.data());
        for (int c = 0; c < classes; ++c) {
            const size_t v = static_cast<size_t>(3 * c);
            // With 3 phenotyped the base is 4, and exponents 1, 0, 2 pack to 1 + 0 * 4 + 2 * 16 =
            // 33. The sum is formed in long long so that the next test sees the true value.
            const long long packed = e[v] + e[v + 1] * base + e[v + 2] * base * base;
            // The handle stores ints, so a larger exponent is refused instead of cut. The handle
            // is then half filled, and the callers drop it.
            if (packed > INT_MAX) return PEDPOLY_ERR_BAD_BASE;
            h.expo[static_cast<size_t>(classes) * static_cast<size_t>(i) + static_cast<size_t>(c)] =
                static_cast<int>(packed);
        }
    }
    if (classes == 1) {
        h.fused = pedpoly::evaluation::FusedPolynomial(h.coef.data(), h.expo.data(), static_cast<int>(base),
                                                 static_cast<int>(h.coef.size()));
        return h.fused.ok() ? PEDPOLY_OK : PEDPOLY_ERR_BAD_BASE;
    }
    // multi stays null here, and pedpoly_polynomial_evaluate takes that as the sign of the zero
    // polynomial.
    if (n == 0) return PEDPOLY_OK;
    h.multi = std::make_unique<pedpoly::evaluation::PreparedMultiPolynomial>(poly);
    return h.multi->ok() ? PEDPOLY_OK : PEDPOLY_ERR_BAD_BASE;
}

// The product over the phenotyped of their marginals in their own class's
// penetrances, expanded (several classes; one class keeps expand_unlinked).
pedpoly::general::MultiPolynomial expand_unlinked_classes(int n, const int* status, const int* liability,
                                                          int classes, int phenotyped, double p) {
    using pedpoly::general::MultiPolynomial;
    // The layout is given a degree of at least 1, even if nobody is phenotyped and the product
    // stays the constant 1.
    const pedpoly::general::MonomialLayout layout(classes, phenotyped > 0 ? phenotyped : 1);
    const double q = 1.0 - p;
    const double w[3] = {p * p, 2.0 * p * q, q * q};
    MultiPolynomial product = MultiPolynomial::constant(layout, 1.0);
    for (int r = 0; r < n; ++r) {
        if (status[r] == 0) continue;
        const int c = liability != nullptr ? liability[r] : 0;
        MultiPolynomial affected;
        // Variable 3c + g is the penetrance of genotype g in class c, so genotype 2 of class 1 is
        // variable 5. The sum over g is this person's chance of being affected.
        for (int g = 0; g < 3; ++g) affected += MultiPolynomial::variable(layout, 3 * c + g, w[g]);
        if (status[r] == 2) {
            product *= affected;
            continue;
        }
        MultiPolynomial unaffected = MultiPolynomial::constant(layout, 1.0);
        // Negating affected in place spares a copy; it is built anew for each row, so the change
        // does not reach the next person.
        affected.scale(-1.0);
        unaffected += affected;
        product *= unaffected;
    }
    return product;
}

// Serves as the coefficient bounds of a polynomial without a certificate and, negated, as the log
// likelihood of the zero polynomial.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

extern "C" {

// Expands the likelihood of a pedigree at a fixed allele frequency p, so another p needs a new
// polynomial. The bound on the number of terms is compared with the limit before any expansion
// starts. The caller releases *out with pedpoly_polynomial_free.
PEDPOLY_API int pedpoly_polynomial_create(const pedpoly_pedigree* pedigree, double p, long long max_terms,
                                          pedpoly_polynomial** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (pedigree == nullptr || max_terms < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    // Written as a negation so that NaN is refused too.
    if (!(p >= 0.0 && p <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    const pedpoly::core::Pedigree& ped = pedigree->ped;
    if (ped.n_classes < 1) return PEDPOLY_ERR_BAD_CLASS;
    const long long bound = pedpoly::core::term_bound(ped);
    // A max_terms of 0 stands for the default of MethodOptions, not for a limit of no terms.
    if (bound > (max_terms > 0 ? max_terms : pedpoly::analysis::MethodOptions{}.max_terms)) return PEDPOLY_ERR_TOO_COMPLEX;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_polynomial>();  // freed on every early return
        // These fields come before the expansion is taken over, because adopt() reads phenotyped
        // and n_classes from the handle.
        handle->allele_freq = p;
        handle->phenotyped = ped.phenotyped;
        handle->n_classes = ped.n_classes;
        pedpoly::analysis::PedigreePolynomial built;
        const int code = pedpoly::analysis::pedigree_polynomial(ped, p, bound, built);
        if (code != PEDPOLY_OK) return code;
        handle->coefficients = built.coefficients;
        // The expansion arrives in one of two forms. Unless it is already packed into coefficients
        // and ints, adopt() packs it and makes the evaluator.
        if (!built.packed) {
            const int adopted = adopt(built.classes, *handle);
            if (adopted != PEDPOLY_OK) return adopted;
            *out = handle.release();
            return PEDPOLY_OK;
        }
        // The vectors are moved into the handle first and the evaluator is then built from the
        // handle's copies; after the move those of built no longer hold the terms.
        handle->coef = std::move(built.coef);
        handle->expo = std::move(built.expo);
        handle->fused = pedpoly::evaluation::FusedPolynomial(handle->coef.data(), handle->expo.data(), built.base,
                                                       static_cast<int>(handle->coef.size()));
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_polynomial_create_unlinked(int n, const int* status, double p, long long max_terms,
                                                   pedpoly_polynomial** out) {
    // One class without a liability column: the general call then puts each person in class 0.
    return pedpoly_polynomial_create_unlinked_classes(n, status, nullptr, 1, p, max_terms, out);
}

// For people who are independent of each other the likelihood is a plain product, so no pedigree
// is needed. One pass checks the rows and counts the phenotyped per class, the counts bound the
// number of terms, and only then is the product expanded.
PEDPOLY_API int pedpoly_polynomial_create_unlinked_classes(int n, const int* status, const int* liability,
                                                           int n_classes, double p, long long max_terms,
                                                           pedpoly_polynomial** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (n < 1 || status == nullptr || max_terms < 0 || n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (!(p >= 0.0 && p <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    return pedpoly::exports::without_exceptions([&]() -> int {
        std::vector<int> per_class(static_cast<size_t>(n_classes), 0);
        int k = 0;
        for (int r = 0; r < n; ++r) {
            if (status[r] < 0 || status[r] > 2) return PEDPOLY_ERR_BAD_STATUS;
            const int c = liability != nullptr ? liability[r] : 0;
            // Tested before rows of unknown status are skipped, so a bad class is refused even for
            // a person who adds nothing to the product.
            if (c < 0 || c >= n_classes) return PEDPOLY_ERR_BAD_CLASS;
            if (status[r] == 0) continue;
            ++k;
            ++per_class[static_cast<size_t>(c)];
        }
        // The bound depends on how the phenotyped are spread over the classes, which is why they
        // are counted per class.
        if (pedpoly::core::term_bound(per_class) > (max_terms > 0 ? max_terms : pedpoly::analysis::MethodOptions{}.max_terms))
            return PEDPOLY_ERR_TOO_COMPLEX;
        auto handle = std::make_unique<pedpoly_polynomial>();  // freed on every early return
        handle->allele_freq = p;
        handle->phenotyped = k;
        handle->n_classes = n_classes;
        // No peel behind it: the expansion's rounding is not certified.
        handle->coefficients = {kInfinity, kInfinity};
        if (n_classes == 1) {
            // No exponent can exceed k, the number of phenotyped, so base k + 1 keeps the three
            // digits apart: with k = 3 each digit runs from 0 to 3.
            expand_unlinked(n, status, p, k + 1, handle->coef, handle->expo);
            handle->fused = pedpoly::evaluation::FusedPolynomial(handle->coef.data(), handle->expo.data(), k + 1,
                                                           static_cast<int>(handle->coef.size()));
        } else {
            const int adopted = adopt(expand_unlinked_classes(n, status, liability, n_classes, k, p), *handle);
            if (adopted != PEDPOLY_OK) return adopted;
        }
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API void pedpoly_polynomial_free(pedpoly_polynomial* polynomial) { delete polynomial; }

// Either output may be null. n_term is the capacity that pedpoly_polynomial_terms asks for.
PEDPOLY_API int pedpoly_polynomial_size(const pedpoly_polynomial* polynomial, int* n_term, double* p) {
    if (polynomial == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_term != nullptr) *n_term = static_cast<int>(polynomial->coef.size());
    if (p != nullptr) *p = polynomial->allele_freq;
    return PEDPOLY_OK;
}

// The class count sizes the caller's arrays: 3 * n_classes penetrances and scores, the square of
// that for the hessian, and n_classes exponents per term.
PEDPOLY_API int pedpoly_polynomial_classes(const pedpoly_polynomial* polynomial, int* n_classes) {
    if (polynomial == nullptr || n_classes == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *n_classes = polynomial->n_classes;
    return PEDPOLY_OK;
}

// Copies the terms out with their exponents packed again in the caller's base. capacity counts
// terms, so expo needs n_classes times as many places as coef. If it is too small, nothing is
// written.
PEDPOLY_API int pedpoly_polynomial_terms(const pedpoly_polynomial* polynomial, int base, double* coef, int* expo,
                                         int capacity) {
    if (polynomial == nullptr || coef == nullptr || expo == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int k = polynomial->phenotyped;
    // The base is checked against the number of phenotyped, since digits that outgrow it would run
    // together.
    if (!pedpoly::core::base_fits(k, base)) return PEDPOLY_ERR_BAD_BASE;
    const int n = static_cast<int>(polynomial->coef.size());
    if (capacity < n) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int inner = k + 1;
    const size_t classes = static_cast<size_t>(polynomial->n_classes);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        coef[i] = polynomial->coef[i];
        for (size_t c = 0; c < classes; ++c) {
            const int e = polynomial->expo[classes * i + c];
            // Unpacks with the stored base and packs with the new one. With 3 phenotyped a stored
            // 33 splits into 1, 0 and 2, and in base 10 it is written as 1 + 0 * 10 + 2 * 100 =
            // 201.
            const int a = e % inner, b = (e / inner) % inner, d = e / (inner * inner);
            expo[classes * i + c] = a + b * base + d * base * base;
        }
    }
    return PEDPOLY_OK;
}

// Gives the log likelihood and, on request, its derivatives by the penetrances. Each output may be
// null; a null hessian also spares the evaluator the second derivatives. Several classes and one
// class have separate evaluators and result types, hence the two halves.
PEDPOLY_API int pedpoly_polynomial_evaluate(const pedpoly_polynomial* polynomial, const double* pen, double* loglik,
                                            double* score, double* hessian, double* bound) {
    if (polynomial == nullptr || pen == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int m = 3 * polynomial->n_classes;
    // The negated test refuses NaN along with values outside 0 to 1.
    for (int j = 0; j < m; ++j)
        if (!(pen[j] >= 0.0 && pen[j] <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;
    if (polynomial->n_classes > 1) {
        return pedpoly::exports::without_exceptions([&]() -> int {
            const size_t M = static_cast<size_t>(m);
            pedpoly::evaluation::MultiResult r;
            if (polynomial->multi != nullptr) {
                polynomial->multi->evaluate(pen, hessian != nullptr, r, polynomial->coefficients);
            } else {  // the zero polynomial
                r.log_likelihood = -kInfinity;
                r.bound = 0.0;
            }
            // For the zero polynomial no evaluator has run, so the vectors are empty; resizing
            // fills them with zeros and the copy loops below stay within range.
            r.score.resize(M, 0.0);
            r.hessian.resize(hessian != nullptr ? M * M : 0, 0.0);
            if (loglik != nullptr) *loglik = r.log_likelihood;
            if (score != nullptr)
                for (size_t j = 0; j < M; ++j) score[j] = r.score[j];
            if (hessian != nullptr)
                for (size_t j = 0; j < M * M; ++j) hessian[j] = r.hessian[j];
            if (bound != nullptr) *bound = r.bound;
            return PEDPOLY_OK;
        });
    }
    pedpoly::evaluation::FusedResult r;
    polynomial->fused.evaluate(pen, hessian != nullptr, r, polynomial->coefficients);
    if (loglik != nullptr) *loglik = r.log_likelihood;
    if (score != nullptr)
        for (int g = 0; g < 3; ++g) score[g] = r.score[g];
    if (hessian != nullptr) {
        // The single-class result keeps the symmetric matrix as six numbers, the upper triangle
        // row by row. This table finds each entry's place: (1, 2) and (2, 1) both read number 4.
        static const int packed[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) hessian[3 * i + j] = r.hessian[packed[i][j]];
    }
    if (bound != nullptr) *bound = r.bound;
    return PEDPOLY_OK;
}

}  // extern "C"

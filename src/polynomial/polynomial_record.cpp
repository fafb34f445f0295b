// Polynomial records and the likelihood stores: allocation, release, resizing,
// copy, scaling, removal of zero terms.
#include <cstdlib>
#include <cstring>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"

namespace pedpoly::polynomial {

namespace detail {

bool store_terms(Polynomial* target, const double* coef, const int* expo, std::size_t n) {
    resize(target, static_cast<int>(n));
    if (target->coef == nullptr) return false;
    std::memcpy(target->coef, coef, n * sizeof(double));
    std::memcpy(target->expo, expo, n * sizeof(int));
    target->n_term = static_cast<int>(n);
    return true;
}

Scratch& scratch() {
    static thread_local Scratch s;
    return s;
}

unsigned long& memory_failures() {
    static thread_local unsigned long failures = 0;
    return failures;
}

}  // namespace detail

// Memory exhaustion is not reported through these signatures and must not
// end the host process: an allocation that fails leaves the record without
// storage and with no terms, so it reads as not computed and nothing is
// written; detail::memory_failures() counts it.

using detail::usable_terms;

// The record's previous pointers are not read: stores are allocated as raw
// arrays of records whose fields may hold anything before this call.
void allocate(Polynomial* p) {
    if (p == nullptr) return;
    p->coef = static_cast<double*>(std::malloc(sizeof(double)));
    p->expo = static_cast<int*>(std::malloc(sizeof(int)));
    p->n_term = 0;
    if (p->coef == nullptr || p->expo == nullptr) {
        ++detail::memory_failures();
        release(p);
    }
}

void allocate_individual(PolynomialIndividual* p) {
    if (p == nullptr) return;
    for (Polynomial& s : p->slot) allocate(&s);
}

void allocate_individual_all(PolynomialIndividual* store, int n) {
    if (store == nullptr) return;
    for (int i = 0; i < n; ++i) allocate_individual(&store[i]);
}

void allocate_sibling_all(PolynomialSibling* store, int n) {
    if (store == nullptr) return;
    for (int i = 0; i < n; ++i)
        for (Polynomial& s : store[i].slot) allocate(&s);
}

void release(Polynomial* p) {
    if (p == nullptr) return;
    std::free(p->coef);
    std::free(p->expo);
    p->coef = nullptr;
    p->expo = nullptr;
    p->n_term = 0;
}

void resize(Polynomial* p, int n_terms) {
    if (p == nullptr) return;
    const int n = n_terms < 1 ? 1 : n_terms;
    const std::size_t cells = static_cast<std::size_t>(n);
    void* coef = std::realloc(p->coef, cells * sizeof(double));
    if (coef == nullptr) {
        ++detail::memory_failures();
        release(p);
        return;
    }
    p->coef = static_cast<double*>(coef);
    void* expo = std::realloc(p->expo, cells * sizeof(int));
    if (expo == nullptr) {
        ++detail::memory_failures();
        release(p);
        return;
    }
    p->expo = static_cast<int*>(expo);
    // Never leave a count that claims more terms than the arrays hold.
    if (p->n_term > n) p->n_term = n;
}

void set_zero(Polynomial* p) {
    if (p == nullptr) return;
    resize(p, 1);
    if (p->coef == nullptr) return;
    p->coef[0] = 0.0;
    p->expo[0] = 0;
    p->n_term = 1;
}

void remove_zero_terms(Polynomial* p) {
    if (p == nullptr) return;
    const int n = usable_terms(p);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (is_zero(p->coef[i])) continue;
        p->coef[k] = p->coef[i];
        p->expo[k] = p->expo[i];
        ++k;
    }
    if (k == 0) {
        set_zero(p);
        return;
    }
    resize(p, k);
    if (p->coef != nullptr) p->n_term = k;
}

void copy(Polynomial* target, const Polynomial* source) {
    if (target == nullptr || source == nullptr || target == source) return;
    const int n = usable_terms(source);
    if (n == 0) {
        release(target);  // the copy of an empty polynomial holds no storage
        return;
    }
    detail::store_terms(target, source->coef, source->expo, static_cast<std::size_t>(n));
}

void scale(double x, const Polynomial* source, Polynomial* target) {
    if (source == nullptr || target == nullptr) return;
    if (is_zero(x)) {
        set_zero(target);
        return;
    }
    copy(target, source);
    const int n = usable_terms(target);
    for (int i = 0; i < n; ++i) target->coef[i] *= x;
}

void free_store(PolynomialIndividual* store, int n) {
    if (store == nullptr) return;
    for (int i = 0; i < n; ++i)
        for (Polynomial& s : store[i].slot) release(&s);
    std::free(store);
}

void free_sibling_store(PolynomialSibling* store, int n) {
    if (store == nullptr) return;
    for (int i = 0; i < n; ++i)
        for (Polynomial& s : store[i].slot) release(&s);
    std::free(store);
}

}  // namespace pedpoly::polynomial

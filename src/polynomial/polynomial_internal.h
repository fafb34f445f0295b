// Helpers shared by the polynomial sources (not part of the module's interface
// to the rest of the library, but reachable from tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::poly::detail {

// Number of terms an operation may read: 0 for a null record, a non-positive
// count or missing arrays, so that no input leads to a read out of range.
inline int usable_terms(const Polynomial* p) {
    if (p == nullptr || p->n_term <= 0 || p->coef == nullptr || p->expo == nullptr) return 0;
    return p->n_term;
}

// malloc / realloc that abort instead of returning null: every caller writes
// into the block right away, and there is no error channel to report through.
void* checked_malloc(std::size_t bytes);
void* checked_realloc(void* block, std::size_t bytes);

// target := the n terms given (n >= 1), with capacity exactly n. The source
// arrays must not be the target's own.
void store_terms(Polynomial* target, const double* coef, const int* expo, std::size_t n);

// Grows a scratch vector to at least n elements; never shrinks it.
template <class T>
inline T* ensure(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

// Drops the memory of a scratch vector that has grown beyond what is worth
// keeping for the next call.
template <class T>
inline void trim(std::vector<T>& v) {
    constexpr std::size_t kKeepBytes = std::size_t{8} << 20;
    if (v.capacity() * sizeof(T) > kKeepBytes) std::vector<T>().swap(v);
}

// Per-thread scratch reused between calls (the global state is per thread too).
struct Scratch {
    std::vector<double> coef;
    std::vector<int> expo;
    std::vector<double> acc;  // dense accumulator of the product; all +0.0 between calls
    std::vector<int> cursor;
    std::vector<int> offset;            // exponents of a relative to its first, plus a sentinel
    std::vector<std::uint64_t> heap;    // stream heads of the heap merge
};
Scratch& scratch();

// The two strategies of the general product path (both factors with two or more
// strictly ascending terms). They give the same terms, bit for bit; product()
// chooses between them by the exponent range. Exposed for tests.
void product_general_dense(const Polynomial* a, const Polynomial* b, Polynomial* target);
void product_general_heap(const Polynomial* a, const Polynomial* b, Polynomial* target);

}  // namespace pedpoly::poly::detail

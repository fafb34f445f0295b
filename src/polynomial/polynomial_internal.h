// Helpers shared by the polynomial sources (not part of the module's interface
// to the rest of the library, but reachable from tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pedpoly.h"
#include "pedpoly_blocks.h"

namespace pedpoly::polynomial::detail {

// Number of terms an operation may read: 0 for a null record, a non-positive
// count or missing arrays, so that no input leads to a read out of range.
inline int usable_terms(const Polynomial* p) {
    if (p == nullptr || p->n_term <= 0 || p->coef == nullptr || p->expo == nullptr) return 0;
    return p->n_term;
}

// target := the n terms given (n >= 1), with capacity exactly n. The source
// arrays must not be the target's own. When memory runs out the target is left
// empty without storage (not computed) and false is returned.
bool store_terms(Polynomial* target, const double* coef, const int* expo, std::size_t n);

// The cores of sum4 and of the unaffected penetrance factor, writing into
// arrays of the caller's, so that records and the peel's values
// (classic/polynomial_value.h) share one computation and so the same bits.
//
// The four-way merge of in[0..3] into out arrays with room for every input
// term; returns the terms written (0 when there were none or all cancelled).
std::size_t merge_four(const Polynomial* in, double* out_coef, int* out_expo);
// Packed-exponent increment of a genotype's penetrance (1, B or B*B); false
// for a code outside 1..4, which leaves a polynomial unchanged.
bool genotype_step(int genotype, int base, std::int64_t* step);
// Exponents narrowed back to 32 bits after a 64-bit sum (out-of-range inputs wrap).
inline int narrow(std::int64_t e) { return static_cast<int>(static_cast<std::uint32_t>(e)); }
// The affected factor: every exponent moved by step, in place.
void shift_exponents(int* expo, int n, std::int64_t step);
// The unaffected factor: the n terms minus themselves shifted by step, as a
// two-way merge into out arrays with room for 2 n terms; returns the count.
std::size_t unaffected_terms(const double* coef, const int* expo, int n, std::int64_t step, double* out_coef,
                             int* out_expo);

// Allocations that failed on this thread so far. The records and operations
// cannot report exhausted memory through their C signatures (they leave the
// target not computed); a caller that must know, such as kavro, compares the
// count before and after its work.
unsigned long& memory_failures();

// A growable scratch array in C memory. Growth that fails gives a null pointer
// rather than an exception (nothing may unwind into the host), so that an
// operation can leave its target empty instead.
template <class T>
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    // Room for at least n elements, contents kept; null when memory runs out.
    T* reserve(std::size_t n) {
        if (n <= capacity_) return data_;
        std::size_t grown = capacity_ + capacity_ / 2;
        if (grown < n) grown = n;
        if (grown > SIZE_MAX / sizeof(T)) {
            ++memory_failures();
            return nullptr;
        }
        void* block = std::realloc(data_, grown * sizeof(T));
        if (block == nullptr) {
            ++memory_failures();
            return nullptr;
        }
        data_ = static_cast<T*>(block);
        capacity_ = grown;
        return data_;
    }
    // As reserve, with every element beyond the old capacity zero bytes (+0.0).
    T* reserve_zeroed(std::size_t n) {
        const std::size_t old = capacity_;
        if (reserve(n) == nullptr) return nullptr;
        if (capacity_ > old) std::memset(static_cast<void*>(data_ + old), 0, (capacity_ - old) * sizeof(T));
        return data_;
    }
    T* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // Gives the memory back when it has grown beyond what is worth keeping
    // for the next call.
    void trim() {
        constexpr std::size_t kKeepBytes = std::size_t{8} << 20;
        if (capacity_ * sizeof(T) <= kKeepBytes) return;
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
    }

private:
    T* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Per-thread scratch reused between calls (the global state is per thread too).
struct Scratch {
    Buffer<double> coef;
    Buffer<int> expo;
    Buffer<double> acc;            // dense accumulator of the product; all +0.0 between calls
    Buffer<int> cursor;
    Buffer<int> offset;            // exponents of a relative to its first, plus a sentinel
    Buffer<std::uint64_t> heap;    // stream heads of the heap merge
};
Scratch& scratch();

// The two strategies of the general product path (both factors with two or more
// strictly ascending terms). They give the same terms, bit for bit; product()
// chooses between them by the exponent range. Exposed for tests.
void product_general_dense(const Polynomial* a, const Polynomial* b, Polynomial* target);
void product_general_heap(const Polynomial* a, const Polynomial* b, Polynomial* target);
// The general path's terms (both factors with two or more terms), as
// product() chooses them, left in scratch().coef / scratch().expo: their
// count in *count, false when memory ran out. trim_product_scratch() after
// the terms have been copied out.
bool product_general_terms(const Polynomial* a, const Polynomial* b, std::size_t* count);
bool product_dense_terms(const Polynomial* a, const Polynomial* b, std::size_t* count);
bool product_heap_terms(const Polynomial* a, const Polynomial* b, std::size_t* count);
void trim_product_scratch();

}  // namespace pedpoly::polynomial::detail

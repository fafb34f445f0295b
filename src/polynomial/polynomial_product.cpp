// Product of two sorted polynomials.
//
// With a one-term factor the result is the plain outer product. Otherwise the
// result is that of a k-way merge of the streams "a times term t of b": at each
// exponent the products are added from +0.0 in ascending t, merged sums that are
// exactly zero are dropped, the first product a0*b0 is kept as it is, and the
// products of the last stream beyond the last exponent of the second-to-last
// stream (E*) are appended as they are. Instead of scanning the live streams for
// every output term, the products are accumulated per exponent with the streams
// taken in ascending order, which adds them in the same order and so gives the
// same bits: into a dense array over the exponent range when the range is
// compact, otherwise through a heap ordered by (exponent, stream).
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
// Each product is rounded to double before it is added; a fused multiply-add
// would change the last bits of the sums.
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"

namespace pedpoly::polynomial {

namespace {

using detail::Buffer;
using detail::usable_terms;

// Exponent sums are formed in 64 bits so that out-of-range inputs wrap on the
// final store instead of overflowing a signed int.
inline std::int64_t wide(int e) { return static_cast<std::int64_t>(e); }
inline int narrow(std::int64_t e) { return static_cast<int>(static_cast<std::uint32_t>(e)); }

bool strictly_ascending(const int* e, int n) {
    for (int i = 1; i < n; ++i)
        if (e[i] <= e[i - 1]) return false;
    return true;
}

// Slots of the dense accumulator per block of exponents: small enough to stay
// in the first-level cache while all live streams add into it.
constexpr std::int64_t kBlockSlots = 4096;
// Choice between the two strategies. Scanning the dense accumulator costs about
// as much per slot as a heap step costs per product and heap level, so the dense
// one is used while the range is at most a few times N * log2(nB), below a cap on
// its memory.
constexpr std::int64_t kDenseSlotsPerHeapStep = 4;
constexpr std::int64_t kDenseRangeAllowance = 4096;
constexpr std::int64_t kDenseRangeCap = std::int64_t{1} << 24;

bool dense_pays_off(std::int64_t range, int na, int nb) {
    if (range >= kDenseRangeCap) return false;
    std::int64_t levels = 1;
    while ((std::int64_t{1} << levels) < nb) ++levels;
    return range <= kDenseSlotsPerHeapStep * static_cast<std::int64_t>(na) * nb * levels + kDenseRangeAllowance;
}

// Path 1: one factor has a single term; no merging, no zero test.
void outer_product(const Polynomial* a, int na, const Polynomial* b, int nb, Polynomial* dst) {
    const int n = na * nb;  // one of the two is 1
    resize(dst, n);
    if (dst->coef == nullptr) return;  // out of memory: left without storage
    int k = 0;
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            dst->coef[k] = a->coef[i] * b->coef[j];
            dst->expo[k] = narrow(wide(a->expo[i]) + b->expo[j]);
            ++k;
        }
    }
    dst->n_term = n;
}

// Heap entries: (exponent - lowest possible exponent) << 31 | stream, so that one
// unsigned comparison orders by exponent and, on equal exponents, by stream.
// Exponent sums of 32-bit values span less than 2^33, and streams number below 2^31.
using HeapKey = std::uint64_t;
constexpr int kStreamBits = 31;
constexpr HeapKey kStreamMask = (HeapKey{1} << kStreamBits) - 1;

void sift_down(HeapKey* heap, std::size_t size, std::size_t at) {
    const HeapKey moving = heap[at];
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= size) break;
        if (child + 1 < size && heap[child + 1] < heap[child]) ++child;
        if (heap[child] >= moving) break;
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = moving;
}

// Appends to scratch buffers that grow geometrically; remembers a failed growth.
struct Output {
    Buffer<double>& coef;
    Buffer<int>& expo;
    std::size_t k = 0;
    bool failed = false;
    void push(double c, std::int64_t e) {
        if (k >= coef.capacity() || k >= expo.capacity()) {
            const std::size_t grown = std::max<std::size_t>(64, 2 * k);
            if (coef.reserve(grown) == nullptr || expo.reserve(grown) == nullptr) {
                failed = true;
                return;
            }
        }
        coef.data()[k] = c;
        expo.data()[k] = narrow(e);
        ++k;
    }
};

}  // namespace

namespace detail {

bool product_heap_terms(const Polynomial* a, const Polynomial* b, std::size_t* count) {
    const int na = usable_terms(a);
    const int nb = usable_terms(b);
    const double* ca = a->coef;
    const int* ea = a->expo;
    const double* cb = b->coef;
    const int* eb = b->expo;
    const std::int64_t e_star = wide(ea[na - 1]) + eb[nb - 2];
    // The lowest exponent any product can have, found without assuming order.
    const std::int64_t floor = wide(*std::min_element(ea, ea + na)) + *std::min_element(eb, eb + nb);
    auto key = [floor](std::int64_t e, int t) {
        return (static_cast<HeapKey>(e - floor) << kStreamBits) | static_cast<HeapKey>(t);
    };

    Scratch& s = scratch();
    int* cursor = s.cursor.reserve(static_cast<std::size_t>(nb));
    HeapKey* heap = s.heap.reserve(static_cast<std::size_t>(nb));
    if (cursor == nullptr || heap == nullptr) return false;  // out of memory
    for (int t = 0; t < nb; ++t) {
        cursor[t] = t == 0 ? 1 : 0;
        heap[t] = key(wide(ea[cursor[t]]) + eb[t], t);
    }
    std::size_t size = static_cast<std::size_t>(nb);
    for (std::size_t at = size / 2; at-- > 0;) sift_down(heap, size, at);

    Output out{s.coef, s.expo};
    out.push(ca[0] * cb[0], wide(ea[0]) + eb[0]);
    bool open = false;
    std::int64_t open_e = 0;
    double open_c = 0.0;
    while (size > 0 && !out.failed) {
        const HeapKey top = heap[0];
        const int t = static_cast<int>(top & kStreamMask);
        const std::int64_t e = static_cast<std::int64_t>(top >> kStreamBits) + floor;
        const double product = ca[cursor[t]] * cb[t];
        if (open && e == open_e) {
            open_c += product;
        } else {
            if (open && !is_zero(open_c)) out.push(open_c, open_e);
            open = false;
            if (e > e_star) {
                out.push(product, e);  // tail of the last stream: kept as it is
            } else {
                open = true;
                open_e = e;
                open_c = 0.0 + product;
            }
        }
        if (++cursor[t] < na)
            heap[0] = key(wide(ea[cursor[t]]) + eb[t], t);
        else
            heap[0] = heap[--size];
        if (size > 0) sift_down(heap, size, 0);
    }
    if (open && !is_zero(open_c)) out.push(open_c, open_e);
    *count = out.k;
    return !out.failed;
}

bool product_dense_terms(const Polynomial* a, const Polynomial* b, std::size_t* count) {
    const int na = usable_terms(a);
    const int nb = usable_terms(b);
    const double* ca = a->coef;
    const int* ea = a->expo;
    const double* cb = b->coef;
    const int* eb = b->expo;
    const std::int64_t e0 = wide(ea[0]) + eb[0];
    const std::int64_t e_star = wide(ea[na - 1]) + eb[nb - 2];
    const std::int64_t range = e_star - e0;  // slot r holds exponent e0 + r, r = 1 .. range
    // The slot arithmetic relies on ascending factors; anything else goes to the heap merge,
    // which stays in bounds for any input.
    if (!strictly_ascending(ea, na) || !strictly_ascending(eb, nb) || range < 1 ||
        range >= kDenseRangeCap)
        return product_heap_terms(a, b, count);

    // Slots are exponent offsets from e0: a's offsets (with a sentinel above every
    // limit) plus b's offset of the stream. All fit in int, since range < 2^24.
    Scratch& s = scratch();
    double* acc = s.acc.reserve_zeroed(static_cast<std::size_t>(range) + 1);
    int* cursor = s.cursor.reserve(static_cast<std::size_t>(nb));
    int* rel_a = s.offset.reserve(static_cast<std::size_t>(na) + 1);
    if (acc == nullptr || cursor == nullptr || rel_a == nullptr)
        return product_heap_terms(a, b, count);  // needs far less memory
    for (int i = 0; i < na; ++i) rel_a[i] = ea[i] - ea[0];
    rel_a[na] = std::numeric_limits<int>::max();
    for (int t = 0; t < nb; ++t) cursor[t] = t == 0 ? 1 : 0;

    // Blocks of exponents, and within a block the live streams in ascending order:
    // every exponent lies in one block, so its products are added in stream order.
    // Blocks are widened when a is short so that visiting the live streams once per
    // block costs no more than the products themselves.
    const int last_slot = static_cast<int>(range);
    const int block = static_cast<int>(std::max<std::int64_t>(kBlockSlots, (range + na - 1) / na));
    int first_live = 0;   // streams below it are used up
    int first_later = 0;  // streams from it on have not started yet
    for (int begin = 1; begin <= last_slot; begin += block) {
        const int end = begin + block < last_slot + 1 ? begin + block : last_slot + 1;
        while (first_later < nb && wide(eb[first_later]) - eb[0] < end) ++first_later;
        for (int t = first_live; t < first_later; ++t) {
            const int rel_b = eb[t] - eb[0];
            const int limit = end - rel_b;  // a's offsets below it fall in this block
            const double bt = cb[t];
            double* row = acc + rel_b;
            int i = cursor[t];
            for (; rel_a[i] < limit; ++i) row[rel_a[i]] += ca[i] * bt;
            cursor[t] = i;
        }
        while (first_live < first_later && cursor[first_live] == na) ++first_live;
    }

    // What the last stream has left lies beyond E*: the tail.
    const int tail_begin = cursor[nb - 1];
    const std::size_t bound = 1 + static_cast<std::size_t>(range) + static_cast<std::size_t>(na - tail_begin);
    double* out_coef = s.coef.reserve(bound);
    int* out_expo = s.expo.reserve(bound);
    if (out_coef == nullptr || out_expo == nullptr) {
        for (std::int64_t r = 1; r <= range; ++r) acc[r] = 0.0;
        return false;  // out of memory
    }
    std::size_t k = 0;
    out_coef[k] = ca[0] * cb[0];
    out_expo[k] = narrow(e0);
    ++k;
    // Branch-free: every slot is written at k, and k moves on only for a nonzero
    // (or NaN) sum; which slots are zero follows no pattern a branch could predict.
    for (std::int64_t r = 1; r <= range; ++r) {
        const double x = acc[r];
        acc[r] = 0.0;  // leaves the accumulator all +0.0 for the next call
        out_coef[k] = x;
        out_expo[k] = narrow(e0 + r);
        k += static_cast<std::size_t>(!is_zero(x));
    }
    const double b_last = cb[nb - 1];
    const std::int64_t e_last = eb[nb - 1];
    for (int i = tail_begin; i < na; ++i) {
        out_coef[k] = ca[i] * b_last;
        out_expo[k] = narrow(ea[i] + e_last);
        ++k;
    }
    *count = k;
    return true;
}

bool product_general_terms(const Polynomial* a, const Polynomial* b, std::size_t* count) {
    const int na = usable_terms(a);
    const int nb = usable_terms(b);
    const std::int64_t range = wide(a->expo[na - 1]) + b->expo[nb - 2] - (wide(a->expo[0]) + b->expo[0]);
    return dense_pays_off(range, na, nb) ? product_dense_terms(a, b, count) : product_heap_terms(a, b, count);
}

void trim_product_scratch() {
    Scratch& s = scratch();
    s.acc.trim();
    s.coef.trim();
    s.expo.trim();
    s.cursor.trim();
    s.offset.trim();
    s.heap.trim();
}

}  // namespace detail

namespace {

// A general path's terms, left in scratch, stored into target (not computed
// when memory ran out).
template <class Terms>
void store_product(const Polynomial* a, const Polynomial* b, Polynomial* target, Terms terms) {
    const int na = usable_terms(a);
    const int nb = usable_terms(b);
    if (target == nullptr || na < 2 || nb < 2) return;
    std::size_t k = 0;
    detail::Scratch& s = detail::scratch();
    if (terms(a, b, &k))
        detail::store_terms(target, s.coef.data(), s.expo.data(), k);
    else
        release(target);
    detail::trim_product_scratch();
}

}  // namespace

namespace detail {

void product_general_heap(const Polynomial* a, const Polynomial* b, Polynomial* target) {
    store_product(a, b, target, product_heap_terms);
}

void product_general_dense(const Polynomial* a, const Polynomial* b, Polynomial* target) {
    store_product(a, b, target, product_dense_terms);
}

}  // namespace detail

void product(const Polynomial* a, const Polynomial* b, Polynomial* target) {
    if (a == nullptr || b == nullptr || target == nullptr) return;
    const int na = usable_terms(a);
    const int nb = usable_terms(b);
    if (na == 0 || nb == 0) {
        // An empty factor gives the empty product, whatever the other holds.
        release(target);
        return;
    }
    if (na == 1 || nb == 1) {
        if (target == a || target == b) {
            // The factor is read while the result is written: build it apart.
            Polynomial built{nullptr, nullptr, 0};
            outer_product(a, na, b, nb, &built);  // stays empty if memory runs out
            release(target);
            *target = built;
        } else {
            outer_product(a, na, b, nb, target);
        }
        return;
    }
    // The general path reads both factors completely before it touches the target.
    store_product(a, b, target, detail::product_general_terms);
}

}  // namespace pedpoly::polynomial

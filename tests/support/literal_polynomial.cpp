/*
 * Builds small polynomials for tests, compares them down to the coefficient bits, checks their
 * storage and computes a reference product by merging sorted term streams. Terms go from a vector
 * into malloc'd arrays that an owning wrapper frees, and come back as a vector for comparing and
 * printing. The product resizes the arrays of the caller's target, which must be null or malloc'd.
 * Contraction is off because a fused multiply-add in the merge would skip the product's rounding
 * and could change the last bit.
 */
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
// Products are rounded before they are added, as in the library.
#pragma GCC optimize("fp-contract=off")
#endif

#include "support/literal_polynomial.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace pedpoly::testing {

namespace {

// Overwrites both pointers without freeing them, so the record must not own arrays yet. Each array
// gets exactly the term count; an empty list leaves both null.
void fill(Polynomial* p, const std::vector<PolyTerm>& terms) {
    p->coef = nullptr;
    p->expo = nullptr;
    p->n_term = static_cast<int>(terms.size());
    if (terms.empty()) return;
    p->coef = static_cast<double*>(std::malloc(terms.size() * sizeof(double)));
    p->expo = static_cast<int*>(std::malloc(terms.size() * sizeof(int)));
    for (size_t i = 0; i < terms.size(); ++i) {
        p->coef[i] = terms[i].coef;
        p->expo[i] = terms[i].expo;
    }
}

// Sizes the target to n cells (at least one) and sets n_term to n.
void size_target(Polynomial* p, int n) {
    // Asking for at least one cell avoids a zero-byte realloc, which may free the block and return
    // null. With n = 0 the record holds one unused cell and n_term 0.
    const size_t cells = n < 1 ? 1 : static_cast<size_t>(n);
    p->coef = static_cast<double*>(std::realloc(p->coef, cells * sizeof(double)));
    p->expo = static_cast<int*>(std::realloc(p->expo, cells * sizeof(int)));
    p->n_term = n;
}

// Comparing the bits tells -0.0 from +0.0, which == treats as equal; memcpy reads them without
// breaking the aliasing rules.
std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

}  // namespace

ScopedPolynomial::ScopedPolynomial() : p_{nullptr, nullptr, 0} {}

ScopedPolynomial::ScopedPolynomial(const std::vector<PolyTerm>& terms) : p_{nullptr, nullptr, 0} {
    fill(&p_, terms);
}

ScopedPolynomial::~ScopedPolynomial() {
    std::free(p_.coef);
    std::free(p_.expo);
}

ScopedPolynomial::ScopedPolynomial(ScopedPolynomial&& other) noexcept : p_(other.p_) {
    other.p_ = Polynomial{nullptr, nullptr, 0};
}

ScopedPolynomial& ScopedPolynomial::operator=(ScopedPolynomial&& other) noexcept {
    // Without this test a self-move would free the arrays it is meant to keep.
    if (this != &other) {
        std::free(p_.coef);
        std::free(p_.expo);
        p_ = other.p_;
        other.p_ = Polynomial{nullptr, nullptr, 0};
    }
    return *this;
}

std::vector<PolyTerm> ScopedPolynomial::terms() const { return terms_in(p_); }

std::vector<PolyTerm> terms_in(const Polynomial& p) {
    std::vector<PolyTerm> out;
    if (p.coef == nullptr || p.expo == nullptr) return out;
    for (int i = 0; i < p.n_term; ++i) out.push_back(PolyTerm{p.coef[i], p.expo[i]});
    return out;
}

std::string describe(const std::vector<PolyTerm>& terms) {
    std::ostringstream s;
    s.precision(17);
    s << '[';
    for (size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) s << ", ";
        s << terms[i].coef << " @ " << terms[i].expo;
    }
    s << ']';
    return s.str();
}

::testing::AssertionResult bit_identical(const std::vector<PolyTerm>& expected,
                                         const std::vector<PolyTerm>& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure() << "term counts differ: expected " << expected.size()
                                             << ", got " << actual.size() << "\n  expected "
                                             << (expected.size() < 40 ? describe(expected) : "...")
                                             << "\n  actual   "
                                             << (actual.size() < 40 ? describe(actual) : "...");
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool both_nan = std::isnan(expected[i].coef) && std::isnan(actual[i].coef);
        if (expected[i].expo != actual[i].expo ||
            (!both_nan && bits_of(expected[i].coef) != bits_of(actual[i].coef))) {
            std::ostringstream s;
            s.precision(17);
            s << "term " << i << " differs: expected " << expected[i].coef << " @ " << expected[i].expo
              << " (bits " << std::hex << bits_of(expected[i].coef) << std::dec << "), got "
              << actual[i].coef << " @ " << actual[i].expo << " (bits " << std::hex
              << bits_of(actual[i].coef) << ")";
            return ::testing::AssertionFailure() << s.str();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult bit_identical(const Polynomial& expected, const Polynomial& actual) {
    // The counts are compared first because terms_in returns an empty list for a record without
    // arrays, whatever its n_term says.
    if (expected.n_term != actual.n_term)
        return ::testing::AssertionFailure()
               << "n_term differs: expected " << expected.n_term << ", got " << actual.n_term;
    return bit_identical(terms_in(expected), terms_in(actual));
}

::testing::AssertionResult exact_storage(const Polynomial& p) {
    if (p.coef == nullptr && p.expo == nullptr) {
        if (p.n_term == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no storage but n_term " << p.n_term;
    }
    if (p.coef == nullptr || p.expo == nullptr)
        return ::testing::AssertionFailure() << "only one of the two arrays is held";
    const size_t want = p.n_term < 1 ? 1 : static_cast<size_t>(p.n_term);
    const size_t coef_bytes = malloc_usable_size(p.coef);
    const size_t expo_bytes = malloc_usable_size(p.expo);
    // The usable size may exceed the request because the allocator can round up, so an ordinary
    // build only checks a lower bound.
    if (coef_bytes < want * sizeof(double) || expo_bytes < want * sizeof(int))
        return ::testing::AssertionFailure() << "arrays hold " << coef_bytes << " and " << expo_bytes
                                             << " bytes, fewer than " << want << " terms";
#if defined(__SANITIZE_ADDRESS__)
    if (coef_bytes != want * sizeof(double) || expo_bytes != want * sizeof(int))
        return ::testing::AssertionFailure() << "arrays hold " << coef_bytes << " and " << expo_bytes
                                             << " bytes, not exactly " << want << " terms";
#endif
    return ::testing::AssertionSuccess();
}

std::vector<PolyTerm> random_simplex_terms(std::mt19937_64& rng, int n, int degree, int base) {
    std::vector<int> all;
    for (int c = 0; c <= degree; ++c)
        for (int b = 0; b + c <= degree; ++b)
            for (int a = 0; a + b + c <= degree; ++a) all.push_back(a + b * base + c * base * base);
    // Shuffling and then cutting picks n distinct exponents at random; sorting restores the
    // ascending order the merge relies on. With degree 2 and base 3 there are 10 candidates, so n
    // = 12 returns 10 terms.
    std::shuffle(all.begin(), all.end(), rng);
    if (n < static_cast<int>(all.size())) all.resize(static_cast<size_t>(n));
    std::sort(all.begin(), all.end());
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    std::vector<PolyTerm> terms;
    terms.reserve(all.size());
    for (int e : all) terms.push_back(PolyTerm{coef(rng), e});
    return terms;
}

// The merge needs both factors in strictly ascending exponent order. Trace of (1 + x)(1 - x): slot
// 0 gets 1 @ 0, both heads are then 1, their sum 1 - 1 is zero so slot 1 stays free, and step 7
// writes -1 @ 2 there, giving two terms.
void literal_prod_polynomial(const Polynomial* a, const Polynomial* b, Polynomial* target) {
    const int nA = a->n_term;
    const int nB = b->n_term;

    // Path 1: a one-term factor; plain outer product, no zero test.
    if (nA == 1 || nB == 1) {
        const int N = nA * nB;
        size_target(target, N);
        int k = 0;
        for (int i = 0; i < nA; ++i) {
            for (int j = 0; j < nB; ++j) {
                target->coef[k] = a->coef[i] * b->coef[j];
                target->expo[k] = a->expo[i] + b->expo[j];
                ++k;
            }
        }
        return;
    }
    // One-term factors have already returned, so past this test both factors have at least two
    // terms, which makes a->expo[1] below readable.
    if (nA <= 0 || nB <= 0) {
        size_target(target, 0);
        return;
    }

    // Path 2, step 1: scratch, coefficients zeroed; the first term at once.
    const int N = nA * nB;
    // N cells are enough, since a product adds at most one result term. The zeroed coefficients
    // let step 5 build a slot with += alone.
    double* coef = static_cast<double*>(std::calloc(static_cast<size_t>(N), sizeof(double)));
    int* expo = static_cast<int*>(std::malloc(static_cast<size_t>(N) * sizeof(int)));
    int* cursor = static_cast<int*>(std::calloc(static_cast<size_t>(nB), sizeof(int)));
    int* head = static_cast<int*>(std::malloc(static_cast<size_t>(nB) * sizeof(int)));
    // The two smallest exponents give a sum no other product can reach, so slot 0 needs no
    // merging. It is kept even if its coefficient is zero.
    coef[0] = a->coef[0] * b->coef[0];
    expo[0] = a->expo[0] + b->expo[0];
    int k = 1;

    // Step 2: stream 0 starts at its second product, the others at their first.
    cursor[0] = 1;
    head[0] = a->expo[1] + b->expo[0];
    for (int t = 1; t < nB; ++t) head[t] = a->expo[0] + b->expo[t];
    // lo is the first stream with products left. Streams run out in index order because their last
    // exponents, a's largest plus b->expo[t], ascend with t, so counting the finished ones is
    // enough.
    int lo = 0;

    // Step 3: merge until only the last stream is left.
    while (lo != nB - 1) {
        // Step 4: smallest head; the first stream holding it leads.
        int leader = lo;
        int m = head[lo];
        for (int t = lo + 1; t < nB; ++t) {
            if (head[t] < m) {
                m = head[t];
                leader = t;
            }
        }
        // Written before the sum is known; if step 6 drops the term, the next term overwrites it.
        // A NaN sum compares unequal to zero and stays.
        expo[k] = m;
        // Step 5: add every head equal to m, in stream order.
        for (int t = leader; t < nB; ++t) {
            if (head[t] != m) continue;
            // Rounding depends on the order of the additions, so taking the streams in another
            // order could change the last bits.
            coef[k] += a->coef[cursor[t]] * b->coef[t];
            ++cursor[t];
            if (cursor[t] == nA)
                ++lo;
            else
                head[t] = a->expo[cursor[t]] + b->expo[t];
        }
        // Step 6: a zero sum is dropped and its slot reused.
        if (coef[k] != 0.0) ++k;
    }

    // Step 7: the rest of the last stream, without a zero test.
    for (int i = cursor[nB - 1]; i < nA; ++i) {
        // The cursor has already passed the products used in the merge. The remaining exponents
        // are larger than those written, so nothing is left to add up.
        coef[k] = a->coef[i] * b->coef[nB - 1];
        expo[k] = a->expo[i] + b->expo[nB - 1];
        ++k;
    }

    // Step 8: exact size, copy, release the scratch.
    size_target(target, k);
    std::memcpy(target->coef, coef, static_cast<size_t>(k) * sizeof(double));
    std::memcpy(target->expo, expo, static_cast<size_t>(k) * sizeof(int));
    std::free(coef);
    std::free(expo);
    std::free(cursor);
    std::free(head);
}

}  // namespace pedpoly::testing

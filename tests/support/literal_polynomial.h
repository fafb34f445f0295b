// Test support for the polynomial module: an owning Polynomial for tests, bit-exact
// comparison, and the product written as a plain step-by-step stream merge, kept
// as the reference the fast product must reproduce bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pedpoly.h"
#include "pedpoly_blocks.h"

namespace pedpoly::testing {

struct PolyTerm {
    double coef;
    int expo;
};

// A Polynomial whose malloc'd arrays are released when it goes out of scope.
// Built directly with malloc, independently of the module under test.
class ScopedPolynomial {
public:
    ScopedPolynomial();                                   // empty, no storage
    explicit ScopedPolynomial(const std::vector<PolyTerm>& terms);  // capacity = term count
    ~ScopedPolynomial();
    ScopedPolynomial(ScopedPolynomial&& other) noexcept;
    ScopedPolynomial& operator=(ScopedPolynomial&& other) noexcept;
    ScopedPolynomial(const ScopedPolynomial&) = delete;
    ScopedPolynomial& operator=(const ScopedPolynomial&) = delete;

    Polynomial* get() { return &p_; }
    const Polynomial* get() const { return &p_; }
    Polynomial& operator*() { return p_; }
    Polynomial* operator->() { return &p_; }
    const Polynomial* operator->() const { return &p_; }
    std::vector<PolyTerm> terms() const;

private:
    Polynomial p_;
};

// Terms of any polynomial record (n_term of them; none when its arrays are missing).
std::vector<PolyTerm> terms_in(const Polynomial& p);

// Readable form, e.g. "[1 @ 0, -0 @ 3, nan @ 5]".
std::string describe(const std::vector<PolyTerm>& terms);

// Same count and, term for term, the same exponent and the same coefficient bits
// (so -0.0 differs from +0.0). Any NaN matches any NaN: which operand's sign and
// payload a sum of two NaNs carries depends on the operand order the compiler picks.
::testing::AssertionResult bit_identical(const std::vector<PolyTerm>& expected,
                                         const std::vector<PolyTerm>& actual);
::testing::AssertionResult bit_identical(const Polynomial& expected, const Polynomial& actual);

// Storage rule: the arrays hold room for max(n_term, 1) terms, and exactly that
// much when the allocator can tell (under AddressSanitizer, which records the
// requested size); an empty polynomial that holds no storage passes too.
::testing::AssertionResult exact_storage(const Polynomial& p);

// n distinct packed exponents a + b*B + c*B*B with a + b + c <= degree, drawn at
// random and sorted, with random coefficients in (-1, 1) (needs degree < base).
std::vector<PolyTerm> random_simplex_terms(std::mt19937_64& rng, int n, int degree, int base);

// The product as a literal transcription of its two paths: the outer product
// when a factor has one term, otherwise the merge of the streams "a times term t
// of b" with a linear scan over the live streams for every result term. A
// factor that is empty while the other has two or more terms gives an empty
// target. The target's arrays are realloc'd to the result's term count.
void literal_prod_polynomial(const Polynomial* a, const Polynomial* b, Polynomial* target);

}  // namespace pedpoly::testing

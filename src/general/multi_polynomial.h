// Exact sparse polynomials for the general peel: real (double) coefficients
// over the 3 * C variables x[3c + g] = pen[c][g], the penetrance of genotype
// class g in liability class c.
//
// Representation. A monomial's exponents are packed into a key of `words`
// 64-bit words: every exponent takes a field of `width` bits, the same for
// all variables; a word holds floor(64 / width) fields and a field never
// straddles two words; variable v lives in word v / per_word at bit
// (v % per_word) * width. One class with exponents below 2^21 therefore
// takes one word, and more classes or degrees simply take more words (the
// fallback is the same code with longer keys). Multiplying monomials adds
// keys word by word: the width is chosen from the largest exponent the
// pedigree can reach, so fields never carry into each other.
//
// Terms are kept sorted by key, strictly ascending, where keys compare
// lexicographically from the last variable to the first (the last word is
// the most significant, and within a word the higher bits). For one class
// this is the order of kavro's packed exponents a + bB + cB^2 for every base
// B above the degree. No stored coefficient is exactly zero: the zero
// polynomial has no terms (and T{} is zero).
//
// MultiPolynomial is a value type (it owns its arrays); products use a dense
// accumulator when the product's exponent box is small and a sort otherwise,
// with per-thread scratch kept between calls.
//
// Rounding count. Each polynomial also carries rounding(): a number N such
// that every stored coefficient is the exact result of its operations with
// each of its expansion terms multiplied by at most N factors (1 + delta),
// |delta| <= 2^-53, as long as nothing underflows. The operations keep it:
// a sum takes the larger count plus 1; a product a * b takes N_a + N_b + 1
// for the multiplication plus min(terms(a), terms(b)) - 1 for the additions
// of a coefficient's at most that many products (summed one after another
// on every path); scale() by a power of two adds nothing, by anything else
// 1. It is a rigorous error count only when the additions never cancel
// (operands of one sign per monomial, as in the peel: see
// evaluation/multi_rounding.cpp); constants start at 0 unless set_rounding()
// says how they were rounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "general/peel_number.h"

namespace pedpoly::general {

// How the exponents of one pedigree's polynomials are packed.
struct MonomialLayout {
    int variables = 0;  // 3 * classes
    int width = 0;      // bits per exponent field
    int per_word = 0;   // fields per 64-bit word
    int words = 0;      // words per key

    MonomialLayout() = default;
    // Room for every exponent up to max_exponent in each of 3 * n_classes variables.
    MonomialLayout(int n_classes, int max_exponent);
    bool operator==(const MonomialLayout& o) const {
        return variables == o.variables && width == o.width && words == o.words;
    }
    bool operator!=(const MonomialLayout& o) const { return !(*this == o); }
};

class MultiPolynomial {
public:
    MultiPolynomial() = default;  // zero (no layout yet: adopts its operand's)

    static MultiPolynomial constant(const MonomialLayout& layout, double c);
    // c * x[variable]
    static MultiPolynomial variable(const MonomialLayout& layout, int variable, double c = 1.0);

    MultiPolynomial& operator+=(const MultiPolynomial& o);
    MultiPolynomial& operator*=(const MultiPolynomial& o);
    friend MultiPolynomial operator*(const MultiPolynomial& a, const MultiPolynomial& b);
    void scale(double c);

    const MonomialLayout& layout() const { return layout_; }
    int terms() const { return static_cast<int>(coef_.size()); }
    bool is_zero() const { return coef_.empty(); }
    double coefficient(int i) const { return coef_[static_cast<size_t>(i)]; }
    // The layout.variables exponents of term i.
    void exponents(int i, int* out) const;
    // The value at x (layout.variables values), by plain summation.
    double evaluate(const double* x) const;

    // The rounding count (see above), and for leaves whose constants were
    // themselves computed (a prior p * p: 1), setting it.
    double rounding() const { return rounding_; }
    void set_rounding(double n) { rounding_ = n; }

private:
    friend struct MultiPolynomialOps;
    MonomialLayout layout_;
    std::vector<uint64_t> keys_;  // terms() * layout_.words
    std::vector<double> coef_;
    double rounding_ = 0.0;
};

static_assert(is_peel_number_v<MultiPolynomial>);

}  // namespace pedpoly::general

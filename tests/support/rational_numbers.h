// Exact numbers for the general peel in the tests (GMP): a rational value
// and a polynomial with rational coefficients, each with its Leaves, so that
// a plan can be run without rounding and compared with the double types.
#pragma once

#ifdef PEDPOLY_HAVE_GMP

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <vector>

#include "core/pedigree.h"

namespace pedpoly::testing {

struct RationalNumber {
    mpq_class v = 0;

    RationalNumber() = default;
    explicit RationalNumber(const mpq_class& x) : v(x) {}
    RationalNumber& operator+=(const RationalNumber& o) {
        v += o.v;
        return *this;
    }
    RationalNumber& operator*=(const RationalNumber& o) {
        v *= o.v;
        return *this;
    }
    friend RationalNumber operator*(const RationalNumber& a, const RationalNumber& b) {
        return RationalNumber(mpq_class(a.v * b.v));
    }
    void scale(double c) { v *= mpq_class(c); }
};

// Priors and penetrance factors from exact doubles (every double is a rational).
class RationalLeaves {
public:
    RationalLeaves(const core::Pedigree& ped, double allele_freq, const double* pen);
    RationalNumber one() const { return RationalNumber(mpq_class(1)); }
    RationalNumber prior(int g) const { return RationalNumber(prior_[g]); }
    RationalNumber penetrance(int row, int g) const;

private:
    const core::Pedigree& ped_;
    std::vector<mpq_class> pen_;
    mpq_class prior_[3];
};

// Exponent vector (3 per class) -> exact coefficient; no zero stored.
struct RationalPolynomial {
    std::map<std::vector<int>, mpq_class> terms;

    RationalPolynomial& operator+=(const RationalPolynomial& o);
    RationalPolynomial& operator*=(const RationalPolynomial& o);
    friend RationalPolynomial operator*(const RationalPolynomial& a, const RationalPolynomial& b);
    void scale(double c);
};

class RationalPolynomialLeaves {
public:
    RationalPolynomialLeaves(const core::Pedigree& ped, double allele_freq);
    RationalPolynomial one() const { return one_; }
    RationalPolynomial prior(int g) const { return prior_[g]; }
    RationalPolynomial penetrance(int row, int g) const;

private:
    const core::Pedigree& ped_;
    int variables_;
    RationalPolynomial one_, prior_[3];
};

}  // namespace pedpoly::testing

#endif

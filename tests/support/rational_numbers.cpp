/*
 * Supplies the exact leaves and polynomial arithmetic for a peel over GMP rationals. Both leaves
 * classes turn the allele frequency into genotype priors and a row's status into a factor: x for
 * status 2, 1 - x for status 1, and one otherwise. RationalLeaves puts a number in for x, while
 * RationalPolynomialLeaves keeps it as a variable.
 */
#include "support/rational_numbers.h"

#ifdef PEDPOLY_HAVE_GMP

namespace pedpoly::testing {

RationalLeaves::RationalLeaves(const core::Pedigree& ped, double allele_freq, const double* pen) : ped_(ped) {
    for (int i = 0; i < 3 * ped.n_classes; ++i) pen_.emplace_back(pen[i]);
    // The double converts without rounding and q is a rational difference, so the priors sum to
    // exactly 1.
    const mpq_class p(allele_freq), q = 1 - p;
    prior_[0] = p * p;
    prior_[1] = 2 * p * q;
    prior_[2] = q * q;
}

RationalNumber RationalLeaves::penetrance(int row, int g) const {
    const size_t r = static_cast<size_t>(row);
    const mpq_class& x = pen_[static_cast<size_t>(3 * ped_.liability[r] + g)];
    switch (ped_.status[r]) {
        case 2: return RationalNumber(x);
        case 1: return RationalNumber(mpq_class(1 - x));
        default: return one();
    }
}

RationalPolynomial& RationalPolynomial::operator+=(const RationalPolynomial& o) {
    for (const auto& [e, c] : o.terms) {
        mpq_class& t = terms[e];
        t += c;
        // A cancelled term is erased, so that equal polynomials have equal maps.
        if (t == 0) terms.erase(e);
    }
    return *this;
}

RationalPolynomial operator*(const RationalPolynomial& a, const RationalPolynomial& b) {
    RationalPolynomial r;
    for (const auto& [ea, ca] : a.terms)
        for (const auto& [eb, cb] : b.terms) {
            std::vector<int> e = ea;
            for (size_t i = 0; i < e.size(); ++i) e[i] += eb[i];
            r.terms[e] += ca * cb;
        }
    // Zeros go only after all products are in, since a later product may still add to the same
    // exponent.
    for (auto it = r.terms.begin(); it != r.terms.end();) it = it->second == 0 ? r.terms.erase(it) : std::next(it);
    return r;
}

RationalPolynomial& RationalPolynomial::operator*=(const RationalPolynomial& o) {
    *this = *this * o;
    return *this;
}

void RationalPolynomial::scale(double c) {
    if (c == 0.0) {
        terms.clear();
        return;
    }
    const mpq_class x(c);
    for (auto& [e, v] : terms) v *= x;
}

RationalPolynomialLeaves::RationalPolynomialLeaves(const core::Pedigree& ped, double allele_freq)
    : ped_(ped), variables_(3 * ped.n_classes) {
    const std::vector<int> zero(static_cast<size_t>(variables_), 0);
    // The constant term has an all-zero exponent vector of full length, so that products can add
    // entries index by index.
    one_.terms[zero] = 1;
    const mpq_class p(allele_freq), q = 1 - p;
    const mpq_class prior[3] = {p * p, 2 * p * q, q * q};
    for (int g = 0; g < 3; ++g)
        if (prior[g] != 0) prior_[g].terms[zero] = prior[g];
}

RationalPolynomial RationalPolynomialLeaves::penetrance(int row, int g) const {
    const size_t r = static_cast<size_t>(row);
    std::vector<int> e(static_cast<size_t>(variables_), 0);
    // Class 1 and genotype 2 give variable 3 * 1 + 2 = 5.
    e[static_cast<size_t>(3 * ped_.liability[r] + g)] = 1;
    RationalPolynomial out;
    switch (ped_.status[r]) {
        case 2: out.terms[e] = 1; return out;
        case 1:
            out = one_;
            out.terms[e] = -1;
            return out;
        default: return one_;
    }
}

}  // namespace pedpoly::testing

#endif

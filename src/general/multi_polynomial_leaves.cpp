#include "general/multi_polynomial_leaves.h"

#include <algorithm>

namespace pedpoly::general {

MultiPolynomialLeaves::MultiPolynomialLeaves(const core::Pedigree& ped, double allele_freq)
    : ped_(ped), layout_(std::max(ped.n_classes, 1), std::max(ped.phenotyped_in_part, 1)) {
    const double p = allele_freq, q = 1.0 - allele_freq;
    one_ = MultiPolynomial::constant(layout_, 1.0);
    prior_[0] = MultiPolynomial::constant(layout_, p * p);
    prior_[1] = MultiPolynomial::constant(layout_, 2.0 * (p * q));
    prior_[2] = MultiPolynomial::constant(layout_, q * q);
    // Against the priors of the exact p: q = 1 - p rounds once, so q * q
    // carries 3 roundings, 2 (p q) 2 and p * p 1.
    for (MultiPolynomial& prior : prior_) prior.set_rounding(3.0);
    for (int v = 0; v < layout_.variables; ++v) {
        affected_.push_back(MultiPolynomial::variable(layout_, v));
        MultiPolynomial u = one_;
        u += MultiPolynomial::variable(layout_, v, -1.0);
        u.set_rounding(0.0);  // 1 - x: both coefficients exact
        unaffected_.push_back(u);
    }
}

MultiPolynomial MultiPolynomialLeaves::penetrance(int row, int g) const {
    const size_t r = static_cast<size_t>(row);
    const size_t v = static_cast<size_t>(3 * ped_.liability[r] + g);
    switch (ped_.status[r]) {
        case 2: return affected_[v];
        case 1: return unaffected_[v];
        default: return one_;
    }
}

}  // namespace pedpoly::general

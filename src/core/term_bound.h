// How many terms a pedigree's likelihood polynomial can have (what callers
// allocate for kavro's output, what the method rule weighs) and whether a
// base decodes a packed polynomial's exponents in 32 bits.
#pragma once

#include <vector>

#include "core/pedigree.h"

namespace pedpoly::core {

// Most terms the polynomial can have: with k_c phenotyped individuals in
// class c, the product over classes of (k_c+1)(k_c+2)(k_c+3)/6 (three
// penetrances per class, total degree at most k_c in each class). Saturates
// at LLONG_MAX.
long long term_bound(const std::vector<int>& phenotyped_per_class);
long long term_bound(const Pedigree& ped);

// term_bound() for k phenotyped individuals in one class: (k+1)(k+2)(k+3)/6.
inline long long max_terms(int k) { return term_bound(std::vector<int>{k}); }

// Exponents a + b*B + c*B*B decode only for a base B above the phenotyped
// count k, and stay in 32 bits while (k+1)*B^2 <= 2^31. B <= 46340 is tested
// first so that the product cannot overflow.
inline bool base_fits(int k, int base) {
    if (base <= k || base > 46340) return false;
    const long long b = base;
    return (static_cast<long long>(k) + 1) * b * b <= (1LL << 31);
}

}  // namespace pedpoly::core

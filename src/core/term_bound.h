// The two numbers that size a packed polynomial of one liability class: the
// most terms it can have (what callers allocate for kavro's output) and
// whether a base decodes its exponents in 32 bits.
#pragma once

#include <vector>

#include "core/method_policy.h"

namespace pedpoly::core {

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

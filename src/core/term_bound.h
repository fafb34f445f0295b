// The two numbers that size a packed polynomial. The most terms a likelihood polynomial can have: one per monomial
// pen0^a pen1^b pen2^c with a + b + c = k for k phenotyped individuals, that
// is (k+1)(k+2)(k+3)/6 counting every degree up to k. Callers size the
// buffers kavro writes with it.
#pragma once

namespace pedpoly::core {

inline long long max_terms(int k) {
    const long long kk = k < 0 ? 0 : k;
    return (kk + 1) * (kk + 2) * (kk + 3) / 6;
}

// Exponents a + b*B + c*B*B decode only for a base B above the phenotyped
// count k, and stay in 32 bits while (k+1)*B^2 <= 2^31. B <= 46340 is tested
// first so that the product cannot overflow.
inline bool base_fits(int k, int base) {
    if (base <= k || base > 46340) return false;
    const long long b = base;
    return (static_cast<long long>(k) + 1) * b * b <= (1LL << 31);
}

}  // namespace pedpoly::core

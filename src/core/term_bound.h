// The most terms a likelihood polynomial can have: one per monomial
// pen0^a pen1^b pen2^c with a + b + c = k for k phenotyped individuals, that
// is (k+1)(k+2)(k+3)/6 counting every degree up to k. Callers size the
// buffers kavro writes with it.
#pragma once

namespace pedpoly::core {

inline long long max_terms(int k) {
    const long long kk = k < 0 ? 0 : k;
    return (kk + 1) * (kk + 2) * (kk + 3) / 6;
}

}  // namespace pedpoly::core

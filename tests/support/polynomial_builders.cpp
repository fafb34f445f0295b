/*
 * Copies term lists into a Polynomial's C arrays and back, so that tests can write polynomials as
 * plain pairs.
 */
#include "support/polynomial_builders.h"

#include <cstdlib>

namespace pedpoly::testing {

void set_terms(Polynomial* p, const Terms& terms) {
    // An empty list still gets one slot, since realloc to size zero may free the block.
    const size_t n = terms.empty() ? 1 : terms.size();
    p->coef = static_cast<double*>(std::realloc(p->coef, n * sizeof(double)));
    p->expo = static_cast<int*>(std::realloc(p->expo, n * sizeof(int)));
    for (size_t i = 0; i < terms.size(); ++i) {
        p->coef[i] = terms[i].first;
        p->expo[i] = terms[i].second;
    }
    p->n_term = static_cast<int>(terms.size());
}

Terms terms_of(const Polynomial& p) {
    Terms t;
    for (int i = 0; i < p.n_term; ++i) t.emplace_back(p.coef[i], p.expo[i]);
    return t;
}

}  // namespace pedpoly::testing

// In-place multiplication by a penetrance factor: pen[c] for an affected
// individual, (1 - pen[c]) for an unaffected one, c the genotype's class.
#include <cstddef>
#include <cstdint>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"

namespace pedpoly::polynomial {

namespace detail {

// Gives the exponent distance that the genotype's penetrance adds in packed form: with base 10,
// genotypes 1 to 4 give 1, 10, 10 and 100. The square is taken in 64 bits, so it cannot overflow
// int; on false, step is left unwritten.
bool genotype_step(int genotype, int base, std::int64_t* step) {
    const std::int64_t b = base;
    switch (genotype) {
        case 1: *step = 1; return true;
        case 2:
        case 3: *step = b; return true;
        case 4: *step = b * b; return true;
        default: return false;
    }
}

// Adding one step to every exponent keeps the terms in order as long as the results fit an int, so
// no sort or merge follows.
void shift_exponents(int* expo, int n, std::int64_t step) {
    for (int i = 0; i < n; ++i) expo[i] = narrow(expo[i] + step);
}

// Both cursors walk the same ascending input, i as it stands and j shifted and negated. The
// outputs need room for 2n terms and must not overlap the input. For 2 + 3x with step 1 it writes
// 2, then 3 - 2 = 1 at exponent 1, then -3 at exponent 2.
std::size_t unaffected_terms(const double* c, const int* e, int n, std::int64_t step, double* out_coef,
                             int* out_expo) {
    std::size_t k = 0;
    int i = 0;
    int j = 0;
    while (i < n && j < n) {
        const std::int64_t first = e[i];
        // Compared in 64 bits before narrowing, so a large shifted exponent still sorts last.
        const std::int64_t second = e[j] + step;
        if (first < second) {
            out_coef[k] = c[i];
            out_expo[k] = e[i];
            ++k;
            ++i;
        } else if (second < first) {
            out_coef[k] = -c[j];
            out_expo[k] = narrow(second);
            ++k;
            ++j;
        } else {
            const double merged = c[i] + (-c[j]);
            if (!is_zero(merged)) {
                out_coef[k] = merged;
                out_expo[k] = e[i];
                ++k;
            }
            ++i;
            ++j;
        }
    }
    for (; i < n; ++i, ++k) {
        out_coef[k] = c[i];
        out_expo[k] = e[i];
    }
    // With a positive step the shifted copy trails, so its last terms end up here.
    for (; j < n; ++j, ++k) {
        out_coef[k] = -c[j];
        out_expo[k] = narrow(e[j] + step);
    }
    return k;
}

}  // namespace detail

namespace {

// p - (p shifted by step), as a two-way merge; only the sums of paired terms
// are tested for zero.
void multiply_unaffected(Polynomial* p, std::int64_t step) {
    const int n = p->n_term;
    detail::Scratch& s = detail::scratch();
    const std::size_t bound = 2 * static_cast<std::size_t>(n);
    double* out_coef = s.coef.reserve(bound);
    int* out_expo = s.expo.reserve(bound);
    if (out_coef == nullptr || out_expo == nullptr) {
        release(p);  // out of memory: not computed
        return;
    }
    const std::size_t k = detail::unaffected_terms(p->coef, p->expo, n, step, out_coef, out_expo);
    if (k == 0)
        set_zero(p);
    else
        detail::store_terms(p, out_coef, out_expo, k);
    s.coef.trim();
    s.expo.trim();
}

}  // namespace

void penetrance(int status, int genotype, Polynomial* p, int base) {
    if (p == nullptr || status == 0) return;
    // Tested before the genotype and the status code, so an empty record becomes a computed zero
    // even when either is out of range.
    if (detail::usable_terms(p) == 0) {
        set_zero(p);
        return;
    }
    std::int64_t step = 0;
    if (!detail::genotype_step(genotype, base, &step)) return;
    // Any other status code leaves a nonempty polynomial unchanged.
    if (status == 2)
        detail::shift_exponents(p->expo, p->n_term, step);
    else if (status == 1)
        multiply_unaffected(p, step);
}

}  // namespace pedpoly::polynomial

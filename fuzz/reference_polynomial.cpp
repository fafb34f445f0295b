/*
 * Works out polynomial sums, phenotype products and scalings term by term, and checks a Polynomial
 * against such results. A Terms value holds coefficients and exponents in parallel vectors, which
 * the merging functions need in ascending exponent order. Where merging or filtering leaves no
 * term, the result is the one-term zero polynomial. Comparison is bitwise, so contraction is off
 * under clang: a fused multiply-add rounds once instead of twice and can change the last bit.
 */
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

#include "reference_polynomial.h"
#include "pedpoly_blocks.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace pedpoly::fuzz {

namespace {

// Any two NaNs match whatever their bits; otherwise the bytes decide, so 0.0 and -0.0 differ
// although == calls them equal.
bool same_double(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// Seventeen significant digits tell any two finite doubles apart, so even a last-bit mismatch is
// visible in the message.
std::string term_text(double c, int e) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g @ %d", c, e);
    return buf;
}

}  // namespace

// Null arrays or a count below 1 give zero terms, which same_terms does not equate with
// zero_polynomial's single term.
Terms terms_of(const Polynomial& p) {
    Terms t;
    if (p.n_term <= 0 || p.coef == nullptr || p.expo == nullptr) return t;
    t.n_term = p.n_term;
    t.coef.assign(p.coef, p.coef + p.n_term);
    t.expo.assign(p.expo, p.expo + p.n_term);
    return t;
}

Terms zero_polynomial() {
    Terms t;
    t.n_term = 1;
    t.coef = {0.0};
    t.expo = {0};
    return t;
}

// Four-way merge by exponent. Exponents must not be negative, since -1 marks an exhausted input.
// Heads 2, 0, 0, -1 give m = 0 and leader 2; input 3 is then added and both cursors advance.
Terms ref_sum4(const Terms in[4]) {
    // Heads are -1 for an input with no term left; the eval_min rule picks the leader.
    int cursor[4] = {0, 0, 0, 0};
    auto head = [&](int g) { return cursor[g] < in[g].n_term ? in[g].expo[static_cast<size_t>(cursor[g])] : -1; };
    Terms out;
    for (;;) {
        int m = 0, leader = 0;
        ref_eval_min(head(0), head(1), head(2), head(3), &m, &leader);
        if (leader == 0) break;
        const int L = leader - 1;
        double c = in[L].coef[static_cast<size_t>(cursor[L])];
        ++cursor[L];
        // Ties go to the lowest position, so no input before L can have head m. Adding in index
        // order also fixes the rounding.
        for (int g = L + 1; g < 4; ++g) {
            if (head(g) == m) {
                c = c + in[g].coef[static_cast<size_t>(cursor[g])];
                ++cursor[g];
            }
        }
        // Drops cancelled sums and zeros already in the input, of either sign; a NaN compares
        // unequal and stays.
        if (c == 0.0) continue;
        out.coef.push_back(c);
        out.expo.push_back(m);
        ++out.n_term;
    }
    return out.n_term == 0 ? zero_polynomial() : out;
}

// Status 2 multiplies by the monomial with exponent step, status 1 by one minus that monomial.
// With base 10, genotype 4 and status 2, exponent 3 becomes 103.
Terms ref_penetrance(int status, int genotype, const Terms& in, long long base) {
    if (status == 0) return in;
    if (in.n_term <= 0) return zero_polynomial();
    long long step = 0;
    if (genotype == 1) step = 1;
    else if (genotype == 2 || genotype == 3) step = base;
    else if (genotype == 4) step = base * base;
    else return in;
    if (status == 2) {
        Terms out = in;
        // The sum is formed in long long, then narrowed, so base must keep shifted exponents
        // within int.
        for (int& e : out.expo) e = static_cast<int>(e + step);
        return out;
    }
    if (status != 1) return in;
    // p minus p shifted by the step, merged.
    const int n = in.n_term;
    // The first n slots hold the input, the next n its negated, shifted copy. For 2 @ 0, 2 @ 1 and
    // step 1 the copy is -2 @ 1, -2 @ 2, and merging leaves 2 @ 0, -2 @ 2.
    std::vector<double> c(2 * static_cast<size_t>(n));
    std::vector<long long> e(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        c[static_cast<size_t>(i)] = in.coef[static_cast<size_t>(i)];
        e[static_cast<size_t>(i)] = in.expo[static_cast<size_t>(i)];
        c[static_cast<size_t>(n + i)] = -in.coef[static_cast<size_t>(i)];
        e[static_cast<size_t>(n + i)] = in.expo[static_cast<size_t>(i)] + step;
    }
    Terms out;
    auto append = [&](double coef, long long expo) {
        out.coef.push_back(coef);
        out.expo.push_back(static_cast<int>(expo));
        ++out.n_term;
    };
    int i = 0, j = n;
    while (i < n && j < 2 * n) {
        if (e[static_cast<size_t>(i)] < e[static_cast<size_t>(j)]) {
            append(c[static_cast<size_t>(i)], e[static_cast<size_t>(i)]);
            ++i;
        } else if (e[static_cast<size_t>(j)] < e[static_cast<size_t>(i)]) {
            append(c[static_cast<size_t>(j)], e[static_cast<size_t>(j)]);
            ++j;
        } else {
            const double s = c[static_cast<size_t>(i)] + c[static_cast<size_t>(j)];
            // Only a cancelled tie is dropped here; a zero coefficient without a partner is kept,
            // unlike in ref_sum4.
            if (s != 0.0) append(s, e[static_cast<size_t>(i)]);
            ++i;
            ++j;
        }
    }
    for (; i < n; ++i) append(c[static_cast<size_t>(i)], e[static_cast<size_t>(i)]);
    for (; j < 2 * n; ++j) append(c[static_cast<size_t>(j)], e[static_cast<size_t>(j)]);
    return out.n_term == 0 ? zero_polynomial() : out;
}

Terms ref_remove_zero_terms(const Terms& in) {
    Terms out;
    for (int i = 0; i < in.n_term; ++i) {
        if (in.coef[static_cast<size_t>(i)] == 0.0) continue;
        out.coef.push_back(in.coef[static_cast<size_t>(i)]);
        out.expo.push_back(in.expo[static_cast<size_t>(i)]);
        ++out.n_term;
    }
    return out.n_term == 0 ? zero_polynomial() : out;
}

// A zero factor discards every term, even infinite or NaN ones. With other factors, products that
// underflow to zero stay as terms.
Terms ref_scale(double x, const Terms& in) {
    if (x == 0.0) return zero_polynomial();
    Terms out = in;
    for (double& c : out.coef) c = c * x;
    return out;
}

// Position counts from 1 and is 0, with min -1, when all four are absent. The strict comparison
// keeps the first of equals: 5, -1, 3, 3 gives min 3, position 3.
void ref_eval_min(int e1, int e2, int e3, int e4, int* min, int* position) {
    const int e[4] = {e1, e2, e3, e4};
    int best = e[0];
    int where = e[0] == -1 ? 0 : 1;
    for (int k = 1; k < 4; ++k) {
        if (e[k] == -1) continue;
        if (best == -1 || e[k] < best) {
            best = e[k];
            where = k + 1;
        }
    }
    *min = best;
    *position = where;
}

// Reports the first difference only; why is written just on failure and must not be null.
// Comparing counts first keeps the indexing below in range.
bool same_terms(const Terms& want, const Terms& got, std::string* why) {
    if (want.n_term != got.n_term) {
        *why = "n_term " + std::to_string(got.n_term) + ", expected " + std::to_string(want.n_term);
        return false;
    }
    for (int i = 0; i < want.n_term; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (want.expo[k] != got.expo[k] || !same_double(want.coef[k], got.coef[k])) {
            *why = "term " + std::to_string(i) + ": " + term_text(got.coef[k], got.expo[k]) + ", expected " +
                   term_text(want.coef[k], want.expo[k]);
            return false;
        }
    }
    return true;
}

bool same_terms(const Terms& want, const Polynomial& got, std::string* why) {
    if (got.n_term > 0 && (got.coef == nullptr || got.expo == nullptr)) {
        *why = "n_term " + std::to_string(got.n_term) + " without arrays";
        return false;
    }
    Terms g;
    g.n_term = got.n_term;
    if (got.n_term > 0) {
        g.coef.assign(got.coef, got.coef + got.n_term);
        g.expo.assign(got.expo, got.expo + got.n_term);
    }
    return same_terms(want, g, why);
}

// Needs an allocator whose malloc_usable_size reports the requested size, as AddressSanitizer's
// does; plain glibc rounds blocks up.
bool exact_storage(const Polynomial& p, std::string* why) {
    if (p.coef == nullptr && p.expo == nullptr) {
        if (p.n_term == 0) return true;
        *why = "no storage but n_term " + std::to_string(p.n_term);
        return false;
    }
    if (p.coef == nullptr || p.expo == nullptr) {
        *why = "only one of the two arrays is held";
        return false;
    }
    // Arrays held with a count of zero must still have room for exactly one term.
    const size_t want = p.n_term < 1 ? 1 : static_cast<size_t>(p.n_term);
    const size_t cb = malloc_usable_size(p.coef), eb = malloc_usable_size(p.expo);
    if (cb != want * sizeof(double) || eb != want * sizeof(int)) {
        *why = "arrays of " + std::to_string(cb) + " and " + std::to_string(eb) + " bytes for n_term " +
               std::to_string(p.n_term);
        return false;
    }
    return true;
}

// Equal neighbours fail too, so duplicate exponents are caught; zero or one term passes.
bool strictly_ascending(const Terms& t) {
    for (int i = 1; i < t.n_term; ++i)
        if (t.expo[static_cast<size_t>(i)] <= t.expo[static_cast<size_t>(i) - 1]) return false;
    return true;
}

}  // namespace pedpoly::fuzz

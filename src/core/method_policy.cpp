/*
 * Decides whether a pedigree's likelihood is evaluated through a polynomial or by direct peeling.
 * It bounds the number of polynomial terms from the phenotyped people in each liability class,
 * then applies the tests in order: model, requested method, size limits and estimated cost. A
 * reason is set whenever no polynomial is to be built.
 */
#include "core/method_policy.h"

#include <climits>

#include "pedpoly.h"

namespace pedpoly::core {

namespace {

long long saturating_product(long long a, long long b) {
    if (a == 0 || b == 0) return 0;
    // Dividing first tests for overflow without causing it. Both factors must be nonnegative.
    if (a > LLONG_MAX / b) return LLONG_MAX;
    return a * b;
}

}  // namespace

// Multiplies one factor per class: counts {2, 1} give 10 * 4 = 40. An empty class contributes 1,
// and a product too large for the type stays at LLONG_MAX.
long long term_bound(const std::vector<int>& phenotyped_per_class) {
    long long total = 1;
    for (int k : phenotyped_per_class) {
        const long long kk = k < 0 ? 0 : k;
        // (k+1)(k+2)(k+3)/6 without overflow for any int k: one of three
        // consecutive numbers is divisible by 3, one of two by 2.
        long long f[3] = {kk + 1, kk + 2, kk + 3};
        for (long long& x : f)
            if (x % 3 == 0) {
                x /= 3;
                break;
            }
        // Taking out the 3 first leaves an even number even. For k = 2, 3, 4, 5 becomes 1, 4, 5
        // and then 1, 2, 5, whose product is 10.
        for (long long& x : f)
            if (x % 2 == 0) {
                x /= 2;
                break;
            }
        total = saturating_product(total, saturating_product(saturating_product(f[0], f[1]), f[2]));
    }
    return total;
}

long long term_bound(const Pedigree& ped) {
    std::vector<int> per_class(static_cast<size_t>(ped.n_classes > 0 ? ped.n_classes : 1), 0);
    for (int i = 0; i < ped.n; ++i)
        if (ped.status[static_cast<size_t>(i)] != 0) ++per_class[static_cast<size_t>(ped.liability[static_cast<size_t>(i)])];
    return term_bound(per_class);
}

MethodChoice choose_method(const Pedigree& ped, const MethodOptions& options, double direct_work,
                           const Inheritance& inheritance) {
    MethodChoice c;
    c.term_bound = term_bound(ped);
    const bool fits = c.term_bound <= options.max_terms;
    // An explicit direct request skips this, as direct peeling is the answer here anyway.
    if (options.method != Method::direct && !inheritance.classic()) {
        c.reason = inheritance.transmission
                       ? "transmission is a parameter: evaluated directly (the polynomial is in the penetrances at Mendelian tau)"
                       : "X-linked inheritance: evaluated directly (the polynomial is built for autosomal inheritance)";
        // Automatic choice settles for direct evaluation, but a polynomial asked for by name is an
        // error.
        if (options.method == Method::polynomial) c.code = PEDPOLY_ERR_BAD_ARGUMENT;
        return c;
    }
    switch (options.method) {
        case Method::direct:
            c.reason = "direct peeling requested";
            return c;
        case Method::polynomial:
            if (!fits) {
                c.code = PEDPOLY_ERR_TOO_COMPLEX;
                c.reason = "its polynomial could have " + std::to_string(c.term_bound) +
                           " terms, more than the limit of " + std::to_string(options.max_terms);
                return c;
            }
            c.build_polynomial = true;
            // The caller asked for the polynomial, so direct evaluation may not stand in for it.
            c.direct_fallback = false;
            return c;
        case Method::automatic:
            break;
    }
    if (ped.phenotyped > options.auto_max_phenotyped) {
        c.reason = std::to_string(ped.phenotyped) + " phenotyped individuals: evaluated directly (a polynomial's error bound rarely holds above " +
                   std::to_string(options.auto_max_phenotyped) + ")";
        return c;
    }
    if (!fits) {
        c.reason = "its polynomial could have " + std::to_string(c.term_bound) + " terms: evaluated directly";
        return c;
    }
    // The cheaper path a point: the polynomial's terms against the plan's work.
    const double ns_per_term = options.ns_per_term * (ped.n_classes > 1 ? options.multi_class_term_factor : 1.0);
    // A negative direct_work skips the comparison, and a tie goes to the polynomial.
    if (direct_work >= 0.0 && direct_work * options.ns_per_work < static_cast<double>(c.term_bound) * ns_per_term) {
        c.reason = "direct peeling is cheaper than its polynomial";
        return c;
    }
    c.build_polynomial = true;
    return c;
}

}  // namespace pedpoly::core

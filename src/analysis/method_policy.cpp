/*
 * Picks between a likelihood polynomial and direct peeling without building either. The term bound
 * is computed first, so it is reported whatever the outcome. A transmission parameter is ruled on
 * next, then an explicit request; only the automatic method goes on to the limits on phenotyped
 * individuals, terms and cost, in that order.
 */
#include "analysis/method_policy.h"

#include <string>

#include "core/term_bound.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

MethodChoice choose_method(const core::Pedigree& ped, const MethodOptions& options, double direct_work,
                           const core::Inheritance& inheritance) {
    MethodChoice c;
    c.term_bound = core::term_bound(ped);
    const bool fits = c.term_bound <= options.max_terms;
    // Tested before the switch, so a forced polynomial gets the argument error here even if it
    // would also exceed the term limit.
    if (options.method != Method::direct && inheritance.transmission) {
        c.reason = "transmission is a parameter: evaluated directly (the polynomial is in the penetrances at Mendelian tau)";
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
    // With the default weights and one class, 1,000 terms cost 5,000, so direct work below 2,500
    // wins; with several classes the threshold is 3,750. A tie goes to the polynomial, and
    // negative work skips the comparison.
    if (direct_work >= 0.0 && direct_work * options.ns_per_work < static_cast<double>(c.term_bound) * ns_per_term) {
        c.reason = "direct peeling is cheaper than its polynomial";
        return c;
    }
    c.build_polynomial = true;
    return c;
}

}  // namespace pedpoly::analysis

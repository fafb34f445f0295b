// The method rule: term bounds (one and several classes, no overflow) and the
// choice for each requested method.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "analysis/method_policy.h"
#include "pedpoly.h"

namespace {

using namespace pedpoly::core;
using namespace pedpoly::analysis;

Pedigree trio_with(int phenotyped, int classes = 1) {
    Pedigree p;
    p.n = phenotyped;
    p.n_classes = classes;
    p.status.assign(static_cast<size_t>(phenotyped), 1);
    p.liability.assign(static_cast<size_t>(phenotyped), 0);
    for (int i = 0; i < phenotyped; ++i) p.liability[static_cast<size_t>(i)] = i % classes;
    p.phenotyped = phenotyped;
    return p;
}

TEST(MethodPolicy, TermBound) {
    struct Case {
        std::vector<int> k;
        long long terms;
    };
    const std::vector<Case> cases = {
        {{0}, 1}, {{1}, 4}, {{10}, 286}, {{20}, 1771}, {{60}, 39711}, {{2, 3}, 10 * 20}, {{}, 1},
        {{2000000000}, LLONG_MAX}, {{3000, 3000, 3000}, LLONG_MAX}};
    for (const Case& c : cases) EXPECT_EQ(term_bound(c.k), c.terms);
    EXPECT_EQ(term_bound(trio_with(6, 2)), 20 * 20);
}

TEST(MethodPolicy, ChoiceByRequestedMethod) {
    MethodOptions o;
    const Pedigree small = trio_with(10), wide = trio_with(100);
    EXPECT_TRUE(choose_method(small, o, -1).build_polynomial);
    EXPECT_FALSE(choose_method(wide, o, -1).build_polynomial);
    EXPECT_TRUE(choose_method(wide, o, -1).direct_fallback);
    // Cheaper direct path: no polynomial.
    EXPECT_FALSE(choose_method(small, o, 1.0).build_polynomial);
    o.method = Method::direct;
    EXPECT_FALSE(choose_method(small, o, -1).build_polynomial);
    o.method = Method::polynomial;
    const MethodChoice forced = choose_method(wide, o, -1);
    EXPECT_TRUE(forced.build_polynomial);
    EXPECT_FALSE(forced.direct_fallback);
    o.max_terms = 1000;
    EXPECT_EQ(choose_method(wide, o, -1).code, PEDPOLY_ERR_TOO_COMPLEX);
}

// Several classes: the polynomial in 3 penetrances a class is chosen within
// the term budget (the product over classes), its terms weighed as the
// multi-class pass's; forced past the budget it is refused.
TEST(MethodPolicy, SeveralClasses) {
    MethodOptions o;
    const Pedigree three = trio_with(12, 3);  // 4 phenotyped a class: 35^3 terms at most
    const MethodChoice c = choose_method(three, o, -1);
    EXPECT_TRUE(c.build_polynomial);
    EXPECT_TRUE(c.direct_fallback);
    EXPECT_EQ(c.term_bound, 35LL * 35 * 35);
    // The direct plan's work against the terms, weighed as the slower
    // pass's: a work 1.2 times the terms at the one-class weight is cheaper.
    const double work = static_cast<double>(c.term_bound) * o.ns_per_term * 1.2 / o.ns_per_work;
    EXPECT_FALSE(choose_method(three, o, work).build_polynomial);
    o.multi_class_term_factor = 1.0;
    EXPECT_TRUE(choose_method(three, o, work).build_polynomial);
    o.method = Method::polynomial;
    EXPECT_TRUE(choose_method(three, o, work).build_polynomial);
    o.max_terms = 35LL * 35 * 35 - 1;
    EXPECT_EQ(choose_method(three, o, -1).code, PEDPOLY_ERR_TOO_COMPLEX);
}

}  // namespace

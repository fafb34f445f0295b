/*
 * Counts phenotyped rows per liability class, then multiplies one factor per class, staying at
 * LLONG_MAX once the product would overflow.
 */
#include "core/term_bound.h"

#include <climits>

namespace pedpoly::core {

namespace {

long long saturating_product(long long a, long long b) {
    if (a == 0 || b == 0) return 0;
    // Dividing first detects overflow without causing it; this needs a positive b, which holds
    // because the factors passed in are at least 1.
    if (a > LLONG_MAX / b) return LLONG_MAX;
    return a * b;
}

}  // namespace

long long term_bound(const std::vector<int>& phenotyped_per_class) {
    long long total = 1;
    for (int k : phenotyped_per_class) {
        const long long kk = k < 0 ? 0 : k;
        // (k+1)(k+2)(k+3)/6 without overflow for any int k: one of three
        // consecutive numbers is divisible by 3, one of two by 2.
        long long f[3] = {kk + 1, kk + 2, kk + 3};
        // For k = 2, {3, 4, 5} becomes {1, 4, 5} here and {1, 2, 5} after the halving, so the
        // factor is 10.
        for (long long& x : f)
            if (x % 3 == 0) {
                x /= 3;
                break;
            }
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
    // With n_classes at 0 or below, one slot remains, for liability 0.
    std::vector<int> per_class(static_cast<size_t>(ped.n_classes > 0 ? ped.n_classes : 1), 0);
    for (int i = 0; i < ped.n; ++i)
        if (ped.status[static_cast<size_t>(i)] != 0) ++per_class[static_cast<size_t>(ped.liability[static_cast<size_t>(i)])];
    return term_bound(per_class);
}

}  // namespace pedpoly::core

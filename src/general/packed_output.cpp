#include "general/packed_output.h"

#include <algorithm>
#include <numeric>

namespace pedpoly::general {

int packed_terms(const MultiPolynomial& p, int base, std::vector<double>& coef, std::vector<int>& expo) {
    coef.clear();
    expo.clear();
    if (p.is_zero()) {
        coef.push_back(0.0);
        expo.push_back(0);
        return 1;
    }
    const long long b = base;
    int e[3];
    for (int i = 0; i < p.terms(); ++i) {
        p.exponents(i, e);
        coef.push_back(p.coefficient(i));
        expo.push_back(static_cast<int>(e[0] + e[1] * b + e[2] * b * b));
    }
    // The polynomial's own order is the packed order for any base above the
    // degree; sorting keeps the output right whatever the base.
    if (!std::is_sorted(expo.begin(), expo.end())) {
        std::vector<size_t> order(expo.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return expo[x] < expo[y]; });
        std::vector<double> c2(coef.size());
        std::vector<int> e2(expo.size());
        for (size_t k = 0; k < order.size(); ++k) {
            c2[k] = coef[order[k]];
            e2[k] = expo[order[k]];
        }
        coef.swap(c2);
        expo.swap(e2);
    }
    return static_cast<int>(coef.size());
}

}  // namespace pedpoly::general

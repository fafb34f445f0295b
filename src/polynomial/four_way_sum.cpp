// Sum of the four slots of a PolynomialIndividual as one four-way merge, and
// the selection rule of that merge.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"

namespace pedpoly::polynomial {

void eval_min(int e1, int e2, int e3, int e4, int* min, int* position) {
    const int head[4] = {e1, e2, e3, e4};
    int best = head[0];
    int where = best == -1 ? 0 : 1;
    for (int k = 1; k < 4; ++k) {
        if (head[k] != -1 && (best == -1 || head[k] < best)) {
            best = head[k];
            where = k + 1;
        }
    }
    if (min != nullptr) *min = best;
    if (position != nullptr) *position = where;
}

namespace detail {

std::size_t merge_four(const Polynomial* in, double* out_coef, int* out_expo) {
    // An exhausted input gets a head above every 32-bit exponent, so it is never
    // chosen and never equals the minimum (exponent -1 then needs no special meaning).
    constexpr std::int64_t kDone = std::numeric_limits<std::int64_t>::max();
    const double* coef[4];
    const int* expo[4];
    int count[4];
    int cursor[4] = {0, 0, 0, 0};
    std::int64_t head[4];
    for (int g = 0; g < 4; ++g) {
        count[g] = usable_terms(&in[g]);
        coef[g] = in[g].coef;
        expo[g] = in[g].expo;
        head[g] = count[g] > 0 ? expo[g][0] : kDone;
    }
    std::size_t k = 0;
    for (;;) {
        int leader = 0;
        std::int64_t m = head[0];
        for (int g = 1; g < 4; ++g) {
            if (head[g] < m) {
                m = head[g];
                leader = g;
            }
        }
        if (m == kDone) break;
        // Starts from the leader's coefficient, then adds the later inputs in order.
        double c = 0.0;
        for (int g = leader; g < 4; ++g) {
            if (head[g] != m) continue;
            const double x = coef[g][cursor[g]];
            c = g == leader ? x : c + x;
            ++cursor[g];
            head[g] = cursor[g] < count[g] ? expo[g][cursor[g]] : kDone;
        }
        if (is_zero(c)) continue;
        out_coef[k] = c;
        out_expo[k] = static_cast<int>(m);
        ++k;
    }
    return k;
}

}  // namespace detail

void sum4(const PolynomialIndividual* in, Polynomial* target) {
    if (in == nullptr || target == nullptr) return;
    std::size_t total = 0;
    for (const Polynomial& slot : in->slot) total += static_cast<std::size_t>(detail::usable_terms(&slot));

    // Built entirely in scratch: the target may be one of the inputs.
    detail::Scratch& s = detail::scratch();
    double* out_coef = s.coef.reserve(total);
    int* out_expo = s.expo.reserve(total);
    if (total > 0 && (out_coef == nullptr || out_expo == nullptr)) {
        release(target);  // out of memory: not computed
        return;
    }
    const std::size_t k = total > 0 ? detail::merge_four(in->slot, out_coef, out_expo) : 0;
    if (k == 0)
        set_zero(target);
    else
        detail::store_terms(target, out_coef, out_expo, k);
    s.coef.trim();
    s.expo.trim();
}

}  // namespace pedpoly::polynomial

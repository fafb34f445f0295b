// The running-error arithmetic of the rigorous bound on an evaluated
// polynomial (see log_likelihood_with_bound in evaluation.h): every computed
// quantity x~ carries a radius r with |x~ - x| <= r.
//   pow:      r = (2u / (1 - 2u)) |p~|                 (within one ulp; 0 for k = 0)
//   x * y:    r = u |z~| + |x~| ry + (|y~| + ry) rx
//   x + y:    r = u |z~| + rx + ry
// Near underflow a product or pow result may lose up to half a subnormal ulp
// (2^-1075); whenever a radius comes out below kFloor, kTiny = 8 * 2^-1075 is
// added to it, which covers its own operation's losses.
#pragma once

#include <cmath>
#include <limits>

#include "evaluation/peel_rounding.h"

namespace pedpoly::evaluation::bound {

constexpr double kU = 0x1p-53;
constexpr double kPowRel = 0x1.0000000000002p-52;   // >= 2u / (1 - 2u)
constexpr double kTiny = 0x1p-1072;
constexpr double kFloor = 0x1p-1000;

inline double near_underflow(double r) { return r < kFloor ? r + kTiny : r; }

inline double pow_radius(double p, int k) { return k == 0 ? 0.0 : near_underflow(kPowRel * std::fabs(p)); }

// Radius of z = fl(x * y) from the radii of x and y.
inline double product_radius(double z, double x, double rx, double y, double ry) {
    return near_underflow(kU * std::fabs(z) + std::fabs(x) * ry + (std::fabs(y) + ry) * rx);
}

// The relative bound from the computed total, its radius and the magnitude
// bound sum |c~_i m_i| over n terms. The coefficients' own error (relative
// rel to the exact ones, plus an absolute part in the value: see
// peel_rounding.h) adds rel * sum |c_i m_i| + abs; the magnitude bound is of
// the stored c~_i and |c_i| <= |c~_i| / (1 - rel), so rel enters as
// rel / (1 - rel). Along any chain of at most 2n + 25 operations the rounding
// of the radius arithmetic itself is covered by 1 + 4 (n + 16) u.
// +inf when the sign of L cannot be certified or anything is not finite.
inline double finish_bound(double total, double radius, double magnitude, int n,
                           const CoefficientError& coefficients) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (!std::isfinite(total)) return kInf;
    const double rel = coefficients.relative;
    if (!(rel < 0.5) || !(coefficients.absolute >= 0.0) || !std::isfinite(coefficients.absolute)) return kInf;
    const double inflate = 1.0 + (4.0 * (static_cast<double>(n) + 16.0)) * kU;
    // rel / (1 - rel) rounded up: the quotient within u, the product below by 2u more.
    const double coef_rel = (rel / (1.0 - rel)) * (1.0 + 4.0 * kU);
    const double error = (radius + magnitude * coef_rel + coefficients.absolute + kTiny) * inflate;
    const double margin = std::fabs(total) - error;  // rounded: below the exact by <= u
    if (!(margin > 0.0) || !std::isfinite(error)) return kInf;
    return std::nextafter((error / margin) * (1.0 + 4.0 * kU), kInf);
}

}  // namespace pedpoly::evaluation::bound

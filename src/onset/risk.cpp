#include "onset/risk.h"

#include <cmath>
#include <limits>

namespace pedpoly::onset {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The variance of a function of x with gradient dx (m values) at the
// estimate: (J' dx)' Cov (J' dx); NaN when it needs a missing entry.
double variance(const Estimate& e, const std::vector<double>& dx) {
    const fit::ModelMap& lm = *e.model;
    const size_t k = static_cast<size_t>(lm.size());
    std::vector<double> dt(k, 0.0);
    if (k == 0) return 0.0;
    if (e.theta.size() != k) return nan;
    lm.chain_gradient(e.theta.data(), dx.data(), dt.data());
    if (e.covariance.size() != k * k) return nan;
    double v = 0.0;
    for (size_t a = 0; a < k; ++a) {
        if (dt[a] == 0.0) continue;
        for (size_t b = 0; b < k; ++b) {
            if (dt[b] == 0.0) continue;
            v += dt[a] * e.covariance[a * k + b] * dt[b];
        }
    }
    return v;
}

}  // namespace

double normal_quantile(double level) {
    // Acklam's rational approximation, refined by one Halley step on erfc.
    const double p = 0.5 + 0.5 * level;
    if (!(p > 0.5 && p < 1.0)) return nan;
    const double q = std::sqrt(-2.0 * std::log(1.0 - p));
    const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                        -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00, 3.754408661907416e+00};
    double x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    if (p < 0.97575) {
        const double r = p - 0.5, t = r * r;
        const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                            1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
        const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                            6.680131188771972e+01,  -1.328068155288572e+01};
        x = (((((a[0] * t + a[1]) * t + a[2]) * t + a[3]) * t + a[4]) * t + a[5]) * r /
            (((((b[0] * t + b[1]) * t + b[2]) * t + b[3]) * t + b[4]) * t + 1.0);
    }
    const double err = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = err * std::sqrt(2.0 * M_PI) * std::exp(x * x / 2.0);
    return x - u / (1.0 + x * u / 2.0);
}

std::vector<RiskPoint> risk_by_age(const Model& model, const Estimate& e, const std::vector<double>& ages,
                                   const double* x, double level) {
    const fit::ModelMap& lm = *e.model;
    std::vector<double> natural(static_cast<size_t>(lm.m));
    lm.natural(e.theta.data(), natural.data());
    const double z = normal_quantile(level);
    std::vector<RiskPoint> out;
    std::vector<double> grad(static_cast<size_t>(model.size())), dx(static_cast<size_t>(lm.m), 0.0);
    for (int c = 0; c < model.classes(); ++c)
        for (int g = 0; g < 3; ++g)
            for (double t : ages) {
                RiskPoint r;
                r.cls = c;
                r.genotype = g;
                r.age = t;
                r.risk = model.risk(c, g, t, natural.data(), x, &r.link, grad.data());
                std::copy(grad.begin(), grad.end(), dx.begin());
                const double v = std::isfinite(r.link) ? variance(e, dx) : 0.0;
                r.link_se = std::sqrt(std::max(0.0, v));
                if (std::isnan(v)) r.link_se = nan;
                r.lower = model.risk_of_link(r.link - z * r.link_se);
                r.upper = model.risk_of_link(r.link + z * r.link_se);
                out.push_back(r);
            }
    return out;
}

std::vector<ReportedParameter> reported_parameters(const Model& model, const Estimate& e, double level) {
    const fit::ModelMap& lm = *e.model;
    std::vector<double> natural(static_cast<size_t>(lm.m));
    lm.natural(e.theta.data(), natural.data());
    const double z = normal_quantile(level);
    std::vector<ReportedParameter> out;
    for (int i = 0; i < model.size(); ++i) {
        const Parameter& p = model.parameters()[static_cast<size_t>(i)];
        const double v = natural[static_cast<size_t>(i)];
        ReportedParameter r;
        double slope = 0.0;
        r.value = reported(p, v, &slope);
        double se = nan;
        if (lm.varies[static_cast<size_t>(i)]) {
            std::vector<double> dx(static_cast<size_t>(lm.m), 0.0);
            dx[static_cast<size_t>(i)] = 1.0;
            const double var = variance(e, dx);
            se = std::isnan(var) ? nan : std::sqrt(std::max(0.0, var));
        }
        r.se = slope * se;
        r.lower = reported(p, v - z * se);
        r.upper = reported(p, v + z * se);
        out.push_back(r);
    }
    return out;
}

}  // namespace pedpoly::onset

/*
 * Turns a fitted onset model into risks and parameter values with intervals. The delta-method half
 * takes a gradient in the natural parameters, carries it to theta through the fit's ModelMap and
 * combines it with the covariance in variance(), which risk_at and reported_parameters share. The
 * profile half, risk_profile_interval, makes the risk's link a parameter in place of one theta:
 * LinkObjective translates each trial point and its derivatives, so the engine can profile the
 * link like an ordinary parameter. Both halves work on the link scale and convert to risks at the
 * end.
 */
#include "onset/risk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pedpoly.h"

namespace pedpoly::onset {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The variance of a function of x with gradient dx (m values) at the
// estimate: (J' dx)' Cov (J' dx); NaN when it needs a missing entry.
double variance(const Estimate& e, const std::vector<double>& dx) {
    const fit::ModelMap& lm = *e.model;
    const size_t k = static_cast<size_t>(lm.size());
    std::vector<double> dt(k, 0.0);
    // With nothing estimated the variance is 0, not missing, so this comes before the size checks
    // that answer NaN.
    if (k == 0) return 0.0;
    if (e.theta.size() != k) return nan;
    lm.chain_gradient(e.theta.data(), dx.data(), dt.data());
    if (e.covariance.size() != k * k) return nan;
    double v = 0.0;
    for (size_t a = 0; a < k; ++a) {
        // Skipping zero entries is more than a shortcut: 0 * NaN is NaN, so a missing covariance
        // row of a parameter this quantity does not use would otherwise spoil the sum.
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
    // Written as a negation so that a NaN level is refused too. A level of 0 gives p = 0.5 and
    // also returns NaN.
    if (!(p > 0.5 && p < 1.0)) return nan;
    const double q = std::sqrt(-2.0 * std::log(1.0 - p));
    const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                        -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00, 3.754408661907416e+00};
    double x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    // The tail formula above is replaced in the central region, that is for levels below 0.9515.
    // Level 0.95 gives p = 0.975, so r = 0.475 and t = 0.225625, and this branch supplies x.
    if (p < 0.97575) {
        const double r = p - 0.5, t = r * r;
        const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                            1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
        const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                            6.680131188771972e+01,  -1.328068155288572e+01};
        x = (((((a[0] * t + a[1]) * t + a[2]) * t + a[3]) * t + a[4]) * t + a[5]) * r /
            (((((b[0] * t + b[1]) * t + b[2]) * t + b[3]) * t + b[4]) * t + 1.0);
    }
    // err is Phi(x) - p, and u divides it by the normal density at x, which is the Newton step.
    // The denominator in the return adds Halley's second-order term, using that the density's
    // log-derivative is -x.
    const double err = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = err * std::sqrt(2.0 * M_PI) * std::exp(x * x / 2.0);
    return x - u / (1.0 + x * u / 2.0);
}

RiskPoint risk_at(const Model& model, const Estimate& e, int c, int g, double t, const double* x, double level) {
    const fit::ModelMap& lm = *e.model;
    std::vector<double> natural(static_cast<size_t>(lm.m)), dx(static_cast<size_t>(lm.m), 0.0);
    lm.natural(e.theta.data(), natural.data());
    RiskPoint r;
    r.cls = c;
    r.genotype = g;
    r.age = t;
    r.risk = model.risk(c, g, t, natural.data(), x, &r.link, dx.data());  // dx: phi's entries, p's 0
    // An infinite link has no usable gradient; variance 0 makes both bounds collapse onto the risk
    // itself.
    const double v = std::isfinite(r.link) ? variance(e, dx) : 0.0;
    // Rounding can leave a tiny negative variance, hence the max. NaN must be tested first,
    // because std::max(0.0, NaN) returns 0.0 and a missing error would pass for a perfect one.
    r.link_se = std::isnan(v) ? nan : std::sqrt(std::max(0.0, v));
    const double z = normal_quantile(level);
    r.lower = model.risk_of_link(r.link - z * r.link_se);
    r.upper = model.risk_of_link(r.link + z * r.link_se);
    return r;
}

std::vector<RiskPoint> risk_by_age(const Model& model, const Estimate& e, const std::vector<double>& ages,
                                   const double* x, double level) {
    // The result for class c, genotype g and age index a sits at (3c + g) * ages.size() + a: with
    // 5 ages, class 1, genotype 2, first age is entry 25.
    std::vector<RiskPoint> out;
    for (int c = 0; c < model.classes(); ++c)
        for (int g = 0; g < 3; ++g)
            for (double t : ages) out.push_back(risk_at(model, e, c, g, t, x, level));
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
        // A parameter that does not vary keeps this NaN, which passes into r.se and into the
        // arguments of both bounds, while its value is still reported.
        double se = nan;
        if (lm.varies[static_cast<size_t>(i)]) {
            std::vector<double> dx(static_cast<size_t>(lm.m), 0.0);
            // The gradient of the i-th natural parameter with respect to all of them is a unit
            // vector, so variance() returns that parameter's own variance.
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

namespace {

// The fit's parameters theta with theta_j replaced by the link s of one
// risk: theta_j(y) solves s = link(theta), with its derivatives in y, and the
// objective is evaluated at x = offset + A theta(y), its derivatives carried
// to y by the chain rule (the second order through theta_j's Hessian).
class LinkObjective final : public fit::Objective {
public:
    // s = weight * (tv - x_i) * exp(-x_b) when shape >= 0 (Weibull: s = k
    // (ln t - a)), else s = x_i + shift; x_i and x_b are natural parameters.
    LinkObjective(const fit::ModelMap& lm, fit::Objective& inner, int j, int i, int b, double log_t, double shift)
        : lm_(lm), inner_(inner), j_(static_cast<size_t>(j)), i_(static_cast<size_t>(i)), b_(b), log_t_(log_t),
          shift_(shift) {}

    int classes() const override { return inner_.classes(); }

    // theta(y) with d theta_j / dy (k) and d2 theta_j / dy2 (k x k).
    void theta_of(const double* y, std::vector<double>& theta, std::vector<double>& d, std::vector<double>& h) const {
        const size_t k = static_cast<size_t>(lm_.size());
        theta.assign(y, y + k);
        d.assign(k, 0.0);
        h.assign(k * k, 0.0);
        const double s = y[j_];
        // With theta_j at zero, natural() gives x_i without theta_j's share; the step at the end
        // adds exactly what is lacking to reach the target.
        theta[j_] = 0.0;
        std::vector<double> x(static_cast<size_t>(lm_.m));
        lm_.natural(theta.data(), x.data());  // x_i without theta_j's term
        const double aj = lm_.a_at(static_cast<int>(i_), static_cast<int>(j_));
        // x_i's target, and its derivatives in y (s at j_).
        double target = s - shift_;
        std::vector<double> dt(k, 0.0), ht(k * k, 0.0);
        dt[j_] = 1.0;
        if (b_ >= 0) {
            const double e = std::exp(-x[static_cast<size_t>(b_)]);
            // Solves s = (ln t - x_i) * exp(x_b) for x_i. Reading x_b from a theta whose j-th
            // entry is zero is valid only because the caller refuses a shape that depends on
            // theta_j.
            target = log_t_ - s * e;
            dt[j_] = -e;
            for (size_t l = 0; l < k; ++l) {
                if (l == j_) continue;
                const double ab = lm_.a_at(b_, static_cast<int>(l));
                dt[l] = s * e * ab;
                ht[j_ * k + l] = ht[l * k + j_] = e * ab;
                for (size_t q = 0; q < k; ++q)
                    if (q != j_) ht[l * k + q] = -s * e * ab * lm_.a_at(b_, static_cast<int>(q));
            }
        }
        // aj is nonzero by the caller's choice of j. For example, a target of 1.5 with x_i = 0.5
        // so far and aj = 2 gives theta_j = 0.5, and 0.5 + 2 * 0.5 is 1.5 again.
        theta[j_] = (target - x[i_]) / aj;
        for (size_t l = 0; l < k; ++l) {
            // Raising another theta_l moves x_i by ail, which theta_j must offset to keep the link
            // fixed; theta_j has no such term of its own.
            const double ail = l == j_ ? 0.0 : lm_.a_at(static_cast<int>(i_), static_cast<int>(l));
            d[l] = (dt[l] - ail) / aj;
            for (size_t q = 0; q < k; ++q) h[l * k + q] = ht[l * k + q] / aj;
        }
    }

    int evaluate(const double* y, bool want_hessian, fit::PointResult& result) override {
        const size_t k = static_cast<size_t>(lm_.size()), m = static_cast<size_t>(lm_.m);
        std::vector<double> theta, d, h, x(m);
        theta_of(y, theta, d, h);
        lm_.natural(theta.data(), x.data());
        fit::PointResult r;
        const int code = inner_.evaluate(x.data(), want_hessian, r);
        result.loglik = r.loglik;
        result.code = code;
        result.accurate = r.accurate;
        result.gradient.assign(k, 0.0);
        result.hessian.assign(want_hessian ? k * k : 0, 0.0);
        // On an error, or without a full gradient, the derivatives stay zero-filled at their
        // expected sizes.
        if (code != 0 || r.gradient.size() != m) return code;
        // In theta, then in y: d theta / dy is the identity but for row j.
        std::vector<double> gt(k), ht;
        lm_.chain_gradient(theta.data(), r.gradient.data(), gt.data());
        auto jac = [&](size_t row, size_t col) { return row == j_ ? d[col] : (row == col ? 1.0 : 0.0); };
        for (size_t l = 0; l < k; ++l)
            for (size_t a = 0; a < k; ++a) result.gradient[l] += gt[a] * jac(a, l);
        if (!want_hessian || r.hessian.size() != m * m) return code;
        ht.resize(k * k);
        lm_.chain_hessian(theta.data(), r.gradient.data(), r.hessian.data(), ht.data());
        for (size_t l = 0; l < k; ++l)
            for (size_t q = 0; q < k; ++q) {
                // Only theta_j is curved in y, so the second-order part of the chain rule is this
                // one term; the loops below add J' H J.
                double v = gt[j_] * h[l * k + q];
                for (size_t a = 0; a < k; ++a) {
                    const double ja = jac(a, l);
                    if (ja == 0.0) continue;
                    for (size_t bq = 0; bq < k; ++bq) v += ja * ht[a * k + bq] * jac(bq, q);
                }
                result.hessian[l * k + q] = v;
            }
        return code;
    }

private:
    // Both references are borrowed: the map and the inner objective must outlive this object.
    const fit::ModelMap& lm_;
    fit::Objective& inner_;
    size_t j_, i_;
    // Negative when there is no shape parameter, which selects the shifted form of the link.
    int b_;
    double log_t_, shift_;
};

}  // namespace

RiskInterval risk_profile_interval(const Model& model, const fit::ModelMap& lm, fit::Objective& objective,
                                   const fit::FitResult& at, int c, int g, double t, double drop,
                                   const fit::FitOptions& options) {
    RiskInterval out;
    const size_t k = static_cast<size_t>(lm.size());
    // The test on t is negated so that NaN is refused along with negative ages.
    if (!at.converged || at.theta.size() != k || c < 0 || c >= model.classes() || g < 0 || g > 2 || !(t >= 0.0)) {
        out.code = PEDPOLY_ERR_BAD_ARGUMENT;
        return out;
    }
    const std::vector<int> curve = model.curve_of(c, g);
    double link = 0.0;
    const double risk = model.risk(c, g, t, at.x.data(), nullptr, &link, nullptr);
    // A risk no parameter moves: the table's (1/1 under incidence), or age 0.
    if (curve[0] < 0 || !std::isfinite(link)) {
        out.lower = out.upper = risk;
        return out;
    }
    const int i = curve[0];
    // Picks the theta with the largest absolute coefficient in x_i, since theta_of divides by it;
    // coefficients 0, 0.5, -2 choose the third. The first wins a tie.
    int j = -1;
    for (size_t l = 0; l < k; ++l)
        if (lm.a_at(i, static_cast<int>(l)) != 0.0 &&
            (j < 0 || std::fabs(lm.a_at(i, static_cast<int>(l))) > std::fabs(lm.a_at(i, j))))
            j = static_cast<int>(l);
    const bool weibull = model.curve() == Curve::weibull;
    // The link is solved for theta_j; under a Weibull curve its shape must not move with theta_j.
    if (j < 0 || (weibull && lm.a_at(curve[1], j) != 0.0)) {
        out.code = PEDPOLY_ERR_BAD_ARGUMENT;
        return out;
    }
    // Under incidence ln H is the log hazard ratio plus the log of the table's cumulative hazard:
    // 0.1 with a ratio of 5 gives -2.303 + 1.609 = -0.693, or H = 0.5.
    const double shift = model.curve() == Curve::incidence ? std::log(model.spec().table->cumulative(t)) : 0.0;
    LinkObjective reparam(lm, objective, j, i, weibull ? curve[1] : -1, weibull ? std::log(t) : 0.0, shift);
    // The link's parameters: theta but for j, which is the link itself
    // (kept where a risk is between about 1e-17 and 1 - 1e-17).
    fit::ModelMap ly;
    // An identity map with zero offset, so the engine's natural parameters are y itself, which is
    // what LinkObjective::evaluate expects.
    ly.classes = lm.classes;
    ly.m = static_cast<int>(k);
    ly.person_model = true;
    ly.offset.assign(k, 0.0);
    ly.a.assign(k * k, 0.0);
    for (size_t l = 0; l < k; ++l) {
        ly.a[l * k + l] = 1.0;
        ly.stands_for.push_back(static_cast<int>(l));
        ly.names.push_back(lm.names[l]);
        ly.natural_names.push_back(lm.names[l]);
        ly.lower.push_back(lm.lower[l]);
        ly.upper.push_back(lm.upper[l]);
    }
    ly.varies.assign(k, 1);
    const size_t jj = static_cast<size_t>(j);
    ly.names[jj] = ly.natural_names[jj] = "link";
    ly.lower[jj] = -40.0;
    // On the ln H scale 3.6 already means H of about 36.6, leaving a survival near 1.3e-16; a
    // logit needs the wider limit.
    ly.upper[jj] = model.ages() ? 3.6 : 40.0;
    std::vector<double> y = at.theta;
    // Same point as the fit, in the new coordinates: theta_of maps this link back to the fitted
    // theta_j.
    y[jj] = link;
    const fit::FitResult at_y = fit::standard_errors(ly, reparam, y, options);
    if (at_y.code != 0 || !std::isfinite(at_y.loglik)) {
        // A zero code with a non-finite likelihood still has to be reported as a failure.
        out.code = at_y.code != 0 ? at_y.code : PEDPOLY_ERR_BAD_ARGUMENT;
        return out;
    }
    fit::FitResult start = at_y;
    // Set by hand because the point is that of `at`, whose convergence was checked on entry.
    start.converged = true;
    const fit::ProfileInterval p = fit::profile_interval(ly, reparam, start, j, drop, 1e-7, options);
    // The bounds are filled in even when this code is nonzero, so callers must look at it first.
    out.code = p.code;
    out.evaluations = p.evaluations + at_y.evaluations;
    out.lower = model.risk_of_link(p.lower);
    out.upper = model.risk_of_link(p.upper);
    out.lower_is_bound = p.lower_is_bound;
    out.upper_is_bound = p.upper_is_bound;
    return out;
}

}  // namespace pedpoly::onset

#include "fit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <limits>

#include <nlopt.hpp>

namespace pedpoly::cli {

namespace {

double halton(int index, int prime) {
    double f = 1.0, r = 0.0;
    while (index > 0) {
        f /= prime;
        r += f * (index % prime);
        index /= prime;
    }
    return r;
}

// Objective of one model: counts evaluations, keeps the best point seen, and
// holds an exception thrown inside NLopt's callback until NLopt returns.
struct Objective {
    const Model& model;
    const LogLikelihood& loglik;
    int evaluations = 0;
    std::exception_ptr error;

    double value(const double* theta, double* grad) {
        const std::array<double, 3> pen = model.penetrances(theta);
        std::array<double, 3> score{};
        ++evaluations;
        const double f = loglik(pen, score);
        if (grad) model.gradient(score.data(), grad);
        return f;
    }
};

double nlopt_callback(unsigned n, const double* x, double* grad, void* data) {
    auto* obj = static_cast<Objective*>(data);
    try {
        double f = obj->value(x, grad);
        if (!std::isfinite(f)) {
            // Steer the search away from points of zero likelihood.
            f = -1e300;
            if (grad) std::fill(grad, grad + n, 0.0);
        }
        return f;
    } catch (...) {
        obj->error = std::current_exception();
        throw nlopt::forced_stop();
    }
}

const char* result_text(nlopt::result r) {
    switch (r) {
        case nlopt::SUCCESS: return "success";
        case nlopt::STOPVAL_REACHED: return "stop value reached";
        case nlopt::FTOL_REACHED: return "relative change of ln L below tolerance";
        case nlopt::XTOL_REACHED: return "relative change of the parameters below tolerance";
        case nlopt::MAXEVAL_REACHED: return "evaluation limit reached";
        case nlopt::MAXTIME_REACHED: return "time limit reached";
        default: return "failure";
    }
}

StartRun run_lbfgs(Objective& obj, const Model& model, std::vector<double> x, double ftol, double xtol,
                   int max_eval, bool& ok) {
    StartRun run;
    run.start = x;
    const int before = obj.evaluations;
    nlopt::opt opt(nlopt::LD_LBFGS, static_cast<unsigned>(model.size()));
    opt.set_lower_bounds(model.lower);
    opt.set_upper_bounds(model.upper);
    opt.set_max_objective(nlopt_callback, &obj);
    opt.set_ftol_rel(ftol);
    opt.set_xtol_rel(xtol);
    opt.set_maxeval(max_eval);
    double f = -std::numeric_limits<double>::infinity();
    ok = false;
    try {
        const nlopt::result r = opt.optimize(x, f);
        run.status = result_text(r);
        ok = r == nlopt::SUCCESS || r == nlopt::FTOL_REACHED || r == nlopt::XTOL_REACHED;
    } catch (const nlopt::roundoff_limited&) {
        // Progress stopped at rounding level: x holds the best point found.
        run.status = "stopped at rounding level";
        ok = true;
    } catch (const nlopt::forced_stop&) {
        if (obj.error) std::rethrow_exception(obj.error);
        run.status = "stopped";
    } catch (const std::invalid_argument&) {
        throw;  // a programming error in the bounds or starting point
    } catch (const std::exception& e) {
        // NLopt's generic failure: L-BFGS found no step that increases ln L.
        if (obj.error) std::rethrow_exception(obj.error);
        run.status = "no further progress";
    }
    if (obj.error) std::rethrow_exception(obj.error);
    run.theta = x;
    run.log_likelihood = obj.value(x.data(), nullptr);
    run.evaluations = obj.evaluations - before;
    return run;
}

}  // namespace

std::vector<std::vector<double>> unit_starts(size_t m, int count) {
    std::vector<std::vector<double>> starts;
    if (m == 0) return {std::vector<double>{}};
    starts.push_back(std::vector<double>(m, 0.5));
    for (size_t mask = 0; mask < (size_t{1} << m); ++mask) {
        std::vector<double> u(m);
        for (size_t j = 0; j < m; ++j) u[j] = (mask >> j) & 1 ? 0.8 : 0.2;
        starts.push_back(u);
    }
    const int primes[3] = {2, 3, 5};
    for (int i = 1; static_cast<int>(starts.size()) < count; ++i) {
        std::vector<double> u(m);
        for (size_t j = 0; j < m; ++j) u[j] = 0.05 + 0.9 * halton(i, primes[j % 3]);
        if (std::find(starts.begin(), starts.end(), u) == starts.end()) starts.push_back(u);
    }
    starts.resize(static_cast<size_t>(count));
    return starts;
}

bool invert_spd(std::vector<std::vector<double>> a, std::vector<std::vector<double>>& inverse) {
    const size_t m = a.size();
    // Cholesky a = L L^T, then the inverse column by column. A pivot that
    // loses all but ~10 digits of its diagonal means a flat direction.
    double scale = 0.0;
    for (size_t i = 0; i < m; ++i) scale = std::max(scale, std::fabs(a[i][i]));
    std::vector<std::vector<double>> l(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = 0; j <= i; ++j) {
            double s = a[i][j];
            for (size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(s > 1e-10 * scale) || !std::isfinite(s)) return false;
                l[i][i] = std::sqrt(s);
            } else {
                l[i][j] = s / l[j][j];
            }
        }
    }
    inverse.assign(m, std::vector<double>(m, 0.0));
    for (size_t c = 0; c < m; ++c) {
        std::vector<double> y(m, 0.0), x(m, 0.0);
        for (size_t i = 0; i < m; ++i) {
            double s = i == c ? 1.0 : 0.0;
            for (size_t k = 0; k < i; ++k) s -= l[i][k] * y[k];
            y[i] = s / l[i][i];
        }
        for (size_t i = m; i-- > 0;) {
            double s = y[i];
            for (size_t k = i + 1; k < m; ++k) s -= l[k][i] * x[k];
            x[i] = s / l[i][i];
        }
        for (size_t i = 0; i < m; ++i) inverse[i][c] = x[i];
    }
    return true;
}

FitResult fit_model(const Model& model, const LogLikelihood& loglik, const FitOptions& options) {
    const size_t m = model.size();
    Objective obj{model, loglik, 0, nullptr};
    FitResult res;
    res.at_bound.assign(m, false);

    if (m == 0) {
        res.pen = model.penetrances(nullptr);
        std::array<double, 3> score{};
        res.log_likelihood = loglik(res.pen, score);
        res.evaluations = 1;
        res.converged = true;
        res.information_ok = true;
        res.status = "no free parameter";
        return res;
    }

    const int count = options.starts > 0 ? options.starts : 1 + (1 << m);
    size_t best = 0;
    bool best_ok = false;
    for (const std::vector<double>& u : unit_starts(m, count)) {
        std::vector<double> x(m);
        for (size_t j = 0; j < m; ++j) x[j] = model.lower[j] + u[j] * (model.upper[j] - model.lower[j]);
        bool ok = false;
        res.runs.push_back(run_lbfgs(obj, model, x, options.start_ftol, 1e-7, options.max_evaluations, ok));
        if (res.runs.size() == 1 || res.runs.back().log_likelihood > res.runs[best].log_likelihood) {
            best = res.runs.size() - 1;
            best_ok = ok;
        }
        if (options.on_run) options.on_run(count + 1);
    }
    const double best_coarse = res.runs[best].log_likelihood;
    for (const StartRun& r : res.runs) {
        if (r.log_likelihood >= best_coarse - 1e-6 * std::max(1.0, std::fabs(best_coarse))) ++res.starts_at_best;
        else res.best_other = std::max(res.best_other, r.log_likelihood);
    }

    // Polish the best run with tight tolerances. L-BFGS may stop there with a
    // line-search failure at rounding level; the score test below decides.
    bool polish_ok = false;
    StartRun polished = run_lbfgs(obj, model, res.runs[best].theta, 1e-13, 1e-11, options.max_evaluations, polish_ok);
    if (options.on_run) options.on_run(count + 1);
    const bool ok = polish_ok || best_ok;
    res.status = polished.status;
    if (!polish_ok) res.status = res.runs[best].status + "; polishing: " + polished.status;
    res.theta = polished.log_likelihood >= res.runs[best].log_likelihood ? polished.theta : res.runs[best].theta;
    res.pen = model.penetrances(res.theta.data());

    std::vector<double> grad(m);
    res.log_likelihood = obj.value(res.theta.data(), grad.data());

    // Observed information: minus the Hessian from central differences of the
    // score (one-sided next to a bound), symmetrised.
    std::vector<std::vector<double>> info(m, std::vector<double>(m, 0.0));
    std::vector<double> gp(m), gm(m);
    for (size_t j = 0; j < m; ++j) {
        const double width = model.upper[j] - model.lower[j];
        res.at_bound[j] = res.theta[j] - model.lower[j] < 1e-6 * width || model.upper[j] - res.theta[j] < 1e-6 * width;
        const double h = options.hessian_step * std::max(1.0, std::fabs(res.theta[j]));
        std::vector<double> xp = res.theta, xm = res.theta;
        xp[j] = std::min(model.upper[j], res.theta[j] + h);
        xm[j] = std::max(model.lower[j], res.theta[j] - h);
        obj.value(xp.data(), gp.data());
        obj.value(xm.data(), gm.data());
        for (size_t i = 0; i < m; ++i) info[i][j] = -(gp[i] - gm[i]) / (xp[j] - xm[j]);
    }
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < i; ++j) info[i][j] = info[j][i] = 0.5 * (info[i][j] + info[j][i]);
    res.information_ok = invert_spd(info, res.covariance);
    res.se_theta.assign(m, std::numeric_limits<double>::quiet_NaN());
    res.se_pen.fill(std::numeric_limits<double>::quiet_NaN());
    if (res.information_ok) {
        for (size_t j = 0; j < m; ++j) res.se_theta[j] = std::sqrt(res.covariance[j][j]);
        for (size_t i = 0; i < 3; ++i) {
            double v = 0.0;
            for (size_t j = 0; j < m; ++j)
                for (size_t l = 0; l < m; ++l) v += model.columns[j][i] * res.covariance[j][l] * model.columns[l][i];
            res.se_pen[i] = std::sqrt(std::max(0.0, v));
        }
    } else {
        res.covariance.clear();
    }
    for (size_t i = 0; i < 3; ++i)
        if (model.fixed[i]) res.se_pen[i] = 0.0;

    // Distance to the optimum in standard errors, from the score of the
    // parameters that are not held by a bound.
    double worst = 0.0, worst_raw = 0.0;
    for (size_t j = 0; j < m; ++j) {
        const bool held_low = res.theta[j] <= model.lower[j] && grad[j] < 0;
        const bool held_high = res.theta[j] >= model.upper[j] && grad[j] > 0;
        if (held_low || held_high) continue;
        worst_raw = std::max(worst_raw, std::fabs(grad[j]));
        if (res.information_ok) worst = std::max(worst, std::fabs(grad[j]) * res.se_theta[j]);
    }
    res.gradient_in_se = res.information_ok ? worst : std::numeric_limits<double>::quiet_NaN();
    const bool small_gradient =
        res.information_ok ? worst <= 1e-3 : worst_raw <= 1e-4 * std::max(1.0, std::fabs(res.log_likelihood));
    res.converged = ok && small_gradient && std::isfinite(res.log_likelihood);
    res.evaluations = obj.evaluations;
    return res;
}

}  // namespace pedpoly::cli

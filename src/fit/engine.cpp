#include "fit/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "fit/moment_start.h"
#include "fit/small_matrix.h"
#include "pedpoly.h"

namespace pedpoly::fit {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// A log-probability above this is rounding at best, a broken evaluation at worst.
constexpr double loglik_ceiling = 1e-10;
constexpr double armijo = 1e-4;

// ln L with its gradient and Hessian in theta at one point; ok is false
// where the likelihood is zero or not a number.
struct Point {
    bool ok = false;
    bool accurate = true;  // as the objective says
    double f = -inf;
    std::vector<double> g, h;  // k and k x k
};

bool all_finite(const std::vector<double>& v) {
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

class Evaluator {
public:
    Evaluator(const ModelMap& model, Objective& objective, const FitOptions& options)
        : model_(&model), objective_(objective), options_(options), x_(static_cast<size_t>(model.m)) {}

    // The map the points are given in (a fit may solve a prevalence for
    // another penetrance on the way).
    void use(const ModelMap& model) { model_ = &model; }
    const ModelMap& model() const { return *model_; }

    Point at(const std::vector<double>& theta) {
        Point p;
        if (error == 0 && options_.interrupt != nullptr && options_.interrupt(options_.interrupt_context) != 0)
            error = PEDPOLY_ERR_INTERRUPTED;
        if (error == PEDPOLY_ERR_INTERRUPTED) return p;
        const ModelMap& map = *model_;
        map.natural(theta.data(), x_.data());
        wall = -1;
        if (!map.inside(x_.data(), &wall)) return p;  // outside a followed penetrance's range
        ++evaluations;
        result_.gradient.clear();
        result_.hessian.clear();
        result_.accurate = true;
        const int code = objective_.evaluate(x_.data(), true, result_);
        if (code != 0 && code != PEDPOLY_ERR_IMPOSSIBLE) error = code;
        if (code != 0 || !std::isfinite(result_.loglik)) return p;
        const size_t k = theta.size(), m = static_cast<size_t>(map.m);
        if (result_.gradient.size() != m || !all_finite(result_.gradient)) return p;
        p.f = result_.loglik;
        p.accurate = result_.accurate;
        p.g.resize(k);
        map.chain_gradient(theta.data(), result_.gradient.data(), p.g.data());
        if (result_.hessian.size() == m * m && all_finite(result_.hessian)) {
            p.h.resize(k * k);
            map.chain_hessian(theta.data(), result_.gradient.data(), result_.hessian.data(), p.h.data());
        }
        p.ok = true;
        return p;
    }

    int evaluations = 0;
    int error = 0;  // a code other than PEDPOLY_ERR_IMPOSSIBLE stops the fit
    int wall = -1;  // the checked natural parameter the last point left the range of, -1: none

private:
    const ModelMap* model_;
    Objective& objective_;
    const FitOptions& options_;
    std::vector<double> x_;
    PointResult result_;
};

struct Run {
    StartRun summary;
    Point last;
};

// Projected Newton with an active set from theta (held entries stay put).
Run newton(Evaluator& ev, const ModelMap& lm, std::vector<double> theta, const std::vector<char>& held,
           double tolerance, int max_iterations, double accept, const Point* known = nullptr) {
    const size_t k = theta.size();
    Run run;
    StartRun& s = run.summary;
    s.start = theta;
    ev.use(lm);
    const int before = ev.evaluations;
    for (size_t j = 0; j < k; ++j) theta[j] = std::clamp(theta[j], lm.lower[j], lm.upper[j]);

    Point p = known ? *known : ev.at(theta);
    if (!p.ok && ev.error == 0) {
        // Zero likelihood (or a followed penetrance out of its range) at the
        // start: pull towards the map's anchor, the centre of the box unless
        // a prevalence needs another point.
        const std::vector<double> from = theta;
        std::vector<double> centre(k);
        for (size_t j = 0; j < k; ++j)
            centre[j] = lm.anchor.size() == k ? lm.anchor[j] : 0.5 * (lm.lower[j] + lm.upper[j]);
        for (int t = 1; t <= 40 && !p.ok && ev.error == 0; ++t) {
            const double w = std::ldexp(1.0, -t);
            for (size_t j = 0; j < k; ++j)
                if (!held[j]) theta[j] = centre[j] + w * (from[j] - centre[j]);
            p = ev.at(theta);
        }
    }
    auto finish = [&](const std::string& status, bool converged) {
        s.theta = theta;
        s.loglik = p.ok ? p.f : -inf;
        s.status = status;
        s.converged = converged && p.ok;
        s.evaluations = ev.evaluations - before;
        run.last = p;
        return run;
    };
    if (ev.error != 0) return finish("the likelihood could not be evaluated", false);
    if (!p.ok) return finish("no point of nonzero likelihood near the start", false);

    std::vector<size_t> free;
    std::vector<double> n, d, trial(k);
    // Iterations in a row whose step was cut short by the range of a
    // penetrance that follows several parameters (a prevalence's): the run
    // is then held against it, which a bound of its own would state.
    int walled = 0, wall = -1;
    auto held_against = [&]() {
        s.wall = wall;
        return finish("held against the range of " + lm.natural_names[static_cast<size_t>(wall)], false);
    };
    for (int it = 0;; ++it) {
        // Free: not held, and not at a bound with the score pointing out of the box.
        free.clear();
        for (size_t j = 0; j < k; ++j) {
            if (held[j]) continue;
            if (theta[j] <= lm.lower[j] && p.g[j] <= 0.0) continue;
            if (theta[j] >= lm.upper[j] && p.g[j] >= 0.0) continue;
            free.push_back(j);
        }
        const size_t nf = free.size();
        if (nf == 0) {
            s.decrement = 0.0;
            s.iterations = it;
            return finish("every parameter held at a bound", true);
        }
        // Newton system on the free set: (-H_FF + shift) d = g_F.
        double gmax = 0.0;
        for (size_t a = 0; a < nf; ++a) gmax = std::max(gmax, std::fabs(p.g[free[a]]));
        n.assign(nf * nf, 0.0);
        const bool have_h = !p.h.empty();
        double scale = 0.0;
        for (size_t a = 0; a < nf; ++a)
            for (size_t b = 0; b < nf; ++b) {
                n[a * nf + b] = have_h ? -p.h[free[a] * k + free[b]] : (a == b ? 10.0 * std::max(gmax, 1e-300) : 0.0);
                if (a == b) scale = std::max(scale, std::fabs(n[a * nf + b]));
            }
        if (!(scale > 0.0)) scale = 1.0;
        double shift = 0.0;
        std::vector<double> chol;
        for (int tries = 0;; ++tries) {
            std::vector<double> shifted = n;
            for (size_t a = 0; a < nf; ++a) shifted[a * nf + a] += shift * scale;
            if (cholesky(shifted, nf, 1e-13, &chol)) break;
            shift = shift == 0.0 ? 1e-10 : shift * 10.0;
            if (tries > 40) {
                s.iterations = it;
                return finish("no usable Newton system", false);
            }
        }
        d.assign(nf, 0.0);
        for (size_t a = 0; a < nf; ++a) d[a] = p.g[free[a]];
        cholesky_solve(chol, nf, d.data());
        double decrement = 0.0;
        for (size_t a = 0; a < nf; ++a) decrement += 0.5 * p.g[free[a]] * d[a];
        s.decrement = decrement;
        s.iterations = it;
        if (decrement <= tolerance && shift <= 1e-6) {
            char text[64];
            std::snprintf(text, sizeof text, "score test: Newton decrement %.1e", decrement);
            return finish(text, true);
        }
        if (it >= max_iterations) return finish("iteration limit reached", decrement <= accept && shift <= 1e-6);

        // Backtracking along the projected path; where projection bends the
        // step so that it no longer rises, the step stops at the first bound.
        double alpha_max = inf;
        for (size_t a = 0; a < nf; ++a) {
            const size_t j = free[a];
            if (d[a] > 0) alpha_max = std::min(alpha_max, (lm.upper[j] - theta[j]) / d[a]);
            if (d[a] < 0) alpha_max = std::min(alpha_max, (lm.lower[j] - theta[j]) / d[a]);
        }
        bool accepted = false, moved = false, gradient_path = false, hit_wall = false;
        Point q;
        double alpha = 1.0;
        auto make = [&](double t) {
            trial = theta;
            for (size_t a = 0; a < nf; ++a) {
                const size_t j = free[a];
                trial[j] = std::clamp(theta[j] + t * d[a], lm.lower[j], lm.upper[j]);
            }
            double lin = 0.0;
            for (size_t j = 0; j < k; ++j) lin += p.g[j] * (trial[j] - theta[j]);
            return lin;
        };
        for (int ls = 0; ls < 60; ++ls, alpha *= 0.5) {
            double lin = make(alpha);
            if (!(lin > 0.0) && !gradient_path && alpha_max > 0.0) lin = make(std::min(alpha, alpha_max));
            if (!(lin > 0.0) && !gradient_path) {
                // Projection turns the Newton step downhill and it cannot move
                // before a bound: follow the score, scaled by the curvature.
                gradient_path = true;
                for (size_t a = 0; a < nf; ++a)
                    d[a] = p.g[free[a]] / std::max(n[a * nf + a] + shift * scale, 1e-12 * scale);
                alpha = 1.0;
                lin = make(alpha);
            }
            if (trial == theta) break;
            moved = true;
            q = ev.at(trial);
            if (ev.error != 0) return finish("the likelihood could not be evaluated", false);
            if (ev.wall >= 0) {
                hit_wall = true;
                wall = ev.wall;
            }
            // Close to the optimum the gain falls below the rounding of ln L:
            // the full Newton step is then taken unless ln L drops beyond it.
            const bool rounding_level = ls == 0 && !gradient_path && decrement <= 1e-8 &&
                                        q.f >= p.f - 1e-13 * std::max(1.0, std::fabs(p.f));
            if (q.ok && (q.f >= p.f + armijo * lin || rounding_level)) {
                accepted = true;
                break;
            }
            // When the point is already an acceptable optimum, or the rise
            // asked for is below what ln L resolves, shorter steps cannot
            // show one: stop instead of spending evaluations on rounding.
            if (decrement <= accept || armijo * lin < 1e-15 * std::max(1.0, std::fabs(p.f))) break;
        }
        walled = accepted && hit_wall ? walled + 1 : 0;
        if (!accepted && hit_wall && !(decrement <= accept && shift <= 1e-6)) return held_against();
        if (walled >= 2) {
            theta = trial;
            p = q;
            return held_against();
        }
        if (!accepted) {
            // No rise left at rounding level: the decrement says how close this is.
            if (decrement <= accept && shift <= 1e-6) {
                char text[80];
                std::snprintf(text, sizeof text, "score test at the rounding of ln L: Newton decrement %.1e", decrement);
                return finish(text, true);
            }
            return finish(moved ? "no step increases ln L (rounding level)" : "step below rounding level", false);
        }
        theta = trial;
        p = q;
    }
}

// The parameters that weigh most in a direction of theta, by name.
std::string direction_text(const ModelMap& lm, const std::vector<double>& v) {
    double biggest = 0.0;
    for (double c : v) biggest = std::max(biggest, std::fabs(c));
    std::string text;
    for (size_t j = 0; j < v.size(); ++j)
        if (std::fabs(v[j]) >= 0.25 * biggest && biggest > 0.0)
            text += (text.empty() ? "" : ", ") + lm.names[j];
    return text;
}

// Standard errors, bounds and the score at the estimate; where the
// information of the parameters inside their bounds is not positive
// definite, why: a flat direction (no standard errors) or one along which
// ln L still rises (not a maximum).
void fill_errors(const ModelMap& lm, const Point& p, const std::vector<double>& theta, const std::vector<char>& held,
                 const FitOptions& o, FitResult& r) {
    const size_t k = theta.size(), m = static_cast<size_t>(lm.m);
    r.theta = theta;
    r.x.assign(m, 0.0);
    lm.natural(theta.data(), r.x.data());
    r.at_bound.assign(k, 0);
    for (size_t j = 0; j < k; ++j) {
        if (theta[j] <= lm.lower[j]) r.at_bound[j] = -1;
        if (theta[j] >= lm.upper[j]) r.at_bound[j] = 1;
    }
    r.score = p.ok ? p.g : std::vector<double>(k, nan);
    r.se.assign(k, nan);
    r.se_x.assign(m, nan);
    r.covariance.clear();
    r.rising.clear();
    r.information.clear();
    std::vector<size_t> inside;
    for (size_t j = 0; j < k; ++j)
        if (!held[j] && r.at_bound[j] == 0) inside.push_back(j);
    const size_t ni = inside.size();
    r.information_singular = false;
    r.score_in_se = nan;
    if (!p.ok || p.h.empty()) {
        r.information_singular = ni > 0;
        if (ni > 0) r.information = "no information at the estimate";
        return;
    }
    std::vector<double> info(ni * ni), inv;
    for (size_t a = 0; a < ni; ++a)
        for (size_t b = 0; b < ni; ++b) info[a * ni + b] = -p.h[inside[a] * k + inside[b]];
    if (!invert_spd(info, ni, o.singular_pivot, &inv)) {
        r.information_singular = true;
        std::vector<double> values, vectors;
        symmetric_eigen(info, ni, &values, &vectors);
        double scale = 0.0;
        for (double v : values) scale = std::max(scale, std::fabs(v));
        std::vector<double> direction(k, 0.0);
        for (size_t a = 0; a < ni; ++a) direction[inside[a]] = vectors[a * ni];
        if (values[0] < -o.singular_pivot * std::max(scale, 1e-300)) {
            r.rising = direction;
            r.information = "ln L still rises along " + direction_text(lm, direction);
        } else {
            r.information = "the information is singular: ln L is flat along " + direction_text(lm, direction);
        }
        return;
    }
    r.covariance.assign(k * k, nan);
    for (size_t a = 0; a < ni; ++a)
        for (size_t b = 0; b < ni; ++b) r.covariance[inside[a] * k + inside[b]] = inv[a * ni + b];
    double worst = 0.0;
    for (size_t a = 0; a < ni; ++a) {
        const size_t j = inside[a];
        r.se[j] = std::sqrt(inv[a * ni + a]);
        worst = std::max(worst, std::fabs(p.g[j]) * r.se[j]);
    }
    r.score_in_se = worst;
    std::vector<double> jac(m * k);
    lm.jacobian(theta.data(), jac.data());
    for (size_t i = 0; i < m; ++i) {
        if (!lm.varies[i]) continue;
        bool usable = true;
        for (size_t j = 0; j < k && usable; ++j)
            if (jac[i * k + j] != 0.0 && std::isnan(r.se[j])) usable = false;
        if (!usable) continue;
        double v = 0.0;
        for (size_t a = 0; a < ni; ++a)
            for (size_t b = 0; b < ni; ++b) v += jac[i * k + inside[a]] * inv[a * ni + b] * jac[i * k + inside[b]];
        r.se_x[i] = std::sqrt(std::max(0.0, v));
    }
}

// The verdict: converged only on a finite log-probability.
void conclude(const Run& final_run, FitResult& r) {
    r.loglik = final_run.summary.loglik;
    r.decrement = final_run.summary.decrement;
    r.converged = final_run.summary.converged;
    r.status = final_run.summary.status;
    r.accurate = final_run.last.accurate;
    if (!std::isfinite(r.loglik)) {
        r.converged = false;
        r.status = "ln L is not finite";
    } else if (r.loglik > loglik_ceiling) {
        r.converged = false;
        r.status = "ln L is above 0, which no likelihood can be: the evaluation is inaccurate";
    } else if (!r.accurate) {
        r.status += "; the evaluation at the estimate did not meet its accuracy tolerance";
    }
    if (!r.rising.empty()) {
        // Never converged on a saddle: the score test passes there too.
        r.converged = false;
        r.status = "not a maximum: " + r.information;
    } else if (!r.information.empty() && std::isfinite(r.loglik)) {
        r.status += "; " + r.information + " (no standard errors)";
    }
}

double halton(int index, int prime) {
    double f = 1.0, r = 0.0;
    while (index > 0) {
        f /= prime;
        r += f * (index % prime);
        index /= prime;
    }
    return r;
}

}  // namespace

std::vector<std::vector<double>> unit_starts(size_t k, int count) {
    std::vector<std::vector<double>> starts;
    if (count <= 0) return starts;
    if (k == 0) return {std::vector<double>{}};
    // Off the diagonal first: with penetrances, equal values are a stationary
    // point of ln L (no genotype tells), so a ramp up and its mirror come
    // first, then the corners off the diagonal, and the diagonal last.
    auto add = [&](const std::vector<double>& u) {
        if (static_cast<int>(starts.size()) < count && std::find(starts.begin(), starts.end(), u) == starts.end())
            starts.push_back(u);
    };
    std::vector<double> up(k), down(k);
    for (size_t j = 0; j < k; ++j) {
        up[j] = k == 1 ? 0.25 : 0.2 + 0.6 * static_cast<double>(j) / static_cast<double>(k - 1);
        down[j] = 1.0 - up[j];
    }
    add(up);
    add(down);
    const size_t corners = k < 20 ? size_t{1} << k : 0;
    for (size_t mask = 1; mask + 1 < corners; ++mask) {
        std::vector<double> u(k);
        for (size_t j = 0; j < k; ++j) u[j] = (mask >> j) & 1 ? 0.8 : 0.2;
        add(u);
    }
    for (double v : {0.5, 0.25, 0.75, 0.2, 0.8}) add(std::vector<double>(k, v));
    static const int primes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
    for (int i = 1; static_cast<int>(starts.size()) < count; ++i) {
        std::vector<double> u(k);
        for (size_t j = 0; j < k; ++j) u[j] = 0.05 + 0.9 * halton(i + static_cast<int>(j / 16) * 7, primes[j % 16]);
        if (std::find(starts.begin(), starts.end(), u) == starts.end()) starts.push_back(u);
    }
    starts.resize(static_cast<size_t>(count));
    return starts;
}

namespace {

// The objective's data-driven starts (fit/moment_start.h) in theta. With
// transmission parameters each starts from Mendelian transmission, from
// none (tau = 1 - p) and from tau = 1/2 throughout, in turn: the last is
// the middle of tau's cube, whence children out of the founders'
// proportions are reached that neither of the others leads to.
std::vector<std::vector<double>> data_starts(const ModelMap& lm, const Objective& objective) {
    FamilyMoments moments;
    const size_t k = static_cast<size_t>(lm.size());
    auto to_theta = [&](const std::vector<double>& natural) {
        std::vector<double> theta(k);
        for (size_t j = 0; j < k; ++j) {
            // Kept a little inside the box: a start on a bound is held there by its score.
            const double margin = 1e-3 * (lm.upper[j] - lm.lower[j]);
            theta[j] = std::clamp(natural[static_cast<size_t>(lm.stands_for[j])], lm.lower[j] + margin, lm.upper[j] - margin);
        }
        return theta;
    };
    if (lm.person_model) {  // the model's own starts, from the data it was made for
        std::vector<std::vector<double>> out;
        for (const std::vector<double>& natural : lm.starts)
            if (k > 0 && natural.size() == static_cast<size_t>(lm.m)) out.push_back(to_theta(natural));
        return out;
    }
    if (k == 0 || !objective.moments(&moments)) return {};
    // The natural parameters at the centre of the box: the fixed p, or the
    // centre of an estimated one.
    std::vector<double> centre(k), x(static_cast<size_t>(lm.m));
    for (size_t j = 0; j < k; ++j) centre[j] = 0.5 * (lm.lower[j] + lm.upper[j]);
    lm.natural(centre.data(), x.data());
    const size_t ip = static_cast<size_t>(lm.layout.freq());
    std::vector<std::vector<double>> out;
    std::vector<std::vector<double>> natural_starts = moment_starts(moments, lm.classes, x[ip]);
    // Every class starts alike: with classes of their own, at most four, so
    // that the fixed starts (the ramps), which reach optima where the
    // classes' risk alleles differ, follow as soon as they always did.
    std::vector<int> class_of;
    if (tied_classes(lm, &class_of) > 1 && natural_starts.size() > 4) natural_starts.resize(4);
    std::vector<std::vector<double>> full;
    for (const std::vector<double>& natural : natural_starts) {
        if (natural.size() != ip + 1) continue;
        if (!lm.layout.transmission) {
            full.push_back(natural);
            continue;
        }
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<double> y = natural;
            for (int g = 0; g < 3; ++g) y.push_back(kind == 0 ? 0.5 * g : kind == 1 ? 1.0 - natural[ip] : 0.5);
            full.push_back(std::move(y));
        }
    }
    for (const std::vector<double>& natural : full) out.push_back(to_theta(natural));
    return out;
}

// The maps a fit passes through: the given one, and the same model with a
// prevalence solved for other penetrances (kept alive for the runs that
// use them).
class Maps {
public:
    explicit Maps(const ModelMap& given) : given_(given) {}
    const ModelMap& given() const { return given_; }
    const ModelMap* add(ModelMap map) {
        made_.push_back(std::make_unique<ModelMap>(std::move(map)));
        return made_.back().get();
    }

private:
    const ModelMap& given_;
    std::vector<std::unique_ptr<ModelMap>> made_;
};

struct MapRun {
    Run run;
    const ModelMap* map = nullptr;
};

// A run that came to rest against the range of a penetrance its class's
// prevalence solves for goes on with the prevalence solved for another
// penetrance of the class (the wall then being a bound of its own), from
// the same point; at most a few times.
MapRun run_with_switches(Evaluator& ev, Maps& maps, const ModelMap& lm, const std::vector<double>& theta,
                         const std::vector<char>& held, double tolerance, int max_iterations, double accept,
                         const Point* known = nullptr) {
    MapRun out{newton(ev, lm, theta, held, tolerance, max_iterations, accept, known), &lm};
    for (int switches = 0; switches < 4 && out.run.summary.wall >= 0 && ev.error == 0; ++switches) {
        std::vector<double> x(static_cast<size_t>(out.map->m));
        out.map->natural(out.run.summary.theta.data(), x.data());
        ModelMap next;
        if (!resolved(*out.map, out.run.summary.wall, -1, x.data(), &next)) break;
        const ModelMap* map = maps.add(std::move(next));
        Run more = newton(ev, *map, map->theta_of(x.data()), held, tolerance, max_iterations, accept);
        more.summary.start = out.run.summary.start;
        more.summary.evaluations += out.run.summary.evaluations;
        more.summary.iterations += out.run.summary.iterations;
        out = MapRun{std::move(more), map};
    }
    ev.use(lm);
    return out;
}

}  // namespace

FitResult fit(const ModelMap& lm, Objective& objective, const FitOptions& o) {
    const size_t k = static_cast<size_t>(lm.size());
    Evaluator ev(lm, objective, o);
    FitResult r;
    r.map = lm;
    const std::vector<char> held(k, 0);
    if (k == 0) {
        Run only = newton(ev, lm, {}, held, o.tolerance, 0, o.accept_tolerance);
        r.runs.push_back(only.summary);
        fill_errors(lm, only.last, {}, held, o, r);
        conclude(only, r);
        if (r.converged) r.status = "no free parameter";
        r.code = ev.error;
        r.starts_at_best = 1;
        r.evaluations = ev.evaluations;
        return r;
    }

    const int first = std::max(1, o.first_starts);
    const size_t total = static_cast<size_t>(std::max(first, o.max_starts));
    // The caller's starts first, then the data's own, then the fixed ones in the box.
    std::vector<std::vector<double>> starts;
    for (const std::vector<double>& x : o.natural_starts)
        if (x.size() == static_cast<size_t>(lm.m)) starts.push_back(lm.theta_of(x.data()));
    for (std::vector<double>& theta : data_starts(lm, objective)) starts.push_back(std::move(theta));
    if (starts.size() > total) starts.resize(total);
    const std::vector<std::vector<double>> fixed = unit_starts(k, static_cast<int>(total));
    for (size_t i = 0; i < fixed.size() && starts.size() < total; ++i) {
        std::vector<double> u = fixed[i];
        // The two ramps run along the genotypes of every class (0.2, 0.5,
        // 0.8 and back; p at the centre; tau near Mendelian) rather than
        // along the parameters.
        if (i < 2 && !lm.person_model)
            for (size_t j = 0; j < k; ++j) {
                const int natural = lm.stands_for[j];
                const bool penetrance = natural < lm.layout.penetrance;
                const double up = 0.2 + 0.3 * (natural % 3);
                if (natural > lm.layout.freq()) u[j] = 0.1 + 0.4 * (natural - lm.layout.tau(0));
                else u[j] = !penetrance ? 0.5 : i == 0 ? up : 1.0 - up;
            }
        std::vector<double> theta(k);
        for (size_t j = 0; j < k; ++j) theta[j] = lm.lower[j] + u[j] * (lm.upper[j] - lm.lower[j]);
        // A per-person model's box is wide enough never to hold a fit: its
        // fixed starts are around the model's first own start instead
        // (within e^1.5 of its scales, 1.5 of its log hazard ratios), where
        // the curves are those the data could give.
        if (lm.person_model && !starts.empty())
            for (size_t j = 0; j < k; ++j) {
                const double margin = 1e-3 * (lm.upper[j] - lm.lower[j]);
                theta[j] = std::clamp(starts.front()[j] + 3.0 * (u[j] - 0.5), lm.lower[j] + margin, lm.upper[j] - margin);
            }
        starts.push_back(std::move(theta));
    }
    Maps maps(lm);
    std::vector<MapRun> runs;
    size_t best = 0;
    auto run_start = [&](const std::vector<double>& theta) {
        runs.push_back(run_with_switches(ev, maps, lm, theta, held, o.start_tolerance, o.max_iterations,
                                         o.accept_tolerance));
        if (runs.back().run.summary.loglik > runs[best].run.summary.loglik) best = runs.size() - 1;
        if (o.on_run) o.on_run(o.on_run_context, static_cast<int>(runs.size()), std::max(first, static_cast<int>(runs.size())) + 1);
    };
    auto reached_best = [&](const MapRun& run) {
        return run.run.last.ok && run.run.summary.loglik >= runs[best].run.summary.loglik - o.same_optimum;
    };
    for (int i = 0; i < first && ev.error == 0 && static_cast<size_t>(i) < starts.size(); ++i)
        run_start(starts[static_cast<size_t>(i)]);
    bool agree = ev.error == 0;
    for (const MapRun& run : runs) agree = agree && reached_best(run);
    if (!agree && ev.error == 0) {
        // The first starts disagree: more, until the best is reached twice and
        // two further starts find nothing better.
        int quiet = 0;
        for (size_t i = static_cast<size_t>(first); i < starts.size() && ev.error == 0; ++i) {
            const double before = runs[best].run.summary.loglik;
            run_start(starts[i]);
            quiet = runs[best].run.summary.loglik > before + o.same_optimum ? 0 : quiet + 1;
            int at_best = 0;
            for (const MapRun& run : runs) at_best += reached_best(run);
            if (at_best >= 2 && quiet >= 2) break;
        }
    }
    for (const MapRun& run : runs) r.runs.push_back(run.run.summary);
    r.code = ev.error;
    if (ev.error != 0) {
        r.status = ev.error == PEDPOLY_ERR_INTERRUPTED ? "interrupted" : "the likelihood could not be evaluated";
        r.evaluations = ev.evaluations;
        r.loglik = nan;
        return r;
    }

    // Polish the best run to the tight tolerance: the first to reach the
    // best optimum, so that the data's starts decide between optima that
    // differ only by rounding (with p estimated, the two labellings of the
    // alleles give the same ln L).
    for (size_t i = 0; i < best; ++i)
        if (reached_best(runs[i])) {
            best = i;
            break;
        }
    MapRun final_run = runs[best];
    // Escapes from a saddle: a point along the direction in which ln L
    // still rises, and a run from there; at most a few.
    for (int escape = 0;; ++escape) {
        const MapRun& coarse = final_run;
        MapRun polished = coarse.run.last.ok
                              ? run_with_switches(ev, maps, *coarse.map, coarse.run.summary.theta, held, o.tolerance,
                                                  o.polish_iterations, o.accept_tolerance, &coarse.run.last)
                              : coarse;
        polished.run.summary.status = "polish: " + polished.run.summary.status;
        r.runs.push_back(polished.run.summary);
        if (o.on_run)
            o.on_run(o.on_run_context, static_cast<int>(r.runs.size()), static_cast<int>(r.runs.size()));
        // The polish stands unless it lowered ln L beyond rounding: a last
        // Newton step near the optimum changes ln L by less than its rounding,
        // either way, and the run it ends has the smaller decrement.
        const double rounding = 1e-12 * std::max(1.0, std::fabs(coarse.run.summary.loglik));
        if (polished.run.last.ok && polished.run.summary.loglik >= coarse.run.summary.loglik - rounding)
            final_run = polished;
        fill_errors(*final_run.map, final_run.run.last, final_run.run.summary.theta, held, o, r);
        if (r.rising.empty() || escape >= 3 || ev.error != 0) break;
        ev.use(*final_run.map);
        const ModelMap& fm = *final_run.map;
        const std::vector<double>& at = final_run.run.summary.theta;
        double width = inf;
        for (size_t j = 0; j < k; ++j)
            if (r.rising[j] != 0.0) width = std::min(width, (fm.upper[j] - fm.lower[j]) / std::fabs(r.rising[j]));
        bool escaped = false, tried = false;
        for (double t = 0.1 * width; t > 1e-6 * width && !tried && ev.error == 0; t *= 0.25)
            for (int side : {1, -1}) {
                std::vector<double> theta = at;
                for (size_t j = 0; j < k; ++j) theta[j] = std::clamp(at[j] + side * t * r.rising[j], fm.lower[j], fm.upper[j]);
                const Point q = ev.at(theta);
                if (!q.ok || q.f <= final_run.run.summary.loglik + o.same_optimum) continue;
                MapRun away = run_with_switches(ev, maps, fm, theta, held, o.start_tolerance, o.max_iterations,
                                                o.accept_tolerance, &q);
                away.run.summary.start = theta;
                r.runs.push_back(away.run.summary);
                if (away.run.last.ok && away.run.summary.loglik > final_run.run.summary.loglik) {
                    final_run = away;
                    escaped = true;
                }
                tried = true;
                break;
            }
        if (!escaped) break;
    }
    r.map = *final_run.map;
    conclude(final_run.run, r);
    if (r.status.rfind("polish: ", 0) == 0) r.status.erase(0, 8);
    r.code = ev.error;
    for (const MapRun& run : runs) {
        if (run.run.last.ok && run.run.summary.loglik >= r.loglik - o.same_optimum) ++r.starts_at_best;
        else r.best_other = std::max(r.best_other, run.run.summary.loglik);
    }
    r.evaluations = ev.evaluations;
    return r;
}

FitResult refit_with_fixed(const ModelMap& lm, Objective& objective, int held_index, double value,
                           const std::vector<double>& start, const FitOptions& o) {
    const size_t k = static_cast<size_t>(lm.size());
    FitResult r;
    r.map = lm;
    if (held_index < 0 || static_cast<size_t>(held_index) >= k || start.size() != k) {
        r.status = "no such parameter, or a start of the wrong size";
        r.code = PEDPOLY_ERR_BAD_ARGUMENT;
        r.loglik = nan;
        return r;
    }
    const size_t h = static_cast<size_t>(held_index);
    if (!(value >= lm.lower[h] && value <= lm.upper[h])) {
        r.status = "the held value is outside the parameter's range";
        r.code = PEDPOLY_ERR_BAD_ARGUMENT;
        r.loglik = nan;
        return r;
    }
    Evaluator ev(lm, objective, o);
    std::vector<char> held(k, 0);
    held[h] = 1;
    std::vector<double> theta = start;
    theta[h] = value;
    Run run = newton(ev, lm, theta, held, o.start_tolerance, o.max_iterations, o.accept_tolerance);
    Run polished = run.last.ok ? newton(ev, lm, run.summary.theta, held, o.tolerance, o.polish_iterations,
                                        o.accept_tolerance, &run.last)
                               : run;
    // Against the range of a penetrance a prevalence solves for: on with
    // the prevalence solved for another (the held one stays a parameter),
    // and the point it ends at given back in this map.
    Maps maps(lm);
    const ModelMap* map = &lm;
    for (int switches = 0; switches < 4 && polished.summary.wall >= 0 && ev.error == 0; ++switches) {
        std::vector<double> x(static_cast<size_t>(lm.m));
        map->natural(polished.summary.theta.data(), x.data());
        ModelMap next;
        const int keep = lm.stands_for[h];
        if (!resolved(*map, polished.summary.wall, keep, x.data(), &next)) break;
        map = maps.add(std::move(next));
        std::vector<char> held_there(k, 0);
        for (size_t j = 0; j < k; ++j)
            if (map->stands_for[j] == keep) held_there[j] = 1;
        const Run more = newton(ev, *map, map->theta_of(x.data()), held_there, o.start_tolerance, o.max_iterations,
                                o.accept_tolerance);
        polished = more.last.ok ? newton(ev, *map, more.summary.theta, held_there, o.tolerance, o.polish_iterations,
                                         o.accept_tolerance, &more.last)
                                : more;
    }
    if (map != &lm && polished.last.ok) {
        std::vector<double> x(static_cast<size_t>(lm.m));
        map->natural(polished.summary.theta.data(), x.data());
        ev.use(lm);
        std::vector<double> back = lm.theta_of(x.data());
        back[h] = value;
        const Point there = ev.at(back);
        if (there.ok) {
            polished.summary.theta = back;
            polished.summary.loglik = there.f;
            polished.last = there;
        }
    }
    r.runs.push_back(run.summary);
    if (run.last.ok) r.runs.push_back(polished.summary);
    fill_errors(lm, polished.last, polished.summary.theta, held, o, r);
    conclude(polished, r);
    r.code = ev.error;
    r.starts_at_best = 1;
    r.evaluations = ev.evaluations;
    return r;
}

FitResult standard_errors(const ModelMap& lm, Objective& objective, const std::vector<double>& theta,
                          const FitOptions& o) {
    FitResult r;
    const size_t k = static_cast<size_t>(lm.size());
    if (theta.size() != k) {
        r.status = "a point of the wrong size";
        r.code = PEDPOLY_ERR_BAD_ARGUMENT;
        r.loglik = nan;
        return r;
    }
    Evaluator ev(lm, objective, o);
    const std::vector<char> held(k, 0);
    const Run at = newton(ev, lm, theta, held, o.accept_tolerance, 0, o.accept_tolerance);
    fill_errors(lm, at.last, at.summary.theta, held, o, r);
    conclude(at, r);
    if (!r.converged && at.last.ok && r.decrement > o.accept_tolerance)
        r.status = "not a maximum: a Newton step predicts a gain of ln L of " + std::to_string(r.decrement);
    r.code = ev.error;
    r.evaluations = ev.evaluations;
    return r;
}

namespace {

// Where the profile path is expected at value v of parameter j: along the
// line through two points of it, (va, a) and (vb, b), kept in the box. With
// b empty, from the estimate a along its tangent, the covariance column of
// j over its variance (d theta / d theta_j of the conditional maximum); a
// plain warm start without a usable covariance.
std::vector<double> predicted_start(const ModelMap& lm, size_t j, double v, double va, const std::vector<double>& a,
                                    double vb, const std::vector<double>* b, const FitResult* estimate) {
    const size_t k = a.size();
    std::vector<double> theta = a;
    if (b != nullptr && vb != va) {
        const double t = (v - va) / (vb - va);
        for (size_t i = 0; i < k; ++i) theta[i] = a[i] + t * ((*b)[i] - a[i]);
    } else if (estimate != nullptr && estimate->covariance.size() == k * k) {
        const double vjj = estimate->covariance[j * k + j];
        if (std::isfinite(vjj) && vjj > 0.0)
            for (size_t i = 0; i < k; ++i) {
                const double vij = estimate->covariance[i * k + j];
                if (std::isfinite(vij)) theta[i] = a[i] + vij / vjj * (v - va);
            }
    }
    for (size_t i = 0; i < k; ++i) theta[i] = std::clamp(theta[i], lm.lower[i], lm.upper[i]);
    theta[j] = v;
    return theta;
}

// A refit from a predicted start, and from the plain warm start when the
// prediction leads nowhere (L = 0 there, or no convergence).
FitResult refit_predicted(const ModelMap& lm, Objective& objective, int j, double v,
                          const std::vector<double>& predicted, const std::vector<double>& warm, const FitOptions& o,
                          int* evaluations) {
    FitResult f = refit_with_fixed(lm, objective, j, v, predicted, o);
    *evaluations += f.evaluations;
    if (f.code == 0 && !(f.converged && std::isfinite(f.loglik)) && predicted != warm) {
        f = refit_with_fixed(lm, objective, j, v, warm, o);
        *evaluations += f.evaluations;
    }
    return f;
}

}  // namespace

std::vector<double> profile_loglik(const ModelMap& lm, Objective& objective, const FitResult& at, int j,
                                   const std::vector<double>& values, const FitOptions& o, int* code) {
    std::vector<double> out(values.size(), nan);
    if (code != nullptr) *code = 0;
    if (j < 0 || j >= lm.size() || at.theta.size() != static_cast<size_t>(lm.size())) return out;
    const double centre = at.theta[static_cast<size_t>(j)];
    // Each side of the estimate outward, every refit starting where the
    // previous one ended.
    std::vector<size_t> up, down;
    for (size_t i = 0; i < values.size(); ++i) (values[i] >= centre ? up : down).push_back(i);
    std::sort(up.begin(), up.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::sort(down.begin(), down.end(), [&](size_t a, size_t b) { return values[a] > values[b]; });
    const size_t jj = static_cast<size_t>(j);
    for (const std::vector<size_t>* side : {&up, &down}) {
        if (code != nullptr && *code == PEDPOLY_ERR_INTERRUPTED) break;
        // The last two points of the path on this side (the estimate first).
        std::vector<double> last = at.theta, before;
        double v_last = centre, v_before = centre;
        for (size_t i : *side) {
            const std::vector<double> start = predicted_start(lm, jj, values[i], v_last, last, v_before,
                                                              before.empty() ? nullptr : &before, &at);
            int evaluations = 0;
            const FitResult f = refit_predicted(lm, objective, j, values[i], start, last, o, &evaluations);
            if (f.code != 0 && f.code != PEDPOLY_ERR_BAD_ARGUMENT) {
                if (code != nullptr && *code == 0) *code = f.code;
                break;
            }
            if (!f.theta.empty() && std::isfinite(f.loglik)) {
                out[i] = f.loglik;
                before = last;
                v_before = v_last;
                last = f.theta;
                v_last = values[i];
            }
        }
    }
    return out;
}

ProfileInterval profile_interval(const ModelMap& lm, Objective& objective, const FitResult& at, int j,
                                 double drop, double tolerance, const FitOptions& o) {
    ProfileInterval out;
    const size_t k = static_cast<size_t>(lm.size());
    if (j < 0 || static_cast<size_t>(j) >= k || at.theta.size() != k || !std::isfinite(at.loglik) || !(drop > 0)) {
        out.code = PEDPOLY_ERR_BAD_ARGUMENT;
        return out;
    }
    const size_t jj = static_cast<size_t>(j);
    const double centre = at.theta[jj], target = at.loglik - drop;
    const double width = lm.upper[jj] - lm.lower[jj];
    const double first_step = std::isfinite(at.se[jj]) && at.se[jj] > 0 ? at.se[jj] : 0.05 * width;
    for (int side : {-1, 1}) {
        const double bound = side < 0 ? lm.lower[jj] : lm.upper[jj];
        double& end = side < 0 ? out.lower : out.upper;
        bool& is_bound = side < 0 ? out.lower_is_bound : out.upper_is_bound;
        // g(v) = profile(v) - target: positive inside the interval. Each
        // refit starts where the path through two known points of it (or
        // the estimate's tangent) puts it; *theta is the warm start and
        // receives the refit's estimate.
        auto g = [&](double v, std::vector<double>* theta, const std::vector<double>& predicted) {
            const FitResult f = refit_predicted(lm, objective, j, v, predicted, *theta, o, &out.evaluations);
            if (f.code != 0) out.code = f.code;
            if (!f.theta.empty() && std::isfinite(f.loglik)) *theta = f.theta;
            return std::isfinite(f.loglik) ? f.loglik - target : -inf;
        };
        if (centre == bound) {
            end = bound;
            is_bound = true;
            continue;
        }
        // Bracket: march outward, doubling the step, until the profile drops
        // below the target or the bound is reached.
        double inside = centre, g_inside = drop, step = first_step, outside = nan, g_outside = nan;
        std::vector<double> theta_in = at.theta, theta_out, previous;  // the path at inside, outside, and before inside
        double v_previous = centre;
        while (out.code == 0) {
            const double v = std::abs(bound - inside) <= step ? bound : inside + side * step;
            std::vector<double> theta = theta_in;
            const double gv = g(v, &theta,
                                predicted_start(lm, jj, v, inside, theta_in, v_previous,
                                                previous.empty() ? nullptr : &previous, &at));
            if (gv < 0) {
                outside = v;
                g_outside = gv;
                theta_out = theta;
                break;
            }
            previous = theta_in;
            v_previous = inside;
            theta_in = theta;
            inside = v;
            g_inside = gv;
            if (v == bound) break;
            step *= 2;
        }
        if (out.code != 0) break;
        if (std::isnan(outside)) {
            end = bound;
            is_bound = true;
            continue;
        }
        // Illinois regula falsi between inside (g > 0) and outside (g < 0);
        // an impossible point (g = -inf) is bisected.
        int kept = 0;
        for (int it = 0; it < 100 && std::abs(outside - inside) > tolerance && out.code == 0; ++it) {
            double v = std::isfinite(g_outside) ? inside + (outside - inside) * g_inside / (g_inside - g_outside)
                                                : 0.5 * (inside + outside);
            if (!(v != inside && v != outside)) v = 0.5 * (inside + outside);
            std::vector<double> theta = theta_in;
            const double gv = g(v, &theta,
                                predicted_start(lm, jj, v, inside, theta_in, outside,
                                                std::isfinite(g_outside) ? &theta_out : nullptr, nullptr));
            if (gv >= 0) {
                inside = v;
                g_inside = gv;
                theta_in = theta;
                if (kept == -1) g_outside *= 0.5;
                kept = -1;
            } else {
                outside = v;
                g_outside = gv;
                theta_out = theta;
                if (kept == 1) g_inside *= 0.5;
                kept = 1;
            }
            if (gv == 0) break;
        }
        end = std::abs(g_inside) <= std::abs(g_outside) || !std::isfinite(g_outside) ? inside : outside;
    }
    return out;
}

}  // namespace pedpoly::fit

/*
 * Fits a penetrance model by handing the library's optimiser a log-likelihood that returns its
 * score but no second derivatives. ScoreObjective wraps that function as the library's C callback
 * and builds the Hessian from differences of the score. fit_model runs the search with cheap
 * one-sided differences, then switches the same object to central ones and asks for standard
 * errors at the optimum. The summary of both passes is finally copied into a FitResult.
 */
#include "fit.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include <memory>

#include "fit_summary.h"
#include "pedpoly.h"

namespace pedpoly::cli {

ScoreObjective::ScoreObjective(LogLikelihood loglik, std::array<bool, 3> differenced, double step)
    : loglik_(std::move(loglik)), differenced_(differenced), step_(step) {}

// Every call counts, including those made for differences. `f` and `score` are overwritten even
// when the result is false, so a caller must restore them itself.
bool ScoreObjective::value(const std::array<double, 3>& pen, double* f, std::array<double, 3>* score) {
    ++calls_;
    *f = loglik_(pen, *score);
    return std::isfinite(*f) && std::isfinite((*score)[0]) && std::isfinite((*score)[1]) && std::isfinite((*score)[2]);
}

// The struct holds a bare pointer to this object, which must stay in place and alive while the
// library may evaluate it.
pedpoly_objective ScoreObjective::objective() {
    pedpoly_objective o;
    o.n_classes = 1;
    o.context = this;
    o.counts = nullptr;  // no data behind it: the fixed starts
    o.evaluate = [](void* self, const double* x, int want_hessian, double* loglik, double* gradient, double* hessian,
                    int*) {
        return static_cast<ScoreObjective*>(self)->evaluate(x, loglik, gradient, want_hessian ? hessian : nullptr);
    };
    return o;
}

// Writes 4 gradient entries and a 4 x 4 Hessian but fills only the first three rows and columns;
// the rest stay 0. The Hessian costs one extra score per differenced parameter one-sided, two with
// central differences.
int ScoreObjective::evaluate(const double* x, double* loglik, double* gradient, double* hessian) {
    const std::array<double, 3> pen{x[0], x[1], x[2]};
    std::array<double, 3> score{};
    double f = 0.0;
    std::fill(gradient, gradient + 4, 0.0);
    if (hessian != nullptr) std::fill(hessian, hessian + 16, 0.0);
    if (!value(pen, &f, &score)) {
        // Zero likelihood (or a value that is not a number): the engine steps back.
        *loglik = -std::numeric_limits<double>::infinity();
        return PEDPOLY_ERR_IMPOSSIBLE;
    }
    *loglik = f;
    for (size_t i = 0; i < 3; ++i) gradient[i] = score[i];
    if (hessian == nullptr) return 0;
    for (size_t i = 0; i < 3; ++i) {
        // A fixed parameter is not differenced, which saves its evaluations and leaves its column
        // at 0 until the averaging below.
        if (!differenced_[i]) continue;
        const double h = step_ * std::max(1.0, std::fabs(pen[i]));
        std::array<double, 3> up = pen, down = pen, s_up = score, s_down = score;
        double f_side = 0.0;
        // Without central differences exactly one side is taken: upwards, or downwards when the
        // step would pass 1. With a step of 0.001, 0.4 is compared with 0.401, but 0.9995 with
        // 0.9985.
        if (central_ || pen[i] + h > 1.0) {
            down[i] = std::max(0.0, pen[i] - h);
            // A side that cannot be evaluated falls back to the centre point and its score, so a
            // central difference becomes one-sided.
            if (!value(down, &f_side, &s_down)) down = pen, s_down = score;
        }
        if (central_ || pen[i] + h <= 1.0) {
            up[i] = std::min(1.0, pen[i] + h);
            if (!value(up, &f_side, &s_up)) up = pen, s_up = score;
        }
        // Returns 0 all the same, because the value and gradient already written are valid.
        if (up[i] == down[i]) {  // no usable difference: no Hessian at this point
            std::fill(hessian, hessian + 16, std::numeric_limits<double>::quiet_NaN());
            return 0;
        }
        // Divides by the distance really covered, not by h or 2h, since clamping to 0 and 1 or a
        // failed side can shorten it.
        for (size_t l = 0; l < 3; ++l) hessian[l * 4 + i] = (s_up[l] - s_down[l]) / (up[i] - down[i]);
    }
    // The difference in parameter i of score l and the one in l of score i estimate the same
    // second derivative but differ by rounding and step error; their mean makes the matrix exactly
    // symmetric.
    for (size_t i = 0; i < 3; ++i)
        for (size_t l = 0; l < i; ++l)
            hessian[i * 4 + l] = hessian[l * 4 + i] = 0.5 * (hessian[i * 4 + l] + hessian[l * 4 + i]);
    return 0;
}

namespace {

struct ResultFree {
    void operator()(pedpoly_fit_result* r) const { pedpoly_fit_result_free(r); }
};
using ResultHandle = std::unique_ptr<pedpoly_fit_result, ResultFree>;

// Adapts the library's plain function callback to a std::function, whose address travels as the
// context.
void report_run(void* context, int, int expected) {
    const auto* on_run = static_cast<const std::function<void(int)>*>(context);
    (*on_run)(expected);
}

}  // namespace

FitResult fit_model(const Model& model, const LogLikelihood& loglik, const FitOptions& options) {
    ScoreObjective objective(loglik, {!model.fixed[0], !model.fixed[1], !model.fixed[2]}, options.hessian_step);
    pedpoly_fit_options fo;
    pedpoly_fit_options_default(&fo);
    if (options.starts > 0) fo.first_starts = options.starts;
    // Asking for more first starts than the default maximum raises the maximum to match.
    fo.max_starts = std::max(fo.max_starts, fo.first_starts);
    // A local copy, because fo.context points at it for the whole search.
    std::function<void(int)> on_run = options.on_run;
    if (on_run) {
        fo.on_run = report_run;
        fo.context = &on_run;
    }
    const pedpoly_objective caller = objective.objective();
    pedpoly_fit_result* made = nullptr;
    int code = pedpoly_fit_objective(&caller, model.library.get(), &fo, &made);
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (code != PEDPOLY_OK) throw std::invalid_argument(pedpoly_strerror(code));
    const ResultHandle fitted(made);
    FitSummary e = summarise_fit(fitted.get());
    if (model.size() > 0 && e.code == 0 && std::isfinite(e.loglik)) {
        // The search ran on forward differences; the errors use central ones.
        objective.set_central(true);
        // Uses the same `caller`, which reaches the switched objective through its context
        // pointer. `fitted` already owns the first result, so `made` can be reused.
        code = pedpoly_standard_errors_objective(&caller, model.library.get(), e.theta.data(),
                                                 static_cast<int>(e.theta.size()), &made);
        if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
        if (code == PEDPOLY_OK) {
            const ResultHandle errors(made);
            const FitSummary at = summarise_fit(errors.get());
            // The new errors are taken only if the second pass reproduces the fit's log-likelihood
            // exactly, so they belong to the same point; otherwise those of the search stay.
            if (at.code == 0 && at.loglik == e.loglik) {
                e.se = at.se;
                e.se_x = at.se_x;
                e.covariance = at.covariance;
                e.information_singular = at.information_singular;
                e.score_in_se = at.score_in_se;
            }
            e.evaluations += at.evaluations;
        }
    }

    FitResult res;
    const size_t k = model.size();
    res.theta = e.theta;
    res.se_theta = e.se;
    // An empty covariance stays empty in the result, which tells callers there is none; otherwise
    // the flat k x k array is unpacked by rows.
    if (!e.covariance.empty()) {
        res.covariance.assign(k, std::vector<double>(k));
        for (size_t i = 0; i < k; ++i)
            for (size_t j = 0; j < k; ++j) res.covariance[i][j] = e.covariance[i * k + j];
    }
    for (size_t i = 0; i < 3 && i < e.x.size(); ++i) {
        res.pen[i] = e.x[i];
        res.se_pen[i] = e.se_x[i];
    }
    res.at_bound.assign(k, false);
    for (size_t j = 0; j < k && j < e.at_bound.size(); ++j) res.at_bound[j] = e.at_bound[j] != 0;
    res.log_likelihood = e.loglik;
    res.converged = e.converged;
    res.information_ok = !e.information_singular;
    res.status = e.status;
    res.gradient_in_se = e.score_in_se;
    res.starts_at_best = e.starts_at_best;
    res.best_other = e.best_other;
    // Counts likelihood calls, while `points` counts the library's evaluations: with three free
    // parameters, one point with a Hessian takes 1 + 3 = 4 calls, or 1 + 6 = 7 with central
    // differences.
    res.evaluations = static_cast<int>(objective.calls());
    res.points = e.evaluations;
    for (const FitRun& s : e.runs) res.runs.push_back(StartRun{s.start, s.end, s.loglik, s.evaluations, s.status});
    return res;
}

}  // namespace pedpoly::cli

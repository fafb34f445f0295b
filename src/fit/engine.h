// The maximum-likelihood engine: maximises an Objective over the free
// parameters of a ModelMap, gives standard errors from the observed
// information, and refits with one parameter held (profiles, confint).
//
// Method: projected Newton with an active set (Bertsekas), on the analytic
// gradient and Hessian mapped through the model (A'g, A'HA). With at most a
// few dozen parameters and box bounds, the bounds that hold at the optimum
// are identified in a few steps, the reduced Newton system is tiny, and the
// iteration converges quadratically onto a bound as well as inside. Steps are
// found by backtracking along the projected path (truncated at the first
// bound when projection would bend the step uphill), which is also how a
// point of zero likelihood (PEDPOLY_ERR_IMPOSSIBLE) is stepped back from; an
// indefinite Hessian is shifted (Levenberg) until it is negative definite,
// which plays the part of a trust region far from the optimum. No NLopt: its
// bounded methods use only the gradient, and their stopping rules are on
// changes of ln L or x, not on the score.
//
// Convergence is the Newton decrement on the free parameters,
//   g_F' (-H_FF)^{-1} g_F / 2  <=  tolerance,
// the gain of ln L a further Newton step predicts; parameters held at a bound
// by a score that points outward are not free. A fit never reports
// convergence at a log-likelihood that is not finite or is above 0.
//
// Starts: first the data's own, when the objective has its affection
// counts (fit/moment_start.h: the penetrances whose prevalence and
// parent-child and sib covariances match the data's, the risk raised by one
// allele, then by the other), then fixed points (unit_starts), off the
// diagonal first. The first `first_starts` run; they agree when every one
// ends within `same_optimum` of the best ln L. Only when they disagree do
// further starts run, one at a time, until the best optimum has been reached
// twice and two further starts found nothing better (at most max_starts in
// all). The best run is then polished to a tight tolerance.
//
// Plain structs, no streams: the tool and R wrap these directly. Exceptions
// thrown by the objective pass through unchanged.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "fit/model.h"
#include "fit/objective.h"

namespace pedpoly::fit {

struct FitOptions {
    int first_starts = 3;           // starts run first (the data's, then ramps up and down); at least 1
    int max_starts = 12;            // all starts together when the first ones disagree
    int max_iterations = 100;       // Newton iterations per start
    double start_tolerance = 1e-7;  // Newton decrement (in ln L) that ends a run from a start
    double tolerance = 1e-16;       // Newton decrement of the polished optimum
    int polish_iterations = 8;      // Newton iterations of the polish
    double accept_tolerance = 1e-6; // largest final decrement still reported as converged
    double same_optimum = 1e-6;     // two runs with ln L this close (absolute) reached the same optimum
    double singular_pivot = 1e-10;  // relative Cholesky pivot below which the information is singular
    // Natural points (m values each) the fit starts from before its own,
    // e.g. the estimates of models this one nests.
    std::vector<std::vector<double>> natural_starts;
    // Called after each run (from a start, then the polish) with the runs done
    // so far and the number the fit expects; may be null.
    void (*on_run)(void* context, int done, int expected) = nullptr;
    void* on_run_context = nullptr;
    // Asked before every evaluation of the objective (so between points,
    // starts and profile refits), on the fitting thread; nonzero stops the
    // fit with code PEDPOLY_ERR_INTERRUPTED. May be null.
    int (*interrupt)(void* context) = nullptr;
    void* interrupt_context = nullptr;
};

// One run of the optimiser from one start.
struct StartRun {
    std::vector<double> start, theta;
    double loglik = 0.0;
    double decrement = 0.0;   // final Newton decrement
    int iterations = 0;
    int evaluations = 0;
    bool converged = false;
    std::string status;
    int wall = -1;            // the followed penetrance the run came to rest against, -1: none
};

struct FitResult {
    std::vector<double> theta;      // k: estimates of the free parameters
    std::vector<double> se;         // k: standard errors; NaN at a bound, held, or with singular information
    std::vector<int> at_bound;      // k: -1 at the lower bound, +1 at the upper, 0 inside
    std::vector<double> covariance; // k x k row-major; rows/columns of parameters at a bound are NaN; empty when singular
    std::vector<double> score;      // k: d ln L / d theta at the estimate
    std::vector<double> x;          // m: natural parameters at the estimate
    std::vector<double> se_x;       // m: their standard errors (NaN when fixed or depending on a parameter at a bound)
    double loglik = 0.0;
    bool converged = false;
    bool information_singular = false;
    bool accurate = true;           // false when the objective flagged its value at the estimate as inaccurate
    double decrement = 0.0;         // Newton decrement at the estimate
    double score_in_se = 0.0;       // largest |score_j| * se_j over parameters inside; NaN when singular
    std::string status;
    // Why the information is not positive definite, "" when it is: a flat
    // direction, or one along which ln L still rises (then not converged).
    std::string information;
    std::vector<double> rising;     // k: that rising direction, empty when there is none
    int code = 0;                   // the objective's error code when it stopped the fit, else 0
    int starts_at_best = 0;         // runs that reached the best optimum
    double best_other = -std::numeric_limits<double>::infinity();  // highest ln L of the other runs
    int evaluations = 0;            // objective evaluations, all runs and the polish
    std::vector<StartRun> runs;     // the runs from each start, then the polish
    // The map theta is in: the model fitted, its prevalence perhaps solved
    // for another penetrance than the given map's.
    ModelMap map;
};

// Fixed starting points in the unit cube [0,1]^k, distinct: a ramp up the
// parameters (0.2 to 0.8; 0.25 for k = 1) and its mirror, the corners at
// 0.2 / 0.8 off the diagonal, then the diagonal (the centre, 1/4, 3/4 and the
// two diagonal corners), then Halton points; count of them.
std::vector<std::vector<double>> unit_starts(size_t k, int count);

// Maximises objective over model's parameters.
FitResult fit(const ModelMap& model, Objective& objective, const FitOptions& options = {});

// Maximises with theta[held] fixed at value, starting from start (k values,
// e.g. the unrestricted estimate): one run, no extra starts. The result's
// entry for the held parameter has no standard error.
FitResult refit_with_fixed(const ModelMap& model, Objective& objective, int held, double value,
                           const std::vector<double>& start, const FitOptions& options = {});

// ln L, score and standard errors at theta alone (no search): one
// evaluation. For an objective whose Hessian is cheaper but rougher during
// the search (differences of the score) and exact at the end.
FitResult standard_errors(const ModelMap& model, Objective& objective, const std::vector<double>& theta,
                          const FitOptions& options = {});

// Profile log-likelihood of parameter j at each of values, every refit
// warm-started from the nearest value already done, beginning at the
// estimate of `at` (a converged fit of the same model and objective).
// *code (may be null) receives the first code that stopped a side (0: none).
std::vector<double> profile_loglik(const ModelMap& model, Objective& objective, const FitResult& at, int j,
                                   const std::vector<double>& values, const FitOptions& options = {},
                                   int* code = nullptr);

// Profile-likelihood interval of parameter j: the values where the profile
// ln L falls `drop` below the maximum (1.920729 = chi-square(1) 0.95 / 2 for
// a 95% interval), each found by warm-started refits, bracketing outward from
// the estimate and then regula falsi (Illinois) to `tolerance` in the value.
// An end that reaches the parameter's bound before the drop is the bound,
// flagged. `at` is a converged fit of the same model and objective.
struct ProfileInterval {
    double lower = std::numeric_limits<double>::quiet_NaN();
    double upper = std::numeric_limits<double>::quiet_NaN();
    bool lower_is_bound = false, upper_is_bound = false;
    int evaluations = 0;
    int code = 0;  // PEDPOLY_ERR_BAD_ARGUMENT for a bad j or fit, or the objective's error
};
ProfileInterval profile_interval(const ModelMap& model, Objective& objective, const FitResult& at, int j,
                                 double drop = 1.920729, double tolerance = 1e-7, const FitOptions& options = {});

}  // namespace pedpoly::fit

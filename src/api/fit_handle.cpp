// Typed API: fits, standard errors and profiles, by the library's engine
// (fit/engine.h) on an analysis's PedigreeSetObjective.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "api/handles.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

namespace {

// Marks an entry for which the result holds no number. The accessors below write it where a vector
// is shorter than the parameter count, so a caller can tell a missing value from a true zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs the body of an entry point so that no C++ exception crosses the C interface. Argument
// checks that cannot throw stay outside it.
template <class Body>
int guarded(Body body) {
    return pedpoly::exports::without_exceptions(body);
}

// Prepares the analysis and compiles the model against it.
int model_for(pedpoly_analysis* analysis, const pedpoly_model* model, pedpoly::fit::ModelMap* out) {
    // Tested before prepare, so a model with the wrong number of classes is refused without
    // preparing the analysis.
    if (static_cast<int>(model->setup.classes.size()) != analysis->n_classes) return PEDPOLY_ERR_BAD_CLASS;
    // A polynomial holds p fixed: its score in p is 0, so p is estimated only
    // on an analysis that peels directly.
    if (model->setup.estimate_freq && analysis->options.estimate_freq == 0 &&
        analysis->options.method != PEDPOLY_METHOD_DIRECT)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    // Has to succeed before layout() is read below, because the model is compiled against the
    // prepared analysis.
    const int code = analysis->prepare(nullptr);
    if (code != PEDPOLY_OK) return code;
    // The text of a compile failure is dropped; the caller gets just the error code.
    std::string why;
    if (!pedpoly::fit::compile_model(model->setup, analysis->layout(), out, &why))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return PEDPOLY_OK;
}

// Returns a status code and not a truth value, so callers compare it with PEDPOLY_OK; a bare if
// (ready(r)) would be inverted.
int ready(const pedpoly_fit_result* r) { return r == nullptr ? PEDPOLY_ERR_BAD_ARGUMENT : PEDPOLY_OK; }

// A null pointer passes, since it means the engine's defaults. Otherwise 1 <= first_starts <=
// max_starts <= PEDPOLY_MAX_STARTS must hold: 10 first starts with a maximum of 5 is refused. The
// tolerances may be zero, and the negated comparisons also turn away NaN.
int check_fit_options(const pedpoly_fit_options* options) {
    if (options != nullptr &&
        (options->first_starts < 1 || options->max_starts < options->first_starts ||
         options->max_starts > PEDPOLY_MAX_STARTS || options->max_iterations < 1 ||
         !(options->tolerance >= 0.0) || !(options->accept_tolerance >= 0.0)))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return PEDPOLY_OK;
}

// The caller's objective as the engine's.
class CallerObjective final : public pedpoly::fit::Objective {
public:
    // m: the natural parameters of the model fitted.
    CallerObjective(const pedpoly_objective& o, int m) : o_(o), m_(static_cast<std::size_t>(m)) {}
    int classes() const override { return o_.n_classes; }
    int params() const override { return static_cast<int>(m_); }
    // Calls the caller's function at x, given in natural parameters, and collects its answer in
    // result. The code the function returns is both stored and returned unchanged.
    int evaluate(const double* x, bool want_hessian, pedpoly::fit::PointResult& result) override {
        const std::size_t m = m_;
        // Clears what an earlier point left in result, so an old Hessian cannot pass for one of
        // this point.
        result = pedpoly::fit::PointResult{};
        // The callback writes into these buffers, so they must have full size first: m entries
        // here and m * m for the Hessian. Entries it leaves alone read as zero.
        result.gradient.assign(m, 0.0);
        if (want_hessian) result.hessian.assign(m * m, 0.0);
        // Starts at 1, so a callback that does not touch the flag counts as accurate.
        int accurate = 1;
        result.code = o_.evaluate(o_.context, x, want_hessian ? 1 : 0, &result.loglik, result.gradient.data(),
                                  want_hessian ? result.hessian.data() : nullptr, &accurate);
        result.accurate = accurate != 0;
        return result.code;
    }
    // Copies the caller's affection counts for the engine. Returns false and leaves *out alone
    // when the caller gave none.
    bool moments(pedpoly::fit::FamilyMoments* out) const override {
        if (o_.counts == nullptr) return false;
        const pedpoly_affection_counts& c = *o_.counts;
        out->phenotyped = c.phenotyped;
        out->affected = c.affected;
        out->parent_child = c.parent_child;
        out->parent_child_affected = c.parent_child_affected;
        out->sibs = c.sibs;
        out->sibs_affected = c.sibs_affected;
        out->probands = c.probands;
        return true;
    }

private:
    // A copy of the struct, but its context and counts are still the caller's pointers and must
    // stay valid while this object is in use.
    pedpoly_objective o_;
    std::size_t m_;
};

// Compiles the model for an objective of n_classes classes.
int model_for_classes(int n_classes, const pedpoly_model* model, pedpoly::fit::ModelMap* out) {
    // The class count of the model must equal that of the objective, as model_for requires for an
    // analysis.
    if (static_cast<int>(model->setup.classes.size()) != n_classes) return PEDPOLY_ERR_BAD_CLASS;
    std::string why;
    // The caller's x is the model's own natural parameters.
    return pedpoly::fit::compile_model(model->setup, out, &why) ? PEDPOLY_OK : PEDPOLY_ERR_BAD_ARGUMENT;
}

// Checks that theta has one value per estimated parameter and that each lies within its bounds,
// ends included. NaN fails the negated comparison.
int check_theta(const pedpoly::fit::ModelMap& model, const double* theta, int n_theta) {
    // Comes first because the loop below indexes the bounds by n_theta. For a model with nothing
    // to estimate, n_theta is 0 and theta is not read, so it may be null.
    if (n_theta != model.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    for (int j = 0; j < n_theta; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        if (!(theta[j] >= model.lower[u] && theta[j] <= model.upper[u])) return PEDPOLY_ERR_BAD_ARGUMENT;
    }
    return PEDPOLY_OK;
}

// Also a status code, like ready. The counts and context pointers are optional and are not tested
// here.
int valid_objective(const pedpoly_objective* o) {
    return o != nullptr && o->evaluate != nullptr && o->n_classes >= 1 ? PEDPOLY_OK : PEDPOLY_ERR_BAD_ARGUMENT;
}

}  // namespace

namespace pedpoly::api {

// Turns the C options into the engine's; null leaves the engine's defaults. It does not check
// ranges, so the fitting functions call check_fit_options first.
fit::FitOptions fit_options(const pedpoly_fit_options* options) {
    fit::FitOptions o;
    if (options != nullptr) {
        o.first_starts = options->first_starts;
        o.max_starts = options->max_starts;
        o.max_iterations = options->max_iterations;
        o.tolerance = options->tolerance;
        o.accept_tolerance = options->accept_tolerance;
        o.on_run = options->on_run;
        // The C struct has a single context, which is handed to both the run callback and the
        // interrupt callback.
        o.on_run_context = options->context;
        o.interrupt = options->interrupt;
        o.interrupt_context = options->context;
    }
    return o;
}

// Builds the relation text of each natural parameter once, so that pedpoly_fit_result_relation can
// lend out pointers into the result. Must run after r.model has its final value, because the texts
// come from it.
void finish_result(pedpoly_fit_result& r) {
    // Keeps index i matched to natural parameter i if the function runs again on the same result.
    r.relations.clear();
    for (int i = 0; i < r.model.m; ++i) r.relations.push_back(r.model.relation(i));
}

}  // namespace pedpoly::api

extern "C" {

PEDPOLY_API void pedpoly_fit_options_default(pedpoly_fit_options* options) {
    if (options == nullptr) return;
    // The defaults are read from a default-constructed FitOptions, so passing these options gives
    // the same numeric settings as passing null.
    const pedpoly::fit::FitOptions o;
    options->first_starts = o.first_starts;
    options->max_starts = o.max_starts;
    options->max_iterations = o.max_iterations;
    options->tolerance = o.tolerance;
    options->accept_tolerance = o.accept_tolerance;
    options->on_run = nullptr;
    options->interrupt = nullptr;
    options->context = nullptr;
}

// Compiles the model, runs the engine on the analysis's objective and hands a new result to the
// caller. PEDPOLY_OK means that a result exists, not that the fit converged: the engine's own code
// and the convergence flag are read through pedpoly_fit_result_summary.
PEDPOLY_API int pedpoly_fit(pedpoly_analysis* analysis, const pedpoly_model* model,
                            const pedpoly_fit_options* options, pedpoly_fit_result** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (analysis == nullptr || model == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    // Done before any work, so bad options cost no preparation of the analysis.
    if (check_fit_options(options) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        auto r = std::make_unique<pedpoly_fit_result>();  // freed if the fit throws
        r->onset = model->onset;
        int code = model_for(analysis, model, &r->model);
        if (code == PEDPOLY_OK) {
            // Kept in the result because the profile functions pass these options on later. They
            // include the caller's callbacks and context, which therefore must remain valid for
            // profiling too.
            r->options = pedpoly::api::fit_options(options);
            r->result = pedpoly::fit::fit(r->model, analysis->objective, r->options);
            // The accessors take sizes, names and bounds from r->model, so it has to be the map
            // that the engine's estimates refer to.
            r->model = r->result.map;
        }
        if (code != PEDPOLY_OK) return code;
        pedpoly::api::finish_result(*r);
        *out = r.release();
        return PEDPOLY_OK;
    });
}

// Evaluates at a theta the caller supplies instead of searching for one, and returns the same kind
// of result as a fit. It takes no options, so r->options stays at the engine's defaults.
PEDPOLY_API int pedpoly_standard_errors(pedpoly_analysis* analysis, const pedpoly_model* model, const double* theta,
                                        int n_theta, pedpoly_fit_result** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (analysis == nullptr || model == nullptr || theta == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        auto r = std::make_unique<pedpoly_fit_result>();  // freed if the fit throws
        r->onset = model->onset;
        int code = model_for(analysis, model, &r->model);
        // Needs the compiled model, since the number of parameters and their bounds are known only
        // from it.
        if (code == PEDPOLY_OK) code = check_theta(r->model, theta, n_theta);
        if (code != PEDPOLY_OK) return code;
        const std::vector<double> t(theta, theta + n_theta);
        r->result = pedpoly::fit::standard_errors(r->model, analysis->objective, t, r->options);
        pedpoly::api::finish_result(*r);
        *out = r.release();
        return PEDPOLY_OK;
    });
}

// Accepts null. Names, statuses and relation texts obtained from the result point into it and are
// invalid afterwards.
PEDPOLY_API void pedpoly_fit_result_free(pedpoly_fit_result* result) { delete result; }

// Gives the two lengths a caller needs to size its arrays: n_params for estimates, bounds and
// score, n_natural for natural values. The covariance takes n_params squared entries.
PEDPOLY_API int pedpoly_fit_result_size(const pedpoly_fit_result* result, int* n_params, int* n_natural) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_params != nullptr) *n_params = result->model.size();
    if (n_natural != nullptr) *n_natural = result->model.m;
    return PEDPOLY_OK;
}

// A nonzero natural picks the natural parameter names, otherwise those of the estimated
// parameters. The index is checked against the chosen list, as the two can differ in length. The
// string belongs to the result.
PEDPOLY_API int pedpoly_fit_result_name(const pedpoly_fit_result* result, int j, int natural, const char** name) {
    if (ready(result) != PEDPOLY_OK || name == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::vector<std::string>& names = natural != 0 ? result->model.natural_names : result->model.names;
    if (j < 0 || static_cast<std::size_t>(j) >= names.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    *name = names[static_cast<std::size_t>(j)].c_str();
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_fit_result_estimates(const pedpoly_fit_result* result, double* theta, double* se,
                                             int* at_bound) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::FitResult& f = result->result;
    const std::size_t k = static_cast<std::size_t>(result->model.size());
    for (std::size_t j = 0; j < k; ++j) {
        // The vectors may be shorter than k, for instance empty, so each is checked by itself and
        // the gaps are filled: NaN for numbers, 0 for at_bound.
        if (theta != nullptr) theta[j] = j < f.theta.size() ? f.theta[j] : kNaN;
        if (se != nullptr) se[j] = j < f.se.size() ? f.se[j] : kNaN;
        if (at_bound != nullptr) at_bound[j] = j < f.at_bound.size() ? f.at_bound[j] : 0;
    }
    return PEDPOLY_OK;
}

// Each buffer given must have room for one entry per estimated parameter. Either pointer may be
// null.
PEDPOLY_API int pedpoly_fit_result_bounds(const pedpoly_fit_result* result, double* lower, double* upper) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (lower != nullptr) std::copy(result->model.lower.begin(), result->model.lower.end(), lower);
    if (upper != nullptr) std::copy(result->model.upper.begin(), result->model.upper.end(), upper);
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_fit_result_covariance(const pedpoly_fit_result* result, double* covariance, int* singular) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::size_t k = static_cast<std::size_t>(result->model.size());
    const std::vector<double>& c = result->result.covariance;
    // A matrix of the wrong size counts as absent. With k = 2, four stored values are copied and
    // singular is 0; an empty vector gives four NaN and singular 1. With k = 0 an empty matrix has
    // the right size, so singular is 0.
    const bool none = c.size() != k * k;
    if (covariance != nullptr) {
        if (none)
            std::fill(covariance, covariance + k * k, kNaN);
        else
            std::copy(c.begin(), c.end(), covariance);
    }
    if (singular != nullptr) *singular = none ? 1 : 0;
    return PEDPOLY_OK;
}

// Reports values and standard errors in the natural parameters, m of them, as opposed to the k
// estimated ones of pedpoly_fit_result_estimates.
PEDPOLY_API int pedpoly_fit_result_natural(const pedpoly_fit_result* result, double* x, double* se_x) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::FitResult& f = result->result;
    const std::size_t m = static_cast<std::size_t>(result->model.m);
    for (std::size_t i = 0; i < m; ++i) {
        // A parameter that does not enter (p without a major gene) is not reported.
        const bool enters = i >= result->model.enters.size() || result->model.enters[i] != 0;
        if (x != nullptr) x[i] = i < f.x.size() && enters ? f.x[i] : kNaN;
        if (se_x != nullptr) se_x[i] = i < f.se_x.size() && enters ? f.se_x[i] : kNaN;
    }
    return PEDPOLY_OK;
}

// The return value tells whether the result could be read. How the engine ended is a separate
// matter and goes to *code.
PEDPOLY_API int pedpoly_fit_result_summary(const pedpoly_fit_result* result, double* loglik, int* converged,
                                           int* evaluations, int* code) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (loglik != nullptr) *loglik = result->result.loglik;
    if (converged != nullptr) *converged = result->result.converged ? 1 : 0;
    if (evaluations != nullptr) *evaluations = result->result.evaluations;
    if (code != nullptr) *code = result->result.code;
    return PEDPOLY_OK;
}

// The score has one entry per estimated parameter, with NaN where none is stored; decrement is a
// single number passed through as it stands.
PEDPOLY_API int pedpoly_fit_result_score(const pedpoly_fit_result* result, double* score, double* decrement) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::vector<double>& g = result->result.score;
    const std::size_t k = static_cast<std::size_t>(result->model.size());
    if (score != nullptr)
        for (std::size_t j = 0; j < k; ++j) score[j] = j < g.size() ? g[j] : kNaN;
    if (decrement != nullptr) *decrement = result->result.decrement;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_fit_result_status(const pedpoly_fit_result* result, const char** status) {
    if (ready(result) != PEDPOLY_OK || status == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *status = result->result.status.c_str();
    return PEDPOLY_OK;
}

// Profiles estimated parameter j at each of the given values, starting from a converged fit.
// loglik must have room for n_values results, in the order of values.
PEDPOLY_API int pedpoly_profile_loglik(pedpoly_analysis* analysis, const pedpoly_fit_result* fit, int j,
                                       const double* values, int n_values, double* loglik) {
    if (analysis == nullptr || fit == nullptr || values == nullptr || loglik == nullptr || n_values < 1)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    if (j < 0 || j >= fit->model.size() || !fit->result.converged) return PEDPOLY_ERR_BAD_ARGUMENT;
    // The analysis is passed anew and just its class count is compared with the fit, so the caller
    // must supply one that belongs to the same data.
    if (analysis->n_classes != fit->model.classes) return PEDPOLY_ERR_BAD_CLASS;
    const std::size_t u = static_cast<std::size_t>(j);
    // All values are checked before any profiling starts, so one value out of bounds, or NaN,
    // refuses the whole call.
    for (int i = 0; i < n_values; ++i)
        if (!(values[i] >= fit->model.lower[u] && values[i] <= fit->model.upper[u])) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        const std::vector<double> v(values, values + n_values);
        int stopped = 0;
        const std::vector<double> out =
            pedpoly::fit::profile_loglik(fit->model, analysis->objective, fit->result, j, v, fit->options, &stopped);
        // An interrupted profile leaves loglik untouched. Other stop codes do not end the call
        // here: the values returned by the engine are still copied.
        if (stopped == PEDPOLY_ERR_INTERRUPTED) return stopped;
        std::copy(out.begin(), out.end(), loglik);
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_profile_interval(pedpoly_analysis* analysis, const pedpoly_fit_result* fit, int j,
                                         double drop, double* lower, double* upper, int* lower_is_bound,
                                         int* upper_is_bound) {
    // Zero, negative and NaN drops are all refused, since the interval needs a positive fall in
    // the log-likelihood.
    if (analysis == nullptr || fit == nullptr || !(drop > 0.0)) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (j < 0 || j >= fit->model.size() || !fit->result.converged) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (analysis->n_classes != fit->model.classes) return PEDPOLY_ERR_BAD_CLASS;
    return guarded([&]() -> int {
        int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        const pedpoly::fit::ProfileInterval iv = pedpoly::fit::profile_interval(
            fit->model, analysis->objective, fit->result, j, drop, 1e-7, fit->options);
        // The outputs are written after this test, so on failure the caller's variables keep their
        // old contents.
        if (iv.code != PEDPOLY_OK) return iv.code;
        if (lower != nullptr) *lower = iv.lower;
        if (upper != nullptr) *upper = iv.upper;
        if (lower_is_bound != nullptr) *lower_is_bound = iv.lower_is_bound ? 1 : 0;
        if (upper_is_bound != nullptr) *upper_is_bound = iv.upper_is_bound ? 1 : 0;
        return PEDPOLY_OK;
    });
}

// Describes natural parameter i: how it relates to the estimated ones, whether it is held fixed,
// and whether an estimate it depends on sits at a bound. Index i runs over the natural parameters,
// not over theta.
PEDPOLY_API int pedpoly_fit_result_relation(const pedpoly_fit_result* result, int i, const char** relation,
                                            int* fixed, int* at_bound) {
    if (ready(result) != PEDPOLY_OK || i < 0 || i >= result->model.m) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::size_t u = static_cast<std::size_t>(i);
    // Both choices outlive the call: the text is owned by the result and the empty literal is
    // static.
    if (relation != nullptr) *relation = u < result->relations.size() ? result->relations[u].c_str() : "";
    // varies has the opposite sense, so a nonzero entry there gives fixed = 0.
    if (fixed != nullptr) *fixed = result->model.varies[u] != 0 ? 0 : 1;
    if (at_bound != nullptr) {
        *at_bound = 0;
        const std::vector<int>& b = result->result.at_bound;
        const std::size_t k = static_cast<std::size_t>(result->model.size());
        // Without a full theta there is no point at which to take the Jacobian, and at_bound stays
        // 0.
        if (result->result.theta.size() == k) {
            // Stored by rows, m rows of k columns, so the derivative of natural i by theta j is at
            // i * k + j. With k = 2 and i = 1, the loop reads entries 2 and 3.
            std::vector<double> jac(static_cast<std::size_t>(result->model.m) * k);
            result->model.jacobian(result->result.theta.data(), jac.data());
            // Bounds are known per estimated parameter, so they are carried over through the
            // derivatives: natural i is flagged if some theta j is at its bound and has a nonzero
            // effect on it at this point.
            for (std::size_t j = 0; j < k && j < b.size(); ++j)
                if (b[j] != 0 && jac[u * k + j] != 0.0) *at_bound = 1;
        }
    }
    return PEDPOLY_OK;
}

// Passes on the engine's own measures of how far the fit can be relied on, with the flags turned
// into 0 or 1. A null pointer skips that item.
PEDPOLY_API int pedpoly_fit_result_quality(const pedpoly_fit_result* result, int* starts_at_best, double* best_other,
                                           double* score_in_se, int* accurate, int* information_singular) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::FitResult& f = result->result;
    if (starts_at_best != nullptr) *starts_at_best = f.starts_at_best;
    if (best_other != nullptr) *best_other = f.best_other;
    if (score_in_se != nullptr) *score_in_se = f.score_in_se;
    if (accurate != nullptr) *accurate = f.accurate ? 1 : 0;
    if (information_singular != nullptr) *information_singular = f.information_singular ? 1 : 0;
    return PEDPOLY_OK;
}

// Separates all recorded runs from those that began at a start point. The number n_runs is the
// limit for the index of pedpoly_fit_result_run.
PEDPOLY_API int pedpoly_fit_result_runs(const pedpoly_fit_result* result, int* n_runs, int* n_starts) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::FitResult& f = result->result;
    const int all = static_cast<int>(f.runs.size());
    // The engine polishes the best run unless nothing was estimated or the
    // objective stopped the fit.
    const bool polished = result->model.size() > 0 && f.code == 0 && all > 0;
    if (n_runs != nullptr) *n_runs = all;
    // The polishing run is recorded too but is not a start: 12 runs of a completed fit give 11
    // starts, while a fit ended by the objective with 12 runs gives 12.
    if (n_starts != nullptr) *n_starts = polished ? all - 1 : all;
    return PEDPOLY_OK;
}

// Reads one run by its index from 0. The start and end arrays need one entry per estimated
// parameter, with NaN where the run stored none, and the status text belongs to the result.
PEDPOLY_API int pedpoly_fit_result_run(const pedpoly_fit_result* result, int r, double* start, double* end,
                                       double* loglik, int* evaluations, const char** status) {
    if (ready(result) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::vector<pedpoly::fit::StartRun>& runs = result->result.runs;
    if (r < 0 || static_cast<std::size_t>(r) >= runs.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::StartRun& run = runs[static_cast<std::size_t>(r)];
    const std::size_t k = static_cast<std::size_t>(result->model.size());
    for (std::size_t j = 0; j < k; ++j) {
        if (start != nullptr) start[j] = j < run.start.size() ? run.start[j] : kNaN;
        if (end != nullptr) end[j] = j < run.theta.size() ? run.theta[j] : kNaN;
    }
    if (loglik != nullptr) *loglik = run.loglik;
    if (evaluations != nullptr) *evaluations = run.evaluations;
    if (status != nullptr) *status = run.status.c_str();
    return PEDPOLY_OK;
}

// Same course as pedpoly_fit, but the likelihood comes from the caller's function, so there is no
// analysis to prepare and the class count is taken from the objective.
PEDPOLY_API int pedpoly_fit_objective(const pedpoly_objective* objective, const pedpoly_model* model,
                                      const pedpoly_fit_options* options, pedpoly_fit_result** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (valid_objective(objective) != PEDPOLY_OK || model == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (check_fit_options(options) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        auto r = std::make_unique<pedpoly_fit_result>();  // freed if the fit throws
        r->onset = model->onset;
        const int code = model_for_classes(objective->n_classes, model, &r->model);
        if (code != PEDPOLY_OK) return code;
        // Built after the model is compiled, because m sets the size of the buffers passed to the
        // callback. It lives until this body ends, which covers the whole fit.
        CallerObjective caller(*objective, r->model.m);
        r->options = pedpoly::api::fit_options(options);
        r->result = pedpoly::fit::fit(r->model, caller, r->options);
        r->model = r->result.map;
        pedpoly::api::finish_result(*r);
        *out = r.release();
        return PEDPOLY_OK;
    });
}

// The counterpart of pedpoly_standard_errors for a caller's function, evaluated at the given
// theta.
PEDPOLY_API int pedpoly_standard_errors_objective(const pedpoly_objective* objective, const pedpoly_model* model,
                                                  const double* theta, int n_theta, pedpoly_fit_result** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    // A null theta is allowed with n_theta 0, the case of a model with nothing to estimate;
    // check_theta then confirms that the model has no parameters.
    if (valid_objective(objective) != PEDPOLY_OK || model == nullptr || (theta == nullptr && n_theta > 0))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        auto r = std::make_unique<pedpoly_fit_result>();  // freed if the fit throws
        r->onset = model->onset;
        int code = model_for_classes(objective->n_classes, model, &r->model);
        if (code == PEDPOLY_OK) code = check_theta(r->model, theta, n_theta);
        if (code != PEDPOLY_OK) return code;
        CallerObjective caller(*objective, r->model.m);
        const std::vector<double> t(theta, theta + n_theta);
        r->result = pedpoly::fit::standard_errors(r->model, caller, t, r->options);
        pedpoly::api::finish_result(*r);
        *out = r.release();
        return PEDPOLY_OK;
    });
}

}  // extern "C"

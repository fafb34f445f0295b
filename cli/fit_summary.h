// What the tool prints of a fit, read once from the typed API's result
// (pedpoly_fit_result): the estimated parameters, the natural ones
// (penetrances of every class, then p) with how they follow the estimated
// ones, and how the starts went.
#pragma once

#include <string>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::cli {

struct FitRun {
    std::vector<double> start, end;
    double loglik = 0.0;
    int evaluations = 0;
    std::string status;
};

// A profile-likelihood interval of a natural parameter; an end that
// reaches the parameter's bound (the likelihood stays above the cut-off up
// to it) is the bound, flagged.
struct ProfileInterval {
    bool available = false;  // false: fixed, or a function of several parameters
    double lower = 0.0, upper = 0.0;
    bool lower_at_bound = false, upper_at_bound = false;
};

struct FitSummary {
    int classes = 1;
    int k = 0;  // estimated parameters
    int m = 4;  // natural parameters: 3 per class, p, then tau0, tau1, tau2 when transmission is in the likelihood
    int freq_index = 3;                      // where p is among them
    std::vector<std::string> names;          // k: "pen1", "pen1=pen2", "boys.pen0", "freq", ...
    std::vector<double> theta, se;           // k; se NaN at a bound or with singular information
    std::vector<int> at_bound;               // k: -1 lower, +1 upper, 0 inside
    std::vector<std::string> natural_names;  // m
    std::vector<std::string> relations;      // m: "pen2", "0.5*pen0 + 0.5*pen2", "fixed", "not applicable", ...
    std::vector<char> fixed;                 // m: 1 when it does not depend on theta
    std::vector<char> natural_at_bound;      // m: 1 when it depends on a parameter at a bound
    std::vector<double> x, se_x;             // m
    std::vector<double> covariance;          // k x k row-major, empty when the information is singular
    bool information_singular = false;
    double loglik = 0.0;
    bool converged = false;
    bool accurate = true;
    std::string status;
    int code = 0;               // the objective's error code when it stopped the fit
    double score_in_se = 0.0;   // largest |score_j| * se_j inside the bounds
    int starts_at_best = 0;
    double best_other = 0.0;    // highest ln L of the other runs
    int evaluations = 0;        // objective evaluations
    std::vector<FitRun> runs;   // one per start (the polish not included)
    double level = 0.0;                    // of the profile intervals; 0 when none were asked
    std::vector<ProfileInterval> profile;  // m, with level > 0
};

FitSummary summarise_fit(const pedpoly_fit_result* result);

// The drop of ln L from its maximum that bounds a profile interval of this
// level: chi-square(1) quantile / 2 (1.920729 for 0.95).
double profile_drop(double level);

// Profile intervals at `level` of every natural parameter that follows
// one estimated parameter (x_i = offset_i + a_ij theta_j) into f.profile,
// from the library's interval of theta_j; `analysis` is the fit's, whole.
// Returns 0 or the library's code.
int add_profile_intervals(FitSummary& f, pedpoly_analysis* analysis, const pedpoly_fit_result* result,
                          const pedpoly_model* model, double level);

}  // namespace pedpoly::cli

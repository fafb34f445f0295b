// Maximum likelihood over a model's free parameters: bounded quasi-Newton
// (NLopt L-BFGS with the analytic score) from several starting points, the
// best one polished, standard errors from the observed information.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model.h"

namespace pedpoly::cli {

// ln L at pen, with its score written to `score`.
using LogLikelihood = std::function<double(const std::array<double, 3>& pen, std::array<double, 3>& score)>;

struct FitOptions {
    int starts = 0;               // 0: 1 + 2^m (centre and corners of the box)
    int max_evaluations = 2000;   // per run
    double start_ftol = 1e-8;     // relative tolerance on ln L of the runs from each start
    double hessian_step = 1e-5;   // central-difference step of the score
    std::function<void(int total_runs)> on_run;  // after each run, for a progress bar; may be empty
};

struct StartRun {
    std::vector<double> start, theta;
    double log_likelihood = 0.0;
    int evaluations = 0;
    std::string status;
};

struct FitResult {
    std::vector<double> theta, se_theta;
    std::vector<std::vector<double>> covariance;  // of theta, empty when the information is singular
    std::array<double, 3> pen{}, se_pen{};
    std::vector<bool> at_bound;
    double log_likelihood = 0.0;
    bool converged = false;
    bool information_ok = false;
    std::string status;             // NLopt's outcome of the polishing run
    double gradient_in_se = 0.0;    // largest |score_j| * se_j over parameters not at a bound
    int starts_at_best = 0;         // starting points whose run reached the best value
    double best_other = -HUGE_VAL;  // highest ln L among the other runs
    int evaluations = 0;            // points evaluated, all runs and the Hessian
    std::vector<StartRun> runs;
};

// Starting points in the unit cube [0,1]^m: centre, corners at 0.2 / 0.8,
// then Halton points.
std::vector<std::vector<double>> unit_starts(size_t m, int count);

FitResult fit_model(const Model& model, const LogLikelihood& loglik, const FitOptions& options);

// Inverse of a small symmetric positive definite matrix; false when it is not.
bool invert_spd(std::vector<std::vector<double>> a, std::vector<std::vector<double>>& inverse);

}  // namespace pedpoly::cli

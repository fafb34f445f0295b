// Maximum likelihood over a model's free parameters, by the library's
// fitting engine on an objective the caller supplies (pedpoly_fit_objective).
// This file turns a likelihood given as ln L and score in the three
// penetrances at a fixed p into that objective, with the Hessian from
// differences of the analytic score, and the result into plain numbers.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model.h"
#include "pedpoly.h"

namespace pedpoly::cli {

// ln L at pen, with its score written to `score`.
using LogLikelihood = std::function<double(const std::array<double, 3>& pen, std::array<double, 3>& score)>;

// The engine's objective over a LogLikelihood: x = (pen0, pen1, pen2, p) with
// p fixed by the likelihood itself (its derivative is reported as 0). The
// Hessian rows of penetrances marked in `differenced` come from differences
// of the score, forward ones (one more score a penetrance) while searching
// and central ones (two, one-sided at 0 and 1) once set_central(true); the
// other rows are 0.
class ScoreObjective {
public:
    ScoreObjective(LogLikelihood loglik, std::array<bool, 3> differenced, double step);
    // ln L, gradient (4 cells) and, when hessian is not null, the Hessian
    // (16 cells) at x; 0 or PEDPOLY_ERR_IMPOSSIBLE.
    int evaluate(const double* x, double* loglik, double* gradient, double* hessian);
    // This objective as the typed API takes it (borrowed while it is used).
    pedpoly_objective objective();
    long long calls() const { return calls_; }  // evaluations of the LogLikelihood
    void set_central(bool central) { central_ = central; }

private:
    bool value(const std::array<double, 3>& pen, double* f, std::array<double, 3>* score);
    LogLikelihood loglik_;
    std::array<bool, 3> differenced_;
    double step_;
    bool central_ = false;
    long long calls_ = 0;
};

struct FitOptions {
    int starts = 0;               // 0: the engine's default first starts (3); more run only where they disagree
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
    std::vector<double> theta, se_theta;          // se NaN at a bound or with singular information
    std::vector<std::vector<double>> covariance;  // of theta, empty when the information is singular
    std::array<double, 3> pen{}, se_pen{};        // se NaN when fixed or at a bound
    std::vector<bool> at_bound;
    double log_likelihood = 0.0;
    bool converged = false;
    bool information_ok = false;
    std::string status;             // the engine's verdict on the polished optimum
    double gradient_in_se = 0.0;    // largest |score_j| * se_j over parameters not at a bound
    int starts_at_best = 0;         // starting points whose run reached the best value
    double best_other = -HUGE_VAL;  // highest ln L among the other runs
    int evaluations = 0;            // evaluations of the likelihood, Hessian differences included
    int points = 0;                 // points the engine asked for (value, score and Hessian each)
    std::vector<StartRun> runs;     // one per start (the polish not included)
};

FitResult fit_model(const Model& model, const LogLikelihood& loglik, const FitOptions& options);

}  // namespace pedpoly::cli

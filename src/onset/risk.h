// The answers a penetrance study reads from a fit of an onset model: the
// cumulative risk by age of each genotype (and class), with confidence
// intervals, and the model's parameters in the user's units.
//
// Intervals come from the delta method on the risk's link (ln H of an age
// curve, the logit of a penetrance), where the estimate is close to normal,
// and are carried back to the risk, which is increasing in the link: they
// stay inside [0, 1] and are not symmetric. A parameter's interval is its
// phi interval carried through its transform the same way (a scale's stays
// above 0). An interval that needs the error of a parameter held at a bound
// (or with singular information) is NaN.
#pragma once

#include <vector>

#include "fit/engine.h"
#include "fit/model.h"
#include "fit/objective.h"
#include "onset/model.h"

namespace pedpoly::onset {

// A fit's estimate as these read it: the compiled fit model (its natural
// parameters are (phi, p)), the estimates theta and their covariance (k x k
// row-major; empty or NaN rows where there is none).
struct Estimate {
    const fit::ModelMap* model = nullptr;
    std::vector<double> theta;
    std::vector<double> covariance;
};

struct RiskPoint {
    int cls = 0, genotype = 0;
    double age = 0.0;
    double risk = 0.0, lower = 0.0, upper = 0.0;
    double link = 0.0, link_se = 0.0;  // the link and its standard error
};

// The risk of every class and genotype at every age (class-major, then
// genotype, then age), of a person with covariates x (null: the reference
// person, every covariate at its centre), with intervals of coverage `level` (e.g. 0.95).
RiskPoint risk_at(const Model& model, const Estimate& estimate, int c, int g, double t, const double* x, double level);
std::vector<RiskPoint> risk_by_age(const Model& model, const Estimate& estimate, const std::vector<double>& ages,
                                   const double* x, double level);

struct ReportedParameter {
    double value = 0.0, se = 0.0, lower = 0.0, upper = 0.0;  // se by the delta method; NaN where there is none
};

// Every parameter of phi in the user's units (Parameter::reported).
std::vector<ReportedParameter> reported_parameters(const Model& model, const Estimate& estimate, double level);

// The profile-likelihood interval of the risk by age t of class c,
// genotype g, for the reference person: the risks whose largest ln L falls
// `drop` below the maximum (1.920729 for 95%). The fit is refitted with the
// risk's link held, in parameters where the link stands for the genotype's
// scale (weibull), log hazard ratio (incidence) or penetrance, by the
// engine's profile (fit::profile_interval) on the objective the fit was made
// on. `at` is that converged fit. code: 0, PEDPOLY_ERR_BAD_ARGUMENT when the
// component the link stands for is fixed (or the fit did not converge), or
// the objective's error. A risk that no parameter moves (1/1 under the
// incidence curve: the table's) is its own interval.
struct RiskInterval {
    double lower = 0.0, upper = 0.0;
    bool lower_is_bound = false, upper_is_bound = false;
    int evaluations = 0;
    int code = 0;
};
RiskInterval risk_profile_interval(const Model& model, const fit::ModelMap& lm, fit::Objective& objective,
                                   const fit::FitResult& at, int c, int g, double t, double drop,
                                   const fit::FitOptions& options = {});

// The standard normal quantile at 1/2 + level/2 (1.959964 for 0.95).
double normal_quantile(double level);

}  // namespace pedpoly::onset

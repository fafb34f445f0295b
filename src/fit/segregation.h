// Segregation analysis: the standard hypotheses fitted on one objective
// with the same options, each tested against the general model by the
// likelihood ratio, and the classic reading of the table.
//
//   sporadic       no major gene: pen0 = pen1 = pen2 in every class (p and tau do not enter)
//   environmental  penetrances free, no transmission: tau_g = 1 - p
//   dominant       Mendelian, pen1 = pen2
//   recessive      Mendelian, pen0 = pen1
//   additive       Mendelian, pen1 = (pen0 + pen2) / 2
//   codominant     Mendelian, penetrances free
//   het            penetrances free, tau0 = 0, tau2 = 1, tau1 free
//   general        penetrances free, tau0, tau1, tau2 free
//
// The rows with transmission parameters need a likelihood that has them
// (Objective::layout); without, they are listed as not fitted and the
// others are tested against the codominant model, the most general left.
//
// A larger model never ends below a model it nests: each fit starts from
// the estimates of the models it nests, and one that still ends below is
// fitted again from there. The test of a row against the larger model M:
// chi-square = 2 (ln L_M - ln L_row) on df = k_M - k_row; where one of M's
// parameters that the row restricts sits on a bound of its range, the
// p-value is the chi-bar-square mixture 1/2 chi2(df - 1) + 1/2 chi2(df);
// where several do, chi2(df), which is then conservative.
#pragma once

#include <string>
#include <vector>

#include "fit/engine.h"
#include "fit/model.h"
#include "fit/objective.h"

namespace pedpoly::fit {

// How a row's p-value is taken.
enum class PValueRule {
    none,         // no test (the general model itself, or a row not fitted)
    chi_square,   // chi2(df)
    chi_bar,      // 1/2 chi2(df - 1) + 1/2 chi2(df): one tested parameter of the larger model on a bound
    conservative, // chi2(df) with several tested parameters on a bound
};
const char* p_value_rule_text(PValueRule rule);  // "chi-square", "chi-bar-square 1/2:1/2", "chi-square (conservative)", ""

struct HypothesisRow {
    std::string name;         // "sporadic", "environmental", ..., "general"
    std::string description;  // e.g. "no major gene", "Mendelian, pen1 = pen2"
    bool fitted = false;      // false: its likelihood has no transmission parameters
    ModelSpec spec;
    FitResult fit;            // the fit (fit.map: what its estimates mean)
    int parameters = 0;       // free parameters k
    double loglik = 0.0;
    double aic = 0.0;         // -2 ln L + 2 k
    // The likelihood-ratio test against the larger model `against` (a row
    // index; -1: none).
    int against = -1;
    double chisq = 0.0;
    int df = 0;
    double p = 0.0;           // NaN when no test
    int tested_on_bound = 0;  // tested parameters of the larger model on a bound
    PValueRule rule = PValueRule::none;
};

struct SegregationOptions {
    FitOptions fit;
    double level = 0.05;  // a hypothesis is rejected when its p-value is below it
};

struct SegregationTable {
    std::vector<HypothesisRow> rows;
    std::vector<std::string> reading;  // the classic reading, one line each
    int code = 0;                      // an objective's error that stopped a fit, else 0
};

// The hypotheses above on `objective`, each built from `base`: its
// classes (labels, ties, prevalences), allele frequency (fixed or
// estimated) and margin; its restrictions, fixed values and transmission
// model are the hypotheses' own. False with *error when a hypothesis does
// not compile (e.g. a prevalence no penetrance can meet).
bool segregation_table(const ModelSpec& base, Objective& objective, const SegregationOptions& options,
                       SegregationTable* out, std::string* error);

// P(chi2(df) >= x); 1 at x <= 0, and a point mass at 0 for df = 0.
double chi_square_upper(double x, int df);

}  // namespace pedpoly::fit

// The tool's onset options turned into the library's onset model spec: the
// curve and shape by name, the incidence table read from its file. The
// covariates come from the data (fit, eval) or from the parameters given
// (simulate).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "family_split.h"
#include "onset/covariates.h"
#include "onset/model.h"
#include "output.h"
#include "pedpoly.h"

namespace pedpoly::cli {

// Whether the options ask for an age-of-onset model.
bool has_onset(const OnsetOptionsCli& options);

// The spec of `classes` classes labelled `labels` (one a class), without
// covariates; throws CliError (status 2) for a bad name or table.
onset::ModelSpec onset_spec(const OnsetOptionsCli& options, int classes, const std::vector<std::string>& labels);

// The library's model of spec, or a CliError with its reason.
std::shared_ptr<const onset::Model> make_onset_model(const onset::ModelSpec& spec);

// --covariates NAME[:factor],...: the columns to read (in order) and which
// are factors whatever their values; throws CliError (status 2) for an
// empty or repeated name.
struct CovariateRequest {
    std::vector<std::string> names;
    std::vector<bool> factor;
};
CovariateRequest parse_covariates(const std::string& text);

// The covariates' design over every row of peds in order (the sex column a
// factor with levels male, female); throws CliError with the library's
// reason naming the covariate.
onset::Design covariate_design(const std::vector<Pedigree>& peds, const CovariateRequest& request);

// The onset part of a fit's report: every parameter in the user's units
// with its interval of coverage `level`, and the risks of every class
// (labelled by `labels` when there are several) and genotype at `ages`, by
// the delta method.
OnsetReport summarise_onset(const pedpoly_fit_result* result, const std::vector<std::string>& labels,
                            const std::vector<double>& ages, double level);

}  // namespace pedpoly::cli

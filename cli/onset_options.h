// The tool's onset options turned into the library's onset model spec: the
// curve and shape by name, the incidence table read from its file. The
// covariates come from the data (fit, eval) or from the parameters given
// (simulate).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "onset/model.h"

namespace pedpoly::cli {

// Whether the options ask for an age-of-onset model.
bool has_onset(const OnsetOptionsCli& options);

// The spec of `classes` classes labelled `labels` (one a class), without
// covariates; throws CliError (status 2) for a bad name or table.
onset::ModelSpec onset_spec(const OnsetOptionsCli& options, int classes, const std::vector<std::string>& labels);

// The library's model of spec, or a CliError with its reason.
std::shared_ptr<const onset::Model> make_onset_model(const onset::ModelSpec& spec);

}  // namespace pedpoly::cli

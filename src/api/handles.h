// What the typed API's opaque handles hold.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "analysis/pedigree_set_objective.h"
#include "evaluation/fused_pass.h"
#include "evaluation/multi_pass.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "fit/segregation.h"
#include "onset/model.h"
#include "pedpoly_api.h"

struct pedpoly_pedigree {
    pedpoly::core::Pedigree ped;
};

struct pedpoly_polynomial {
    double allele_freq = 0.0;
    int phenotyped = 0;           // k: the packed base inside is k + 1
    int n_classes = 1;            // its variables are pen[3c + g], 3 per class
    std::vector<double> coef;
    std::vector<int> expo;        // n_classes per term: class c's digits packed with base k + 1
    // How far the stored coefficients can be from the exact ones (+inf for
    // an expansion whose rounding is not certified).
    pedpoly::evaluation::CoefficientError coefficients{0.0, 0.0};
    pedpoly::evaluation::FusedPolynomial fused;                          // one class
    std::unique_ptr<pedpoly::evaluation::PreparedMultiPolynomial> multi;  // several (null for the zero polynomial)
};

// One member of an analysis: a pedigree, or individuals linked to nobody.
struct pedpoly_analysis_member {
    bool unlinked = false;
    pedpoly::core::Pedigree pedigree;               // when !unlinked
    pedpoly::analysis::UnlinkedIndividuals individuals;  // when unlinked
    long long family = -1;                            // pedpoly_analysis_set_family; -1: its own
};

struct pedpoly_analysis {
    int n_classes = 1;
    pedpoly_analysis_options options{};
    std::size_t first_block = 0;
    std::vector<std::size_t> block_ends;  // pedpoly_analysis_end_block; empty: blocks of 64
    std::vector<int> class_of;  // tied classes merged (pedpoly_analysis_merge_tied); empty: none
    std::vector<pedpoly_analysis_member> members;
    pedpoly::analysis::PedigreeSetObjective objective;
    bool prepared = false;  // objective built from members and options
    // Direct peels for per-pedigree Hessians and posteriors, planned on first use.
    std::vector<std::unique_ptr<pedpoly::direct::CompiledPedigree>> hessian_peels;

    // Builds the objective unless it is built already; with codes, every
    // member is tried and codes[i] is member i's code.
    int prepare(int* failed, std::vector<int>* codes = nullptr);
    void changed() {
        prepared = false;
        hessian_peels.clear();
    }
    pedpoly::analysis::PedigreeSetOptions set_options() const;
    pedpoly::core::Inheritance inheritance() const;  // options.transmission and options.chromosome
    pedpoly::core::ParameterLayout layout() const { return inheritance().layout(n_classes); }
};

struct pedpoly_onset {
    std::shared_ptr<const pedpoly::onset::Model> model;
};

struct pedpoly_model {
    pedpoly::fit::ModelSpec setup;
    // An onset model's fit: its parameters in the penetrances' place
    // (setup.person filled from it at every compile), fixed by name.
    std::shared_ptr<const pedpoly::onset::Model> onset;
    // setup compiled, again after every change (compiling is cheap): what
    // pedpoly_model_size, _map, _name and _relation read.
    bool compiled = false;
    pedpoly::fit::ModelMap map;
    std::string why;                     // why it does not compile
    std::vector<std::string> relations;  // map.relation(i) for each natural parameter
    void compile();
};

struct pedpoly_fit_result {
    pedpoly::fit::ModelMap model;  // what theta means, for profiles
    std::shared_ptr<const pedpoly::onset::Model> onset;  // the fit's onset model, null when none
    pedpoly::fit::FitOptions options;
    pedpoly::fit::FitResult result;
    std::vector<std::string> relations;  // model.relation(i) for each natural parameter, filled with the result
};

struct pedpoly_hypotheses {
    pedpoly::fit::SegregationTable table;
    std::vector<std::unique_ptr<pedpoly_fit_result>> fits;  // one a row, null when not fitted
};

namespace pedpoly::api {

// The int a C caller stored in an enum field or argument. C allows any int
// there, while C++ may assume an enum holds only its declared range, so the
// value is read as bytes before it is checked.
template <class Enum>
int enum_value(const Enum& e) {
    static_assert(sizeof(Enum) == sizeof(int), "C enums are int-sized");
    int v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

// The engine's options from the C struct (NULL: the defaults).
fit::FitOptions fit_options(const pedpoly_fit_options* options);

// What a validated pedigree is made of (pedpoly_pedigree_describe).
int describe(const core::Pedigree& pedigree, pedpoly_pedigree_info* info);

// Fills what a result keeps besides the engine's (the relations' text).
void finish_result(pedpoly_fit_result& r);

// Copies text into the caller's message buffer (capacity bytes,
// NUL-terminated, truncated); nothing when message is NULL or capacity 0.
inline void copy_message(const std::string& text, char* message, int capacity) {
    if (message == nullptr || capacity <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

// The onset model spec of a C setup, its covariates read when `covariates`
// (else left empty). False with *why (and *bad_band, may be null, for an
// incidence table's band) when the setup is out of range.
bool onset_spec(const pedpoly_onset_setup& setup, bool covariates, onset::ModelSpec* out, int* bad_band,
                std::string* why);

}  // namespace pedpoly::api

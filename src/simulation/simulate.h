// Random families for checking and demonstrating the fit: loop-free
// pedigrees in which every parent has one mate, founders' genotypes under
// Hardy-Weinberg, children's by the transmission probabilities tau
// (Mendel's by default), affection status from the penetrances of each
// person's liability class, or under an onset model from each person's
// onset age and the age it was last seen at (random censoring): affected at
// its onset when that comes first, else unaffected at the age last seen.
// The one simulator of the tool (pedpoly simulate) and the R package
// (simulate_families), through the typed API's pedpoly_simulate.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "onset/model.h"

namespace pedpoly::simulation {

struct SimulateOptions {
    int families = 100;
    double allele_freq = 0.5;            // frequency of allele 1
    // P(affected) for 0, 1, 2 copies of allele 2, one triple per liability
    // class (empty under an onset model).
    std::vector<std::array<double, 3>> pen;
    // With several classes, each person's class is drawn with these odds
    // (one weight a class; empty: equal).
    std::vector<double> class_share;
    std::array<double, 3> tau{0.0, 0.5, 1.0};  // P(a parent with 0, 1, 2 copies transmits allele 2)
    uint64_t seed = 1;
    int min_size = 4, max_size = 30;     // people per family
    double missing = 0.0;                // share of individuals with unknown status
    double nuclear_share = 0.3;          // share of families kept nuclear (when small enough)
    // An onset model (null: pen decides) at phi; its classes are the
    // classes drawn. Its covariates: "sexfemale" is the person's sex (1
    // female), any other a standard normal value of its own.
    std::shared_ptr<const onset::Model> onset;
    std::vector<double> phi;
    double censor_min = 20.0, censor_max = 90.0;  // the age last seen is uniform in between

    int classes() const { return onset ? onset->classes() : static_cast<int>(pen.size()); }
};

// Most families, and most people a family, one simulation takes.
constexpr int kMaxFamilies = 10'000'000;
constexpr int kMaxFamilySize = 100'000;

// "" when the options can be simulated, else the reason (naming the option
// as the typed API's field is named).
std::string check(const SimulateOptions& options);

// Makes options->onset the model of `spec` whose covariates are those the
// values name (beta.NAME, in their order), and options->phi those values
// (every parameter of the model, by the user's names and in the user's
// units). False with *error naming what is wrong.
bool set_onset(onset::ModelSpec spec, const std::vector<std::pair<std::string, double>>& values,
               SimulateOptions* options, std::string* error);

struct SimPerson {
    int father = -1, mother = -1;  // index in the family, -1 for a founder
    int mate = -1;
    int sex = 0;                   // 1 male, 2 female
    int genotype = 0;              // copies of allele 2
    int liability = 0;             // 0-based class
    int status = 0;                // 0 unknown, 1 unaffected, 2 affected
    // Under an onset model: onset (affected) or last seen (unaffected); NaN
    // without one, and for an unknown status (nothing was seen).
    double age = std::nan("");
    std::vector<double> covariates;  // the onset model's, in its order
};

// Options as check() accepts them.
std::vector<std::vector<SimPerson>> simulate_families(const SimulateOptions& options);

// The id of family f (0-based) of `families`: FAM and f + 1, zero-padded to
// the digits of `families`. Individuals are 1.. in creation order.
std::string family_id(size_t f, size_t families);

// PLINK .fam lines: family id, individual, father, mother, sex, phenotype
// (1 unaffected, 2 affected, -9 unknown).
void write_fam(std::ostream& out, const std::vector<std::vector<SimPerson>>& families);

// CSV with the header famid,id,father,mother,sex,status, then liability
// (the class, 1-based) with several classes, age under an onset model, and
// one column a covariate other than sexfemale (named after it).
void write_csv(std::ostream& out, const std::vector<std::vector<SimPerson>>& families, int classes, bool ages,
               const std::vector<std::string>& covariates);

}  // namespace pedpoly::simulation

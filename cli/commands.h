// The subcommands: each reads its inputs, runs and prints, and returns the
// exit status. Problems are reported by throwing CliError.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/problems.h"
#include "pedigree_reader.h"

namespace pedpoly::cli {

// Exit status 1: bad data or a failed analysis; 2: bad command line.
class CliError : public std::runtime_error {
public:
    CliError(const std::string& message, int status = 1) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct DataOptions {
    std::vector<std::string> files;
    std::string freq;
    std::string method = "auto";
    double tolerance = 1e-8;
    int base = 0;
    int poly_max = 60;
    int threads = 0;
    bool skip_bad = false;
    std::string one_parent = "add";  // a child with one known parent: "add" a founder, or "refuse"
    std::string format = "text";
    bool verbose = false;
    bool quiet = false;
    // Input: layout, status coding, LINKAGE data file, named columns.
    std::string input_format = "detect";
    std::string status_coding = "detect";
    std::string datafile;
    std::string columns;
    std::string missing;
    bool add_founders = false;
    int genotype_locus = 0;    // PLINK .ped: the locus whose genotype pair each row's tested genotype is
    std::string risk_allele;   // its allele that is allele 2
    bool allow_inaccurate = false;  // a forced polynomial past its tolerance: warn, but exit 0
    double max_skip = 0.1;   // largest share of families --skip-bad may leave out
    std::string output;      // -o: "" or "-" for standard output
    // Liability classes and ascertainment (fit and eval).
    std::string class_names;              // --class-names a,b,c: one a class (default 1, 2, ...)
    std::string ascertainment = "none";   // none or proband
    // Whether the likelihood has tau (set by the command: a transmission
    // model, the segregation table or --tau).
    bool transmission = false;
    std::string chromosome = "autosomal";  // --chromosome autosomal|X (fit, segregation, eval)
};

// Age-of-onset models (fit, eval, simulate).
struct OnsetOptionsCli {
    std::string onset;                  // --onset weibull|incidence; "": fixed penetrances
    std::string shape = "shared";       // --shape shared|genotype (weibull)
    std::string incidence;              // --incidence FILE
    std::string covariates;             // --covariates sex,cohort (NAME:factor reads numbers as levels)
    std::string missing_age = "refuse"; // --missing-age refuse|ignore
};

struct FitOptionsCli {
    DataOptions data;
    OnsetOptionsCli onset;
    std::string risk_ages;           // --risk-ages 50,70,80
    std::string model = "free";
    std::vector<std::string> fixes;
    std::vector<std::string> same;   // --same B=A
    std::string prevalence;          // --prevalence K, or B=K,C=L
    std::string transmission = "mendelian";
    int starts = 0;
    double eps = 1e-6;
    std::string ci = "none";  // "profile": profile-likelihood intervals of the estimates
    double level = 0.95;      // their coverage
};

// The table of segregation hypotheses on one set of families.
struct SegregationOptionsCli {
    DataOptions data;
    std::vector<std::string> same;   // --same B=A
    std::string prevalence;          // --prevalence K, or B=K,C=L
    double level = 0.05;             // rejected below it
    int starts = 0;
    double eps = 1e-6;
};

struct EvalOptionsCli {
    DataOptions data;
    OnsetOptionsCli onset;
    std::string tau;                  // --tau t0,t1,t2: "" Mendelian
    std::vector<std::string> params;  // --param scale0=45,..., repeatable
    std::vector<std::string> pens;  // --pen, repeatable
    std::string points;             // --points FILE: one pen0,pen1,pen2 a line
    bool per_family = false;
};

// carriers and cosegregation: the data, and the model's point.
struct GenotypeOptionsCli {
    DataOptions data;
    std::string pen;       // --pen: 3 penetrances (every class) or 3 a class
    std::string from_fit;  // carriers --from-fit: a fit's JSON (its estimate, and its covariance for errors)
};

struct SimulateOptionsCli {
    int families = 100;
    std::string freq, pen, size = "4-30";
    std::string tau;                   // --tau t0,t1,t2: "" Mendelian
    OnsetOptionsCli onset;
    std::string params;                // --param: every parameter of the onset model
    std::string censor_ages = "20-90"; // --censor-ages: the age last seen, uniform in the range
    std::string class_shares;          // --class-shares: each class's odds, with several classes
    uint64_t seed = 1;
    double missing = 0.0;
    double nuclear = 0.3;              // --nuclear: share of the families of at most 12 kept nuclear
    std::string tested;  // --tested proband|all|SHARE: families ascertained through a tested proband
    std::string output;
};

int run_fit(const FitOptionsCli& options);
int run_segregation(const SegregationOptionsCli& options);
// The message of a failure on standard error ("pedpoly: ..."), and the exit
// status it calls for (a CliError's own, else 1).
int report_failure(std::exception_ptr failure);
int run_eval(const EvalOptionsCli& options);
int run_poly(const DataOptions& options);
// Lists every problem of every family (reading and checking) with file, line,
// family and individual; 1 when there is one.
int run_check(const DataOptions& options);
int run_simulate(const SimulateOptionsCli& options);
// Every person's posterior genotype probabilities, P(carrier) and the risk
// of the unknown, with their standard errors from a fit's covariance.
int run_carriers(const GenotypeOptionsCli& options);
// What carriers prints, row by row (families as the analysis names them:
// file:id when an id is in several files).
struct CarrierResult;
CarrierResult carrier_rows(const GenotypeOptionsCli& options);
// The co-segregation Bayes factor of every family and of all together.
int run_cosegregation(const GenotypeOptionsCli& options);

// The families of the input files as check and draw read them (the data
// file's layout, every reading problem into `problems` in file order, the
// liability classes numbered); throws CliError when the data file cannot
// be used or memory runs out.
std::vector<RawFamily> read_input_families(const DataOptions& options, io::Problems& problems);

}  // namespace pedpoly::cli

// Printing of results as text, JSON or CSV.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "analysis_set.h"
#include "fit_summary.h"

namespace pedpoly::cli {

enum class Format { text, json, csv };

struct DataSummary {
    size_t families = 0, pedigrees = 0, independent_parts = 0;
    size_t skipped_pedigrees = 0, skipped_families = 0;
    long long individuals = 0;
    int phenotyped = 0;
    long long tested = 0, tested_probands = 0;  // with a genotype result; probands among them
};

// How a fit or an evaluation is conditioned under --ascertainment: "" for
// none, else what the probands' likelihood holds ("phenotypes", or
// "phenotypes and genotypes" when some proband is tested).
std::string conditioned_on(const std::string& ascertainment, const DataSummary& data);

struct Timing {
    double read = 0.0, build = 0.0, fit = 0.0;
    int threads = 1;
};

// What a fit prints: the library's result, one row per natural parameter
// (pen0..pen2, or <class>.pen0 ... with several classes, then freq when it
// is estimated).
struct FitReport {
    std::string model;                 // as given to --model (and --same)
    const FitSummary& result;
    bool freq_estimated = false;
    std::string ascertainment;         // "none" or "proband"
    const DataSummary& data;
    std::array<long long, 3> methods;  // evaluations by MethodUsed
    std::string structure;             // the pedigrees' loops and largest sets, one line
    Timing timing;
};

void print_fit(std::ostream& out, Format format, const FitReport& report);

// The table of segregation hypotheses (pedpoly_segregation).
struct HypothesisLine {
    std::string name, description;
    bool fitted = false, converged = false;
    std::string status;
    int parameters = 0;
    double loglik = 0.0, aic = 0.0;
    std::string against;  // the larger model's name, "" without a test
    double chisq = 0.0, p = 0.0;
    int df = 0, tested_on_bound = 0;
    int rule = 0;          // pedpoly_p_rule
    std::string rule_text; // "chi-square", "chi-bar-square 1/2:1/2", "chi-square (conservative)"
    FitSummary fit;        // when fitted
};

struct SegregationReport {
    std::vector<HypothesisLine> rows;
    std::vector<std::string> reading;
    int classes = 1;
    bool freq_estimated = false;
    double freq = 0.5;
    std::string ascertainment;
    double level = 0.05;
    const DataSummary& data;
    std::string structure;
    Timing timing;
};

void print_segregation(std::ostream& out, Format format, const SegregationReport& report);

// What a fit of an onset model prints besides the fit itself: its
// parameters in the user's units with intervals, and the cumulative risks
// by age of every class and genotype.
struct OnsetParameter {
    std::string name;
    double value = 0.0, se = 0.0, lower = 0.0, upper = 0.0;  // NaN where there is no error
};
struct OnsetRisk {
    std::string cls;   // the class's label ("" with one class)
    int genotype = 0;  // 0 = 1/1, 1 = 1/2, 2 = 2/2
    double age = 0.0, risk = 0.0, lower = 0.0, upper = 0.0;
};
struct OnsetReport {
    std::string curve;          // "weibull (shape shared)", "incidence", "penetrance (covariates)"
    double level = 0.95;
    std::string interval;       // how the risks' intervals were found: "delta" or "profile"
    std::vector<OnsetParameter> parameters;  // phi's entries, in order
    std::vector<OnsetRisk> risks;
    long long dropped = 0;      // unaffected without an age whose status was dropped (--missing-age ignore)
};

void print_onset_fit(std::ostream& out, Format format, const FitReport& report, const OnsetReport& onset);

// One evaluated point: x (3 per class, then p), the total, and the
// per-pedigree values when asked.
struct EvalPoint {
    std::vector<double> x;
    double log_likelihood = 0.0;
    std::vector<double> score;  // d ln L / d pen, 3 per class, then d / d tau0..tau2 with tau
    std::vector<MemberValue> per_unit;
};

struct EvalReport {
    double allele_freq;
    std::vector<std::string> names;  // of the penetrances: pen0.. or <class>.pen0 ...
    std::vector<double> tau;         // tau0..tau2 at every point; empty: Mendelian, not parameters
    const std::vector<EvalPoint>& points;
    const DataSummary& data;
    std::array<long long, 3> methods;
    const std::vector<Unit>* units = nullptr;  // set: one line per pedigree and point
    const AnalysisSet* set = nullptr;          // its reports (loops, largest set)
    std::string structure;
    std::string ascertainment = "none";        // "none" or "proband"
};

void print_eval(std::ostream& out, Format format, const EvalReport& report);

// One person of carriers: posterior genotype probabilities given its whole
// family, P(carrier) = P(1/2) + P(2/2), and the risk of a person of
// unknown status (NaN for a known one); the standard errors when a fit's
// covariance gave them (NaN where there is none).
struct CarrierRow {
    std::string family, id;
    int status = 0;        // 0 unknown, 1 unaffected, 2 affected
    std::string genotype;  // the tested result ("1/1", "carrier", ...; "" untested)
    double p[3] = {0, 0, 0}, carrier = 0.0, risk = 0.0;
    double p_se[3] = {0, 0, 0}, carrier_se = 0.0, risk_se = 0.0;
};

// Every person's rows of carriers, and the point they are at.
struct CarrierResult {
    std::vector<CarrierRow> rows;
    std::vector<std::string> names;
    std::vector<double> x;
    bool errors = false;
    DataSummary data;
};

struct CarrierReport {
    std::vector<std::string> names;  // of the penetrances: pen0.. or <class>.pen0 ...
    std::vector<double> x;           // 3 per class, then p
    std::string from_fit;            // the fit's file, "" for --pen
    bool with_errors = false;        // the *_se columns
    const std::vector<CarrierRow>& rows;
    const DataSummary& data;
};

// CSV (family,id,status,genotype,p_11,p_12,p_22,carrier,risk, then the
// errors' columns) or JSON, numbers to round-trip precision.
void print_carriers(std::ostream& out, Format format, const CarrierReport& report);

// The co-segregation Bayes factor of one family (its parts' product) or of
// all together: log10 of the factors and the natural logarithms of the
// likelihoods it is made of.
struct CosegregationRow {
    std::string family;  // "" for all together
    int probands = 0, tested = 0;
    double log10_bf = 0.0, log10_uncorrected = 0.0, log10_correction = 0.0;
    double ln_joint = 0.0, ln_phenotypes = 0.0, ln_genotypes = 0.0, ln_proband_joint = 0.0,
           ln_proband_genotypes = 0.0;
};

struct CosegregationReport {
    std::vector<std::string> names;
    std::vector<double> x;
    const std::vector<CosegregationRow>& families;
    const CosegregationRow& combined;
    const DataSummary& data;
};

// Text (with the thresholds guidelines use, as plain text), CSV or JSON.
void print_cosegregation(std::ostream& out, Format format, const CosegregationReport& report);

// The pedigrees' structure: how many have loops and polynomials, the
// largest peeling set and the (first) pedigree that has it.
struct StructureSummary {
    size_t with_loops = 0, polynomials = 0;
    long long most_loops = 0;
    int largest = 0;
    std::string largest_name;
};
// Of the analysis's pedigrees; pedigree i of the analysis is units[i].
StructureSummary structure_of(const std::vector<Unit>& units, const AnalysisSet& set);
// One line on it.
std::string structure_line(const StructureSummary& s);

// One polynomial: its terms' coefficients and packed exponents, one a
// class a term (expo[classes * t + c] = a + b*base + c*base^2 for class c).
struct PolynomialRecord {
    std::string name;
    int base = 0;
    std::vector<double> coef;
    std::vector<long long> expo;
};

// Streams polynomials one by one: CSV (family,base,n_terms,coef,a,b,c,
// allele_freq, one line per term) or a JSON array of records that carry
// their base and allele frequency; numbers with %.17g. With several
// liability classes (one label each) every class has its exponents: CSV
// columns L.a,L.b,L.c for each class label L in place of a,b,c, and in JSON
// a record's "classes" lists the labels and a term's "a", "b", "c" are
// arrays in class order.
class PolynomialWriter {
public:
    PolynomialWriter(std::ostream& out, Format format, double allele_freq,
                     std::vector<std::string> class_labels = {"1"});
    ~PolynomialWriter();
    void write(const PolynomialRecord& record);
    void finish();

private:
    std::ostream& out_;
    Format format_;
    std::string freq_;
    std::vector<std::string> labels_;
    bool first_ = true, finished_ = false;
};

const char* method_label(int method);
std::string json_string(const std::string& s);

}  // namespace pedpoly::cli

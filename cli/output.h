// Printing of results as text, JSON or CSV.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "fit.h"
#include "likelihood_set.h"
#include "model.h"

namespace pedpoly::cli {

enum class Format { text, json, csv };

struct DataSummary {
    size_t families = 0, pedigrees = 0, independent_parts = 0;
    size_t skipped_pedigrees = 0, skipped_families = 0;
    long long individuals = 0;
    int phenotyped = 0;
};

struct Timing {
    double read = 0.0, build = 0.0, fit = 0.0;
    int threads = 1;
};

struct FitReport {
    const Model& model;
    const FitResult& result;
    double allele_freq;
    const DataSummary& data;
    std::array<long long, 3> methods;  // evaluations by MethodUsed
    Timing timing;
};

void print_fit(std::ostream& out, Format format, const FitReport& report);

// One evaluated point: the total, and the per-pedigree values when asked.
struct EvalPoint {
    std::array<double, 3> pen{};
    PointValue total;
    std::vector<PointValue> per_unit;
};

struct EvalReport {
    double allele_freq;
    const std::vector<EvalPoint>& points;
    const DataSummary& data;
    std::array<long long, 3> methods;
    const std::vector<Unit>* units = nullptr;  // set: one line per pedigree and point
};

void print_eval(std::ostream& out, Format format, const EvalReport& report);

// One polynomial: its terms as (coefficient, packed exponent).
struct PolynomialRecord {
    std::string name;
    int base = 0;
    std::vector<std::pair<double, long long>> terms;
};

// Streams polynomials one by one: CSV (family,base,n_terms,coef,a,b,c,
// allele_freq, one line per term) or a JSON array of records that carry
// their base and allele frequency; numbers with %.17g.
class PolynomialWriter {
public:
    PolynomialWriter(std::ostream& out, Format format, double allele_freq);
    ~PolynomialWriter();
    void write(const PolynomialRecord& record);
    void finish();

private:
    std::ostream& out_;
    Format format_;
    std::string freq_;
    bool first_ = true, finished_ = false;
};

const char* method_label(int method);
std::string json_string(const std::string& s);

}  // namespace pedpoly::cli

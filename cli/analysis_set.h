// The pedigrees of a fit or an evaluation as one analysis of the library's
// typed API (pedpoly_analysis): each linked part checked once into a
// pedpoly_pedigree, each family's unlinked individuals as a closed-form
// member, all prepared once (polynomials where the library's path rule says
// so) and then evaluated at as many points as wanted. Which pedigrees are
// rejected, and why, is kept per pedigree for the tool's messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "family_split.h"
#include "pedpoly.h"

namespace pedpoly::cli {

enum class EvalMethod { automatic, polynomial, direct };

// Pedigrees a block of the library's fixed-order sums holds (see
// pedpoly_analysis_set_first_block): a process's share is whole blocks.
inline constexpr size_t kPedigreesPerBlock = 64;

// How one pedigree was evaluated at one point.
enum MethodUsed { used_polynomial = 0, used_direct = 1, used_closed_form = 2 };
// MethodUsed of a library method (POLYNOMIAL, DIRECT or CLOSED_FORM).
int method_used(pedpoly_method method);

// The labels of a pedigree's rows in one block: a string each costs more
// than the label itself.
class RowLabels {
public:
    explicit RowLabels(const std::vector<std::string>& labels = {});
    std::string operator[](size_t row) const;
    size_t size() const { return ends_.size(); }

private:
    std::string chars_;
    std::vector<uint32_t> ends_;  // label r is chars_[ends_[r - 1], ends_[r])
};

// One pedigree of the input and what became of it.
struct Unit {
    // Once checked, its row labels move to `labels` (packed), and once the
    // analysis that holds it is built only its name, family, sizes and flags
    // are kept: the analysis has what it peels, and messages need no more.
    Pedigree ped;
    RowLabels labels;      // its rows' labels once `ped` is released
    int code = 0;          // 0, or the PedpolyError that rejects this pedigree
    std::string reason;    // replaces the library's message for `code` when set
    std::string note;      // why there is no polynomial, when that is not an error
    std::string label(size_t row) const { return row < ped.labels.size() ? ped.labels[row] : labels[row]; }
};

struct PedigreeFree {
    void operator()(pedpoly_pedigree* p) const { pedpoly_pedigree_free(p); }
};
struct AnalysisFree {
    void operator()(pedpoly_analysis* a) const { pedpoly_analysis_free(a); }
};
using PedigreeHandle = std::unique_ptr<pedpoly_pedigree, PedigreeFree>;
using AnalysisHandle = std::unique_ptr<pedpoly_analysis, AnalysisFree>;

// Class of a row, 0-based: a file without classes puts everyone in class 1.
int class_of(const Pedigree& ped, size_t row);

// The library's pedigree of a checked part (sex, twins, classes, probands
// and genotypes when `all_columns`, else the four columns a polynomial
// reads), with the code and blamed row when it refuses it; conflict (may be
// null) receives, for PEDPOLY_ERR_MENDELIAN, the rows the library names
// (pedpoly_pedigree_genotype_conflict).
PedigreeHandle make_pedigree(const Pedigree& ped, int classes, bool all_columns, int* code, int* row,
                             std::vector<int>* conflict = nullptr);

struct AnalysisOptions {
    int classes = 1;
    pedpoly_analysis_options library;  // path rule, tolerance, correction, threads, p
    int base = 0;                      // --base given: a pedigree with this many phenotyped or more is refused
    const pedpoly_model* ties = nullptr;  // a fit's model: the classes it ties are one class for the library (read by build())
    bool keep_rows = false;  // the units keep their rows' columns once built (what per-person output prints)
    AnalysisOptions() { pedpoly_analysis_options_default(&library); }
};

// What the analysis chose for one of its pedigrees, for the reports.
// (Why it has no polynomial is AnalysisSet::reason(): the analysis keeps it.)
struct MemberReport {
    int method = used_direct;  // MethodUsed of its path
    long long loops = 0;
    int largest_set = 0;       // people of its plan's largest set
    int terms = 0;             // of its polynomial, 0 when none
};

// One pedigree at one point, for per-family output.
struct MemberValue {
    double loglik = 0.0;
    std::vector<double> gradient;  // 3 per class, then p
    int method = used_direct;      // MethodUsed
    double bound = 0.0;            // the polynomial's bound on the relative error of L (inf: none)
    int code = 0;
};

class AnalysisSet {
public:
    // Checks every pedigree: rejections in units() (code != 0).
    AnalysisSet(std::vector<Pedigree> pedigrees, const AnalysisOptions& options);

    const std::vector<Unit>& units() const { return units_; }
    size_t drop_rejected();
    // Builds the analysis of units [begin, end) (a process's share: its
    // first block is begin / 64), which must all be accepted (drop_rejected
    // first). Returns false when the library rejected some (their units'
    // codes then set); the analysis is then not usable. An empty share
    // builds nothing and succeeds: analysis() is then null.
    bool build(size_t begin, size_t end);
    bool ok() const { return analysis_ != nullptr; }
    // The unit of the analysis's pedigree 0.
    size_t first_unit() const { return first_unit_; }
    // The checked pedigrees outside the share, freed.
    void keep_share_only();

    pedpoly_analysis* analysis() const { return analysis_.get(); }
    size_t size() const { return reports_.size(); }  // pedigrees in the analysis
    const MemberReport& report(size_t i) const { return reports_[i]; }
    // Why pedigree i of the analysis has no polynomial ("" when it has one).
    std::string reason(size_t i) const;
    // Evaluations so far by MethodUsed.
    std::array<long long, 3> method_counts() const;
    int phenotyped() const;
    double build_seconds() const { return build_seconds_; }

    // Pedigree i of the analysis alone at x (3 per class, then p).
    MemberValue evaluate_member(size_t i, const double* x) const;

    // "pedigree F has likelihood 0 at these values: individuals 3, 7 ..." for
    // pedigree `member` of the analysis, which makes x impossible; with
    // member -1, x is evaluated again to find it. "" when none.
    std::string impossible_message(const double* x, int member = -1) const;
    // What stopped a fit (fitting = true) or an evaluation of the analysis
    // with `code` (memory ran out, ...), naming the pedigree whose
    // evaluation failed at the last point when the library can tell which.
    std::string stopped_message(int code, bool fitting) const;

private:
    void check(size_t i, Pedigree&& pedigree);
    void check_unit(size_t i, Pedigree&& pedigree);
    std::string too_complex_reason(const pedpoly_analysis* analysis, size_t member, size_t unit) const;

    // A family's individuals linked to nobody, as the analysis takes them.
    struct Unlinked {
        std::vector<int> status, liability, proband, sex, genotype;
    };

    AnalysisOptions options_;
    std::vector<Unit> units_;
    std::vector<PedigreeHandle> pedigrees_;  // per unit (linked parts), until the analysis is built
    std::vector<Unlinked> unlinked_;         // per unit (unlinked parts)
    AnalysisHandle analysis_;
    std::vector<MemberReport> reports_;
    size_t first_unit_ = 0;
    double build_seconds_ = 0.0;
};

}  // namespace pedpoly::cli

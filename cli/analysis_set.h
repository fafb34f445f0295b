// The pedigrees of a fit or an evaluation as one analysis of the library's
// typed API (pedpoly_analysis): each linked part checked once into a
// pedpoly_pedigree, each family's unlinked individuals as a closed-form
// member, all prepared once (polynomials where the library's path rule says
// so) and then evaluated at as many points as wanted. Which pedigrees are
// rejected, and why, is kept per pedigree for the tool's messages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "family_split.h"
#include "io/problems.h"
#include "pedpoly.h"
#include "progress.h"

namespace pedpoly::cli {

enum class EvalMethod { automatic, polynomial, direct };

// Families a block of the library's fixed-order sums holds, whatever they
// become (a family may be several pedigrees, or none when it is left out):
// a process's share of whole blocks is numbered as one process numbers them,
// so that every process count adds the same blocks in the same order.
inline constexpr size_t kFamiliesPerBlock = 64;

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
    const pedpoly_model* ties = nullptr;  // a fit's model: the classes it ties are one class for the library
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

// Where an analysis's pedigrees come from: family f's pedigrees appended to
// `out`, or false with the problems when the family cannot be read.
using FamilyPedigrees = std::function<bool(size_t family, std::vector<Pedigree>& out, io::Problems& problems)>;

class AnalysisSet {
public:
    // Families [begin, end) of `source` (begin a multiple of 64: a share of
    // whole blocks, the first numbered begin / 64), streamed: the analysis
    // threads read a block of families at a time, split and check them, and
    // the accepted pedigrees go to one analysis in input order (a block of
    // its sums every 64 families) while their input is let go; at most a few
    // blocks a thread are held at once. Rejections are units with code != 0
    // (not in the analysis). `progress` (may be null) advances a family at a time.
    AnalysisSet(const FamilyPedigrees& source, size_t begin, size_t end, const AnalysisOptions& options,
                Progress* progress = nullptr);
    // The given pedigrees, each a family of its own.
    AnalysisSet(std::vector<Pedigree> pedigrees, const AnalysisOptions& options);

    // Every pedigree read, in order; rejected ones (code != 0) until
    // drop_rejected(), after which units()[i] is the analysis's pedigree i.
    const std::vector<Unit>& units() const { return units_; }
    size_t drop_rejected();
    // Problems found reading the families again (a repeated id across a
    // family's runs), whose families are left out; and the founders added
    // for children with one known parent (their count and the first notes).
    const io::Problems& problems() const { return problems_; }
    size_t added_founders() const { return added_count_; }
    const std::vector<std::string>& added_notes() const { return added_notes_; }

    // Compiles the analysis (after drop_rejected): false when the library
    // refused some pedigrees (their units' codes then set, the analysis not
    // usable). With no pedigree, nothing to compile: analysis() is null.
    bool prepare();
    // After prepare() refused some: those are left out (units and analysis;
    // the blocks keep their numbers) and the others compiled again.
    bool leave_out_refused();

    pedpoly_analysis* analysis() const { return analysis_.get(); }
    size_t size() const { return reports_.size(); }  // pedigrees in the prepared analysis
    const MemberReport& report(size_t i) const { return reports_[i]; }
    // The unit (of units()) that is pedigree i of the analysis.
    size_t unit_of(size_t i) const { return member_unit_[i]; }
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
    // Whether a pedigree of this analysis stopped its last evaluation.
    bool failed_pedigree() const;

private:
    // A family's individuals linked to nobody, as the analysis takes them.
    struct Unlinked {
        std::vector<int> status, liability, proband, sex, genotype;
    };
    // What checking a pedigree gives: its unit, and the library's form of it.
    struct Checked {
        Unit unit;
        PedigreeHandle pedigree;  // a linked part the checker took
        Unlinked unlinked;        // an unlinked part
    };
    Checked check(Pedigree&& pedigree) const;
    void start_analysis(size_t first_block);
    // Hands a checked pedigree to the analysis and keeps its unit.
    void add(Checked&& c);
    std::string too_complex_reason(const pedpoly_analysis* analysis, size_t member) const;

    AnalysisOptions options_;
    std::vector<Unit> units_;
    std::vector<size_t> member_unit_;  // unit of each of the analysis's pedigrees
    size_t families_ = 0;              // families handed to the analysis
    AnalysisHandle analysis_;
    std::vector<MemberReport> reports_;
    io::Problems problems_;
    size_t added_count_ = 0;
    std::vector<std::string> added_notes_;
    double build_seconds_ = 0.0;
};

}  // namespace pedpoly::cli

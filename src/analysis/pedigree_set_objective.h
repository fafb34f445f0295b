// The fitting engine's objective over a set of pedigrees: total ln L,
// gradient and Hessian in x = (pen[c][0..2] for each class c, then p, then
// tau0..tau2 when transmission is a parameter: core/parameters.h), under
// one inheritance (core/inheritance.h: autosomal or X-linked), with
// or without ascertainment correction (each pedigree then contributes
// ln L(all phenotypes) - ln L(its probands' phenotypes)).
//
// One path rule, per pedigree, decided once when the set is built
// (analysis::choose_method with the plan's estimated work): the likelihood
// polynomial is built (p fixed) and used at a point while its rigorous bound
// is at or below the tolerance; otherwise the compiled direct peel. One
// class without twins: kavro's polynomial and the fused pass, whose bound
// covers kavro's rounding (evaluation::peel_coefficients); several classes or
// twins: the general peel's polynomial in 3 penetrances a class and the
// multi-class pass (evaluation::PreparedMultiPolynomial), whose bound covers the
// rounding the build carried (evaluation::built_coefficients). A forced polynomial
// (Method::polynomial) is used whatever its bound and flags the point
// accurate = false when the bound exceeds the tolerance. Individuals linked
// to nobody (a family's part with no parent-child link) are a member of
// their own kind, with a closed form.
//
// Under correction the probands' likelihood is split as proband_groups.h
// says: a proband alone in its ancestry is a closed form, and each group of
// related probands (with their ancestors) a pedigree of its own, peeled and,
// where the pedigree has a polynomial, given one too. On the polynomial path
// a point then costs the pedigree's pass and its groups' (small) passes, and
// the bounds of the parts add up; where their sum exceeds the tolerance the
// whole pedigree goes direct, with the same sticky fallback.
//
// Members are summed in fixed blocks of fit::kBlockSize consecutive members,
// block after block in order (fit/block_sum.h), so the totals are the same,
// bit for bit, whatever the number of threads or processes.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/method_policy.h"
#include "core/inheritance.h"
#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "fit/block_sum.h"
#include "fit/objective.h"
#include "general/plan.h"

namespace pedpoly::analysis {

enum class Ascertainment { none, proband };

struct PedigreeSetOptions {
    Ascertainment ascertainment = Ascertainment::none;
    // Asked on the caller's thread after each member it builds; nonzero
    // stops build() with PEDPOLY_ERR_INTERRUPTED. May be null.
    int (*interrupt)(void* context) = nullptr;
    void* interrupt_context = nullptr;
    int threads = 1;                 // evaluation threads (1: the caller's thread only; 0: the cores), capped at the blocks and the cores
    std::size_t first_block = 0;     // global number of this set's first block (a process's shard)
    // Where the blocks of the fixed-order sum end: the number of members
    // before each block's end, increasing (a block may be empty); members
    // after the last end form one more block. Empty: blocks of
    // fit::kBlockSize consecutive members.
    std::vector<std::size_t> block_ends;
    general::PlanBudget budget;      // per pedigree
    // The path rule and its tolerance. The default is the direct peel alone,
    // as the objective always was; Method::automatic lets the rule decide.
    analysis::MethodOptions method = direct_only();
    // The allele frequency at which polynomials may be built: p is fixed
    // there. NaN (p estimated): no polynomial. A point whose p differs from
    // it is evaluated directly.
    double polynomial_freq = std::numeric_limits<double>::quiet_NaN();
    // Classes tied in all three penetrances (fit::tied_classes): class c of
    // the pedigrees is class class_of[c] for the objective, which is built
    // with the individuals relabelled, so that tied classes cost one class.
    // Empty: each class its own. Points and results keep every given class:
    // a tied class must have its first class's penetrances at a point, and
    // its entries of the gradient and Hessian are 0 (the first class's
    // carry the merged class's), which gives the same score in any model
    // that ties them.
    std::vector<int> class_of;
    // How genotypes pass on: tau a parameter (x grows by three) and the
    // chromosome. Under X every person's sex must be known
    // (PEDPOLY_ERR_UNKNOWN_SEX); polynomials are built for Mendelian
    // autosomal inheritance only (analysis::choose_method says why not).
    core::Inheritance inheritance;

    static analysis::MethodOptions direct_only() {
        analysis::MethodOptions m;
        m.method = analysis::Method::direct;
        return m;
    }
};

// Individuals with neither parents nor children in the data: each is an
// independent founder, L = prod over the affected of w.pen and over the
// unaffected of w.(1 - pen) (Hardy-Weinberg weights w, or an X-linked
// male's (p, 0, 1 - p); their own class's penetrances). Under correction
// the probands' own factors cancel.
struct UnlinkedIndividuals {
    std::vector<int> status;     // 0 unknown, 1 unaffected, 2 affected
    std::vector<int> liability;  // class of each, 0-based; empty: all class 0
    std::vector<int> proband;    // 0 or 1; empty: none
    std::vector<int> genotype;   // allowed genotypes (core::PedigreeColumns::genotype); empty: untested
    std::vector<int> sex;        // 0 unknown, 1 male, 2 female; empty: all unknown (read under X only)
};

// One member of the set, in block order: a pedigree or unlinked individuals
// (exactly one of the two pointers set; read only during build()).
// Members with one family number >= 0 are the connected parts of one family
// (-1: a family of its own). Under correction a family is conditioned on
// its probands: it needs one, and a part without one is not linked to the
// ascertainment event, so it contributes its likelihood unconditioned.
struct SetMember {
    const core::Pedigree* pedigree = nullptr;
    const UnlinkedIndividuals* unlinked = nullptr;
    long long family = -1;
};

// How a member is evaluated.
enum class Path { direct = 0, polynomial = 1, closed_form = 2 };
const char* path_name(Path path);  // "direct", "polynomial", "closed form"

// What build() decided for one member, and what its plan is like.
struct MemberReport {
    Path path = Path::direct;   // polynomial: built, used while its bound holds
    std::string reason;         // why no polynomial ("" when one was built)
    long long term_bound = 0;   // the polynomial's most terms (core::term_bound)
    int terms = 0;              // terms of the built polynomial, 0 when none
    double work = 0.0;          // the direct plan's multiply-adds a point
    int largest_set = 0;        // variables of the plan's largest table
    std::vector<int> largest_rows;  // its rows
    long long loops = 0;
    int rows = 0, phenotyped = 0;
    // Under correction: probands whose factor of L(probands) is a closed
    // form, and groups of related probands peeled on their own.
    int lone_probands = 0, proband_groups = 0;
    // Under correction: false for a part without a proband of a family that
    // has one (its likelihood is unconditioned).
    bool conditioned = true;
};

// One member at one point, for per-family output.
struct MemberValue {
    double loglik = 0.0;
    std::vector<double> gradient;  // params() values; d/dp is 0 on the polynomial path (p fixed there)
    Path used = Path::direct;
    double bound = std::numeric_limits<double>::infinity();  // the polynomial's bound here, its parts' sum under correction (inf: none)
    bool accurate = true;
    int code = 0;  // 0, PEDPOLY_ERR_IMPOSSIBLE (L = 0: loglik -inf, gradient 0), or a point error
};

class PedigreeSetObjective final : public fit::BlockObjective {
public:
    PedigreeSetObjective();
    ~PedigreeSetObjective() override;
    PedigreeSetObjective(PedigreeSetObjective&&) noexcept;
    PedigreeSetObjective& operator=(PedigreeSetObjective&&) noexcept;

    // Compiles every member (each pedigree must have n_classes classes, each
    // unlinked class below it). Returns 0, or the first failing code with
    // *failed (may be null) its index: PEDPOLY_ERR_NO_PROBAND under
    // correction for every member of a family without a proband (see
    // SetMember::family), PEDPOLY_ERR_BAD_CLASS for a class
    // count other than n_classes, PEDPOLY_ERR_BAD_ARGUMENT for a member with
    // neither or both pointers or a forced polynomial without a fixed p, or
    // what compiling it (or building its polynomials) returned.
    // Members are built by options.threads threads. With `codes` (may be
    // null) every member is tried and codes[i] is member i's code.
    int build(const std::vector<SetMember>& members, int n_classes, const PedigreeSetOptions& options, int* failed,
              std::vector<int>* codes = nullptr);
    // Pedigrees only.
    int build(const std::vector<core::Pedigree>& pedigrees, int n_classes, const PedigreeSetOptions& options,
              int* failed);

    int classes() const override { return given_classes_; }
    int params() const override { return layout().size(); }
    core::ParameterLayout layout() const { return inheritance_.layout(given_classes_); }
    const core::Inheritance& inheritance() const { return inheritance_; }
    // Classes of the objective itself: fewer than classes() with tied classes merged.
    int merged_classes() const { return classes_; }
    std::size_t size() const;
    // Evaluation threads in use: options.threads capped at the blocks and
    // the cores (core::usable_threads).
    int threads() const { return threads_; }

    // fit::Objective. On L = 0 in some member: code PEDPOLY_ERR_IMPOSSIBLE,
    // loglik -inf, gradient (and Hessian) 0, first_failed() its index (as
    // for a member that ran out of memory).
    // x outside [0, 1]: PEDPOLY_ERR_BAD_PENETRANCE / _BAD_FREQUENCY, loglik
    // NaN. accurate is false when a derivative is beyond the doubles or a
    // forced polynomial's bound exceeds the tolerance.
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override;
    // The members' affection counts (probands left out under correction),
    // for the engine's data-driven starts.
    bool moments(fit::FamilyMoments* out) const override;

    // fit::BlockObjective: block `local` alone (code and -inf / NaN as above).
    std::size_t local_blocks() const override;
    std::size_t global_block(std::size_t local) const override { return first_block_ + local; }
    int evaluate_block(std::size_t local, const double* x, bool want_hessian, fit::PointResult& part) override;
    // Every local block at x at once, by the evaluation threads: parts[b] is
    // block b's partial (as evaluate_block gives it). Returns 0, a point
    // error (x outside [0, 1]) or PEDPOLY_ERR_NO_MEMORY; a block's own code
    // (PEDPOLY_ERR_IMPOSSIBLE) is in its part.
    int evaluate_blocks(const double* x, bool want_hessian, std::vector<fit::PointResult>& parts);

    // Member i alone at x (not counted in method_counts()). Returns out.code.
    int evaluate_member(std::size_t i, const double* x, MemberValue& out);
    const MemberReport& report(std::size_t i) const;

    // Member evaluations so far by the path used (index Path), all points.
    std::array<long long, 3> method_counts() const;

    // The first member (in block order) whose evaluation failed at the last
    // point evaluate() took: L = 0 there, memory ran out, ... (-1: none, or
    // a failure of no one member's).
    int first_failed() const { return first_failed_; }
    // Its rows no genotype explains at x (see direct::CompiledPedigree); for
    // unlinked individuals, the indices into their status vector.
    std::vector<int> unexplained_rows(int member, const double* x) const;

private:
    struct Member;
    struct Block;
    struct Scratch;
    static int build_member(const SetMember& in, int given_classes, const std::vector<int>& class_of, int n_classes,
                            const PedigreeSetOptions& options, Member& mem);
    int inner_params() const { return inner_layout().size(); }
    core::ParameterLayout inner_layout() const { return inheritance_.layout(classes_); }
    // The entry points at points of the merged classes; the public ones map
    // the given classes' points and results to and from them.
    int evaluate_inner(const double* x, bool want_hessian, fit::PointResult& result);
    int evaluate_block_inner(std::size_t local, const double* x, bool want_hessian, fit::PointResult& part);
    int evaluate_member_inner(std::size_t i, const double* x, MemberValue& out);
    std::vector<int> unexplained_rows_inner(int member, const double* x) const;
    int inner_point(const double* x, std::vector<double>& inner) const;
    std::size_t outer_index(std::size_t inner) const;
    void to_outer(std::vector<double>& gradient, std::vector<double>& hessian) const;
    int evaluate_one(Member& mem, const double* x, bool want_hessian, Scratch& s, double* loglik, double* g,
                     double* h, Path* used, double* bound, bool* accurate, bool learn);
    void run_block(std::size_t b, const double* x, bool want_hessian, Scratch& s);
    // Every block at x into blocks_, by the evaluation threads: 0 or PEDPOLY_ERR_NO_MEMORY.
    int run_blocks(const double* x, bool want_hessian);
    // Block b's partial as evaluate_block gives it, in the merged classes.
    void block_part(std::size_t b, bool want_hessian, fit::PointResult& part) const;

    int classes_ = 1;        // the objective's (merged) classes
    int given_classes_ = 1;  // the pedigrees' classes
    std::vector<int> class_of_, first_of_;  // given class -> merged one, merged -> its first given; empty: the same
    Ascertainment ascertainment_ = Ascertainment::none;
    core::Inheritance inheritance_;
    int threads_ = 1;
    bool hessians_ = true;   // the budget counted the Hessian's workspaces
    std::size_t first_block_ = 0;
    double tolerance_ = 1e-8;
    double polynomial_freq_ = std::numeric_limits<double>::quiet_NaN();
    std::vector<Member> members_;
    std::vector<direct::EvaluationScratch> thread_scratch_;  // one per evaluation thread of evaluate()
    std::vector<Block> blocks_;
    fit::FamilyMoments moments_;
    int first_failed_ = -1;
};

}  // namespace pedpoly::analysis

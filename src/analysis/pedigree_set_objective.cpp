/*
 * Evaluates the summed ln L of many families, with its gradient and Hessian, at one parameter
 * point. Building turns the input into members, each a compiled pedigree or a table of counts, and
 * groups them into blocks. An evaluation checks the point, lets threads claim blocks, and has each
 * block add up its members through closed form, polynomial or direct peel; the block sums are then
 * added in block order. When tied classes are merged, the public methods translate the point
 * inwards and the derivatives back outwards around the inner ones. A successful build must come
 * before evaluation.
 */
#include "analysis/pedigree_set_objective.h"

#include "core/thread_count.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "analysis/lone_individuals.h"
#include "analysis/proband_groups.h"
#include "analysis/pedigree_polynomial.h"
#include "evaluation/fused_pass.h"
#include "evaluation/multi_pass.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

namespace {

// Block size when the caller gives no block ends. Together with the fixed order of summation it
// makes the rounding of the total independent of how many threads ran.
constexpr std::size_t kBlock = fit::kBlockSize;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A likelihood polynomial at the set's fixed p, and the error of its stored
// coefficients that its bound takes: kavro's for the fused pass (one class,
// no twins), else the general peel's for the multi-class pass.
struct LikelihoodPolynomial {
    // build_polynomial sets one of these two pointers on success and neither on failure, so
    // built() and terms() need no separate flag for the kind.
    std::unique_ptr<evaluation::FusedPolynomial> fused;
    std::unique_ptr<evaluation::PreparedMultiPolynomial> multi;
    evaluation::CoefficientError coefficients{0.0, 0.0};
    bool built() const { return fused != nullptr || multi != nullptr; }
    int terms() const { return fused ? fused->terms() : multi ? multi->terms() : 0; }
};

// Builds `ped`'s polynomial at p (term_bound: its most terms,
// core::term_bound) and readies its pass. Returns 0, or the code why not
// with `why` the reason in words.
int build_polynomial(const core::Pedigree& ped, double p, long long term_bound, core::Chromosome chromosome,
                     LikelihoodPolynomial& out,
                     std::string& why) {
    analysis::PedigreePolynomial built;
    const int code = analysis::pedigree_polynomial(ped, p, term_bound, built, chromosome);
    if (code != PEDPOLY_OK) {
        why = std::string("no polynomial (") + pedpoly_strerror(code) + ")";
        return code;
    }
    out.coefficients = built.coefficients;
    if (built.packed) {
        auto poly = std::make_unique<evaluation::FusedPolynomial>(built.coef.data(), built.expo.data(), built.base,
                                                            static_cast<int>(built.coef.size()));
        // A pass may refuse exponents it cannot represent. The polynomial is then dropped before
        // it reaches `out`, so out.built() stays false and the caller can turn to the direct peel
        // with `why` as its reason.
        if (!poly->ok()) {
            why = "its exponents are beyond the fused pass";
            return PEDPOLY_ERR_BAD_BASE;
        }
        out.fused = std::move(poly);
        return PEDPOLY_OK;
    }
    auto prepared = std::make_unique<evaluation::PreparedMultiPolynomial>(built.classes);
    if (!prepared->ok()) {
        why = "its exponents are beyond the multi-class pass";
        return PEDPOLY_ERR_BAD_BASE;
    }
    out.multi = std::move(prepared);
    return PEDPOLY_OK;
}

// Adds sign * (ln L, its score, its Hessian) of `poly` at x to loglik, g and
// h (m parameters: the penetrances only, p is fixed there) and its bound to
// *bound. Returns 0, or PEDPOLY_ERR_IMPOSSIBLE when L comes out 0 (nothing
// added but the bound).
int add_polynomial(const LikelihoodPolynomial& poly, const double* x, bool want_hessian, double sign, std::size_t m,
                   evaluation::MultiResult& multi, double* loglik, double* g, double* h, double* bound) {
    // The two kinds differ in how they store the Hessian, so each has its own copy loop. In both,
    // the destination is m wide and the entries beyond the penetrances are left as they were.
    if (poly.fused) {
        evaluation::FusedResult r;
        poly.fused->evaluate(x, want_hessian, r, poly.coefficients);
        *bound += r.bound;
        // Written as a negated comparison so that a NaN is refused as well as minus infinity. The
        // bound was added just above, because the caller has to judge it before it believes that L
        // is 0.
        if (!(r.log_likelihood > -kInf)) return PEDPOLY_ERR_IMPOSSIBLE;
        *loglik += sign * r.log_likelihood;
        for (std::size_t k = 0; k < 3; ++k) g[k] += sign * r.score[k];
        if (want_hessian) {
            // The fused pass stores the upper triangle of a symmetric 3 x 3 matrix row by row in
            // six values. This table maps a full position to it: row 2, column 1 is index 7, which
            // gives 4, the same value as row 1, column 2.
            static const int packed[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t j = 0; j < 3; ++j) h[i * m + j] += sign * r.hessian[packed[3 * i + j]];
        }
        return PEDPOLY_OK;
    }
    poly.multi->evaluate(x, want_hessian, multi, poly.coefficients);
    *bound += multi.bound;
    if (!(multi.log_likelihood > -kInf)) return PEDPOLY_ERR_IMPOSSIBLE;
    // Source and destination have different row lengths. With 6 variables and m = 7, entry (1, 2)
    // is read at 1 * 6 + 2 = 8 and added at 1 * 7 + 2 = 9.
    const std::size_t vars = static_cast<std::size_t>(poly.multi->variables());
    *loglik += sign * multi.log_likelihood;
    for (std::size_t k = 0; k < vars; ++k) g[k] += sign * multi.score[k];
    if (want_hessian)
        for (std::size_t i = 0; i < vars; ++i)
            for (std::size_t j = 0; j < vars; ++j) h[i * m + j] += sign * multi.hessian[i * vars + j];
    return PEDPOLY_OK;
}

// The peel of all phenotypes alone: the probands' likelihood has peels of
// its own (proband_groups.h), so the compiled pedigree is not given the
// probands (it would plan their peel of the whole pedigree beside).
int compile_all_phenotypes(const core::Pedigree& ped, const general::PlanBudget& budget,
                           const core::Inheritance& inheritance, general::PlanEstimate* estimate,
                           direct::CompiledPedigree& out) {
    // Without probands there is nothing to strip. Otherwise the flags and their count are cleared
    // together, so that the copy stays consistent with itself.
    if (ped.probands == 0) return out.compile(ped, budget, estimate, inheritance);
    core::Pedigree copy = ped;
    copy.proband.clear();
    copy.probands = 0;
    return out.compile(std::move(copy), budget, estimate, inheritance);
}

}  // namespace

namespace {

// ped with each row's class c relabelled class_of[c], of `classes` classes.
core::Pedigree with_classes(const core::Pedigree& ped, const std::vector<int>& class_of, int classes) {
    // Each row's class is used as an index into class_of, so the pedigree must have been checked
    // to have as many classes as class_of has entries.
    core::Pedigree out = ped;
    for (int& c : out.liability) c = class_of[static_cast<std::size_t>(c)];
    out.n_classes = classes;
    out.classic = out.classic_peel_applies();  // one class now: it may
    return out;
}

}  // namespace

const char* path_name(Path path) {
    switch (path) {
        case Path::direct: return "direct";
        case Path::polynomial: return "polynomial";
        case Path::closed_form: return "closed form";
    }
    return "?";
}

// One family prepared for evaluation. Either `unlinked` is set and the count tables and row
// vectors are in use, or the compiled peel and perhaps the polynomials are. build_member fills it
// before the first evaluation, and evaluate_one later raises bound_failures.
struct PedigreeSetObjective::Member {
    MemberReport report;
    fit::FamilyMoments moments;  // its affection counts
    // A pedigree: its compiled peel of all phenotypes, and its polynomial
    // when one was built.
    direct::CompiledPedigree compiled;
    LikelihoodPolynomial polynomial;
    bool forced = false;  // the polynomial is used whatever its bound
    // Points of a fit at which the polynomial's bound failed. After
    // kGiveUpAfter of them the polynomial is not tried again: its fused
    // pass would only be paid on top of the direct peel that answers.
    int bound_failures = 0;
    // Under correction, L(probands' phenotypes) (proband_groups.h): the
    // closed form of the lone probands, and each group of related probands
    // with its own peel and, beside the pedigree's polynomial, its own.
    struct ProbandGroup {
        // Compiled even when polynomials exist, because the direct peel must be able to answer for
        // the whole member, probands included, at a point where the polynomial's bound fails.
        direct::CompiledPedigree compiled;
        LikelihoodPolynomial polynomial;
    };
    ClassCounts lone_probands;
    std::vector<ProbandGroup> proband_groups;
    // Unlinked individuals: per class, affected and unaffected counts (all,
    // and without the probands), and each one's status and class.
    bool unlinked = false;
    // Males are counted apart under X because their weights are (p, 0, q), not the three
    // Hardy-Weinberg ones. Holding the tables with and without probands lets the correction be
    // made by choosing a table, with no subtraction of logs.
    ClassCounts counts, counts_without_probands;  // under X: the females'
    ClassCounts male_counts, male_counts_without_probands;  // under X: the males'
    // Kept row by row beside the counts, since the counts cannot tell which row has probability 0;
    // unexplained_rows_inner needs that.
    std::vector<int> status, liability, genotype;
    std::vector<char> male;  // under X
};

// A range of consecutive members and the sums over it. One thread claims a block and writes its
// results here, so blocks need no lock; they are read after the threads have been joined.
struct PedigreeSetObjective::Block {
    std::size_t begin = 0, end = 0;  // its members
    double loglik = 0.0;
    std::vector<double> gradient, hessian;
    int code = 0;
    int first_bad = -1;  // member index of the first non-zero code
    bool accurate = true;
    // Uses of each path, indexed by Path. run_block does not reset it with the other results, so
    // it adds up over successive evaluations.
    std::array<long long, 3> used{};
};

// Working arrays of one thread: g and h receive a member's own derivatives, g2 and h2 those of a
// piece of the probands' likelihood about to be subtracted. Their size is fixed at construction
// and matches the inner parameter count.
struct PedigreeSetObjective::Scratch {
    std::vector<double> g, h, g2, h2;
    evaluation::MultiResult multi;
    direct::EvaluationScratch* hessian = nullptr;  // the thread's fast-path workspaces (null: each pedigree's own)
    explicit Scratch(std::size_t m) : g(m), h(m * m), g2(m), h2(m * m) {}
};

// These special members are defined here, not in the class, because destroying or moving the
// vectors of Member and Block needs both types to be complete.
PedigreeSetObjective::PedigreeSetObjective() = default;
PedigreeSetObjective::~PedigreeSetObjective() = default;
PedigreeSetObjective::PedigreeSetObjective(PedigreeSetObjective&&) noexcept = default;
PedigreeSetObjective& PedigreeSetObjective::operator=(PedigreeSetObjective&&) noexcept = default;

std::size_t PedigreeSetObjective::size() const { return members_.size(); }
// False, with *out untouched, while the set holds no members.
bool PedigreeSetObjective::moments(fit::FamilyMoments* out) const {
    if (members_.empty()) return false;
    *out = moments_;
    return true;
}
std::size_t PedigreeSetObjective::local_blocks() const { return blocks_.size(); }
const MemberReport& PedigreeSetObjective::report(std::size_t i) const { return members_[i].report; }

// Wraps each pedigree as a set member at the same index, so the index written to `failed` is also
// the pedigree's own.
int PedigreeSetObjective::build(const std::vector<core::Pedigree>& pedigrees, int n_classes,
                                const PedigreeSetOptions& options, int* failed) {
    std::vector<SetMember> members(pedigrees.size());
    for (std::size_t i = 0; i < pedigrees.size(); ++i) members[i].pedigree = &pedigrees[i];
    return build(members, n_classes, options, failed);
}

namespace {

// A pedigree carries its own count; for unlinked individuals the flags equal to 1 are counted. An
// empty flag vector gives 0.
int member_probands(const SetMember& in) {
    if (in.pedigree != nullptr) return in.pedigree->probands;
    int n = 0;
    if (in.unlinked != nullptr)
        for (int p : in.unlinked->proband) n += p == 1;
    return n;
}

}  // namespace

// Validates one input member and fills `mem`, returning the first error code met. `given_classes`
// is the number of classes the input was written with, n_classes the number after merging; an
// empty class_of means that the two are the same. Called from several threads at once, it writes
// to its own member alone.
int PedigreeSetObjective::build_member(const SetMember& in, int given_classes, const std::vector<int>& class_of,
                                       int n_classes, const PedigreeSetOptions& options, Member& mem) {
    const bool correct = options.ascertainment == Ascertainment::proband;
    const bool forced = options.method.method == analysis::Method::polynomial;
    const core::Inheritance& inheritance = options.inheritance;
    const double p_fixed = options.polynomial_freq;
    MemberReport& rep = mem.report;
    int code = PEDPOLY_OK;
    // The two null tests are equal when both pointers are set or both are null, so exactly one
    // kind of input has to be given.
    if ((in.pedigree == nullptr) == (in.unlinked == nullptr)) {
        code = PEDPOLY_ERR_BAD_ARGUMENT;
    } else if (in.unlinked != nullptr) {
        const UnlinkedIndividuals& u = *in.unlinked;
        mem.unlinked = true;
        rep.path = Path::closed_form;
        rep.reason = "no parent-child link: a closed form";
        rep.rows = static_cast<int>(u.status.size());
        // One zeroed row of kinds per merged class; the other tables start as copies of it. The
        // male tables are sized even without X-linkage and then stay at zero.
        mem.counts.assign(static_cast<std::size_t>(n_classes), {});
        mem.counts_without_probands = mem.counts;
        mem.male_counts = mem.male_counts_without_probands = mem.counts;
        mem.status = u.status;
        mem.genotype = u.genotype;
        mem.liability.assign(u.status.size(), 0);
        mem.male.assign(u.status.size(), 0);
        for (std::size_t r = 0; r < u.status.size() && code == PEDPOLY_OK; ++r) {
            const int s = u.status[r];
            // An empty vector stands for a default in each row: class 0, no proband, mask 7
            // (untested), sex unknown. A vector that is not empty is read at the same index as
            // status and so has to be at least as long.
            const int c = u.liability.empty() ? 0 : u.liability[r];
            const int pr = u.proband.empty() ? 0 : u.proband[r];
            const int mask = u.genotype.empty() ? 7 : u.genotype[r];
            if (s < 0 || s > 2) code = PEDPOLY_ERR_BAD_STATUS;
            else if (mask < 0 || mask > 7) code = PEDPOLY_ERR_BAD_GENOTYPE;
            else if (c < 0 || c >= given_classes) code = PEDPOLY_ERR_BAD_CLASS;
            else if (pr != 0 && pr != 1) code = PEDPOLY_ERR_BAD_PROBAND;
            else if (pr == 1 && s == 0) code = PEDPOLY_ERR_BAD_PROBAND;
            const int sex = u.sex.empty() ? 0 : u.sex[r];
            if (code == PEDPOLY_OK && (sex < 0 || sex > 2)) code = PEDPOLY_ERR_BAD_SEX;
            // Under X the weights depend on sex, so an individual whose sex is unknown cannot be
            // put in either table.
            if (code == PEDPOLY_OK && inheritance.x_linked() && sex == 0) code = PEDPOLY_ERR_UNKNOWN_SEX;
            if (code != PEDPOLY_OK) break;
            const bool male = inheritance.x_linked() && sex == 1;
            mem.male[r] = male ? 1 : 0;
            // The class was checked against given_classes above, which makes this index valid, as
            // class_of has one entry for each given class.
            const int merged = class_of.empty() ? c : class_of[static_cast<std::size_t>(c)];
            mem.liability[r] = merged;
            // For example, an affected individual with mask 3 gets 2 + 3 * 2 + 0 = 8. Unknown
            // status with no test gives -1, and the row is passed over because its factor is 1.
            const int kind = lone_kind(s, mask);
            if (kind < 0) continue;
            // An unknown status still brings the factor of its genotype restriction. It goes into
            // both tables, because a proband with unknown status was refused above, and it does
            // not count as phenotyped.
            if (s == 0) {
                ++(male ? mem.male_counts : mem.counts)[static_cast<std::size_t>(merged)][static_cast<std::size_t>(kind)];
                ++(male ? mem.male_counts_without_probands
                        : mem.counts_without_probands)[static_cast<std::size_t>(merged)][static_cast<std::size_t>(kind)];
                continue;
            }
            // Under correction a proband is counted as a proband and kept out of the phenotyped
            // and affected counts, as its phenotype is conditioned on. Without correction its flag
            // has no effect on these counts.
            if (!(correct && pr == 1)) {
                ++mem.moments.phenotyped;
                mem.moments.affected += s == 2;
            } else {
                ++mem.moments.probands;
            }
            ++rep.phenotyped;
            ++(male ? mem.male_counts : mem.counts)[static_cast<std::size_t>(merged)][static_cast<std::size_t>(kind)];
            if (pr == 0)
                ++(male ? mem.male_counts_without_probands
                        : mem.counts_without_probands)[static_cast<std::size_t>(merged)][static_cast<std::size_t>(kind)];
        }
    } else {
        // Tied classes merged: the pedigree's individuals relabelled (a
        // copy, while this member is built).
        core::Pedigree relabelled;
        // Relabelling needs the class numbers to fit class_of. A pedigree with another number of
        // classes is left as it is here and refused a few lines below, before it is compiled.
        const bool relabel = !class_of.empty() && in.pedigree->n_classes == given_classes;
        if (relabel) relabelled = with_classes(*in.pedigree, class_of, n_classes);
        const core::Pedigree& ped = relabel ? relabelled : *in.pedigree;
        rep.rows = ped.n;
        rep.phenotyped = ped.phenotyped;
        rep.loops = ped.loops;
        // The proband flags are handed over only under correction and when there is one for each
        // row; a null pointer stands for no probands.
        mem.moments.add_pedigree(ped.n, ped.father.data(), ped.mother.data(), ped.status.data(),
                                 correct && ped.proband.size() == static_cast<std::size_t>(ped.n) ? ped.proband.data()
                                                                                                 : nullptr);
        general::PlanEstimate est;
        ProbandSplit split;
        // This compares the original pedigree, since the relabelled copy already has the merged
        // number of classes and would fail the test.
        if (in.pedigree->n_classes != given_classes) code = PEDPOLY_ERR_BAD_CLASS;
        else code = core::check_inheritance(ped, inheritance, nullptr);
        // The direct peel is compiled before any polynomial is considered. Its estimated work is
        // what choose_method weighs against the polynomial's terms, and it remains available as
        // the fallback.
        if (code == PEDPOLY_OK) code = compile_all_phenotypes(ped, options.budget, inheritance, &est, mem.compiled);
        rep.work = est.work;
        rep.largest_set = est.largest_set;
        rep.largest_rows = est.largest_rows;
        if (code == PEDPOLY_OK && correct) {
            // A lone proband's closed form is Hardy-Weinberg's: Mendelian
            // autosomal inheritance only, or a founder alone in its part
            // (autosomal); otherwise every part is peeled.
            code = split_probands(ped, split, inheritance.classic(), !inheritance.x_linked());
            // The counts by class and kind replace the lone probands themselves; their sum over
            // the table goes into the report.
            mem.lone_probands = std::move(split.lone);
            for (const auto& k : mem.lone_probands)
                for (const long long c : k) rep.lone_probands += static_cast<int>(c);
            rep.proband_groups = static_cast<int>(split.groups.size());
        }
        if (code == PEDPOLY_OK) {
            const analysis::MethodChoice choice = analysis::choose_method(ped, options.method, est.work, inheritance);
            rep.term_bound = choice.term_bound;
            rep.reason = choice.reason;
            // From here on the choice is narrowed further: a polynomial can still be given up
            // because p is not fixed or because one of its parts cannot be built.
            bool build = choice.build_polynomial && choice.code == PEDPOLY_OK;
            // The polynomial is in the penetrances at one p.
            if (build && !(p_fixed >= 0.0 && p_fixed <= 1.0)) {
                // A polynomial_freq outside [0, 1], or NaN, marks p as estimated. The coefficients
                // contain p as a number, so a polynomial would then be valid at no more than one
                // of the points asked for. That turns a forced polynomial into an error.
                build = false;
                rep.reason = "the allele frequency is estimated: evaluated directly";
                if (forced) code = PEDPOLY_ERR_BAD_ARGUMENT;
            }
            if (choice.code != PEDPOLY_OK) code = choice.code;
            if (code == PEDPOLY_OK && build) {
                // The pedigree's polynomial, and under correction each group
                // of related probands' (the lone probands' factor is a closed
                // form): all of them, or the direct peel alone.
                std::string why;
                int built = build_polynomial(ped, p_fixed, choice.term_bound, inheritance.chromosome, mem.polynomial, why);
                // The groups' polynomials are held locally until the last one has been built.
                // Moving them in afterwards means the member has its full set or none, and never a
                // corrected likelihood with a part left out.
                std::vector<LikelihoodPolynomial> group_polynomials(split.groups.size());
                for (std::size_t k = 0; k < split.groups.size() && built == PEDPOLY_OK; ++k) {
                    const long long terms = core::term_bound(split.groups[k]);
                    // choose_method saw the term bound of the whole pedigree alone, so each
                    // group's bound is held to the limit here before memory is taken for it.
                    if (terms > options.method.max_terms) {
                        built = PEDPOLY_ERR_TOO_COMPLEX;
                        why = "the probands' polynomial has too many terms";
                        break;
                    }
                    built = build_polynomial(split.groups[k], p_fixed, terms, inheritance.chromosome, group_polynomials[k],
                                             why);
                    if (built != PEDPOLY_OK) why = "the probands' likelihood: " + why;
                }
                if (built == PEDPOLY_OK) {
                    mem.forced = forced;
                    rep.path = Path::polynomial;
                    rep.terms = mem.polynomial.terms();
                    rep.reason.clear();
                    mem.proband_groups.resize(split.groups.size());
                    for (std::size_t k = 0; k < split.groups.size(); ++k)
                        mem.proband_groups[k].polynomial = std::move(group_polynomials[k]);
                } else {
                    // Needed when the pedigree's own polynomial was built but a group's was not.
                    // Clearing it makes built() false, so evaluate_one goes straight to the direct
                    // peel; with a forced polynomial the build error is returned instead.
                    mem.polynomial = LikelihoodPolynomial{};
                    rep.reason = why + ": evaluated directly";
                    if (forced) code = built;
                }
            }
        }
        // Each group of related probands is peeled on its own.
        if (code == PEDPOLY_OK && !split.groups.empty()) {
            // When polynomials were stored above, the vector already has this size and the resize
            // leaves them in place. Compiling moves the groups out of `split`, so it has to follow
            // the polynomial builds that read them.
            mem.proband_groups.resize(split.groups.size());
            for (std::size_t k = 0; k < split.groups.size() && code == PEDPOLY_OK; ++k)
                code = mem.proband_groups[k].compiled.compile(std::move(split.groups[k]), options.budget, nullptr,
                                                              inheritance);
        }
    }
    return code;
}

// Prepares the whole set: checks the class labels, decides which members are conditioned, builds
// the members in parallel, cuts them into blocks and then installs everything. Errors found in the
// arguments, the members or the block ends return before the object is touched, so its earlier
// contents survive them.
int PedigreeSetObjective::build(const std::vector<SetMember>& input, int n_classes, const PedigreeSetOptions& options,
                                int* failed, std::vector<int>* codes) {
    if (failed != nullptr) *failed = -1;
    if (codes != nullptr) codes->assign(input.size(), PEDPOLY_OK);
    if (n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    // The objective's classes: the given ones, or fewer with tied classes merged.
    std::vector<int> class_of = options.class_of;
    int merged_classes = n_classes;
    if (!class_of.empty()) {
        if (class_of.size() != static_cast<std::size_t>(n_classes)) return PEDPOLY_ERR_BAD_ARGUMENT;
        merged_classes = 0;
        for (int c : class_of) {
            // Numbered in order of first appearance.
            if (c < 0 || c > merged_classes) return PEDPOLY_ERR_BAD_ARGUMENT;
            // With three classes, {0, 1, 0} passes and leaves two merged classes, while {1, 0, 0}
            // is refused at its first entry because 1 is above 0.
            if (c == merged_classes) ++merged_classes;
        }
        // If nothing was merged, the labels are just 0, 1, 2 and so on. Clearing them lets the
        // public methods pass points and results through without translation.
        if (merged_classes == n_classes) class_of.clear();
    }
    try {
        std::vector<Member> members(input.size());
        // Members are independent: built by the evaluation threads, the
        // lowest failing index reported (every one's code when asked).
        std::vector<int> code(input.size(), PEDPOLY_OK);
        // Under correction, which members are conditioned on their probands:
        // those with one; a family with none is refused in every member.
        std::vector<char> conditioned(input.size(), 1);
        if (options.ascertainment == Ascertainment::proband) {
            std::vector<char> has(input.size(), 0);
            std::unordered_map<long long, char> family_has;
            for (std::size_t i = 0; i < input.size(); ++i) {
                has[i] = member_probands(input[i]) > 0;
                // A family may be spread over several members, so its flag is the OR of theirs. It
                // has to be complete before the next loop reads it; a negative family number means
                // that the member stands alone.
                if (input[i].family >= 0) family_has[input[i].family] |= has[i];
            }
            for (std::size_t i = 0; i < input.size(); ++i) {
                if (has[i]) continue;
                conditioned[i] = 0;
                const bool family_conditioned = input[i].family >= 0 && family_has[input[i].family];
                // A member without a proband is accepted if another member of its family has one;
                // it is then built and evaluated without conditioning. Otherwise its error is set
                // now, and the workers skip it.
                if (!family_conditioned) code[i] = PEDPOLY_ERR_NO_PROBAND;
            }
        }
        // A copy of the options without the correction, for accepted members that have no proband:
        // build_member then makes no proband split for them.
        PedigreeSetOptions unconditioned = options;
        unconditioned.ascertainment = Ascertainment::none;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false}, no_memory{false};
        std::atomic<bool> interrupted{false};
        auto worker = [&](bool caller) {
            try {
                // The shared counter gives each index to one worker, so the workers write to
                // different elements of `code` and `members` and need no lock for them.
                for (std::size_t i = next++; i < input.size() && !stop; i = next++) {
                    if (code[i] == PEDPOLY_OK)
                        code[i] = build_member(input[i], n_classes, class_of, merged_classes,
                                               conditioned[i] ? options : unconditioned, members[i]);
                    members[i].report.conditioned = conditioned[i] != 0;
                    // With no `codes` to fill, one failure decides the result and the remaining
                    // members need not be built. With `codes`, the work goes on so that each
                    // member gets its own code.
                    if (code[i] != PEDPOLY_OK && codes == nullptr) stop = true;
                    // Asked after each member that the calling thread builds, and from that thread
                    // alone, so the callback need not expect calls from the helpers.
                    if (caller && options.interrupt != nullptr && options.interrupt(options.interrupt_context) != 0) {
                        interrupted = true;
                        stop = true;
                    }
                }
            } catch (const std::bad_alloc&) {
                // An exception that left a helper thread would end the program, so running out of
                // memory is turned into a flag that is read after the joins.
                no_memory = true;
                stop = true;
            }
        };
        const int threads = core::usable_threads(options.threads, input.size());
        std::vector<std::thread> pool;
        // Counting starts at 1 because the calling thread works too. If the system refuses a
        // thread, those already running share the remaining members through the same counter.
        for (int t = 1; t < threads && static_cast<std::size_t>(t) < input.size(); ++t) {
            try {
                pool.emplace_back(worker, false);
            } catch (const std::system_error&) {
                break;
            }
        }
        worker(true);
        for (std::thread& t : pool) t.join();
        // These flags are read before the codes: a run that was stopped leaves members unbuilt
        // whose code is still PEDPOLY_OK, and they must not be taken for good ones.
        if (no_memory) return PEDPOLY_ERR_NO_MEMORY;
        if (interrupted) return PEDPOLY_ERR_INTERRUPTED;
        int first = PEDPOLY_OK;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (code[i] == PEDPOLY_OK) continue;
            if (first == PEDPOLY_OK) {
                first = code[i];
                if (failed != nullptr) *failed = static_cast<int>(i);
            }
            if (codes != nullptr) (*codes)[i] = code[i];
        }
        if (first != PEDPOLY_OK) return first;
        // The arrays are sized for the merged classes, not for the parameter count that callers
        // see.
        const std::size_t m = static_cast<std::size_t>(options.inheritance.layout(merged_classes).size());
        std::vector<Block> blocks;
        auto add_block = [&](std::size_t begin, std::size_t end) {
            blocks.emplace_back();
            blocks.back().begin = begin;
            blocks.back().end = end;
        };
        std::size_t begin = 0;
        // The ends must not decrease or pass the last member. With 10 members and ends {4, 4}, the
        // blocks are [0, 4), the empty [4, 4), and [4, 10) for the members after the last end.
        for (std::size_t end : options.block_ends) {
            if (end < begin || end > members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
            add_block(begin, end);
            begin = end;
        }
        if (options.block_ends.empty())
            for (; begin < members.size(); begin += kBlock) add_block(begin, std::min(members.size(), begin + kBlock));
        else if (begin < members.size())
            add_block(begin, members.size());
        for (Block& b : blocks) {
            // Sized here once, so that run_block merely clears them and does not allocate block
            // storage at each evaluation.
            b.gradient.assign(m, 0.0);
            b.hessian.assign(m * m, 0.0);
        }
        fit::FamilyMoments moments;
        for (const Member& mem : members) moments.add(mem.moments);
        members_ = std::move(members);
        blocks_ = std::move(blocks);
        moments_ = moments;
        classes_ = merged_classes;
        given_classes_ = n_classes;
        class_of_ = std::move(class_of);
        first_of_.assign(static_cast<std::size_t>(merged_classes), -1);
        // Runs downwards so that the lowest class of a tie is written last and stays. For {0, 1,
        // 0}, entry 0 is set to 2 and then to 0, and entry 1 to 1. It reads class_of_, so it has
        // to come after the move above.
        for (std::size_t c = class_of_.size(); c-- > 0;) first_of_[static_cast<std::size_t>(class_of_[c])] = static_cast<int>(c);
        ascertainment_ = options.ascertainment;
        inheritance_ = options.inheritance;
        threads_ = core::usable_threads(options.threads, blocks_.size());
        // Remembers whether the budget covered second derivatives; run_blocks refuses to compute a
        // Hessian otherwise.
        hessians_ = options.budget.derivatives >= 2;
        thread_scratch_ = std::vector<direct::EvaluationScratch>(static_cast<std::size_t>(threads_));
        first_block_ = options.first_block;
        tolerance_ = options.method.tolerance;
        polynomial_freq_ = options.polynomial_freq;
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

namespace {

// Subtracts ln L and its derivatives of one piece of the probands'
// likelihood (in g2, h2) from the pedigree's; on the polynomial path
// (p_fixed) its p entries are left out.
void subtract(std::size_t m, bool p_fixed, double l2, const double* g2, const double* h2, double* loglik, double* g,
              double* h) {
    *loglik -= l2;
    // On the polynomial path p is the last parameter, and its derivatives are not computed, so the
    // pieces' values for it must not leak into the result. With one class m is 4 and n is 3; rows
    // are still m apart.
    const std::size_t n = p_fixed ? m - 1 : m;
    for (std::size_t k = 0; k < n; ++k) g[k] -= g2[k];
    if (h2 != nullptr)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) h[i * m + j] -= h2[i * m + j];
}

}  // namespace

// Evaluates one member by the first way that applies: closed form for unlinked individuals, the
// polynomial if its bound is good enough or it is forced, and otherwise the direct peel. Under
// correction the result is ln L of all phenotypes less ln L of the probands. `learn` says whether
// a failed bound counts towards giving the polynomial up.
int PedigreeSetObjective::evaluate_one(Member& mem, const double* x, bool want_hessian, Scratch& s, double* loglik,
                                       double* g, double* h, Path* used, double* bound, bool* accurate, bool learn) {
    constexpr int kGiveUpAfter = 2;
    const std::size_t m = static_cast<std::size_t>(inner_params());
    // A set may be corrected while this member has no proband of its own, so both conditions are
    // needed.
    const bool correct = ascertainment_ == Ascertainment::proband && mem.report.conditioned;
    *bound = kInf;
    *accurate = true;
    if (mem.unlinked) {
        *used = Path::closed_form;
        // Under correction L / L(probands) is the other individuals' factors.
        if (inheritance_.classic())
            return lone_loglik(correct ? mem.counts_without_probands : mem.counts, x, classes_, loglik, g,
                               want_hessian ? h : nullptr);
        // lone_loglik overwrites its outputs and fits the classic layout. The other layouts go
        // through add_lone_loglik, which adds, so the outputs are cleared first and females and
        // males can be accumulated in turn.
        std::fill(g, g + m, 0.0);
        if (want_hessian) std::fill(h, h + m * m, 0.0);
        *loglik = 0.0;
        const core::ParameterLayout layout = inner_layout();
        int code = add_lone_loglik(correct ? mem.counts_without_probands : mem.counts, x, layout, false, loglik, g,
                                   want_hessian ? h : nullptr);
        if (code == PEDPOLY_OK && inheritance_.x_linked())
            code = add_lone_loglik(correct ? mem.male_counts_without_probands : mem.male_counts, x, layout, true,
                                   loglik, g, want_hessian ? h : nullptr);
        return code;
    }
    const bool lone = correct && !no_individuals(mem.lone_probands);
    // The frequency is compared exactly, because the coefficients were computed at that one p and
    // say nothing about a neighbouring value. A forced polynomial ignores the count of failures.
    if (mem.polynomial.built() && x[inner_layout().freq()] == polynomial_freq_ && (mem.forced || mem.bound_failures < kGiveUpAfter)) {
        // ln L from its polynomial, less ln L(probands) from theirs and the
        // lone probands' closed form; the bounds of the parts add up.
        std::fill(g, g + m, 0.0);
        if (want_hessian) std::fill(h, h + m * m, 0.0);
        // Kept in locals so that *loglik is written only once the polynomial's answer has been
        // accepted or found impossible.
        double l = 0.0, b = 0.0;
        // The code is not acted on yet. A polynomial that comes out 0 under a bound above the
        // tolerance proves nothing, and the direct peel then decides.
        int code = add_polynomial(mem.polynomial, x, want_hessian, 1.0, m, s.multi, &l, g, h, &b);
        // The parts can only add to the bound. Once the pedigree's own bound is above the
        // tolerance, working out the probands' parts would be wasted unless the polynomial is
        // forced.
        if (correct && (b <= tolerance_ || mem.forced)) {
            // ln L is then a difference of logs, each rounded (to half an ulp
            // of its own size, near -690 far more than the parts' bounds) and
            // the difference rounded again: 2^-52 of each log's size covers
            // both, as a relative error of L.
            double logs = std::fabs(l);
            if (code == PEDPOLY_OK && lone) {
                double l2 = 0.0;
                code = lone_loglik(mem.lone_probands, x, classes_, &l2, s.g2.data(), want_hessian ? s.h2.data() : nullptr);
                if (code == PEDPOLY_OK) {
                    b += lone_bound(mem.lone_probands, x, classes_);
                    logs += std::fabs(l2);
                    subtract(m, true, l2, s.g2.data(), want_hessian ? s.h2.data() : nullptr, &l, g, h);
                }
            }
            for (std::size_t k = 0; k < mem.proband_groups.size() && code == PEDPOLY_OK; ++k) {
                const double before = l;
                code = add_polynomial(mem.proband_groups[k].polynomial, x, want_hessian, -1.0, m, s.multi, &l, g, h, &b);
                // add_polynomial changes the running sum without returning the part's own log, so
                // its size is recovered from the change.
                logs += std::fabs(before - l);
            }
            // For example, -690 for the pedigree and -10 for the probands leave -680: the sizes
            // add up to 1,380, and 2^-52 of that is about 3.1e-13, well inside the default
            // tolerance of 1e-8.
            b += 0x1p-52 * (logs + std::fabs(l));
            if (code != PEDPOLY_OK) b = kInf;  // a likelihood of the probands that comes out 0 has no bound
        }
        *bound = b;
        // A forced polynomial answers even when its bound fails, and `accurate` then tells the
        // caller so.
        if (b <= tolerance_ || mem.forced) {
            *used = Path::polynomial;
            *accurate = b <= tolerance_;
            // The derivatives gathered before the zero was met are cleared, so an impossible point
            // does not return part of a sum.
            if (code != PEDPOLY_OK) {
                std::fill(g, g + m, 0.0);
                if (want_hessian) std::fill(h, h + m * m, 0.0);
                *loglik = -kInf;
                return PEDPOLY_ERR_IMPOSSIBLE;
            }
            *loglik = l;
            return PEDPOLY_OK;
        }
        // Counted for points of a fit, not for a query about a single member, so asking for a
        // member's value cannot change the path that later evaluations take.
        if (learn) ++mem.bound_failures;
    }
    *used = Path::direct;
    const direct::Order order = want_hessian ? direct::Order::hessian : direct::Order::gradient;
    double* h2 = want_hessian ? s.h2.data() : nullptr;
    // The whole pedigree's likelihood comes first; the lone probands and then the groups are taken
    // off it below. An error in one of these steps skips those that follow.
    int code = mem.compiled.evaluate(x, order, false, loglik, g, want_hessian ? h : nullptr, s.hessian);
    if (code == PEDPOLY_OK && lone) {
        // In the objective's own layout: with tau, its entries are 0, not
        // what a proband group left in the scratch.
        double l2 = 0.0;
        std::fill(s.g2.begin(), s.g2.begin() + static_cast<long>(m), 0.0);
        if (h2 != nullptr) std::fill(h2, h2 + m * m, 0.0);
        code = add_lone_loglik(mem.lone_probands, x, inner_layout(), false, &l2, s.g2.data(), h2);
        if (code == PEDPOLY_OK) subtract(m, false, l2, s.g2.data(), h2, loglik, g, h);
    }
    for (std::size_t k = 0; k < mem.proband_groups.size() && code == PEDPOLY_OK && correct; ++k) {
        double l2 = 0.0;
        // Each group reuses g2 and h2, so its values have to be subtracted before the next group
        // is evaluated.
        code = mem.proband_groups[k].compiled.evaluate(x, order, false, &l2, s.g2.data(), h2, s.hessian);
        if (code == PEDPOLY_OK) subtract(m, false, l2, s.g2.data(), h2, loglik, g, h);
    }
    return code;
}

// Adds up the members of one block in index order and stores the sums in it. At the first failing
// member it stops, leaving partial sums behind; readers therefore have to look at the block's code
// before its numbers.
void PedigreeSetObjective::run_block(std::size_t b, const double* x, bool want_hessian, Scratch& s) {
    Block& blk = blocks_[b];
    const std::size_t m = static_cast<std::size_t>(inner_params());
    blk.loglik = 0.0;
    std::fill(blk.gradient.begin(), blk.gradient.end(), 0.0);
    std::fill(blk.hessian.begin(), blk.hessian.end(), 0.0);
    blk.code = PEDPOLY_OK;
    blk.first_bad = -1;
    blk.accurate = true;
    for (std::size_t i = blk.begin; i < blk.end; ++i) {
        double l = 0.0, bound = kInf;
        Path used = Path::direct;
        bool accurate = true;
        int code = PEDPOLY_OK;
        try {
            code = evaluate_one(members_[i], x, want_hessian, s, &l, s.g.data(), s.h.data(), &used, &bound, &accurate,
                                true);
        } catch (const std::bad_alloc&) {
            code = PEDPOLY_ERR_NO_MEMORY;  // this member's: named, and the others' blocks go on
        }
        // Counted before the code is tested, so the evaluation that failed is included.
        ++blk.used[static_cast<std::size_t>(used)];
        if (code != PEDPOLY_OK) {
            blk.code = code;
            blk.first_bad = static_cast<int>(i);
            return;
        }
        blk.accurate = blk.accurate && accurate;
        blk.loglik += l;
        for (std::size_t k = 0; k < m; ++k) blk.gradient[k] += s.g[k];
        if (want_hessian)
            for (std::size_t k = 0; k < m * m; ++k) blk.hessian[k] += s.h[k];
    }
}

// Runs all blocks on the calling thread and its helpers. The return value covers a refused Hessian
// and lack of memory in the workers; a member's failure is recorded in its block and has to be
// looked up there.
int PedigreeSetObjective::run_blocks(const double* x, bool want_hessian) {
    if (want_hessian && !hessians_) return PEDPOLY_ERR_BAD_ARGUMENT;  // its workspaces were not budgeted
    const std::size_t m = static_cast<std::size_t>(inner_params());
    try {
        std::atomic<bool> no_memory{false};
        // No exception leaves a worker: threads are always joined.
        auto worker = [&](std::atomic<std::size_t>& next, std::size_t t) {
            try {
                Scratch s(m);
                // The calling thread is number 0 and the helpers count from 1, so no two threads
                // share a workspace. Whatever these workspaces allocate can be used again at the
                // next point.
                if (t < thread_scratch_.size()) s.hessian = &thread_scratch_[t];
                for (std::size_t b = next++; b < blocks_.size(); b = next++) run_block(b, x, want_hessian, s);
            } catch (const std::bad_alloc&) {
                no_memory = true;
                // Moving the counter to the end keeps the other threads from claiming more blocks
                // once the result is lost.
                next = blocks_.size();
            }
        };
        std::atomic<std::size_t> next{0};
        // The caller takes a block itself, so one helper fewer than there are blocks is enough.
        // The test for an empty set keeps the unsigned subtraction from wrapping round.
        const std::size_t extra =
            std::min(static_cast<std::size_t>(threads_ - 1), blocks_.size() > 0 ? blocks_.size() - 1 : 0);
        std::vector<std::thread> pool;
        // Reserved before the first thread starts, so that growing the vector cannot throw while
        // threads are running and not yet joined.
        pool.reserve(extra);
        for (std::size_t t = 0; t < extra; ++t) {
            try {
                pool.emplace_back(worker, std::ref(next), t + 1);
            } catch (const std::system_error&) {
                break;  // fewer threads: the same blocks, the same sums
            }
        }
        worker(next, 0);
        for (std::thread& t : pool) t.join();
        if (no_memory) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
    return PEDPOLY_OK;
}

// The evaluation in merged classes: checks the point, runs the blocks and adds them up. If a block
// failed, loglik is minus infinity for an impossible point and NaN for other errors, with the
// derivatives set to 0.
int PedigreeSetObjective::evaluate_inner(const double* x, bool want_hessian, fit::PointResult& result) {
    const std::size_t m = static_cast<std::size_t>(inner_params());
    result.gradient.assign(m, 0.0);
    if (want_hessian)
        result.hessian.assign(m * m, 0.0);
    else
        result.hessian.clear();
    result.accurate = true;
    first_failed_ = -1;
    int code = direct::check_point(x, inner_layout());
    if (code != PEDPOLY_OK) {
        result.loglik = kNaN;
        return result.code = code;
    }
    code = run_blocks(x, want_hessian);
    if (code != PEDPOLY_OK) {
        result.loglik = kNaN;
        return result.code = code;
    }
    // Fixed order: block after block.
    double total = 0.0;
    // Floating-point sums depend on their order, so the blocks are added by index and not as they
    // finish. The first failed block in this order also supplies the failing member, whichever
    // thread met an error first.
    for (const Block& b : blocks_) {
        if (b.code != PEDPOLY_OK) {
            code = b.code;
            first_failed_ = b.first_bad;
            break;
        }
        total += b.loglik;
        result.accurate = result.accurate && b.accurate;
        for (std::size_t k = 0; k < m; ++k) result.gradient[k] += b.gradient[k];
        if (want_hessian)
            for (std::size_t k = 0; k < m * m; ++k) result.hessian[k] += b.hessian[k];
    }
    if (code != PEDPOLY_OK) {
        std::fill(result.gradient.begin(), result.gradient.end(), 0.0);
        std::fill(result.hessian.begin(), result.hessian.end(), 0.0);
        result.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -kInf : kNaN;
        return result.code = code;
    }
    result.loglik = total;
    // A finite ln L can still come with a derivative that overflowed. The code stays PEDPOLY_OK,
    // and `accurate` carries the warning.
    for (double v : result.gradient) result.accurate = result.accurate && std::isfinite(v);
    for (double v : result.hessian) result.accurate = result.accurate && std::isfinite(v);
    return result.code = PEDPOLY_OK;
}

// Copies out what the last run of this block stored, with the same conventions for failure and for
// derivatives that are not finite as evaluate_inner. The block must have been run at the wanted
// point, and with a Hessian if one is asked for.
void PedigreeSetObjective::block_part(std::size_t local, bool want_hessian, fit::PointResult& part) const {
    const std::size_t m = static_cast<std::size_t>(inner_params());
    part = fit::zero_result(m, want_hessian);
    const Block& b = blocks_[local];
    if (b.code != PEDPOLY_OK) {
        part.loglik = b.code == PEDPOLY_ERR_IMPOSSIBLE ? -kInf : kNaN;
        part.code = b.code;
        return;
    }
    part.loglik = b.loglik;
    part.gradient = b.gradient;
    if (want_hessian) part.hessian = b.hessian;
    part.accurate = b.accurate;
    for (double v : part.gradient) part.accurate = part.accurate && std::isfinite(v);
    for (double v : part.hessian) part.accurate = part.accurate && std::isfinite(v);
    part.code = PEDPOLY_OK;
}

int PedigreeSetObjective::evaluate_block_inner(std::size_t local, const double* x, bool want_hessian,
                                               fit::PointResult& part) {
    const std::size_t m = static_cast<std::size_t>(inner_params());
    // The block index is tested first, because run_block uses it unchecked.
    int code = local < blocks_.size() ? direct::check_point(x, inner_layout()) : PEDPOLY_ERR_BAD_ARGUMENT;
    if (code == PEDPOLY_OK) {
        try {
            // No thread workspace is attached to this scratch, so the pedigrees use their own. The
            // run replaces the sums that the block held from an earlier evaluation.
            Scratch s(m);
            run_block(local, x, want_hessian, s);
        } catch (const std::bad_alloc&) {
            code = PEDPOLY_ERR_NO_MEMORY;
        }
    }
    if (code != PEDPOLY_OK) {
        part = fit::zero_result(m, want_hessian);
        part.loglik = kNaN;
        return part.code = code;
    }
    block_part(local, want_hessian, part);
    return part.code;
}

// Evaluates one member by itself, without a Hessian. It neither touches the block sums and path
// counts nor adds to the member's bound failures, so a fit in progress is not affected.
int PedigreeSetObjective::evaluate_member_inner(std::size_t i, const double* x, MemberValue& out) {
    const std::size_t m = static_cast<std::size_t>(inner_params());
    out = MemberValue{};
    out.gradient.assign(m, 0.0);
    if (i >= members_.size()) return out.code = PEDPOLY_ERR_BAD_ARGUMENT;
    int code = direct::check_point(x, inner_layout());
    if (code != PEDPOLY_OK) {
        out.loglik = kNaN;
        return out.code = code;
    }
    try {
        Scratch s(m);
        code = evaluate_one(members_[i], x, false, s, &out.loglik, out.gradient.data(), nullptr, &out.used,
                            &out.bound, &out.accurate, false);
    } catch (const std::bad_alloc&) {
        code = PEDPOLY_ERR_NO_MEMORY;
    }
    if (code != PEDPOLY_OK) {
        // A path that failed midway may have left part of a gradient here.
        std::fill(out.gradient.begin(), out.gradient.end(), 0.0);
        out.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -kInf : kNaN;
    }
    for (double v : out.gradient) out.accurate = out.accurate && std::isfinite(v);
    return out.code = code;
}

// Totals since the set was built, one evaluation of one member counting once, in the numerical
// order of Path.
std::array<long long, 3> PedigreeSetObjective::method_counts() const {
    std::array<long long, 3> total{};
    for (const Block& b : blocks_)
        for (std::size_t k = 0; k < 3; ++k) total[k] += b.used[k];
    return total;
}

// Rows whose data cannot occur at x. A compiled pedigree works this out itself; for unlinked
// individuals each row has its own factor, which is recomputed here. A member index out of range
// gives an empty list.
std::vector<int> PedigreeSetObjective::unexplained_rows_inner(int member, const double* x) const {
    if (member < 0 || static_cast<std::size_t>(member) >= members_.size()) return {};
    const Member& mem = members_[static_cast<std::size_t>(member)];
    if (!mem.unlinked) return mem.compiled.unexplained_rows(x);
    // Each individual alone: its own factor is 0.
    std::vector<int> rows;
    const double p = x[inner_layout().freq()];
    for (std::size_t r = 0; r < mem.status.size(); ++r) {
        if (mem.status[r] == 0) continue;
        const Weights w(p, mem.male[r] != 0);
        const double* pen = x + 3 * mem.liability[r];
        // An empty vector and a mask of 0 both mean untested, as in lone_kind.
        const int mask = mem.genotype.empty() || mem.genotype[r] == 0 ? 7 : mem.genotype[r];
        // Sums weight times probability of the status over the allowed genotypes. At p = 0.1, an
        // affected individual with mask 4 has the genotype 2/2 alone: with a penetrance of 0.02
        // the factor is 0.81 * 0.02 = 0.0162, and with a penetrance of 0 the row is listed.
        double a = 0.0;
        for (int j = 0; j < 3; ++j)
            if ((mask >> j) & 1) a += w.w[j] * (mem.status[r] == 2 ? pen[j] : 1.0 - pen[j]);
        if (!(a > 0.0)) rows.push_back(static_cast<int>(r));
    }
    return rows;
}

// With tied classes merged, the callers' points and results have every
// given class; the objective's have the merged ones.
int PedigreeSetObjective::inner_point(const double* x, std::vector<double>& inner) const {
    // Checks the caller's point in the full layout and copies it into the merged one. With
    // class_of {0, 1, 0}, x[6..8] must equal x[0..2] exactly, x[0..5] fill the two merged classes,
    // and p moves from x[9] to inner[6].
    const int code = direct::check_point(x, layout());
    if (code != PEDPOLY_OK) return code;
    inner.assign(static_cast<std::size_t>(inner_params()), 0.0);
    for (std::size_t c = 0; c < class_of_.size(); ++c) {
        const std::size_t merged = static_cast<std::size_t>(class_of_[c]);
        const std::size_t first = static_cast<std::size_t>(first_of_[merged]);
        for (std::size_t j = 0; j < 3; ++j) {
            // A tied class has its first class's penetrances, or the merged
            // objective does not give its likelihood.
            if (x[3 * c + j] != x[3 * first + j]) return PEDPOLY_ERR_BAD_ARGUMENT;
            inner[3 * merged + j] = x[3 * c + j];
        }
    }
    // p, and tau when a parameter
    for (std::size_t k = 3 * static_cast<std::size_t>(classes_); k < inner.size(); ++k)
        inner[k] = x[3 * class_of_.size() + k - 3 * static_cast<std::size_t>(classes_)];
    return PEDPOLY_OK;
}

// The caller's position of a merged parameter. With class_of {0, 0, 1}, the second merged class
// starts at given class 2, so inner 4 becomes 3 * 2 + 1 = 7, and p moves from 6 to 9.
std::size_t PedigreeSetObjective::outer_index(std::size_t inner) const {
    const std::size_t pen = 3 * static_cast<std::size_t>(classes_);
    if (inner >= pen) return 3 * static_cast<std::size_t>(given_classes_) + (inner - pen);  // p, tau
    return 3 * static_cast<std::size_t>(first_of_[inner / 3]) + inner % 3;
}

// Spreads the merged derivatives over the caller's parameters. A tied group's derivative, taken
// with its classes moving together, goes to the first class of the group, and the entries of the
// others stay 0.
void PedigreeSetObjective::to_outer(std::vector<double>& gradient, std::vector<double>& hessian) const {
    const std::size_t m = static_cast<std::size_t>(inner_params()), n = static_cast<std::size_t>(params());
    // The sizes tell whether there is something to convert; an empty Hessian, when none was asked
    // for, passes through unchanged.
    if (gradient.size() == m) {
        std::vector<double> g(n, 0.0);
        for (std::size_t i = 0; i < m; ++i) g[outer_index(i)] = gradient[i];
        gradient.swap(g);
    }
    if (hessian.size() == m * m) {
        std::vector<double> h(n * n, 0.0);
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j) h[outer_index(i) * n + outer_index(j)] = hessian[i * m + j];
        hessian.swap(h);
    }
}

int PedigreeSetObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& result) {
    if (class_of_.empty()) return evaluate_inner(x, want_hessian, result);
    std::vector<double> inner;
    int code = inner_point(x, inner);
    if (code != PEDPOLY_OK) {
        // A refused point still gets arrays of the caller's size, because the inner evaluation
        // that would have sized them is not reached.
        result = fit::zero_result(static_cast<std::size_t>(params()), want_hessian);
        result.loglik = kNaN;
        first_failed_ = -1;
        return result.code = code;
    }
    code = evaluate_inner(inner.data(), want_hessian, result);
    to_outer(result.gradient, result.hessian);
    return code;
}

int PedigreeSetObjective::evaluate_block(std::size_t local, const double* x, bool want_hessian, fit::PointResult& part) {
    if (class_of_.empty()) return evaluate_block_inner(local, x, want_hessian, part);
    std::vector<double> inner;
    int code = inner_point(x, inner);
    if (code != PEDPOLY_OK) {
        part = fit::zero_result(static_cast<std::size_t>(params()), want_hessian);
        part.loglik = kNaN;
        return part.code = code;
    }
    code = evaluate_block_inner(local, inner.data(), want_hessian, part);
    to_outer(part.gradient, part.hessian);
    return code;
}

// Runs the whole set once and hands back the result of each block separately, for a caller that
// does the adding. A failed member shows in its block's code while the method itself returns
// PEDPOLY_OK.
int PedigreeSetObjective::evaluate_blocks(const double* x, bool want_hessian, std::vector<fit::PointResult>& parts) {
    std::vector<double> inner;
    // Without merging, the point is checked here directly, because run_blocks does not check it;
    // inner_point includes that check.
    int code = class_of_.empty() ? direct::check_point(x, inner_layout()) : inner_point(x, inner);
    if (code != PEDPOLY_OK) return code;
    code = run_blocks(class_of_.empty() ? x : inner.data(), want_hessian);
    if (code != PEDPOLY_OK) return code;
    first_failed_ = -1;
    parts.resize(blocks_.size());
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        block_part(b, want_hessian, parts[b]);
        // Keeps the first failure in block order, matching what evaluate_inner reports.
        if (first_failed_ < 0 && parts[b].code != PEDPOLY_OK) first_failed_ = blocks_[b].first_bad;
        if (!class_of_.empty()) to_outer(parts[b].gradient, parts[b].hessian);
    }
    return PEDPOLY_OK;
}

int PedigreeSetObjective::evaluate_member(std::size_t i, const double* x, MemberValue& out) {
    if (class_of_.empty()) return evaluate_member_inner(i, x, out);
    std::vector<double> inner;
    int code = inner_point(x, inner);
    if (code != PEDPOLY_OK) {
        out = MemberValue{};
        out.gradient.assign(static_cast<std::size_t>(params()), 0.0);
        out.loglik = kNaN;
        return out.code = code;
    }
    code = evaluate_member_inner(i, inner.data(), out);
    // An empty vector fills the Hessian's place in to_outer, as a single member's value has none.
    std::vector<double> no_hessian;
    to_outer(out.gradient, no_hessian);
    return code;
}

// Row numbers do not depend on the merging of classes, so the point alone needs translating. A
// point that inner_point refuses gives an empty list.
std::vector<int> PedigreeSetObjective::unexplained_rows(int member, const double* x) const {
    if (class_of_.empty()) return unexplained_rows_inner(member, x);
    std::vector<double> inner;
    if (inner_point(x, inner) != PEDPOLY_OK) return {};
    return unexplained_rows_inner(member, inner.data());
}

}  // namespace pedpoly::analysis

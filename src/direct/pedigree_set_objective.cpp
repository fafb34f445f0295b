/*
 * Sums the log-likelihood of a set of pedigrees and unlinked individuals, with its gradient and
 * optional Hessian, at a point x holding three penetrances per class and then the allele
 * frequency. build() must come first: it gives members a closed form, a compiled peel or a peel
 * plus a polynomial, and sizes the result blocks. evaluate() has threads run whole blocks through
 * run_block(), which calls evaluate_one() per member, and then adds the block sums in index order.
 * Blocks keep their last results, so method_counts() describes the latest runs, and members
 * remember failed polynomial bounds from one point to the next.
 */
#include "direct/pedigree_set_objective.h"

#include "core/thread_count.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#include "driver/kavro.h"
#include "evaluation/fused_pass.h"
#include "evaluation/multi_pass.h"
#include "evaluation/multi_rounding.h"
#include "evaluation/peel_rounding.h"
#include "general/general_polynomial.h"
#include "pedpoly.h"

namespace pedpoly::direct {

namespace {

// Members are summed in consecutive groups of this size whatever the thread count, so the grouping
// of the floating-point additions does not depend on how many threads run.
constexpr std::size_t kBlock = fit::kBlockSize;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Hardy-Weinberg weights of genotypes 1/1, 1/2, 2/2 and their first and
// second derivatives in p.
struct Weights {
    // At p = 0.25 the weights are 0.0625, 0.375 and 0.5625 and their first derivatives 0.5, 1 and
    // -1.5. The weights sum to 1 for every p, so each derivative row sums to 0.
    double w[3], d[3], dd[3];
    explicit Weights(double p) {
        const double q = 1.0 - p;
        w[0] = p * p, w[1] = 2.0 * p * q, w[2] = q * q;
        d[0] = 2.0 * p, d[1] = 2.0 - 4.0 * p, d[2] = -2.0 * q;
        dd[0] = 2.0, dd[1] = -4.0, dd[2] = 2.0;
    }
};

// The host table (column-major n x 5: id, father, mother, 0, status) kavro takes.
std::vector<int> host_table(const core::Pedigree& ped) {
    const std::size_t n = static_cast<std::size_t>(ped.n);
    // Filling with zeros also sets the fourth column, which the loop never writes.
    std::vector<int> t(5 * n, 0);
    for (std::size_t r = 0; r < n; ++r) {
        t[r] = ped.id[r];
        // Parents are stored as row indices but the table wants ids, with 0 for a founder's absent
        // parent. With n = 3, a child in row 2 whose father is row 0 with id 7 gives t[5] = 7.
        t[n + r] = ped.father[r] >= 0 ? ped.id[static_cast<std::size_t>(ped.father[r])] : 0;
        t[2 * n + r] = ped.mother[r] >= 0 ? ped.id[static_cast<std::size_t>(ped.mother[r])] : 0;
        t[4 * n + r] = ped.status[r];
    }
    return t;
}

}  // namespace

const char* path_name(Path path) {
    switch (path) {
        case Path::direct: return "direct";
        case Path::polynomial: return "polynomial";
        case Path::closed_form: return "closed form";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new path lacks a name.
    return "?";
}

// What build() prepares for one input and evaluate_one() reads. Unlinked individuals use the last
// fields and leave the peel and both polynomials empty; a pedigree has a compiled peel and at most
// one of the two polynomials.
struct PedigreeSetObjective::Member {
    MemberReport report;
    fit::FamilyMoments moments;  // its affection counts
    // A pedigree: its compiled peel, and its polynomial when one was built.
    CompiledPedigree compiled;
    std::unique_ptr<eval::FusedPolynomial> polynomial;     // one class: kavro's
    std::unique_ptr<eval::PreparedMultiPolynomial> multi;  // several classes: the general peel's
    bool forced = false;  // the polynomial is used whatever its bound
    // Points of a fit at which the polynomial's bound failed. After
    // kGiveUpAfter of them the polynomial is not tried again: its fused
    // pass would only be paid on top of the direct peel that answers.
    int bound_failures = 0;
    // Error figures for the polynomial's coefficients, handed to its evaluation at each point.
    // They come from the build's own rounding record for `multi` and from the pedigree's size for
    // `polynomial`.
    eval::CoefficientError coefficients{0.0, 0.0};
    // Unlinked individuals: per class, affected and unaffected counts (all,
    // and without the probands), and each one's status and class.
    bool unlinked = false;
    // Slots 0 and 1 count affected and unaffected individuals; slots 2 and 3 count the same
    // without probands. An affected proband raises slot 0 only. The per-person lists below serve
    // unexplained_rows(), as the counts no longer tell who is who.
    std::vector<std::array<long long, 4>> counts;
    std::vector<int> status, liability;
};

// Partial sum over one run of members. During evaluate() a block is written by the single thread
// that took its index and read after the join, so it needs no lock.
struct PedigreeSetObjective::Block {
    double loglik = 0.0;
    std::vector<double> gradient, hessian;
    int code = 0;
    int first_bad = -1;  // member index of the first non-zero code
    bool accurate = true;
    // How many members took each path, indexed by the Path value, in the block's latest run.
    std::array<long long, 3> used{};
};

// Working memory for one thread: g and h receive a member's own result before it is added to its
// block, and g2 and h2 the probands' part that is subtracted under ascertainment correction.
struct PedigreeSetObjective::Scratch {
    std::vector<double> g, h, g2, h2;
    eval::MultiResult multi;
    HessianScratch* hessian = nullptr;  // the thread's fast-Hessian workspaces (null: each pedigree's own)
    explicit Scratch(std::size_t m) : g(m), h(m * m), g2(m), h2(m * m) {}
};

// The special members are defined here because Member and Block are complete types only from this
// point on, which destroying or moving their containers requires.
PedigreeSetObjective::PedigreeSetObjective() = default;
PedigreeSetObjective::~PedigreeSetObjective() = default;
PedigreeSetObjective::PedigreeSetObjective(PedigreeSetObjective&&) noexcept = default;
PedigreeSetObjective& PedigreeSetObjective::operator=(PedigreeSetObjective&&) noexcept = default;

std::size_t PedigreeSetObjective::size() const { return members_.size(); }
bool PedigreeSetObjective::moments(fit::FamilyMoments* out) const {
    // An empty set has no moments: the caller gets false and `out` keeps its previous contents.
    if (members_.empty()) return false;
    *out = moments_;
    return true;
}
std::size_t PedigreeSetObjective::local_blocks() const { return blocks_.size(); }
const MemberReport& PedigreeSetObjective::report(std::size_t i) const { return members_[i].report; }

int PedigreeSetObjective::build(const std::vector<core::Pedigree>& pedigrees, int n_classes,
                                const PedigreeSetOptions& options, int* failed) {
    // The members only point into the caller's vector, which has to outlive this call; the other
    // overload does the work.
    std::vector<SetMember> members(pedigrees.size());
    for (std::size_t i = 0; i < pedigrees.size(); ++i) members[i].pedigree = &pedigrees[i];
    return build(members, n_classes, options, failed);
}

// Validates one input and prepares its evaluation, writing only to `mem`, which lets several
// threads build different members at once. Falling back from a polynomial to the direct peel is
// not an error unless the polynomial method was demanded; the report's reason then tells why the
// peel is used.
int PedigreeSetObjective::build_member(const SetMember& in, int n_classes, const PedigreeSetOptions& options,
                                       Member& mem) {
    const bool correct = options.ascertainment == Ascertainment::proband;
    const bool forced = options.method.method == core::Method::polynomial;
    const double p_fixed = options.polynomial_freq;
    MemberReport& rep = mem.report;
    int code = PEDPOLY_OK;
    // Exactly one of the two pointers must be set: the comparison is true both when neither is and
    // when both are.
    if ((in.pedigree == nullptr) == (in.unlinked == nullptr)) {
        code = PEDPOLY_ERR_BAD_ARGUMENT;
    } else if (in.unlinked != nullptr) {
        const UnlinkedIndividuals& u = *in.unlinked;
        mem.unlinked = true;
        rep.path = Path::closed_form;
        rep.reason = "no parent-child link: a closed form";
        rep.rows = static_cast<int>(u.status.size());
        mem.counts.assign(static_cast<std::size_t>(n_classes), {0, 0, 0, 0});
        mem.status = u.status;
        mem.liability.assign(u.status.size(), 0);
        int probands = 0;
        for (std::size_t r = 0; r < u.status.size() && code == PEDPOLY_OK; ++r) {
            const int s = u.status[r];
            // An empty class or proband list stands for all zeros: everyone in class 0, nobody a
            // proband. A list that is given must cover every status entry, since it is indexed
            // without a length check.
            const int c = u.liability.empty() ? 0 : u.liability[r];
            const int pr = u.proband.empty() ? 0 : u.proband[r];
            // Status is 0 unknown, 1 unaffected or 2 affected. A proband must have a known status,
            // because the correction conditions on it.
            if (s < 0 || s > 2) code = PEDPOLY_ERR_BAD_STATUS;
            else if (c < 0 || c >= n_classes) code = PEDPOLY_ERR_BAD_CLASS;
            else if (pr != 0 && pr != 1) code = PEDPOLY_ERR_BAD_PROBAND;
            else if (pr == 1 && s == 0) code = PEDPOLY_ERR_BAD_PROBAND;
            if (code != PEDPOLY_OK) break;
            mem.liability[r] = c;
            probands += pr;
            // An unknown status contributes a factor of 1 to the likelihood, so it enters neither
            // the moments nor the counts; its class has still been checked and stored.
            if (s == 0) continue;
            // Under correction the probands are left out of the moments, matching the likelihood,
            // from which their factors cancel.
            if (!(correct && pr == 1)) {
                ++mem.moments.phenotyped;
                mem.moments.affected += s == 2;
            }
            ++rep.phenotyped;
            auto& k = mem.counts[static_cast<std::size_t>(c)];
            ++k[s == 2 ? 0 : 1];
            if (pr == 0) ++k[s == 2 ? 2 : 3];
        }
        // Conditioning on probands means nothing without one. Tested only when no row failed, so
        // that a row's more specific error is kept.
        if (code == PEDPOLY_OK && correct && probands == 0) code = PEDPOLY_ERR_NO_PROBAND;
    } else {
        const core::Pedigree& ped = *in.pedigree;
        rep.rows = ped.n;
        rep.phenotyped = ped.phenotyped;
        rep.loops = ped.loops;
        // The proband column is passed only under correction and when it has one entry per row;
        // otherwise a null pointer goes in its place.
        mem.moments.add_pedigree(ped.n, ped.father.data(), ped.mother.data(), ped.status.data(),
                                 correct && ped.proband.size() == static_cast<std::size_t>(ped.n) ? ped.proband.data()
                                                                                                 : nullptr);
        general::PlanEstimate est;
        // The checks come before compile() so that no work is spent on a member that cannot be
        // used. The estimate then keeps its initial values, which the report copies.
        if (ped.n_classes != n_classes) code = PEDPOLY_ERR_BAD_CLASS;
        else if (correct && ped.probands == 0) code = PEDPOLY_ERR_NO_PROBAND;
        else code = mem.compiled.compile(ped, options.budget, &est);
        rep.work = est.work;
        rep.largest_set = est.largest_set;
        rep.largest_rows = est.largest_rows;
        if (code == PEDPOLY_OK) {
            const core::MethodChoice choice = core::choose_method(ped, options.method, est.work);
            rep.term_bound = choice.term_bound;
            rep.reason = choice.reason;
            bool build = choice.build_polynomial && choice.code == PEDPOLY_OK;
            // The polynomial is in the penetrances at one p, of all phenotypes.
            std::string why_not;
            // Written as a negated range test so that a NaN frequency also counts as estimated:
            // every comparison with NaN is false.
            if (build && !(p_fixed >= 0.0 && p_fixed <= 1.0)) why_not = "the allele frequency is estimated";
            else if (build && correct) why_not = "ascertainment correction";
            if (!why_not.empty()) {
                build = false;
                rep.reason = why_not + ": evaluated directly";
                // A forced polynomial that cannot be used is an error, whereas an automatic choice
                // merely drops to the peel that is already compiled.
                if (forced) code = PEDPOLY_ERR_BAD_ARGUMENT;
            }
            // Comes after the test above so that a failure of the method choice itself takes
            // precedence over the bad-argument code.
            if (choice.code != PEDPOLY_OK) code = choice.code;
            // Several classes, or twins (which kavro's table cannot carry):
            // the general peel's polynomial, whose build carries its own
            // rounding bound, and the multi-class pass.
            if (code == PEDPOLY_OK && build && (n_classes != 1 || ped.has_twins)) {
                general::MultiPolynomial poly;
                general::BuildRounding rounding;
                const int built =
                    general::likelihood_polynomial(ped, p_fixed, general::polynomial_budget(), poly, nullptr, rounding);
                if (built == PEDPOLY_OK) {
                    auto prepared = std::make_unique<eval::PreparedMultiPolynomial>(poly);
                    // The polynomial is stored, and the path changed, only once the prepared form
                    // accepts it. Until then the member remains a direct one.
                    if (prepared->ok()) {
                        rep.terms = prepared->terms();
                        mem.multi = std::move(prepared);
                        mem.forced = forced;
                        mem.coefficients = eval::built_coefficients(rounding);
                        rep.path = Path::polynomial;
                        rep.reason.clear();
                    } else {
                        rep.reason = "its exponents are beyond the multi-class pass: evaluated directly";
                    }
                } else {
                    rep.reason = std::string("no polynomial (") + pedpoly_strerror(built) + "): evaluated directly";
                }
                // Two different failures end here for a forced polynomial: the build's own code if
                // it failed, or a bad base if it succeeded but the exponents did not fit the pass.
                if (forced && mem.multi == nullptr) code = built != PEDPOLY_OK ? built : PEDPOLY_ERR_BAD_BASE;
                // Keeps the single-class branch below from running as well, so kavro is never
                // given twins or several classes.
                build = false;
            }
            if (code == PEDPOLY_OK && build) {
                const std::vector<int> table = host_table(ped);
                // One more than the number of phenotyped individuals. With 6 of them the base is
                // 7, whose digits run from 0 to 6, enough for an exponent as high as their number.
                const int base = ped.phenotyped + 1;
                // The method choice's bound on the number of terms sets the size of both output
                // arrays, so it must not be below the number kavro writes.
                std::vector<double> coef(static_cast<std::size_t>(choice.term_bound));
                std::vector<int> expo(static_cast<std::size_t>(choice.term_bound));
                const int terms =
                    driver::likelihood_polynomial(ped.n, table.data(), p_fixed, base, coef.data(), expo.data());
                // A negative return is an error code rather than a term count, which is why it can
                // go straight to pedpoly_strerror() and be returned as this member's code.
                if (terms >= 0) {
                    auto poly = std::make_unique<eval::FusedPolynomial>(coef.data(), expo.data(), base, terms);
                    if (poly->ok()) {
                        mem.polynomial = std::move(poly);
                        mem.forced = forced;
                        mem.coefficients = eval::peel_coefficients(ped.n, ped.phenotyped);
                        rep.path = Path::polynomial;
                        rep.terms = terms;
                        rep.reason.clear();
                    } else {
                        rep.reason = "its exponents are beyond the fused pass: evaluated directly";
                    }
                } else {
                    rep.reason = std::string("no polynomial (") + pedpoly_strerror(terms) + "): evaluated directly";
                }
                if (forced && mem.polynomial == nullptr) code = terms < 0 ? terms : PEDPOLY_ERR_BAD_BASE;
            }
        }
    }
    return code;
}

int PedigreeSetObjective::build(const std::vector<SetMember>& input, int n_classes, const PedigreeSetOptions& options,
                                int* failed, std::vector<int>* codes) {
    // Both outputs are reset before anything can fail, so -1 in `failed` after an error means that
    // no particular member caused it.
    if (failed != nullptr) *failed = -1;
    if (codes != nullptr) codes->assign(input.size(), PEDPOLY_OK);
    if (n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        std::vector<Member> members(input.size());
        // Members are independent: built by the evaluation threads, the
        // lowest failing index reported (every one's code when asked).
        std::vector<int> code(input.size(), PEDPOLY_OK);
        // Handing out one index at a time balances the load, as compiling a large pedigree can
        // take far longer than a small one.
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false}, no_memory{false};
        auto worker = [&]() {
            try {
                for (std::size_t i = next++; i < input.size() && !stop; i = next++) {
                    code[i] = build_member(input[i], n_classes, options, members[i]);
                    // Without `codes` one failure is enough to stop taking members; with it the
                    // loop carries on so that every member receives its own code.
                    if (code[i] != PEDPOLY_OK && codes == nullptr) stop = true;
                }
            } catch (const std::bad_alloc&) {
                // An exception that escapes a thread's function ends the program, so lack of
                // memory is turned into a flag that is read after the join.
                no_memory = true;
                stop = true;
            }
        };
        const int threads = core::usable_threads(options.threads, input.size());
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread also runs the worker. With 4 usable threads and 3
        // members, two threads are added.
        for (int t = 1; t < threads && static_cast<std::size_t>(t) < input.size(); ++t) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                // If the system refuses a thread, those already running and the calling thread
                // still take every index between them.
                break;
            }
        }
        worker();
        for (std::thread& t : pool) t.join();
        // Tested before the codes: members that were never built still carry the initial OK and
        // would pass for successes.
        if (no_memory) return PEDPOLY_ERR_NO_MEMORY;
        int first = PEDPOLY_OK;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (code[i] == PEDPOLY_OK) continue;
            if (first == PEDPOLY_OK) {
                first = code[i];
                if (failed != nullptr) *failed = static_cast<int>(i);
            }
            if (codes != nullptr) (*codes)[i] = code[i];
        }
        // A member's failure returns here, before any field of this object has changed, so an
        // earlier successful build remains usable.
        if (first != PEDPOLY_OK) return first;
        // Three penetrances per class plus the allele frequency: 4 parameters for one class, 7 for
        // two.
        const std::size_t m = static_cast<std::size_t>(3 * n_classes + 1);
        // Division rounded up, so the last block may be partly filled. Were the block size 32, 70
        // members would give 101 / 32 = 3 blocks, the last holding 6.
        std::vector<Block> blocks((members.size() + kBlock - 1) / kBlock);
        for (Block& b : blocks) {
            b.gradient.assign(m, 0.0);
            b.hessian.assign(m * m, 0.0);
        }
        fit::FamilyMoments moments;
        for (const Member& mem : members) moments.add(mem.moments);
        members_ = std::move(members);
        blocks_ = std::move(blocks);
        moments_ = moments;
        classes_ = n_classes;
        ascertainment_ = options.ascertainment;
        // Computed again rather than reusing the count above, since evaluation shares out blocks,
        // not members.
        threads_ = core::usable_threads(options.threads, blocks_.size());
        // One workspace per evaluating thread, so that no two threads write to the same one.
        thread_scratch_ = std::vector<HessianScratch>(static_cast<std::size_t>(threads_));
        first_block_ = options.first_block;
        tolerance_ = options.method.tolerance;
        polynomial_freq_ = options.polynomial_freq;
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

namespace {

// ln L of unlinked individuals (counts per class: affected, unaffected) at x,
// with gradient and, when h is given, Hessian. 1 - w.pen is formed as
// w.(1 - pen): the weights sum to 1 and 1 - pen is exact near pen = 1.
int unlinked_value(const std::vector<std::array<long long, 4>>& counts, bool without_probands, const double* x,
                   int classes, double* loglik, double* g, double* h) {
    // Class c has its penetrances at 3c to 3c + 2 and the shared allele frequency comes last. The
    // Hessian is a full m x m array using the same order.
    const std::size_t m = static_cast<std::size_t>(3 * classes + 1);
    const std::size_t ip = m - 1;
    const Weights w(x[ip]);
    double l = 0.0;
    std::fill(g, g + m, 0.0);
    if (h != nullptr) std::fill(h, h + m * m, 0.0);
    for (int c = 0; c < classes; ++c) {
        const auto& k = counts[static_cast<std::size_t>(c)];
        const double* pen = x + 3 * c;
        for (int side = 0; side < 2; ++side) {  // 0: affected factor w.pen, 1: unaffected w.(1 - pen)
            const double count = static_cast<double>(k[static_cast<std::size_t>(side + (without_probands ? 2 : 0))]);
            // An empty group is skipped before its factor is tested. Otherwise a class with no
            // affected individuals and all penetrances 0 would make the whole set impossible.
            if (count == 0.0) continue;
            double f[3];
            for (int j = 0; j < 3; ++j) f[j] = side == 0 ? pen[j] : 1.0 - pen[j];
            const double sgn = side == 0 ? 1.0 : -1.0;  // d f / d pen
            double a = 0.0, a1 = 0.0, a2 = 0.0;
            for (int j = 0; j < 3; ++j) {
                // The group's factor and its first two derivatives in p. With p = 0.25 and
                // penetrances 1, 0.5, 0, an affected individual has a = 0.0625 + 0.1875 = 0.25 and
                // a1 = 0.5 + 0.5 = 1. Three of them add 3 ln 0.25 = -4.159 to l and 3 * 1 / 0.25 =
                // 12 to the slope in p.
                a += w.w[j] * f[j];
                a1 += w.d[j] * f[j];
                a2 += w.dd[j] * f[j];
            }
            // Negated so that a NaN factor is rejected along with zero, before the logarithm and
            // the divisions.
            if (!(a > 0.0)) return PEDPOLY_ERR_IMPOSSIBLE;
            l += count * std::log(a);
            const std::size_t base = static_cast<std::size_t>(3 * c);
            for (int j = 0; j < 3; ++j) g[base + static_cast<std::size_t>(j)] += count * sgn * w.w[j] / a;
            g[ip] += count * a1 / a;
            if (h == nullptr) continue;
            for (int j = 0; j < 3; ++j) {
                const std::size_t rj = base + static_cast<std::size_t>(j);
                // The factor is linear in the penetrances, so only the squared-slope term of the
                // logarithm's second derivative remains. The sign drops out because it occurs
                // twice.
                for (int i = 0; i < 3; ++i)
                    h[rj * m + base + static_cast<std::size_t>(i)] -= count * w.w[j] * w.w[i] / (a * a);
                // Mixed derivative of ln a in a penetrance and p, by the quotient rule. It is
                // added on both sides of the diagonal to keep the matrix symmetric.
                const double cross = count * sgn * (w.d[j] / a - w.w[j] * a1 / (a * a));
                h[rj * m + ip] += cross;
                h[ip * m + rj] += cross;
            }
            h[ip * m + ip] += count * (a2 / a - (a1 / a) * (a1 / a));
        }
    }
    *loglik = l;
    return PEDPOLY_OK;
}

}  // namespace

// Computes one member's value by the cheapest path whose accuracy is acceptable, overwriting g and
// h rather than adding to them. `used` and `bound` tell which path answered and what bound the
// polynomial had, infinity if it was not tried. With `learn` set, a failed bound is remembered for
// later points.
int PedigreeSetObjective::evaluate_one(Member& mem, const double* x, bool want_hessian, Scratch& s, double* loglik,
                                       double* g, double* h, Path* used, double* bound, bool* accurate, bool learn) {
    constexpr int kGiveUpAfter = 2;
    const std::size_t m = static_cast<std::size_t>(params());
    const bool correct = ascertainment_ == Ascertainment::proband;
    *bound = kInf;
    *accurate = true;
    if (mem.unlinked) {
        *used = Path::closed_form;
        // Under correction L / L(probands) is the other individuals' factors.
        return unlinked_value(mem.counts, correct, x, classes_, loglik, g, want_hessian ? h : nullptr);
    }
    const bool has_polynomial = mem.polynomial != nullptr || mem.multi != nullptr;
    // Compared for exact equality because the polynomial's coefficients hold only at the frequency
    // they were built with; a nearby p needs the peel. If that stored frequency is NaN the test
    // never succeeds.
    if (has_polynomial && x[m - 1] == polynomial_freq_ && (mem.forced || mem.bound_failures < kGiveUpAfter)) {
        // Either pass, as ln L, its score and Hessian over `vars` penetrances.
        double poly_loglik = 0.0, poly_bound = kInf;
        std::size_t vars = 3;
        const double* score = nullptr;
        double fused_hessian[9];
        const double* hessian = fused_hessian;
        eval::FusedResult r;
        if (mem.polynomial != nullptr) {
            mem.polynomial->evaluate(x, want_hessian, r, mem.coefficients);
            poly_loglik = r.log_likelihood;
            poly_bound = r.bound;
            score = r.score;
            // Unpacks the six stored entries of a symmetric 3 x 3 matrix, ordered 00, 01, 02, 11,
            // 12, 22, into nine. Entry (2,1) is k = 7 and reads packed slot 4, the same as entry
            // (1,2).
            static const int packed[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
            for (int k = 0; k < 9; ++k) fused_hessian[k] = r.hessian[packed[k]];
        } else {
            mem.multi->evaluate(x, want_hessian, s.multi, mem.coefficients);
            poly_loglik = s.multi.log_likelihood;
            poly_bound = s.multi.bound;
            vars = static_cast<std::size_t>(mem.multi->variables());
            score = s.multi.score.data();
            hessian = s.multi.hessian.data();
        }
        *bound = poly_bound;
        // A forced polynomial answers even when its bound exceeds the tolerance, and the result is
        // then marked inaccurate instead of being recomputed. A NaN bound fails the comparison and
        // counts as exceeding it.
        if (poly_bound <= tolerance_ || mem.forced) {
            *used = Path::polynomial;
            *accurate = poly_bound <= tolerance_;
            std::fill(g, g + m, 0.0);
            if (want_hessian) std::fill(h, h + m * m, 0.0);
            // Catches NaN as well as minus infinity. The derivatives were zeroed just above, so
            // none are left over from a previous member.
            if (!(poly_loglik > -kInf)) {
                *loglik = -kInf;
                return PEDPOLY_ERR_IMPOSSIBLE;
            }
            *loglik = poly_loglik;
            // The polynomial knows only the penetrances, so the gradient entry for p, and its
            // Hessian row and column, stay 0 on this path.
            for (std::size_t k = 0; k < vars; ++k) g[k] = score[k];
            // The two matrices have different row lengths. With one class, entry (1,2) is read
            // from 1 * 3 + 2 = 5 and written to 1 * 4 + 2 = 6.
            if (want_hessian)
                for (std::size_t i = 0; i < vars; ++i)
                    for (std::size_t j = 0; j < vars; ++j) h[i * m + j] = hessian[i * vars + j];
            return PEDPOLY_OK;
        }
        // Reached only when an unforced polynomial missed the tolerance; the direct peel below
        // then answers this point.
        if (learn) ++mem.bound_failures;
    }
    *used = Path::direct;
    const Order order = want_hessian ? Order::hessian : Order::gradient;
    int code = mem.compiled.evaluate(x, order, false, loglik, g, want_hessian ? h : nullptr, s.hessian);
    // The corrected likelihood is L / L(probands), so in logarithms the second peel, run on the
    // probands alone, is subtracted from the value and from each derivative.
    if (code == PEDPOLY_OK && correct) {
        double l2 = 0.0;
        code = mem.compiled.evaluate(x, order, true, &l2, s.g2.data(), want_hessian ? s.h2.data() : nullptr,
                                     s.hessian);
        if (code == PEDPOLY_OK) {
            *loglik -= l2;
            for (std::size_t k = 0; k < m; ++k) g[k] -= s.g2[k];
            if (want_hessian)
                for (std::size_t k = 0; k < m * m; ++k) h[k] -= s.h2[k];
        }
    }
    return code;
}

// Recomputes one block from scratch, so that results of an earlier point cannot leak in. It stops
// at the first member that fails, leaving partial sums that callers must ignore when the code is
// not OK.
void PedigreeSetObjective::run_block(std::size_t b, const double* x, bool want_hessian, Scratch& s) {
    Block& blk = blocks_[b];
    const std::size_t m = static_cast<std::size_t>(params());
    blk.loglik = 0.0;
    std::fill(blk.gradient.begin(), blk.gradient.end(), 0.0);
    std::fill(blk.hessian.begin(), blk.hessian.end(), 0.0);
    blk.code = PEDPOLY_OK;
    blk.first_bad = -1;
    blk.accurate = true;
    const std::size_t end = std::min(members_.size(), (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) {
        double l = 0.0, bound = kInf;
        Path used = Path::direct;
        bool accurate = true;
        const int code =
            evaluate_one(members_[i], x, want_hessian, s, &l, s.g.data(), s.h.data(), &used, &bound, &accurate, true);
        // Counted before the code is tested, so a member that fails is included while those after
        // it in the block are not.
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

// Evaluates the whole set at x. An impossible point gives a log-likelihood of minus infinity,
// other failures give NaN, and both come with zero derivatives, so a caller can tell a point to
// step back from and a real error apart.
int PedigreeSetObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& result) {
    const std::size_t m = static_cast<std::size_t>(params());
    result.gradient.assign(m, 0.0);
    if (want_hessian)
        result.hessian.assign(m * m, 0.0);
    else
        result.hessian.clear();
    result.accurate = true;
    first_impossible_ = -1;
    int code = check_point(x, classes_);
    if (code != PEDPOLY_OK) {
        result.loglik = kNaN;
        return result.code = code;
    }
    try {
        std::atomic<bool> no_memory{false};
        // No exception leaves a worker: threads are always joined.
        auto worker = [&](std::atomic<std::size_t>& next, std::size_t t) {
            try {
                // Allocated inside the try block, so running out of memory here is caught like any
                // failure during the blocks.
                Scratch s(m);
                if (t < thread_scratch_.size()) s.hessian = &thread_scratch_[t];
                for (std::size_t b = next++; b < blocks_.size(); b = next++) run_block(b, x, want_hessian, s);
            } catch (const std::bad_alloc&) {
                no_memory = true;
                // Moves the counter past the last block so that the other threads finish the one
                // they hold and take no more.
                next = blocks_.size();
            }
        };
        std::atomic<std::size_t> next{0};
        // The calling thread takes a share too, so one fewer is started than threads or blocks,
        // whichever is smaller. With 8 threads and 3 blocks that is 2.
        const std::size_t extra =
            std::min(static_cast<std::size_t>(threads_ - 1), blocks_.size() > 0 ? blocks_.size() - 1 : 0);
        std::vector<std::thread> pool;
        // Reserving first means adding a thread never reallocates the pool. A failed allocation
        // with threads running would destroy joinable threads, which ends the program.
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
        // Raised again only after every thread is joined; the block results are incomplete and
        // must not be summed.
        if (no_memory) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        result.loglik = kNaN;
        return result.code = PEDPOLY_ERR_NO_MEMORY;
    }
    // Fixed order: block after block.
    double total = 0.0;
    // Adding in index order rather than completion order makes the rounding repeatable. As blocks
    // also run their members in order, the first failing block holds the lowest failing member,
    // whose code is the one returned.
    for (const Block& b : blocks_) {
        if (b.code != PEDPOLY_OK) {
            code = b.code;
            if (code == PEDPOLY_ERR_IMPOSSIBLE) first_impossible_ = b.first_bad;
            break;
        }
        total += b.loglik;
        result.accurate = result.accurate && b.accurate;
        for (std::size_t k = 0; k < m; ++k) result.gradient[k] += b.gradient[k];
        if (want_hessian)
            for (std::size_t k = 0; k < m * m; ++k) result.hessian[k] += b.hessian[k];
    }
    if (code != PEDPOLY_OK) {
        // Blocks before the failing one have already been added, so the partial sums are wiped.
        std::fill(result.gradient.begin(), result.gradient.end(), 0.0);
        std::fill(result.hessian.begin(), result.hessian.end(), 0.0);
        result.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -kInf : kNaN;
        return result.code = code;
    }
    result.loglik = total;
    // A finite value can come with an overflowed derivative; the code stays OK but the result is
    // marked inaccurate.
    for (double v : result.gradient) result.accurate = result.accurate && std::isfinite(v);
    for (double v : result.hessian) result.accurate = result.accurate && std::isfinite(v);
    return result.code = PEDPOLY_OK;
}

// Evaluates one block on the calling thread, for a caller that combines the parts itself. `local`
// indexes this object's own blocks. The block's stored result is overwritten, so method_counts()
// reflects this run too.
int PedigreeSetObjective::evaluate_block(std::size_t local, const double* x, bool want_hessian, fit::PointResult& part) {
    const std::size_t m = static_cast<std::size_t>(params());
    part = fit::zero_result(m, want_hessian);
    int code = local < blocks_.size() ? check_point(x, classes_) : PEDPOLY_ERR_BAD_ARGUMENT;
    if (code == PEDPOLY_OK) {
        try {
            // No thread workspace is attached here, so the fast Hessian uses each pedigree's own.
            Scratch s(m);
            run_block(local, x, want_hessian, s);
            code = blocks_[local].code;
        } catch (const std::bad_alloc&) {
            code = PEDPOLY_ERR_NO_MEMORY;
        }
    }
    if (code != PEDPOLY_OK) {
        part.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -kInf : kNaN;
        return part.code = code;
    }
    const Block& b = blocks_[local];
    part.loglik = b.loglik;
    part.gradient = b.gradient;
    if (want_hessian) part.hessian = b.hessian;
    part.accurate = b.accurate;
    for (double v : part.gradient) part.accurate = part.accurate && std::isfinite(v);
    for (double v : part.hessian) part.accurate = part.accurate && std::isfinite(v);
    return part.code = PEDPOLY_OK;
}

// Value and gradient of a single member, without a Hessian. It passes `learn` as false, so looking
// at a member does not count towards abandoning its polynomial, and it leaves the block results
// alone.
int PedigreeSetObjective::evaluate_member(std::size_t i, const double* x, MemberValue& out) {
    const std::size_t m = static_cast<std::size_t>(params());
    out = MemberValue{};
    out.gradient.assign(m, 0.0);
    if (i >= members_.size()) return out.code = PEDPOLY_ERR_BAD_ARGUMENT;
    int code = check_point(x, classes_);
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
        // evaluate_one() may have written part of the gradient before failing, for instance when
        // the full peel succeeds and the probands' peel does not.
        std::fill(out.gradient.begin(), out.gradient.end(), 0.0);
        out.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -kInf : kNaN;
    }
    for (double v : out.gradient) out.accurate = out.accurate && std::isfinite(v);
    return out.code = code;
}

std::array<long long, 3> PedigreeSetObjective::method_counts() const {
    std::array<long long, 3> total{};
    // A block that has not run since build() contributes zeros, and one that stopped early counts
    // only the members it reached.
    for (const Block& b : blocks_)
        for (std::size_t k = 0; k < 3; ++k) total[k] += b.used[k];
    return total;
}

// Rows that help explain an impossible point. It takes a signed index so that -1, meaning no
// impossible member, gives an empty list.
std::vector<int> PedigreeSetObjective::unexplained_rows(int member, const double* x) const {
    if (member < 0 || static_cast<std::size_t>(member) >= members_.size()) return {};
    const Member& mem = members_[static_cast<std::size_t>(member)];
    if (!mem.unlinked) return mem.compiled.unexplained_rows(x);
    // Each individual alone: its own factor is 0.
    std::vector<int> rows;
    const Weights w(x[params() - 1]);
    for (std::size_t r = 0; r < mem.status.size(); ++r) {
        // An unknown status has no factor and so can never be the cause.
        if (mem.status[r] == 0) continue;
        const double* pen = x + 3 * mem.liability[r];
        double a = 0.0;
        // The same mixture as in unlinked_value(), for one person. If all three penetrances of the
        // class are 0, an affected individual has a = 0 and is listed, while an unaffected one has
        // a = 1 and is not.
        for (int j = 0; j < 3; ++j) a += w.w[j] * (mem.status[r] == 2 ? pen[j] : 1.0 - pen[j]);
        if (!(a > 0.0)) rows.push_back(static_cast<int>(r));
    }
    return rows;
}

}  // namespace pedpoly::direct

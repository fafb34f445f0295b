// A pedigree compiled for direct numeric evaluation: validated once, its
// general-peel plan made once (and a second one for the probands' phenotypes
// alone, when it has probands), then evaluated at as many points as wanted:
// ln L with its gradient and, when asked, its Hessian in the natural
// parameters x = (pen[c][0..2] for each liability class c, then p, then
// tau0..tau2 when transmission is a parameter: core/parameters.h), under
// the inheritance it was compiled for (core/inheritance.h).
//
// No allocation per point: each derivative order keeps its own workspace,
// sized at its first use. One CompiledPedigree must not be evaluated from two
// threads at once (compile one per thread, or one per pedigree).
//
// Every order is first asked of the fast path (direct/fast_peel.h for ln L
// and the gradient, direct/fast_hessian.h for the Hessian): plain doubles
// with a scale per table. Points it cannot carry (an underflow, overflow or
// L = 0) go to the scaled numbers (direct/scaled_number.h), which the
// following holds for; the fast path agrees with them to about 1e-12.
//
// Accuracy: only nonnegative numbers are added and every factor carries a
// binary exponent, so L is accurate to about (3 * work) * 2^-53 relative
// whatever its size (work: the plan's multiply-adds); each gradient entry has
// its own exponent and is accurate relative to the largest term summed into
// it (a signed sum), also when another entry is beyond the doubles (+-inf);
// Hessian entries share an exponent and are accurate relative to the largest.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/inheritance.h"
#include "core/pedigree.h"
#include "core/penetrance_model.h"
#include "general/plan.h"

namespace pedpoly::direct {

// Derivative orders of one evaluation.
enum class Order { value = 0, gradient = 1, hessian = 2 };

class DirectEngine;  // the plan and the workspaces for one parameter count

// The plan budget of a direct peel of a pedigree with n_classes classes:
// `limits` with the bytes its evaluations will hold at the order of
// limits.derivatives counted per entry, so that the plan refuses what a
// point would run out of: the fast passes keep every message and its
// adjoint, in doubles (with M + 1 doubles each for the Hessian's passes,
// M = params), and the scaled path, for the points the doubles cannot
// carry, fills the plan's arena with its numbers (direct/scaled_number.h).
general::PlanBudget peel_budget(const general::PlanBudget& limits, int n_classes,
                                const core::Inheritance& inheritance = {});

// The fast paths' workspaces (ln L and the score, and the Hessian), which
// keep nothing between calls, shared by every pedigree one thread evaluates:
// their memory is then one thread's, not one pedigree's (a set of many small
// pedigrees had as much in workspaces as in programs). One EvaluationScratch
// must not be used by two threads at once.
class EvaluationScratch {
public:
    EvaluationScratch();
    ~EvaluationScratch();
    EvaluationScratch(EvaluationScratch&&) noexcept;
    EvaluationScratch& operator=(EvaluationScratch&&) noexcept;
    struct Impl;  // the score's workspace, and the Hessian's per parameter count, made at its first use
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class CompiledPedigree {
public:
    CompiledPedigree();
    ~CompiledPedigree();
    CompiledPedigree(CompiledPedigree&&) noexcept;
    CompiledPedigree& operator=(CompiledPedigree&&) noexcept;

    // Plans the peel of `ped` (not kept: its peel columns, the fast programs
    // and a byte a row are; the plans go once the programs are made, and the
    // scaled path plans again at its first point). Returns 0, PEDPOLY_ERR_TOO_COMPLEX
    // (estimate filled when given), PEDPOLY_ERR_NO_MEMORY, or
    // PEDPOLY_ERR_BAD_CLASS for more than 8 liability classes, or
    // PEDPOLY_ERR_UNKNOWN_SEX under X (core::check_inheritance), or
    // PEDPOLY_ERR_MENDELIAN for genotypes that cannot be inherited around a loop.
    // Inheritance other than Mendelian autosomal is evaluated on the scaled
    // path.
    int compile(const core::Pedigree& ped, const general::PlanBudget& budget, general::PlanEstimate* estimate,
                const core::Inheritance& inheritance = {});
    // The same, for a caller that has no further use of `ped`: it is emptied
    // once the plans are made (whatever the outcome, it is left empty or
    // untouched, never half-released), so that a large pedigree, its plan and
    // its fast program are not held at once.
    int compile(core::Pedigree&& ped, const general::PlanBudget& budget, general::PlanEstimate* estimate,
                const core::Inheritance& inheritance = {});

    // Compiles `ped` for a per-person penetrance model under `inheritance`:
    // x = (phi, p, [tau0..tau2]) (core/parameters.h), n_phi entries of phi
    // (at most max_person_parameters()); `factors`, the model bound to ped's
    // rows, is kept and asked for each phenotyped row's factors at every
    // point (an X-linked male's factor at 1/2 is never read). The same codes
    // as above, and PEDPOLY_ERR_BAD_ARGUMENT for no factors or n_phi out of
    // range.
    static constexpr int kMaxPersonParameters = 12;
    static constexpr int max_person_parameters(const core::Inheritance& inheritance) {
        return inheritance.transmission ? kMaxPersonParameters - 3 : kMaxPersonParameters;
    }
    int compile(const core::Pedigree& ped, std::shared_ptr<const core::PersonFactors> factors, int n_phi,
                const general::PlanBudget& budget, general::PlanEstimate* estimate,
                const core::Inheritance& inheritance = {});

    int classes() const { return classes_; }

    // Bytes held: the fast programs and every workspace of its own made so
    // far (an EvaluationScratch's are the scratch's), the pedigree's peel
    // columns, packed (kept to plan the scaled path again when a point first
    // needs it) and that plan once made. About 10-150 bytes a person on a
    // large loop-free pedigree evaluated on the fast path, about 160 on the
    // small pedigrees of a family study evaluated through a scratch.
    std::size_t bytes() const;
    int params() const { return layout().size(); }
    core::ParameterLayout layout() const {
        return person_parameters_ > 0 ? core::ParameterLayout{person_parameters_, inheritance_.transmission}
                                      : inheritance_.layout(classes_);
    }
    // Checks x: check_point's codes; under a per-person model phi must be
    // finite (PEDPOLY_ERR_BAD_PENETRANCE), p and tau in [0, 1].
    int check(const double* x) const;
    const core::Inheritance& inheritance() const { return inheritance_; }
    bool has_probands() const { return probands_ != nullptr; }

    // ln L at x (params() values) of all phenotypes (probands_only false) or
    // of the probands' phenotypes alone. gradient: params() values, needed for
    // Order::gradient and above; hessian: params()^2 values, row-major, for
    // Order::hessian (null otherwise). Returns 0; PEDPOLY_ERR_BAD_PENETRANCE
    // PEDPOLY_ERR_BAD_FREQUENCY or PEDPOLY_ERR_BAD_TRANSMISSION (outputs
    // untouched) for x outside [0, 1];
    // PEDPOLY_ERR_NO_PROBAND for probands_only without probands;
    // PEDPOLY_ERR_IMPOSSIBLE when L = 0 exactly: ln L = -inf and the
    // derivatives asked for are 0 (see unexplained_rows()). scratch: the
    // workspaces of the fast paths (null: this pedigree's own).
    int evaluate(const double* x, Order order, bool probands_only, double* loglik, double* gradient,
                 double* hessian, EvaluationScratch* scratch = nullptr);

    // ln L at n points (point i at x + i params()) and, for Order::gradient,
    // the gradient of each (at gradient + i params()): point i's code in
    // code[i] and its outputs exactly as evaluate() gives them. The values
    // of kLeastLanePoints to kLanes points of the fast path go through one
    // pass (direct/fast_lanes.h); the score goes one point at a time. Returns 0,
    // or PEDPOLY_ERR_BAD_ARGUMENT (nothing written) for n < 0, a null
    // output or Order::hessian.
    int evaluate_points(int n, const double* x, Order order, bool probands_only, double* loglik, double* gradient,
                        int* code, EvaluationScratch* scratch = nullptr);

    // Posterior genotype probabilities of every row at x: posterior[3 r + g]
    // = P(g_r = g | all phenotypes and genotypes), from one forward and one
    // backward pass (a program that keeps every step, made at the first
    // call); twins share their group's. A row outside the part: its prior,
    // phenotype and restriction alone. The points the fast path cannot carry
    // take the same two passes in the scaled numbers (direct/scaled_posteriors.h).
    // Returns 0, the codes of
    // evaluate() for a bad x, or PEDPOLY_ERR_IMPOSSIBLE when L = 0.
    int posteriors(const double* x, double* posterior, EvaluationScratch* scratch = nullptr);

    // Rows whose phenotype none of the genotypes they may have can give at
    // x: every genotype their restriction allows (an X-linked male: 1/1 and
    // 2/2) has factor 0 (affected with penetrance 0, unaffected with 1, or a
    // per-person model's factor 0): the usual reason for L = 0. Empty when
    // L = 0 comes from the combination.
    std::vector<int> unexplained_rows(const double* x) const;

private:
    int compile_from(const core::Pedigree& ped, core::Pedigree* release, const general::PlanBudget& budget,
                     general::PlanEstimate* estimate, const core::Inheritance& inheritance,
                     const void* person_model = nullptr);

    int classes_ = 1;
    int person_parameters_ = 0;  // phi's entries under a per-person model, else 0
    core::Inheritance inheritance_;
    std::vector<char> male_;  // under X: 1 for each male row
    std::unique_ptr<DirectEngine> all_, probands_;
};

// Checks x: 0, PEDPOLY_ERR_BAD_PENETRANCE, PEDPOLY_ERR_BAD_FREQUENCY or
// PEDPOLY_ERR_BAD_TRANSMISSION.
int check_point(const double* x, const core::ParameterLayout& layout);
inline int check_point(const double* x, int classes) {
    return check_point(x, core::ParameterLayout::fixed_penetrances(classes));
}

}  // namespace pedpoly::direct

// The direct peel's fast path: ln L and its gradient from one forward pass in
// plain doubles and one reverse (adjoint) pass, over a flat copy of the
// general peel's plan.
//
// Why it is fast: a number is one double, not a value with a gradient and an
// exponent per entry. Each message table keeps its own binary scale (applied
// only when its largest entry leaves [2^-100, 2^100]), so L of any size is
// kept; the gradient comes from the adjoints of the tables (the sensitivity
// of ln L to each entry, in the table's scale), whose cost does not grow with
// the number of parameters.
//
// Why it is exact enough: every value is a sum of nonnegative products, as in
// the scaled path, and the only other thing that could go wrong, an
// intermediate that underflows or overflows (a subnormal penetrance, p near
// 2^-1074, a table whose entries are 2^1000 apart), raises the floating-point
// underflow, overflow or invalid flag. Those are checked after the passes;
// when one is raised, or L = 0, evaluate() says so and the caller takes the
// scaled path (direct/scaled_number.h), which handles every representable
// input.
//
// The Hessian comes from the same flat program (FastProgram, below) by
// direct/fast_hessian.h.
//
// Every message is kept in its own slot (the reverse pass reads them all),
// but for the tables of steps that read nothing, one per kind of constants and
// leaves (FastProgram::repeats); every adjoint has its own: about 4 and 5
// doubles a person on a loop-free pedigree.
//
// The order of the steps: any order in which a message is written before it
// is read gives the same tables, bit for bit, so the program runs the steps
// in runs of one shape (digits and inputs), each run one loop over a kernel
// made for that shape, rather than a call chosen anew at every step: on a
// large pedigree the shapes follow each other at random, and the branch to
// each step's kernel is then mispredicted about every other step. The one
// sum whose order the steps' order would change, the leaves' adjoints, is
// taken after the reverse pass in the plan's own order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/inheritance.h"
#include "direct/fast_transmission.h"
#include "direct/leaves.h"
#include "general/plan_detail.h"

namespace pedpoly::direct {

// One message read by a step, through a stride per digit of the step.
// 32 bytes: the program of a large pedigree holds about one a person.
struct FastPeelInput {
    std::int64_t offset = 0;     // the message read, in the arena
    // Steps of k <= 3 variables: the strides of digits 0 .. k-1 (0: the
    // eliminated one). Larger steps: s[0] is where their k strides start in
    // the program's strides.
    std::int32_t s[3] = {};
    std::int32_t size = 0;       // its entries
    std::int64_t adj = 0;        // its adjoint, in the adjoints' arena
};

// The flat program of one plan: the steps in order, the messages each reads
// and the constants each multiplies by. Read by the passes of FastPeel and
// FastHessian; made once by FastPeel::compile.
struct FastProgram {
    struct Step {
        std::int64_t out = 0;        // first entry of the message in the arena
        std::int64_t adj = 0;        // first entry of its adjoint, in the adjoints' arena
        std::int32_t out_size = 0;   // 3^(k-1)
        std::int32_t k = 0;          // digits: the eliminated variable, then the message's scope
        std::int32_t in_begin = 0, in_end = 0;          // inputs[...]
        std::int32_t coef = 0;       // coefs[coef + 3 j + g]: products of the step's transmission constants
                                     // (with tau a parameter: 1 where they can be nonzero, the values at a
                                     // point coming from `recipes`)
        std::int32_t unary_set = 0;  // its variable's leaves: unary_sets[unary_set] (steps with the same list share it)
        // The same list, at hand for the leaves' adjoints (read through the
        // set, the score pass was measurably slower on small pedigrees).
        std::int32_t unary_begin = 0, unary_end = 0;
    };
    // The leaves of a variable's own factors: unary[begin, end), leaf bases.
    struct UnarySet {
        std::int32_t unary_begin = 0, unary_end = 0;
    };
    // Steps [begin, end) of one shape, none reading another: kernel is
    // 5 (k - 1) + inputs for k <= 3 and at most 4 inputs, else kGeneral.
    struct Run {
        static constexpr std::int32_t kGeneral = -1;
        static constexpr int kFixedInputs = 4;  // the most inputs of a step with its own kernel
        std::int32_t kernel = kGeneral;
        std::int32_t begin = 0, end = 0;
        std::int32_t distinct_end = 0;  // [distinct_end, end): steps that repeat an earlier one's table
    };
    int classes = 1;
    int persons = 0;       // a per-person model's leaves (classes is then 0)
    bool masks = false;    // genotype restrictions: their 0/1 leaves at mask_leaf()
    core::Inheritance inheritance;  // Mendelian autosomal: the constants are the tables'
    TransmissionRecipes recipes;    // with tau a parameter: how each constant is formed
    std::vector<Step> steps;
    std::vector<FastPeelInput> inputs;
    std::vector<std::int32_t> strides;
    std::vector<double> coefs;
    std::vector<std::int32_t> unary;   // leaf index of g = 0 (leaf g is +g)
    std::vector<UnarySet> unary_sets;  // the distinct lists of leaves
    std::vector<Run> runs;             // the steps, in runs of one shape
    std::vector<std::int32_t> plan_order;  // plan_order[i]: the step that was the plan's i-th
    // Compiled for posteriors (FastPeel::compile's every_step): each step's
    // variable, and no step left out for sending ones. Empty otherwise.
    std::vector<std::int32_t> step_var;
    // (step, earlier step): a step that reads nothing and has the same
    // constants and leaves as the earlier one; its table is that one's (the
    // same entry of the arena), its adjoint its own. FastPeel's forward pass
    // skips it; a pass that runs it anyway writes the same values again.
    std::vector<std::pair<std::int32_t, std::int32_t>> repeats;
    int max_unary = 0;                 // the longest list of a step's leaves
    std::vector<std::int64_t> results, result_adj;
    std::int64_t adjoint_size = 0;     // each step's message has its own adjoint
    std::int64_t arena_size = 0;
    int max_inputs = 0;
    bool every_message_read = false;  // else the adjoints are cleared before each reverse pass
    // Leaves: 0..2 founder priors, 3 + 6 c + g pen[c][g], 3 + 6 c + 3 + g 1 - pen[c][g],
    // then under X an X-linked male founder's prior (p, 0, 1 - p) at male_leaf().
    // Then under a per-person model person i's factor at g, 3 + 3 i + g
    // from person_leaf(); then, with genotype restrictions, restriction
    // m = 1..6's indicator of g at mask_leaf() + 3 (m - 1) + g.
    int male_leaf() const { return 3 + 6 * classes; }
    int person_leaf() const { return male_leaf() + (inheritance.x_linked() ? 3 : 0); }
    int mask_leaf() const { return person_leaf() + 3 * persons; }
    int leaves() const { return mask_leaf() + (masks ? 18 : 0); }
    int params() const { return inheritance.layout(classes).size(); }
    std::size_t bytes() const;  // held by the arrays (their capacity)
};

// What one point's passes write and read, nothing kept from one point to the
// next: one workspace can serve every program one thread evaluates (a set of
// many small pedigrees would otherwise hold as much in workspaces as in
// programs). Each array is grown to what the program at hand needs.
struct FastPeelWorkspace {
    std::vector<double> leaf;      // 0..2 priors, 3 + 3 kind + g penetrance factors
    std::vector<double> unary;     // 3 s + g: the product of unary set s's leaves at genotype g
    std::vector<double> bu;        // 3 s + g: d ln L / d (step s's unary product at g), in its table's scale
    std::vector<double> adj_leaf;  // d ln L / d leaf (kLeafCopies partial sums)
    std::vector<double> arena, adjoint;
    std::vector<std::int32_t> shift;  // each step's scale: its message is arena * 2^(inputs' + shift)
    std::vector<double> prefix;       // the general steps' prefix products
    std::vector<double> coef, adj_coef;  // with tau a parameter: the constants at the point, their adjoints
    std::size_t bytes() const;        // held by the arrays (their capacity)
};

class FastPeel {
public:
    // Flattens `plan` for the rows mapped by `map`, under `inheritance`.
    // Throws std::bad_alloc. every_step: keep the steps whose message is all
    // ones (a childless relative of unknown status, untested), each with its
    // variable, so that posteriors() has every variable's genotype.
    void compile(const general::Plan& plan, const LeafMap& map, const core::Inheritance& inheritance = {},
                 bool every_step = false);
    // The same for a caller that has no further use of the plan: it is
    // emptied as soon as the steps are read (before they are scheduled), so
    // that a large pedigree's plan and its whole program are not held at once.
    void compile(general::Plan&& plan, const LeafMap& map, const core::Inheritance& inheritance = {});

    // What evaluate() could give: nothing (the doubles could not carry the
    // point, see above, or L = 0: the caller takes the scaled path), ln L
    // alone (the gradient's pass could not), or both.
    enum class Result { none, value, value_and_gradient };

    // ln L at x (program().params() values, checked by the caller) and, when
    // gradient is not null, d ln L / dx. Outputs not given are untouched.
    // workspace: the caller's (one thread's), or null for this program's own.
    Result evaluate(const double* x, double* loglik, double* gradient, FastPeelWorkspace* workspace = nullptr);
    // A program compiled for a per-person model: ln L with person i's
    // factors person_leaf[3 i + g] and pt = (p, then tau0..tau2 when the
    // program's inheritance has them as parameters), and when adj_person is
    // not null d ln L / d person_leaf (3 per person) there and d ln L / d pt
    // in d_pt, for the caller's chain rule.
    Result evaluate_persons(const double* person_leaf, const double* pt, double* loglik, double* adj_person, double* d_pt,
                            FastPeelWorkspace* workspace = nullptr);

    // P(g_v = g | data) at x for every variable v of the plan, into
    // posterior[3 v + g]: each variable's unary product times its adjoint
    // (L is linear in it), normalised. Needs a program compiled with
    // every_step. false (nothing written) when the doubles could not carry
    // the point or L = 0.
    bool posteriors(const double* x, double* posterior, FastPeelWorkspace* workspace = nullptr);
    // The same from the passes just run: after an evaluate_persons() that
    // gave adjoints (value_and_gradient), with the same workspace.
    bool last_posteriors(double* posterior) const;

    const FastProgram& program() const { return prog_; }

    // Bytes held by the program and its own workspace (their capacity).
    std::size_t bytes() const;

private:
    using Step = FastProgram::Step;
    using Input = FastPeelInput;

    void compile_from(const general::Plan& plan, const LeafMap& map, const core::Inheritance& inheritance,
                      general::Plan* release, bool every_step = false);
    template <class Fill, class Chain>
    Result run_passes(double* loglik, bool gradient, FastPeelWorkspace* workspace, Fill&& fill, Chain&& chain);
    void forward();
    void reverse();

    FastProgram prog_;
    std::unique_ptr<FastPeelWorkspace> own_;  // without a caller's workspace: made at the first point
    FastPeelWorkspace* w_ = nullptr;           // the one of the point being evaluated
};

}  // namespace pedpoly::direct

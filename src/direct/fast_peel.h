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
// Every message is kept in its own slot (the reverse pass reads them all):
// the arena is the sum of the messages' sizes, about 5 doubles a person on a
// loop-free pedigree; the adjoints reuse slots as the general plan does.
#pragma once

#include <cstdint>
#include <vector>

#include "direct/leaves.h"
#include "general/plan_detail.h"

namespace pedpoly::direct {

// One message read by a step, through a stride per digit of the step.
struct FastPeelInput {
    std::int64_t offset = 0;     // the message read, in the arena
    std::int32_t strides = 0;    // steps of k > 3 variables: strides_[strides + d], d = 0 .. k-1 (0: the eliminated one)
    std::int32_t s[3] = {};      // the first three of them, at hand for the small steps
    std::int64_t adj = 0;        // its adjoint, in the adjoints' arena (the general plan's slots)
    std::int32_t size = 0;       // its entries
};

// The flat program of one plan: the steps in order, the messages each reads
// and the constants each multiplies by. Read by the passes of FastPeel and
// FastHessian; made once by FastPeel::compile.
struct FastProgram {
    struct Step {
        std::int64_t out = 0;        // first entry of the message in the arena
        std::int64_t adj = 0;        // first entry of its adjoint
        std::int32_t out_size = 0;   // 3^(k-1)
        std::int32_t k = 0;          // digits: the eliminated variable, then the message's scope
        std::int32_t in_begin = 0, in_end = 0;          // inputs[...]
        std::int32_t coef = 0;       // coefs[coef + 3 j + g]: products of the step's transmission constants
        std::int32_t unary_begin = 0, unary_end = 0;    // unary[...]: leaf bases of the variable's factors
    };
    int classes = 1;
    std::vector<Step> steps;
    std::vector<FastPeelInput> inputs;
    std::vector<std::int32_t> strides;
    std::vector<double> coefs;
    std::vector<std::int32_t> unary;   // leaf index of g = 0 (leaf g is +g)
    std::vector<std::int64_t> results, result_adj;
    std::int64_t adjoint_size = 0;
    std::int64_t arena_size = 0;
    int max_inputs = 0;
    bool every_message_read = false;  // else the adjoints are cleared before each reverse pass
    // Leaves: 0..2 founder priors, 3 + 6 c + g pen[c][g], 3 + 6 c + 3 + g 1 - pen[c][g].
    int leaves() const { return 3 + 6 * classes; }
};

class FastPeel {
public:
    // Flattens `plan` for the rows mapped by `map`. Throws std::bad_alloc.
    void compile(const general::Plan& plan, const LeafMap& map);

    // What evaluate() could give: nothing (the doubles could not carry the
    // point, see above, or L = 0: the caller takes the scaled path), ln L
    // alone (the gradient's pass could not), or both.
    enum class Result { none, value, value_and_gradient };

    // ln L at x (3 * classes + 1 values, checked by the caller) and, when
    // gradient is not null, d ln L / dx. Outputs not given are untouched.
    Result evaluate(const double* x, double* loglik, double* gradient);

    const FastProgram& program() const { return prog_; }

private:
    using Step = FastProgram::Step;
    using Input = FastPeelInput;

    template <bool Reverse>
    void forward_or_reverse();
    static int rescale(double* out, std::int32_t size, double big);
    void leaf_adjoints(const Step& st, std::size_t s, const double* bu);
    void zero_input_adjoints(const Input* in, int n_in);

    FastProgram prog_;

    // Per point.
    std::vector<double> leaf_;     // 0..2 priors, 3 + 3 kind + g penetrance factors
    std::vector<double> adj_leaf_; // d ln L / d leaf (kLeafCopies partial sums)
    std::vector<double> arena_, adjoint_;
    std::vector<std::int32_t> shift_;  // each step's scale: its message is arena * 2^(inputs' + shift)
};

}  // namespace pedpoly::direct

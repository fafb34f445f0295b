// The Hessian of ln L on the fast path: FastPeel's two passes (forward, then
// adjoint) differentiated once more, forward over adjoint. Every number of
// both passes carries, besides its value, its tangents in all M directions
// of x at once (3 * classes + 1, and tau's 3 when a parameter: M is small;
// the steps' constants then carry their tangents in tau too), so one forward and one adjoint sweep
// over FastPeel's flat program give d ln L / dx (the values of the leaves'
// adjoints) and d2 ln L / dx dx' (their tangents), in plain doubles with one
// binary scale per message table, chosen from the values as FastPeel does.
//
// The same safety rule as FastPeel: an underflow, overflow, invalid or
// division flag raised by the passes, or L = 0, and evaluate() says no; the
// caller takes the scaled path. The caller's flags are kept.
//
// A per-person model's program takes its person leaves from the caller,
// their tangents seeded from each factor's gradient (evaluate_persons); the
// caller adds the leaves' adjoints times the factors' second derivatives.
//
// Cost: about (2M + 1) times the multiply-adds of the score's passes, with
// no allocation after the first point; memory (M + 1) doubles per entry of
// FastPeel's arena and adjoints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "direct/fast_peel.h"
#include "direct/fast_peel_detail.h"

namespace pedpoly::direct {

// A step's constant with tau a parameter: its value and its tangents in
// tau, which are x's last three entries (a number of M tangents times it
// costs M + 4 products, not 2M + 1).
struct TauConstant {
    double v = 0.0;
    double d[3] = {0.0, 0.0, 0.0};
};

template <int M>
class FastHessian {
public:
    // A number with its tangents.
    struct Dual {
        double v;
        double d[M];
    };

    // d2 ln L / dx dx' at x (M values, checked by the caller) into
    // hessian[M * M], row-major and symmetric. false: the doubles could not
    // carry the point (hessian untouched).
    bool evaluate(const FastProgram& prog, const double* x, double* hessian);

    // The same passes over a per-person model's program (prog.classes 0):
    // its caller first writes person i's factor at g, with the tangents of
    // the factor's gradient, at person_leaves(prog)[3 i + g]; x is the point
    // padded to `layout` (M entries: phi's block, p, and tau when prog's
    // inheritance has it, whose tangents are the last three). rows[M][M]
    // gets the Hessian's rows of p (and tau), the others 0, not symmetrised;
    // leaf_adjoints() then holds d ln L / d leaf with its tangents (leaf
    // order of FastProgram), from which the caller adds phi's rows by the
    // chain rule. false: the doubles could not carry the point, or prog is
    // not a per-person model's.
    bool evaluate_persons(const FastProgram& prog, const core::ParameterLayout& layout, const double* x, double (*rows)[M]) {
        if (prog.classes != 0 || layout.size() != M ||
            layout.transmission != prog.inheritance.transmission || leaf_.size() != static_cast<std::size_t>(prog.leaves()))
            return false;
        return run(prog, layout, x, rows, nullptr);
    }
    Dual* person_leaves(const FastProgram& prog) {
        leaf_.resize(static_cast<std::size_t>(prog.leaves()));
        return leaf_.data() + prog.person_leaf();
    }
    const Dual* leaf_adjoints() const { return adj_leaf_.data(); }

    // Bytes held by the workspaces (their capacity).
    std::size_t bytes() const {
        const std::size_t duals = leaf_.capacity() + adj_leaf_.capacity() + arena_.capacity() + adjoint_.capacity() +
                                  prefix_.capacity() + bu_.capacity() + unary_.capacity() + adj_coef_.capacity();
        return duals * sizeof(Dual) + coef_.capacity() * sizeof(TauConstant) + shift_.capacity() * sizeof(std::int32_t) +
               (reader_.off_heap.capacity() + reader_.str_heap.capacity()) * sizeof(void*);
    }

private:
    // Both entries' passes (one copy a size).
    bool run(const FastProgram& prog, const core::ParameterLayout& layout, const double* x, double (*h)[M],
             double* symmetric);
    // C: the steps' constants, double, or Dual with tau a parameter (their
    // adjoints then added to adj_coef).
    template <class C>
    void forward(const FastProgram& prog, const C* coefs);
    template <class C>
    void reverse(const FastProgram& prog, const C* coefs, Dual* adj_coef);
    void unary(const FastProgram& prog, const FastProgram::UnarySet& set, Dual* u) const;
    template <class C>
    double forward_general(const FastProgram& prog, const FastProgram::Step& st, const Dual* u, const C* coefs);
    template <class C>
    void reverse_general(const FastProgram& prog, const FastProgram::Step& st, double sigma, const Dual* u, Dual* bu,
                         const C* coefs, Dual* adj_coef);

    std::vector<Dual> leaf_, adj_leaf_, arena_, adjoint_, prefix_, bu_;
    std::vector<TauConstant> coef_;  // with tau a parameter: the constants
    std::vector<Dual> adj_coef_;     // and their adjoints
    std::vector<Dual> unary_;  // 3 per unary set: the product of its leaves
    std::vector<std::int32_t> shift_;
    fast_detail::StepReader reader_;  // the general steps' running offsets
};

extern template class FastHessian<4>;
extern template class FastHessian<7>;
extern template class FastHessian<10>;
extern template class FastHessian<13>;
extern template class FastHessian<16>;
extern template class FastHessian<19>;
extern template class FastHessian<22>;
extern template class FastHessian<25>;
extern template class FastHessian<28>;

}  // namespace pedpoly::direct

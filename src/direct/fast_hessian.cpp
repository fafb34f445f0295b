/*
 * Computes the Hessian of ln L by carrying tangents through an adjoint sweep: numbers hold a value
 * and its M first derivatives, so the tangents of a leaf's adjoint are second derivatives. run()
 * fills the leaves, multiplies them into unary products, goes through the steps forward with a
 * power-of-two scale each, seeds the results' adjoints and goes back through the steps, then
 * assembles the rows. The order matters, since the backward sweep reads the messages, shifts and
 * unary products that the forward sweep left in the workspaces. Raised floating-point flags or a
 * result that is not positive give false, with neither output written.
 */
#include "direct/fast_hessian.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cfenv>
#include <vector>

#include "direct/fast_peel_detail.h"

namespace pedpoly::direct {

namespace {

using fast_detail::kMaxDigits;
using fast_detail::Odometer;
using fast_detail::pow2;

// The arithmetic of numbers with tangents: only what the passes use.
template <class D>
inline D constant(double c) {
    D r;
    r.v = c;
    std::fill(std::begin(r.d), std::end(r.d), 0.0);
    return r;
}
template <class D>
inline D times(const D& a, const D& b) {
    // Product rule on each tangent: with one tangent, (2; 3) times (5; 7) gives the value 10 and
    // the tangent 2 * 7 + 3 * 5 = 29.
    D r;
    r.v = a.v * b.v;
    for (std::size_t k = 0; k < std::size(r.d); ++k) r.d[k] = a.v * b.d[k] + a.d[k] * b.v;
    return r;
}
template <class D>
inline D times(const D& a, double c) {
    // The factor counts as a constant without tangents, which holds for the scales and for step
    // constants that are plain doubles.
    D r;
    r.v = a.v * c;
    for (std::size_t k = 0; k < std::size(r.d); ++k) r.d[k] = a.d[k] * c;
    return r;
}
template <class D>
inline void add_to(D& a, const D& b) {
    a.v += b.v;
    for (std::size_t k = 0; k < std::size(a.d); ++k) a.d[k] += b.d[k];
}

inline TauConstant times(const TauConstant& a, const TauConstant& b) {
    TauConstant r;
    r.v = a.v * b.v;
    for (int g = 0; g < 3; ++g) r.d[g] = a.v * b.d[g] + a.d[g] * b.v;
    return r;
}
template <class D>
inline D times(const D& a, const TauConstant& c) {
    // The constant has tangents in tau alone. These are added to the last three slots, so tau must
    // stay last in the parameter order: with M = 7 for one class, slots 4 to 6, after three
    // penetrances and p.
    D r;
    r.v = a.v * c.v;
    constexpr std::size_t m = std::size(D{}.d);
    for (std::size_t k = 0; k < m; ++k) r.d[k] = a.d[k] * c.v;
    for (std::size_t g = 0; g < 3; ++g) r.d[m - 3 + g] += a.v * c.d[g];
    return r;
}

// A step's constants: doubles, or with tau a parameter TauConstants, never
// skipped (a constant of 0 at a tau on its bound still has an adjoint,
// which the Hessian in tau reads).
inline bool skipped(double c) { return c == 0.0; }
inline bool skipped(const TauConstant&) { return false; }
// With tau a parameter, each constant's adjoint is added to adj_coef.
template <class D>
inline void add_coef_adjoint(D* adj_coef, int e, const D& w0, const D& u, const D& prod, const double*) {
    (void)adj_coef, (void)e, (void)w0, (void)u, (void)prod;
}
template <class D>
inline void add_coef_adjoint(D* adj_coef, int e, const D& w0, const D& u, const D& prod, const TauConstant*) {
    // A term of the sum is u * c * prod, so its derivative in c is w0 * u * prod. The unnamed last
    // parameter only selects the overload; the one for doubles does nothing, which is why adj_coef
    // may be null there.
    add_to(adj_coef[e], times(times(w0, u), prod));
}

// Kernels for the common small steps (K digits, NIN messages read, known at
// compile time, so that the loops unroll; every step of a loop-free
// pedigree): the same sums as the general loops below, in the same order.
template <class D, class C, int K, int NIN>
double forward_fixed(const D* __restrict__ arena, D* __restrict__ out, const C* __restrict__ coef,
                     const D* __restrict__ u, const FastPeelInput* __restrict__ in) {
    // An array cannot have length 0, so a step that reads no message still gets one unused slot.
    constexpr int N = NIN > 0 ? NIN : 1;
    // K counts the summed genotype g as well, so the output has K - 1 digits; a missing digit
    // becomes a loop of one turn. With K = 3, d1 = 2 and d2 = 1 give j = 5, whose constants are
    // coef[15] to coef[17].
    constexpr int N1 = K >= 2 ? 3 : 1, N2 = K >= 3 ? 3 : 1;
    std::int64_t b[N] = {}, s0[N] = {}, s1[N] = {}, s2[N] = {};
    // Stride 0 belongs to the summed genotype, strides 1 and 2 to the output digits. Strides
    // beyond K are not read and stay 0.
    for (int i = 0; i < NIN; ++i) {
        b[i] = in[i].offset;
        s0[i] = in[i].s[0];
        if (K >= 2) s1[i] = in[i].s[1];
        if (K >= 3) s2[i] = in[i].s[2];
    }
    double big = 0.0;
    for (int d2 = 0; d2 < N2; ++d2)
        for (int d1 = 0; d1 < N1; ++d1) {
            const int j = d1 + 3 * d2;
            D sum = constant<D>(0.0);
            for (int g = 0; g < 3; ++g) {
                const C& c = coef[3 * j + g];
                if (skipped(c)) continue;
                D t = times(u[g], c);
                for (int i = 0; i < NIN; ++i) t = times(t, arena[b[i] + d1 * s1[i] + d2 * s2[i] + g * s0[i]]);
                add_to(sum, t);
            }
            out[j] = sum;
            // Only values decide the scale. It then multiplies value and tangents alike, so a
            // tangent may still leave the range of the doubles, which the flags tested in run()
            // catch.
            big = std::max(big, sum.v);
        }
    return big;
}

// The adjoint of forward_fixed: it visits the same terms and passes each output's adjoint on to
// the messages, to the unary product (bu) and, with tau, to the constants. Everything is added, so
// the targets must be cleared beforehand.
template <class D, class C, int K, int NIN>
void reverse_fixed(const D* __restrict__ arena, D* __restrict__ adjoint, const D* __restrict__ b_out, double sigma,
                   const C* __restrict__ coef, const D* __restrict__ u, const FastPeelInput* __restrict__ in,
                   D* __restrict__ bu, D* __restrict__ adj_coef) {
    constexpr int N = NIN > 0 ? NIN : 1;
    constexpr int N1 = K >= 2 ? 3 : 1, N2 = K >= 3 ? 3 : 1;
    std::int64_t b[N] = {}, s0[N] = {}, s1[N] = {}, s2[N] = {}, adj[N] = {};
    for (int i = 0; i < NIN; ++i) {
        b[i] = in[i].offset;
        adj[i] = in[i].adj;
        s0[i] = in[i].s[0];
        if (K >= 2) s1[i] = in[i].s[1];
        if (K >= 3) s2[i] = in[i].s[2];
    }
    for (int d2 = 0; d2 < N2; ++d2)
        for (int d1 = 0; d1 < N1; ++d1) {
            const int j = d1 + 3 * d2;
            // The stored output is sigma times the sum, so the adjoint of the sum is sigma times
            // that of the output.
            const D w0 = times(b_out[j], sigma);
            for (int g = 0; g < 3; ++g) {
                const C& c = coef[3 * j + g];
                if (skipped(c)) continue;
                const D w = times(w0, c);
                std::int64_t at[N];
                D pre[N];
                D prod = constant<D>(1.0);
                for (int i = 0; i < NIN; ++i) {
                    at[i] = d1 * s1[i] + d2 * s2[i] + g * s0[i];
                    // Prefix and suffix products give each message the product of the others
                    // without a division, which a message entry of 0 would break. For messages a,
                    // b, c: c gets w * u * (a * b), b gets (w * u * c) * a, and a gets w * u * c *
                    // b.
                    pre[i] = prod;
                    prod = times(prod, arena[b[i] + at[i]]);
                }
                // This is the derivative in the whole product u[g], so u[g] itself is left out;
                // reverse() later shares it among the leaves.
                add_to(bu[g], times(w, prod));
                add_coef_adjoint(adj_coef, 3 * j + g, w0, u[g], prod, coef);
                D suffix = times(w, u[g]);
                for (int i = NIN - 1; i >= 0; --i) {
                    add_to(adjoint[adj[i] + at[i]], times(suffix, pre[i]));
                    if (i > 0) suffix = times(suffix, arena[b[i] + at[i]]);
                }
            }
        }
}

// All instantiations have the same signature, whatever K and NIN, so that they can stand in one
// table and be picked at run time.
template <class D, class C>
using ForwardKernel = double (*)(const D*, D*, const C*, const D*, const FastPeelInput*);
template <class D, class C>
using ReverseKernel = void (*)(const D*, D*, const D*, double, const C*, const D*, const FastPeelInput*, D*, D*);

constexpr int kFixedInputs = FastProgram::Run::kFixedInputs;

// Tables of the kernels, indexed by [K - 1][number of messages], from 0 to kFixedInputs messages
// inclusive: a step with k = 2 that reads two messages runs forward[1][2]. Callers must test both
// bounds first and take the general loops otherwise.
template <class D, class C>
struct Kernels {
    template <int K, int... NIN>
    static constexpr std::array<ForwardKernel<D, C>, sizeof...(NIN)> forward_row(std::integer_sequence<int, NIN...>) {
        return {&forward_fixed<D, C, K, NIN>...};
    }
    template <int K, int... NIN>
    static constexpr std::array<ReverseKernel<D, C>, sizeof...(NIN)> reverse_row(std::integer_sequence<int, NIN...>) {
        return {&reverse_fixed<D, C, K, NIN>...};
    }
    using Counts = std::make_integer_sequence<int, kFixedInputs + 1>;
    static constexpr std::array<ForwardKernel<D, C>, kFixedInputs + 1> forward[3] = {
        forward_row<1>(Counts{}), forward_row<2>(Counts{}), forward_row<3>(Counts{})};
    static constexpr std::array<ReverseKernel<D, C>, kFixedInputs + 1> reverse[3] = {
        reverse_row<1>(Counts{}), reverse_row<2>(Counts{}), reverse_row<3>(Counts{})};
};

}  // namespace

template <int M>
template <class C>
void FastHessian<M>::forward(const FastProgram& prog, const C* coefs) {
    // Fills the arena step by step, a message before the step that reads it. The unary products
    // must have been formed for this point already.
    Dual* const arena = arena_.data();
    // the steps that repeat an earlier one's table are left out (their scale is copied)
    for (const FastProgram::Run& run : prog.runs) {
        for (auto si = static_cast<std::size_t>(run.begin); si < static_cast<std::size_t>(run.distinct_end); ++si) {
            const FastProgram::Step& st = prog.steps[si];
            const Dual* const u = unary_.data() + 3 * static_cast<std::size_t>(st.unary_set);
            const int n_in = st.in_end - st.in_begin;
            Dual* const out = arena + st.out;
            const double big =
                st.k <= 3 && n_in <= kFixedInputs
                    ? Kernels<Dual, C>::forward[st.k - 1][static_cast<std::size_t>(n_in)](
                          arena, out, coefs + st.coef, u, prog.inputs.data() + st.in_begin)
                    : forward_general(prog, st, u, coefs);
            // The scale is a constant power of two, so its logarithm has no derivative and the
            // Hessian needs no correction for it. Value and tangents must be multiplied together,
            // or they would no longer belong to the same number.
            const int shift = fast_detail::scale_exponent(big);
            if (shift != 0) {
                const double scale = pow2(-shift);
                for (std::int32_t j = 0; j < st.out_size; ++j) out[j] = times(out[j], scale);
            }
            // Kept even when it is 0: reverse() needs this point's shift, and the entry may still
            // hold the one of an earlier point.
            shift_[si] = shift;
        }
    }
    // reverse() goes through all steps, the repeated ones too, and reads a shift for each. The
    // copy waits until the loop has set the shifts of the steps that ran.
    for (const auto& [s, of] : prog.repeats) shift_[static_cast<std::size_t>(s)] = shift_[static_cast<std::size_t>(of)];
}

// The product of a unary set's leaves, for each genotype (formed once a point).
template <int M>
inline void FastHessian<M>::unary(const FastProgram& prog, const FastProgram::UnarySet& set, Dual* u) const {
    // Starting from 1 makes the product of an empty set 1, so a variable without leaves changes
    // nothing.
    for (int g = 0; g < 3; ++g) u[g] = constant<Dual>(1.0);
    for (int f = set.unary_begin; f < set.unary_end; ++f) {
        const Dual* l = leaf_.data() + prog.unary[static_cast<std::size_t>(f)];
        for (int g = 0; g < 3; ++g) u[g] = times(u[g], l[g]);
    }
}

// A step of more than three variables or more than kFixedInputs messages.
template <int M>
template <class C>
double FastHessian<M>::forward_general(const FastProgram& prog, const FastProgram::Step& st, const Dual* u,
                                       const C* coefs) {
    Dual* const arena = arena_.data();
    const int n_in = st.in_end - st.in_begin;
    const C* const coef = coefs + st.coef;
    // With tau a parameter, skipped() rejects nothing, so the structural zeros are recognised from
    // the program's own constants, which then hold 0 or 1. Without tau both tests read the same
    // numbers.
    const double* const support = prog.coefs.data() + st.coef;
    Dual* const out = arena + st.out;
    // The reader holds each message's current offset for the output entry j; the odometer moves
    // these offsets on after each entry, so the loop over j must neither skip nor reorder entries.
    reader_.load(prog, st);
    Odometer odo;
    const auto advance = [&](int d, int t) { reader_.advance(n_in, d, t); };
    double big = 0.0;
    for (std::int32_t j = 0; j < st.out_size; ++j) {
        Dual sum = constant<Dual>(0.0);
        for (int g = 0; g < 3; ++g) {
            const C& c = coef[3 * j + g];
            if (support[3 * j + g] == 0.0 || skipped(c)) continue;
            Dual t = times(u[g], c);
            for (int i = 0; i < n_in; ++i) t = times(t, arena[reader_.o[i] + g * reader_.s[i][0]]);
            add_to(sum, t);
        }
        out[j] = sum;
        big = std::max(big, sum.v);
        odo.next(st.k, advance);
    }
    return big;
}

template <int M>
template <class C>
void FastHessian<M>::reverse(const FastProgram& prog, const C* coefs, Dual* adj_coef) {
    const Dual* const arena = arena_.data();
    Dual* const adjoint = adjoint_.data();
    // Steps go backwards so that a message's adjoint has received all its reader's contributions
    // before the step that wrote the message uses it.
    for (std::size_t si = prog.steps.size(); si-- > 0;) {
        const FastProgram::Step& st = prog.steps[si];
        const Dual* const u = unary_.data() + 3 * static_cast<std::size_t>(st.unary_set);
        const FastPeelInput* const in = prog.inputs.data() + st.in_begin;
        const int n_in = st.in_end - st.in_begin;
        // A message's adjoint is zeroed when its reader starts adding to it.
        for (int i = 0; i < n_in; ++i) fast_detail::clear_entries(adjoint + in[i].adj, in[i].size, constant<Dual>(0.0));
        const double sigma = shift_[si] != 0 ? pow2(-shift_[si]) : 1.0;
        Dual bu[3] = {constant<Dual>(0.0), constant<Dual>(0.0), constant<Dual>(0.0)};
        // Without tau there are no adjoints of constants, and no offset is added to the null
        // pointer.
        Dual* const adj_c = adj_coef != nullptr ? adj_coef + st.coef : nullptr;
        if (st.k <= 3 && n_in <= kFixedInputs)
            Kernels<Dual, C>::reverse[st.k - 1][static_cast<std::size_t>(n_in)](
                arena, adjoint, adjoint + st.adj, sigma, coefs + st.coef, u, in, bu, adj_c);
        else
            reverse_general(prog, st, sigma, u, bu, coefs, adj_c);
        // Stored per step rather than spread over the leaves at once, because the leaves are
        // summed below in another order, that of the plan.
        for (int g = 0; g < 3; ++g) bu_[3 * si + static_cast<std::size_t>(g)] = bu[g];
    }
    // u[g] is the product of the variable's leaves: each leaf's adjoint gets
    // bu[g] times the others, summed over the steps in the plan's reverse
    // order (whatever order the steps ran in).
    for (std::size_t o = prog.plan_order.size(); o-- > 0;) {
        const auto si = static_cast<std::size_t>(prog.plan_order[o]);
        const FastProgram::Step& st = prog.steps[si];
        const Dual* const bu = bu_.data() + 3 * si;
        const int nf = st.unary_end - st.unary_begin;
        const std::int32_t* const fac = prog.unary.data() + st.unary_begin;
        for (int g = 0; g < 3; ++g)
            for (int a = 0; a < nf; ++a) {
                // The other leaves are multiplied afresh for each one, since dividing u[g] by a
                // leaf fails when that leaf is 0, as with a penetrance of 0. For two leaves a and
                // b, a gets bu[g] * b and b gets bu[g] * a.
                Dual others = bu[g];
                for (int b = 0; b < nf; ++b)
                    if (b != a) others = times(others, leaf_[static_cast<std::size_t>(fac[b] + g)]);
                add_to(adj_leaf_[static_cast<std::size_t>(fac[a] + g)], others);
            }
    }
}

template <int M>
template <class C>
void FastHessian<M>::reverse_general(const FastProgram& prog, const FastProgram::Step& st, double sigma,
                                     const Dual* u, Dual* bu, const C* coefs, Dual* adj_coef) {
    const Dual* const arena = arena_.data();
    Dual* const adjoint = adjoint_.data();
    const FastPeelInput* const in = prog.inputs.data() + st.in_begin;
    const int n_in = st.in_end - st.in_begin;
    const C* const coef = coefs + st.coef;
    const double* const support = prog.coefs.data() + st.coef;
    const Dual* const b_out = adjoint + st.adj;
    // The buffer only grows, so once the largest step has been met no further allocation takes
    // place.
    if (prefix_.size() < static_cast<std::size_t>(n_in)) prefix_.resize(static_cast<std::size_t>(n_in));
    Dual* const mp = prefix_.data();
    reader_.load(prog, st);
    Odometer odo;
    const auto advance = [&](int d, int t) { reader_.advance(n_in, d, t); };
    for (std::int32_t j = 0; j < st.out_size; ++j) {
        const Dual w0 = times(b_out[j], sigma);
        for (int g = 0; g < 3; ++g) {
            const C& c = coef[3 * j + g];
            if (support[3 * j + g] == 0.0 || skipped(c)) continue;
            const Dual w = times(w0, c);
            // prefix products, then a suffix sweep: each input's adjoint
            // gets w * u * (product of the other inputs)
            Dual prod = constant<Dual>(1.0);
            for (int i = 0; i < n_in; ++i) {
                mp[i] = prod;
                prod = times(prod, arena[reader_.o[i] + g * reader_.s[i][0]]);
            }
            add_to(bu[g], times(w, prod));
            add_coef_adjoint(adj_coef, 3 * j + g, w0, u[g], prod, coef);
            Dual suffix = times(w, u[g]);
            for (int i = n_in - 1; i >= 0; --i) {
                const std::int64_t at = reader_.o[i] + g * reader_.s[i][0];
                // Moves a position in the arena to the same entry of the message's adjoint: with
                // offset 100 and adj 40, arena entry 107 belongs to adjoint entry 47.
                add_to(adjoint[at - in[i].offset + in[i].adj], times(suffix, mp[i]));
                suffix = times(suffix, arena[at]);
            }
        }
        odo.next(st.k, advance);
    }
}

template <int M>
bool FastHessian<M>::evaluate(const FastProgram& prog, const double* x, double* hessian) {
    // The tangent count is fixed at compile time and must equal the program's parameter count
    // exactly. With no classes, no penetrance leaves would be filled from x, so such a program is
    // refused too.
    if (prog.params() != M || prog.classes == 0) return false;
    return run(prog, prog.inheritance.layout(prog.classes), x, nullptr, hessian);
}

// Both entries' passes, one copy a size: the leaves (the classes'
// penetrances from x; a per-person model's person leaves its caller
// wrote are left as they are), the forward and
// adjoint sweeps, then the rows of h that the leaves of x give (the
// classes', p's and tau's; a per-person model's phi rows are its caller's),
// into `rows` as they are and into `symmetric` symmetrised, each when given.
template <int M>
bool FastHessian<M>::run(const FastProgram& prog, const core::ParameterLayout& layout, const double* x, double (*rows)[M],
                         double* symmetric) {
    // The inexact flag is left out because ordinary rounding raises it.
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    const int ip = layout.freq();
    const bool tau = layout.transmission;
    const auto leaves = static_cast<std::size_t>(prog.leaves());
    if (arena_.size() < static_cast<std::size_t>(prog.arena_size)) arena_.resize(static_cast<std::size_t>(prog.arena_size));
    if (adjoint_.size() < static_cast<std::size_t>(prog.adjoint_size))
        adjoint_.resize(static_cast<std::size_t>(prog.adjoint_size));
    // Resizing keeps existing entries, which the person leaves written by the caller depend on;
    // clearing the vector here would lose them.
    leaf_.resize(leaves);
    adj_leaf_.resize(leaves);
    shift_.resize(prog.steps.size());
    bu_.resize(3 * prog.steps.size());

    // The caller's flags are put back at the end, so failures below must set ok and fall through
    // rather than return early.
    std::fexcept_t saved;
    std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
    std::feclearexcept(kFlags);

    // The leaves with their tangents: priors in p, factors in their penetrance
    // (or as the caller seeded a person's).
    const double p = x[ip], q = 1.0 - p;
    // At p = 0.25 the priors are 0.0625, 0.375 and 0.5625 with slopes 0.5, 1 and -1.5; the slopes
    // add up to 0 because the priors add up to 1.
    const double prior[3] = {p * p, 2.0 * p * q, q * q}, dprior[3] = {2.0 * p, 2.0 * (1.0 - 2.0 * p), -2.0 * q};
    for (int g = 0; g < 3; ++g) {
        leaf_[static_cast<std::size_t>(g)] = constant<Dual>(prior[g]);
        leaf_[static_cast<std::size_t>(g)].d[ip] = dprior[g];
    }
    for (int c = 0; c < prog.classes; ++c)
        for (int g = 0; g < 3; ++g) {
            // After the three priors each class has six leaves, the penetrances and then their
            // complements. For class 1 and g = 2 these are leaves 11 and 14, both from x[5].
            Dual& pen = leaf_[static_cast<std::size_t>(3 + 6 * c + g)];
            Dual& not_pen = leaf_[static_cast<std::size_t>(3 + 6 * c + 3 + g)];
            pen = constant<Dual>(x[3 * c + g]);
            pen.d[3 * c + g] = 1.0;
            not_pen = constant<Dual>(1.0 - x[3 * c + g]);
            not_pen.d[3 * c + g] = -1.0;
        }
    const auto male = static_cast<std::size_t>(prog.male_leaf());
    if (prog.inheritance.x_linked()) {
        // an X-linked male founder: (p, 0, q)
        leaf_[male] = constant<Dual>(p);
        leaf_[male].d[ip] = 1.0;
        leaf_[male + 1] = constant<Dual>(0.0);
        leaf_[male + 2] = constant<Dual>(q);
        leaf_[male + 2].d[ip] = -1.0;
    }
    // The genotype restrictions' indicators, constants.
    if (prog.masks)
        for (int m = 1; m <= 6; ++m)
            for (int g = 0; g < 3; ++g)
                leaf_[static_cast<std::size_t>(prog.mask_leaf() + 3 * (m - 1) + g)] = constant<Dual>(((m >> g) & 1) != 0 ? 1.0 : 0.0);
    // With tau a parameter: the table entries with their derivatives in tau,
    // and the steps' constants with their tangents.
    TauJet jets[54];
    Dual entries[54];
    if (tau) {
        const double t[3] = {x[layout.tau(0)], x[layout.tau(1)], x[layout.tau(2)]};
        transmission_jets(prog.inheritance.chromosome, t, jets);
        for (int r = 0; r < 54; ++r) {
            entries[r] = constant<Dual>(jets[r].v);
            for (int g = 0; g < 3; ++g) entries[r].d[layout.tau(g)] = jets[r].d[g];
        }
        TauConstant entry[54];
        for (int r = 0; r < 54; ++r) {
            entry[r].v = jets[r].v;
            for (int g = 0; g < 3; ++g) entry[r].d[g] = jets[r].d[g];
        }
        coef_.resize(prog.coefs.size());
        // reverse() adds to these, so they must start at zero for each point.
        adj_coef_.assign(prog.coefs.size(), constant<Dual>(0.0));
        for (const TransmissionRecipes::Block& b : prog.recipes.blocks) {
            // Each constant is its support times n_tr table entries named by the recipe bytes:
            // with n_tr = 2, support * entry[r[0]] * entry[r[1]]. A support of 0 keeps the value
            // and all three tangents at 0.
            const std::uint8_t* r = prog.recipes.entries.data() + b.recipe;
            for (std::int32_t e = 0; e < b.size; ++e, r += b.n_tr) {
                TauConstant c;
                c.v = prog.coefs[static_cast<std::size_t>(b.coef + e)];  // its support, 0 or 1
                for (int i = 0; i < b.n_tr; ++i) c = times(c, entry[r[i]]);
                coef_[static_cast<std::size_t>(b.coef + e)] = c;
            }
        }
    }
    unary_.resize(3 * prog.unary_sets.size());
    for (std::size_t c = 0; c < prog.unary_sets.size(); ++c) unary(prog, prog.unary_sets[c], unary_.data() + 3 * c);
    if (tau) forward(prog, coef_.data());
    else forward(prog, prog.coefs.data());
    bool ok = true;
    // Normally a message's reader clears its adjoint. One that is never read would keep the values
    // of an earlier call, so the whole range is cleared in that case.
    if (!prog.every_message_read) std::fill(adjoint_.begin(), adjoint_.begin() + prog.adjoint_size, constant<Dual>(0.0));
    std::fill(adj_leaf_.begin(), adj_leaf_.end(), constant<Dual>(0.0));
    for (std::size_t i = 0; i < prog.results.size(); ++i) {
        // ln L = sum of ln R (plus the scales): the adjoint of R is 1 / R
        const Dual& r = arena_[static_cast<std::size_t>(prog.results[i])];
        // Written as a negated comparison so that a NaN is refused along with 0; neither has a
        // usable logarithm.
        if (!(r.v > 0.0)) {
            ok = false;
            break;
        }
        Dual& a = adjoint_[static_cast<std::size_t>(prog.result_adj[i])];
        a.v = 1.0 / r.v;
        // The tangent of 1 / R is -R' / R^2: for R = 0.5 and R' = 0.2 the seed is 2 with tangent
        // -0.8.
        for (int k = 0; k < M; ++k) a.d[k] = -r.d[k] * a.v * a.v;
    }
    // Tested before the backward sweep, which would be wasted work on a forward sweep that has
    // already failed.
    ok = ok && !std::fetestexcept(kFlags);
    if (ok) {
        if (tau) reverse(prog, coef_.data(), adj_coef_.data());
        else reverse(prog, prog.coefs.data(), static_cast<Dual*>(nullptr));
        // Row j: the tangents of d ln L / dx_j, which is the adjoint of
        // pen minus that of 1 - pen, or sum_g adjoint(prior g) * dprior g / dp.
        double h[M][M];
        // (a per-person model's phi rows: 0 here, its caller's)
        std::fill(&h[0][0], &h[0][0] + static_cast<std::ptrdiff_t>(layout.penetrance) * M, 0.0);
        for (int c = 0; c < prog.classes; ++c)
            for (int g = 0; g < 3; ++g) {
                const Dual& a = adj_leaf_[static_cast<std::size_t>(3 + 6 * c + g)];
                const Dual& b = adj_leaf_[static_cast<std::size_t>(3 + 6 * c + 3 + g)];
                // A penetrance enters one leaf with slope 1 and the other with slope -1. Both are
                // linear, so no second-derivative term is needed.
                for (int k = 0; k < M; ++k) h[3 * c + g][k] = a.d[k] - b.d[k];
            }
        for (int k = 0; k < M; ++k)
            h[ip][k] = adj_leaf_[0].d[k] * dprior[0] + adj_leaf_[1].d[k] * dprior[1] + adj_leaf_[2].d[k] * dprior[2];
        // The priors are quadratic in p, with second derivatives 2, -4 and 2, so the adjoints'
        // values contribute here as well as their tangents.
        h[ip][ip] += 2.0 * adj_leaf_[0].v - 4.0 * adj_leaf_[1].v + 2.0 * adj_leaf_[2].v;
        // The male founder's leaves p and q are linear in p, so only their tangents count; the
        // middle leaf is constantly 0.
        if (prog.inheritance.x_linked())
            for (int k = 0; k < M; ++k) h[ip][k] += adj_leaf_[male].d[k] - adj_leaf_[male + 2].d[k];
        if (tau) {
            // d ln L / d tau_g = sum over entries of adjoint(entry) * d entry / d tau_g;
            // its tangents, plus the adjoints times the entries' second derivatives
            Dual adj_entries[54];
            for (Dual& a : adj_entries) a = constant<Dual>(0.0);
            // Carries the adjoints of the steps' constants back through the recipes to the 54
            // table entries. It needs the entries with all M tangents, since the products it forms
            // are differentiated once more.
            prog.recipes.entry_adjoints(
                entries, prog.coefs.data(), adj_coef_.data(), adj_entries, [](const Dual& a, const Dual& b) { return times(a, b); },
                [](Dual& a, const Dual& b) { add_to(a, b); });
            for (int g = 0; g < 3; ++g) {
                double* row = h[layout.tau(g)];
                for (int k = 0; k < M; ++k) row[k] = 0.0;
                for (int r = 0; r < 54; ++r) {
                    if (jets[r].d[g] != 0.0)
                        for (int k = 0; k < M; ++k) row[k] += adj_entries[r].d[k] * jets[r].d[g];
                    // The second derivatives involve tau twice, so they reach only the tau columns
                    // of this row.
                    for (int l = 0; l < 3; ++l) row[layout.tau(l)] += adj_entries[r].v * jets[r].h[g][l];
                }
            }
        }
        // Tested again because the backward sweep and the rows can overflow or underflow even when
        // the forward sweep did not.
        ok = !std::fetestexcept(kFlags);
        if (ok && rows != nullptr) std::copy(&h[0][0], &h[0][0] + M * M, &rows[0][0]);
        // Entries (j, k) and (k, j) come from different sums and may differ by rounding, so they
        // are averaged. This needs both rows filled: with a per-person model's phi rows at 0, the
        // entries mixing phi with p or tau would be halved.
        if (ok && symmetric != nullptr)
            for (int j = 0; j < M; ++j)
                for (int k = 0; k < M; ++k) symmetric[j * M + k] = j == k ? h[j][j] : 0.5 * (h[j][k] + h[k][j]);
    }
    std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
    return ok;
}

// The template bodies live in this source file, so only the sizes listed here can be linked. They
// are 3n + 1: 4 is one class with p, 7 is two classes, or one with tau, and 28 is eight classes
// with tau (24 + 1 + 3).
template class FastHessian<4>;
template class FastHessian<7>;
template class FastHessian<10>;
template class FastHessian<13>;
template class FastHessian<16>;
template class FastHessian<19>;
template class FastHessian<22>;
template class FastHessian<25>;
template class FastHessian<28>;

}  // namespace pedpoly::direct

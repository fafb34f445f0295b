#include "direct/fast_hessian.h"

#include <algorithm>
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
    D r;
    r.v = a.v * b.v;
    for (std::size_t k = 0; k < std::size(r.d); ++k) r.d[k] = a.v * b.d[k] + a.d[k] * b.v;
    return r;
}
template <class D>
inline D times(const D& a, double c) {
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

// Where a step reads its inputs: the running offset of each and its strides
// (the first three in the input, the rest in the program's strides).
struct Reader {
    std::int64_t off[kMaxDigits * 2];
    const std::int32_t* str[kMaxDigits * 2];
    std::vector<std::int64_t> off_heap;
    std::vector<const std::int32_t*> str_heap;
    std::int64_t* o = off;
    const std::int32_t** s = str;

    void load(const FastProgram& prog, const FastProgram::Step& st) {
        const int n_in = st.in_end - st.in_begin;
        o = off;
        s = str;
        if (n_in > kMaxDigits * 2) {
            off_heap.resize(static_cast<std::size_t>(n_in));
            str_heap.resize(static_cast<std::size_t>(n_in));
            o = off_heap.data();
            s = str_heap.data();
        }
        const FastPeelInput* in = prog.inputs.data() + st.in_begin;
        for (int i = 0; i < n_in; ++i) {
            o[i] = in[i].offset;
            s[i] = st.k <= 3 ? in[i].s : prog.strides.data() + in[i].strides;
        }
    }
    void advance(int n_in, int d, int times) {
        for (int i = 0; i < n_in; ++i) o[i] += times * s[i][d];
    }
};

}  // namespace

template <int M>
void FastHessian<M>::forward(const FastProgram& prog) {
    Dual* const arena = arena_.data();
    Reader rd;
    for (std::size_t si = 0; si < prog.steps.size(); ++si) {
        const FastProgram::Step& st = prog.steps[si];
        Dual u[3] = {constant<Dual>(1.0), constant<Dual>(1.0), constant<Dual>(1.0)};
        for (int f = st.unary_begin; f < st.unary_end; ++f) {
            const Dual* l = leaf_.data() + prog.unary[static_cast<std::size_t>(f)];
            for (int g = 0; g < 3; ++g) u[g] = times(u[g], l[g]);
        }
        const int n_in = st.in_end - st.in_begin;
        const double* const coef = prog.coefs.data() + st.coef;
        Dual* const out = arena + st.out;
        rd.load(prog, st);
        Odometer odo;
        const auto advance = [&](int d, int t) { rd.advance(n_in, d, t); };
        double big = 0.0;
        for (std::int32_t j = 0; j < st.out_size; ++j) {
            Dual sum = constant<Dual>(0.0);
            for (int g = 0; g < 3; ++g) {
                const double c = coef[3 * j + g];
                if (c == 0.0) continue;
                Dual t = times(u[g], c);
                for (int i = 0; i < n_in; ++i) t = times(t, arena[rd.o[i] + g * rd.s[i][0]]);
                add_to(sum, t);
            }
            out[j] = sum;
            big = std::max(big, sum.v);
            odo.next(st.k, advance);
        }
        const int shift = fast_detail::scale_exponent(big);
        if (shift != 0) {
            const double scale = pow2(-shift);
            for (std::int32_t j = 0; j < st.out_size; ++j) out[j] = times(out[j], scale);
        }
        shift_[si] = shift;
    }
}

template <int M>
void FastHessian<M>::reverse(const FastProgram& prog) {
    const Dual* const arena = arena_.data();
    Dual* const adjoint = adjoint_.data();
    Reader rd;
    std::vector<Dual> m_heap;
    Dual m_store[kMaxDigits * 2 + 1];
    for (std::size_t si = prog.steps.size(); si-- > 0;) {
        const FastProgram::Step& st = prog.steps[si];
        const int nf = st.unary_end - st.unary_begin;
        const std::int32_t* const fac = prog.unary.data() + st.unary_begin;
        Dual u[3] = {constant<Dual>(1.0), constant<Dual>(1.0), constant<Dual>(1.0)};
        for (int f = 0; f < nf; ++f)
            for (int g = 0; g < 3; ++g) u[g] = times(u[g], leaf_[static_cast<std::size_t>(fac[f] + g)]);
        const FastPeelInput* const in = prog.inputs.data() + st.in_begin;
        const int n_in = st.in_end - st.in_begin;
        const double* const coef = prog.coefs.data() + st.coef;
        const Dual* const b_out = adjoint + st.adj;
        // A message's adjoint is live from its reader's reverse step to its
        // writer's: zeroed when its reader starts adding to it (FastPeel's rule).
        for (int i = 0; i < n_in; ++i) std::fill_n(adjoint + in[i].adj, in[i].size, constant<Dual>(0.0));
        Dual* mp = m_store;
        if (n_in > kMaxDigits * 2) {
            m_heap.resize(static_cast<std::size_t>(n_in) + 1);
            mp = m_heap.data();
        }
        const double sigma = shift_[si] != 0 ? pow2(-shift_[si]) : 1.0;
        rd.load(prog, st);
        Odometer odo;
        const auto advance = [&](int d, int t) { rd.advance(n_in, d, t); };
        Dual bu[3] = {constant<Dual>(0.0), constant<Dual>(0.0), constant<Dual>(0.0)};
        for (std::int32_t j = 0; j < st.out_size; ++j) {
            const Dual w0 = times(b_out[j], sigma);
            for (int g = 0; g < 3; ++g) {
                const double c = coef[3 * j + g];
                if (c == 0.0) continue;
                const Dual w = times(w0, c);
                // prefix products, then a suffix sweep: each input's adjoint
                // gets w * u * (product of the other inputs)
                Dual prod = constant<Dual>(1.0);
                for (int i = 0; i < n_in; ++i) {
                    mp[i] = prod;
                    prod = times(prod, arena[rd.o[i] + g * rd.s[i][0]]);
                }
                add_to(bu[g], times(w, prod));
                Dual suffix = times(w, u[g]);
                for (int i = n_in - 1; i >= 0; --i) {
                    const std::int64_t at = rd.o[i] + g * rd.s[i][0];
                    add_to(adjoint[at - in[i].offset + in[i].adj], times(suffix, mp[i]));
                    suffix = times(suffix, arena[at]);
                }
            }
            odo.next(st.k, advance);
        }
        // u[g] is the product of the variable's leaves: each leaf's adjoint
        // gets bu[g] times the others.
        for (int g = 0; g < 3; ++g)
            for (int a = 0; a < nf; ++a) {
                Dual others = bu[g];
                for (int b = 0; b < nf; ++b)
                    if (b != a) others = times(others, leaf_[static_cast<std::size_t>(fac[b] + g)]);
                add_to(adj_leaf_[static_cast<std::size_t>(fac[a] + g)], others);
            }
    }
}

template <int M>
bool FastHessian<M>::evaluate(const FastProgram& prog, const double* x, double* hessian) {
    static_assert(M >= 4 && (M - 1) % 3 == 0, "three penetrances a class, then p");
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    constexpr int ip = M - 1;
    if (3 * prog.classes + 1 != M) return false;
    const auto leaves = static_cast<std::size_t>(prog.leaves());
    if (arena_.size() < static_cast<std::size_t>(prog.arena_size)) arena_.resize(static_cast<std::size_t>(prog.arena_size));
    if (adjoint_.size() < static_cast<std::size_t>(prog.adjoint_size))
        adjoint_.resize(static_cast<std::size_t>(prog.adjoint_size));
    leaf_.resize(leaves);
    adj_leaf_.resize(leaves);
    shift_.resize(prog.steps.size());

    std::fexcept_t saved;
    std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
    std::feclearexcept(kFlags);

    // The leaves with their tangents: priors in p, factors in their penetrance.
    const double p = x[ip], q = 1.0 - p;
    const double prior[3] = {p * p, 2.0 * p * q, q * q}, dprior[3] = {2.0 * p, 2.0 * (1.0 - 2.0 * p), -2.0 * q};
    for (int g = 0; g < 3; ++g) {
        leaf_[static_cast<std::size_t>(g)] = constant<Dual>(prior[g]);
        leaf_[static_cast<std::size_t>(g)].d[ip] = dprior[g];
    }
    for (int c = 0; c < prog.classes; ++c)
        for (int g = 0; g < 3; ++g) {
            Dual& pen = leaf_[static_cast<std::size_t>(3 + 6 * c + g)];
            Dual& not_pen = leaf_[static_cast<std::size_t>(3 + 6 * c + 3 + g)];
            pen = constant<Dual>(x[3 * c + g]);
            pen.d[3 * c + g] = 1.0;
            not_pen = constant<Dual>(1.0 - x[3 * c + g]);
            not_pen.d[3 * c + g] = -1.0;
        }
    forward(prog);
    bool ok = true;
    std::fill(adjoint_.begin(), adjoint_.begin() + prog.adjoint_size, constant<Dual>(0.0));
    std::fill(adj_leaf_.begin(), adj_leaf_.end(), constant<Dual>(0.0));
    for (std::size_t i = 0; i < prog.results.size(); ++i) {
        // ln L = sum of ln R (plus the scales): the adjoint of R is 1 / R
        const Dual& r = arena_[static_cast<std::size_t>(prog.results[i])];
        if (!(r.v > 0.0)) {
            ok = false;
            break;
        }
        Dual& a = adjoint_[static_cast<std::size_t>(prog.result_adj[i])];
        a.v = 1.0 / r.v;
        for (int k = 0; k < M; ++k) a.d[k] = -r.d[k] * a.v * a.v;
    }
    ok = ok && !std::fetestexcept(kFlags);
    if (ok) {
        reverse(prog);
        // Row j: the tangents of d ln L / dx_j, which is the adjoint of
        // pen minus that of 1 - pen, or sum_g adjoint(prior g) * dprior g / dp.
        double h[M][M];
        for (int c = 0; c < prog.classes; ++c)
            for (int g = 0; g < 3; ++g) {
                const Dual& a = adj_leaf_[static_cast<std::size_t>(3 + 6 * c + g)];
                const Dual& b = adj_leaf_[static_cast<std::size_t>(3 + 6 * c + 3 + g)];
                for (int k = 0; k < M; ++k) h[3 * c + g][k] = a.d[k] - b.d[k];
            }
        for (int k = 0; k < M; ++k)
            h[ip][k] = adj_leaf_[0].d[k] * dprior[0] + adj_leaf_[1].d[k] * dprior[1] + adj_leaf_[2].d[k] * dprior[2];
        h[ip][ip] += 2.0 * adj_leaf_[0].v - 4.0 * adj_leaf_[1].v + 2.0 * adj_leaf_[2].v;
        ok = !std::fetestexcept(kFlags);
        if (ok)
            for (int j = 0; j < M; ++j)
                for (int k = 0; k < M; ++k) hessian[j * M + k] = j == k ? h[j][j] : 0.5 * (h[j][k] + h[k][j]);
    }
    std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
    return ok;
}

template class FastHessian<4>;
template class FastHessian<7>;
template class FastHessian<10>;
template class FastHessian<13>;
template class FastHessian<16>;
template class FastHessian<19>;
template class FastHessian<22>;
template class FastHessian<25>;

}  // namespace pedpoly::direct

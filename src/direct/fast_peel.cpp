#include "direct/fast_peel.h"

#include "direct/fast_peel_detail.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace pedpoly::direct {

namespace {

using fast_detail::kMaxDigits;
using fast_detail::Odometer;
using fast_detail::pow2;
constexpr std::int64_t kOnes = -2;  // the slot of a message that is all ones
constexpr std::size_t kLeafCopies = 4;  // partial sums of the leaves' adjoints

// Kernels for the common small steps (K digits, NIN messages read, known at
// compile time, so that the loops unroll): on a loop-free pedigree every step
// has K <= 3. Both compute exactly what the general loop below does, in the
// same order.
template <int K, int NIN>
double forward_fixed(const double* __restrict__ arena, double* __restrict__ out, const double* __restrict__ coef,
                     const double* __restrict__ u, const FastPeelInput* __restrict__ in) {
    constexpr int N = NIN > 0 ? NIN : 1;
    constexpr int N1 = K >= 2 ? 3 : 1, N2 = K >= 3 ? 3 : 1;
    std::int64_t b[N] = {};
    std::int64_t s0[N] = {}, s1[N] = {}, s2[N] = {};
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
            double t0 = coef[3 * j] * u[0], t1 = coef[3 * j + 1] * u[1], t2 = coef[3 * j + 2] * u[2];
            for (int i = 0; i < NIN; ++i) {
                const double* a = arena + b[i] + d1 * s1[i] + d2 * s2[i];
                t0 *= a[0];
                t1 *= a[s0[i]];
                t2 *= a[2 * s0[i]];
            }
            const double sum = t0 + t1 + t2;
            out[j] = sum;
            big = std::max(big, sum);
        }
    return big;
}

template <int K, int NIN>
void reverse_fixed(const double* __restrict__ arena, double* __restrict__ adjoint, const double* __restrict__ b_out,
                   double sigma, const double* __restrict__ coef, const double* __restrict__ u,
                   const FastPeelInput* __restrict__ in, double* __restrict__ bu) {
    constexpr int N = NIN > 0 ? NIN : 1;
    constexpr int N1 = K >= 2 ? 3 : 1, N2 = K >= 3 ? 3 : 1;
    std::int64_t b[N] = {};
    std::int64_t s0[N] = {}, s1[N] = {}, s2[N] = {};
    double* d_in[N] = {};
    for (int i = 0; i < NIN; ++i) {
        b[i] = in[i].offset;
        s0[i] = in[i].s[0];
        if (K >= 2) s1[i] = in[i].s[1];
        if (K >= 3) s2[i] = in[i].s[2];
        // the inputs' adjoints start here (see zero_input_adjoints)
        d_in[i] = adjoint + in[i].adj;
        fast_detail::clear_entries(d_in[i], in[i].size, 0.0);
    }
    // An input over the eliminated variable alone (a child's message about
    // itself, the common case) gets an addition into the same three entries
    // at every assignment: summed in registers, not through memory, whose
    // store-to-load latency would chain the step's additions one after the
    // other. Same sums in the same order.
    bool own[N] = {};
    double own_sum[N][3] = {};
    for (int i = 0; i < NIN; ++i) own[i] = s1[i] == 0 && s2[i] == 0 && s0[i] != 0;
    double bu0 = 0.0, bu1 = 0.0, bu2 = 0.0;
    for (int d2 = 0; d2 < N2; ++d2)
        for (int d1 = 0; d1 < N1; ++d1) {
            const int j = d1 + 3 * d2;
            const double w0 = b_out[j] * sigma;
            const double w[3] = {w0 * coef[3 * j], w0 * coef[3 * j + 1], w0 * coef[3 * j + 2]};
            // the product of the inputs before input i (pre) and after it (suf)
            double m[3][N], pre[3][N];
            const double* a[N];
            for (int i = 0; i < NIN; ++i) a[i] = arena + b[i] + d1 * s1[i] + d2 * s2[i];
            double prod[3] = {1.0, 1.0, 1.0};
            for (int i = 0; i < NIN; ++i)
                for (int g = 0; g < 3; ++g) {
                    m[g][i] = a[i][g * s0[i]];
                    pre[g][i] = prod[g];
                    prod[g] *= m[g][i];
                }
            bu0 += w[0] * prod[0];
            bu1 += w[1] * prod[1];
            bu2 += w[2] * prod[2];
            double suffix[3] = {w[0] * u[0], w[1] * u[1], w[2] * u[2]};
            for (int i = NIN - 1; i >= 0; --i) {
                double* const d = d_in[i] + (a[i] - arena - b[i]);
                for (int g = 0; g < 3; ++g) {
                    const double v = suffix[g] * pre[g][i];
                    if (own[i])
                        own_sum[i][g] += v;
                    else
                        d[g * s0[i]] += v;
                    suffix[g] *= m[g][i];
                }
            }
        }
    for (int i = 0; i < NIN; ++i)
        if (own[i])
            for (int g = 0; g < 3; ++g) d_in[i][g * s0[i]] = own_sum[i][g];
    bu[0] += bu0;
    bu[1] += bu1;
    bu[2] += bu2;
}

using ForwardKernel = double (*)(const double*, double*, const double*, const double*, const FastPeelInput*);
using ReverseKernel = void (*)(const double*, double*, const double*, double, const double*, const double*,
                               const FastPeelInput*, double*);

constexpr int kFixedInputs = 4;

template <int K, int... NIN>
constexpr std::array<ForwardKernel, sizeof...(NIN)> forward_row(std::integer_sequence<int, NIN...>) {
    return {&forward_fixed<K, NIN>...};
}
template <int K, int... NIN>
constexpr std::array<ReverseKernel, sizeof...(NIN)> reverse_row(std::integer_sequence<int, NIN...>) {
    return {&reverse_fixed<K, NIN>...};
}
using InputCounts = std::make_integer_sequence<int, kFixedInputs + 1>;
const std::array<ForwardKernel, kFixedInputs + 1> kForward[3] = {forward_row<1>(InputCounts{}), forward_row<2>(InputCounts{}),
                                                                 forward_row<3>(InputCounts{})};
const std::array<ReverseKernel, kFixedInputs + 1> kReverse[3] = {reverse_row<1>(InputCounts{}), reverse_row<2>(InputCounts{}),
                                                                 reverse_row<3>(InputCounts{})};

}  // namespace

void FastPeel::compile(const general::Plan& plan, const LeafMap& map) {
    prog_.classes = map.n_classes;
    prog_.steps.clear();
    prog_.inputs.clear();
    prog_.strides.clear();
    prog_.coefs.clear();
    prog_.unary.clear();
    prog_.results.clear();
    prog_.max_inputs = 0;
    // The general arena reuses slots; here each message has its own.
    std::vector<std::int64_t> slot(static_cast<std::size_t>(plan.arena_size), -1);
    std::vector<std::int32_t> slot_size(static_cast<std::size_t>(plan.arena_size), 0);
    prog_.result_adj.clear();
    std::map<std::vector<double>, std::int32_t> coef_index;
    std::int64_t top = 0;
    for (const general::PlanStep& ps : plan.steps) {
        Step st;
        st.k = ps.scope_size;
        st.out_size = static_cast<std::int32_t>(ps.out_size);
        st.out = top;
        top += ps.out_size;
        const int k = ps.scope_size;
        st.in_begin = static_cast<std::int32_t>(prog_.inputs.size());
        for (int i = ps.input_begin; i < ps.input_end; ++i) {
            const general::PlanInput& pi = plan.inputs[static_cast<std::size_t>(i)];
            Input in;
            in.offset = slot[static_cast<std::size_t>(pi.offset)];
            if (in.offset == kOnes) continue;  // a message of ones: nothing to multiply
            in.adj = pi.offset;
            in.size = slot_size[static_cast<std::size_t>(pi.offset)];
            // Strides: the first three in the input itself (all a step of at
            // most three variables has), the rest of a larger step in the program's strides.
            in.strides = static_cast<std::int32_t>(prog_.strides.size());
            if (k > 3) prog_.strides.push_back(static_cast<std::int32_t>(pi.stride0));
            in.s[0] = static_cast<std::int32_t>(pi.stride0);
            // carry delta of digit d = s_d - 2 (s_1 + .. + s_{d-1})
            std::int64_t below = 0;
            for (int d = 1; d < k; ++d) {
                const std::int64_t s = plan.deltas[static_cast<std::size_t>(pi.delta_begin + d - 1)] + 2 * below;
                if (k > 3) prog_.strides.push_back(static_cast<std::int32_t>(s));
                if (d < 3) in.s[d] = static_cast<std::int32_t>(s);
                below += s;
            }
            prog_.inputs.push_back(in);
        }
        st.in_end = static_cast<std::int32_t>(prog_.inputs.size());
        prog_.max_inputs = std::max(prog_.max_inputs, st.in_end - st.in_begin);

        {
            // The transmission constants of every (assignment, genotype of v).
            std::vector<double> c(static_cast<std::size_t>(3 * ps.out_size));
            std::vector<std::int64_t> toff(static_cast<std::size_t>(ps.trans_end - ps.trans_begin), 0);
            Odometer odo;
            for (std::int64_t j = 0; j < ps.out_size; ++j) {
                for (int g = 0; g < 3; ++g) {
                    double v = 1.0;  // no transmission: all 1
                    for (int t = ps.trans_begin; t < ps.trans_end; ++t) {
                        const general::PlanInput& tr = plan.transmissions[static_cast<std::size_t>(t)];
                        v *= general::kTransmission[toff[static_cast<std::size_t>(t - ps.trans_begin)] + g * tr.stride0];
                    }
                    c[static_cast<std::size_t>(3 * j + g)] = v;
                }
                int carried = 0;
                for (int d = 1; d < k; ++d) {
                    if (odo.digit[d] < 2) {
                        ++odo.digit[d];
                        carried = d;
                        break;
                    }
                    odo.digit[d] = 0;
                }
                if (carried > 0)
                    for (int t = ps.trans_begin; t < ps.trans_end; ++t) {
                        const general::PlanInput& tr = plan.transmissions[static_cast<std::size_t>(t)];
                        toff[static_cast<std::size_t>(t - ps.trans_begin)] +=
                            plan.deltas[static_cast<std::size_t>(tr.delta_begin + carried - 1)];
                    }
            }
            auto it = coef_index.find(c);
            if (it == coef_index.end()) {
                it = coef_index.emplace(c, static_cast<std::int32_t>(prog_.coefs.size())).first;
                prog_.coefs.insert(prog_.coefs.end(), c.begin(), c.end());
            }
            st.coef = it->second;
        }

        const auto v = static_cast<std::size_t>(ps.var);
        st.unary_begin = static_cast<std::int32_t>(prog_.unary.size());
        if (plan.var_founder[v]) prog_.unary.push_back(0);
        for (int i = plan.pen_begin[v]; i < plan.pen_begin[v + 1]; ++i) {
            const int kind = map.kind[static_cast<std::size_t>(plan.pen_rows[static_cast<std::size_t>(i)])];
            if (kind >= 0) prog_.unary.push_back(3 + 3 * kind);
        }
        st.unary_end = static_cast<std::int32_t>(prog_.unary.size());
        // A variable with nothing of its own and no messages but its
        // transmission (a child of unknown status without descendants) sends
        // a message of ones: every row of constants sums to exactly 1, as the
        // forward pass would find. Its readers skip it.
        bool ones = st.in_end == st.in_begin && st.unary_end == st.unary_begin;
        for (std::int32_t j = 0; ones && j < st.out_size; ++j) {
            const double* c = prog_.coefs.data() + st.coef + 3 * j;
            ones = c[0] + c[1] + c[2] == 1.0;
        }
        if (ones) {
            slot[static_cast<std::size_t>(ps.out_offset)] = kOnes;
            top -= ps.out_size;
            continue;
        }
        slot[static_cast<std::size_t>(ps.out_offset)] = st.out;
        slot_size[static_cast<std::size_t>(ps.out_offset)] = st.out_size;
        st.adj = ps.out_offset;
        prog_.steps.push_back(st);
    }
    for (const std::int64_t r : plan.results)
        if (slot[static_cast<std::size_t>(r)] != kOnes) {
            prog_.results.push_back(slot[static_cast<std::size_t>(r)]);
            prog_.result_adj.push_back(r);
        }
    // Every message read by a later step or a result: each adjoint is then
    // seeded or cleared by its reader before it is read, and the adjoints
    // need no clearing per point.
    {
        std::vector<char> read(static_cast<std::size_t>(top) + 1, 0);
        for (const Input& in : prog_.inputs) read[static_cast<std::size_t>(in.offset)] = 1;
        for (const std::int64_t r : prog_.results) read[static_cast<std::size_t>(r)] = 1;
        prog_.every_message_read = true;
        for (const Step& st : prog_.steps) prog_.every_message_read = prog_.every_message_read && read[static_cast<std::size_t>(st.out)];
    }
    prog_.adjoint_size = plan.arena_size;
    prog_.arena_size = top;
    prog_.steps.shrink_to_fit();
    prog_.inputs.shrink_to_fit();
    prog_.strides.shrink_to_fit();
    prog_.unary.shrink_to_fit();
    leaf_.assign(static_cast<std::size_t>(3 + 6 * prog_.classes), 0.0);
    adj_leaf_.assign(kLeafCopies * leaf_.size(), 0.0);
    shift_.assign(prog_.steps.size(), 0);
}

// A message whose largest entry `big` left [2^-100, 2^100] is brought back to
// 1 by a power of two (exact); returns the exponent taken out.
int FastPeel::rescale(double* out, std::int32_t size, double big) {
    const int shift = fast_detail::scale_exponent(big);
    if (shift == 0) return 0;
    const double scale = pow2(-shift);
    for (std::int32_t j = 0; j < size; ++j) out[j] *= scale;
    return shift;
}

// The adjoints live in the general plan's arena, whose slots are reused: a
// message's adjoint is live from its reader's reverse step to its writer's,
// the same steps as the message itself in the forward pass, so no two live
// adjoints share a slot. Each is zeroed when its reader starts adding to it.
inline void FastPeel::zero_input_adjoints(const Input* in, int n_in) {
    for (int i = 0; i < n_in; ++i) fast_detail::clear_entries(adjoint_.data() + in[i].adj, in[i].size, 0.0);
}

// u[g] is the product of the variable's leaves: each leaf's adjoint gets
// bu[g] times the others.
inline void FastPeel::leaf_adjoints(const Step& st, std::size_t s, const double* bu) {
    const int nf = st.unary_end - st.unary_begin;
    const std::int32_t* const fac = prog_.unary.data() + st.unary_begin;
    // consecutive steps add into different copies, so that the sums into
    // one leaf do not wait for each other
    double* __restrict__ const adj = adj_leaf_.data() + (s % kLeafCopies) * leaf_.size();
    const double* __restrict__ const l = leaf_.data();
    if (nf == 1) {
        for (int g = 0; g < 3; ++g) adj[fac[0] + g] += bu[g];
        return;
    }
    if (nf == 2) {
        for (int g = 0; g < 3; ++g) {
            adj[fac[0] + g] += bu[g] * l[fac[1] + g];
            adj[fac[1] + g] += bu[g] * l[fac[0] + g];
        }
        return;
    }
    for (int g = 0; g < 3; ++g)
        for (int a = 0; a < nf; ++a) {
            double others = bu[g];
            for (int b = 0; b < nf; ++b)
                if (b != a) others *= leaf_[static_cast<std::size_t>(fac[b] + g)];
            adj[fac[a] + g] += others;
        }
}

template <bool Reverse>
void FastPeel::forward_or_reverse() {
    double* const arena = arena_.data();
    double* const adjoint = adjoint_.data();
    const double* const leaf = leaf_.data();
    std::int64_t off_store[kMaxDigits * 2];
    std::vector<std::int64_t> off_heap;
    std::int64_t* off = off_store;
    if (prog_.max_inputs > kMaxDigits * 2) {
        off_heap.resize(static_cast<std::size_t>(prog_.max_inputs));
        off = off_heap.data();
    }
    const std::size_t n_steps = prog_.steps.size();
    for (std::size_t si = 0; si < n_steps; ++si) {
        const std::size_t s = Reverse ? n_steps - 1 - si : si;
        const Step& st = prog_.steps[s];
        double u[3] = {1.0, 1.0, 1.0};
        for (int f = st.unary_begin; f < st.unary_end; ++f) {
            const double* l = leaf + prog_.unary[static_cast<std::size_t>(f)];
            u[0] *= l[0];
            u[1] *= l[1];
            u[2] *= l[2];
        }
        const Input* const in = prog_.inputs.data() + st.in_begin;
        const int n_in = st.in_end - st.in_begin;
        const double* const coef = prog_.coefs.data() + st.coef;
        double* const out = arena + st.out;
        if (st.k <= 3 && n_in <= kFixedInputs) {
            if (!Reverse) {
                const double big = kForward[st.k - 1][static_cast<std::size_t>(n_in)](arena, out, coef, u, in);
                shift_[s] = rescale(out, st.out_size, big);
            } else {
                double bu[3] = {0.0, 0.0, 0.0};
                const int shift = shift_[s];
                kReverse[st.k - 1][static_cast<std::size_t>(n_in)](arena, adjoint, adjoint + st.adj,
                                                                 shift != 0 ? pow2(-shift) : 1.0, coef, u, in, bu);
                leaf_adjoints(st, s, bu);
            }
            continue;
        }
        const std::int32_t* str[kMaxDigits * 2];
        const std::int32_t** strp = str;
        std::vector<const std::int32_t*> str_heap;
        if (n_in > kMaxDigits * 2) {
            str_heap.resize(static_cast<std::size_t>(n_in));
            strp = str_heap.data();
        }
        for (int i = 0; i < n_in; ++i) {
            off[i] = in[i].offset;
            strp[i] = st.k <= 3 ? in[i].s : prog_.strides.data() + in[i].strides;
        }
        Odometer odo;
        const auto advance = [&](int d, int times) {
            for (int i = 0; i < n_in; ++i) off[i] += times * strp[i][d];
        };
        if (!Reverse) {
            double big = 0.0;
            for (std::int32_t j = 0; j < st.out_size; ++j) {
                double sum = 0.0;
                for (int g = 0; g < 3; ++g) {
                    double t = coef[3 * j + g];
                    if (t == 0.0) continue;
                    t *= u[g];
                    for (int i = 0; i < n_in; ++i) t *= arena[off[i] + g * strp[i][0]];
                    sum += t;
                }
                out[j] = sum;
                big = std::max(big, sum);
                odo.next(st.k, advance);
            }
            shift_[s] = rescale(out, st.out_size, big);
        } else {
            const double* const b_out = adjoint + st.adj;
            zero_input_adjoints(in, n_in);
            const int shift = shift_[s];
            const double sigma = shift != 0 ? pow2(-shift) : 1.0;
            double bu[3] = {0.0, 0.0, 0.0};
            double m[kMaxDigits * 2 + 1];
            std::vector<double> m_heap;
            double* mp = m;
            if (n_in > kMaxDigits * 2) {
                m_heap.resize(static_cast<std::size_t>(n_in) + 1);
                mp = m_heap.data();
            }
            for (std::int32_t j = 0; j < st.out_size; ++j) {
                const double w0 = b_out[j] * sigma;
                if (w0 != 0.0) {
                    for (int g = 0; g < 3; ++g) {
                        const double c = coef[3 * j + g];
                        if (c == 0.0) continue;
                        const double w = w0 * c;
                        // prefix products in mp, then a suffix sweep: each input's
                        // adjoint gets w * u * (product of the other inputs)
                        double prod = 1.0;
                        for (int i = 0; i < n_in; ++i) {
                            mp[i] = prod;
                            prod *= arena[off[i] + g * strp[i][0]];
                        }
                        bu[g] += w * prod;
                        double suffix = w * u[g];
                        for (int i = n_in - 1; i >= 0; --i) {
                            const std::int64_t at = off[i] + g * strp[i][0];
                            adjoint[at - in[i].offset + in[i].adj] += suffix * mp[i];
                            suffix *= arena[at];
                        }
                    }
                }
                odo.next(st.k, advance);
            }
            leaf_adjoints(st, s, bu);
        }
    }
}

FastPeel::Result FastPeel::evaluate(const double* x, double* loglik, double* gradient) {
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    if (static_cast<std::int64_t>(arena_.size()) < prog_.arena_size) arena_.resize(static_cast<std::size_t>(prog_.arena_size));
    if (gradient != nullptr && static_cast<std::int64_t>(adjoint_.size()) < prog_.adjoint_size)
        adjoint_.resize(static_cast<std::size_t>(prog_.adjoint_size));
    std::fexcept_t saved;
    std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
    std::feclearexcept(kFlags);

    const double p = x[3 * prog_.classes], q = 1.0 - p;
    leaf_[0] = p * p;
    leaf_[1] = 2.0 * p * q;
    leaf_[2] = q * q;
    for (int c = 0; c < prog_.classes; ++c)
        for (int g = 0; g < 3; ++g) {
            leaf_[static_cast<std::size_t>(3 + 6 * c + g)] = x[3 * c + g];
            leaf_[static_cast<std::size_t>(3 + 6 * c + 3 + g)] = 1.0 - x[3 * c + g];
        }
    forward_or_reverse<false>();
    double ln = 0.0;
    long long exponent = 0;
    bool ok = true;
    for (const std::int32_t s : shift_) exponent += s;
    for (const std::int64_t r : prog_.results) {
        const double v = arena_[static_cast<std::size_t>(r)];
        if (!(v > 0.0)) ok = false;
        ln += std::log(v);
    }
    ok = ok && !std::fetestexcept(kFlags);
    Result result = Result::none;
    if (ok) {
        *loglik = ln + static_cast<double>(exponent) * 0.69314718055994530942;
        result = Result::value;
    }
    if (ok && gradient != nullptr) {
        if (!prog_.every_message_read) std::fill(adjoint_.begin(), adjoint_.begin() + prog_.adjoint_size, 0.0);
        std::fill(adj_leaf_.begin(), adj_leaf_.end(), 0.0);
        for (std::size_t i = 0; i < prog_.results.size(); ++i)
            adjoint_[static_cast<std::size_t>(prog_.result_adj[i])] = 1.0 / arena_[static_cast<std::size_t>(prog_.results[i])];
        forward_or_reverse<true>();
        for (std::size_t c = 1; c < kLeafCopies; ++c)
            for (std::size_t i = 0; i < leaf_.size(); ++i) adj_leaf_[i] += adj_leaf_[c * leaf_.size() + i];
        double d[3 * 8 + 1];
        for (int c = 0; c < prog_.classes; ++c)
            for (int g = 0; g < 3; ++g)
                d[3 * c + g] = adj_leaf_[static_cast<std::size_t>(3 + 6 * c + g)] -
                               adj_leaf_[static_cast<std::size_t>(3 + 6 * c + 3 + g)];
        d[3 * prog_.classes] = adj_leaf_[0] * (2.0 * p) + adj_leaf_[1] * (2.0 * (1.0 - 2.0 * p)) - adj_leaf_[2] * (2.0 * q);
        if (!std::fetestexcept(kFlags)) {
            for (int k = 0; k <= 3 * prog_.classes; ++k) gradient[k] = d[k];
            result = Result::value_and_gradient;
        }
    }
    std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
    return result;
}

}  // namespace pedpoly::direct

// What the fast passes (direct/fast_peel.cpp, direct/fast_hessian.cpp) share:
// exact powers of two, the rule that picks a table's scale, the odometer that
// walks a step's assignments and the reader of a general step's inputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "direct/fast_peel.h"

namespace pedpoly::direct::fast_detail {

constexpr int kMaxDigits = 40;  // the plan never forms a larger table

inline double pow2(int k) {  // 2^k, k in [-1022, 1023]
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

// The exponent taken out of a table whose largest entry is `big`: 0 while
// big is in [2^-100, 2^100] (or 0), else the one that brings it back to 1.
// 0 for an overflowed or subnormal big: the flags send the point elsewhere.
inline int scale_exponent(double big) {
    if (!(big > 0x1p100 || (big < 0x1p-100 && big > 0.0))) return 0;
    int shift = 0;
    std::frexp(big, &shift);
    if (shift <= -1022 || shift >= 1023) return 0;
    return shift;
}

// Clears the adjoint of one message: most hold 1, 3 or 9 entries, stored
// inline rather than through a call.
template <class T>
inline void clear_entries(T* d, std::int32_t size, const T& zero) {
    switch (size) {
        case 1: d[0] = zero; return;
        case 3: d[0] = zero; d[1] = zero; d[2] = zero; return;
        case 9:
            for (int j = 0; j < 9; ++j) d[j] = zero;
            return;
        default:
            for (std::int32_t j = 0; j < size; ++j) d[j] = zero;
    }
}

// The odometer over digits 1 .. k-1 of a step, moving every input's offset.
struct Odometer {
    int digit[kMaxDigits] = {};
    template <class Advance>
    void next(int k, Advance&& advance) {
        for (int d = 1; d < k; ++d) {
            if (digit[d] < 2) {
                ++digit[d];
                advance(d, 1);
                return;
            }
            digit[d] = 0;
            advance(d, -2);
        }
    }
};

// Where a step reads its inputs: the running offset of each and its strides
// (the first three in the input, the rest in the program's strides).
struct StepReader {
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
            s[i] = st.k <= 3 ? in[i].s : prog.strides.data() + in[i].s[0];
        }
    }
    void advance(int n_in, int d, int times) {
        for (int i = 0; i < n_in; ++i) o[i] += times * s[i][d];
    }
};

// One point's arrays in a pass. Entry e of each is at [e * S]: S = 1 for a
// point alone, kLanes for one lane of a batch (the pointers then at the
// lane's first entry).
struct PointArrays {
    double* arena;
    double* adjoint;
    const double* unary;          // 3 per unary set
    double* bu;                   // 3 per step
    std::int32_t* shift;          // 1 per step
    const double* coef;           // the constants at the point (the program's own, tau fixed)
    double* adj_coef;             // with tau a parameter: their adjoints
    std::vector<double>* prefix;  // the general steps' prefix products (one point's, 1 apart)
};

// A message whose largest entry `big` left [2^-100, 2^100] is brought back to
// 1 by a power of two (exact); returns the exponent taken out.
template <int S = 1>
inline int rescale(double* out, std::int32_t size, double big) {
    const int shift = scale_exponent(big);
    if (shift == 0) return 0;
    const double scale = pow2(-shift);
    for (std::int32_t j = 0; j < size; ++j) out[j * S] *= scale;
    return shift;
}

// A step of more than three variables or more than the fixed kernels'
// inputs, at one point. Tau: the constants are the point's (the program's
// coefs give where they can be nonzero), and the reverse pass adds each
// one's adjoint to adj_coef.
template <bool Reverse, bool Tau, int S>
void general_step(const FastProgram& prog, const PointArrays& a, std::size_t s) {
    double* const arena = a.arena;
    double* const adjoint = a.adjoint;
    const FastProgram::Step& st = prog.steps[s];
    const double* const u = a.unary + 3 * S * static_cast<std::size_t>(st.unary_set);
    const FastPeelInput* const in = prog.inputs.data() + st.in_begin;
    const int n_in = st.in_end - st.in_begin;
    const double* const support = prog.coefs.data() + st.coef;
    const double* const coef = a.coef + static_cast<std::ptrdiff_t>(S) * st.coef;
    double* const adj_coef = Tau ? a.adj_coef + static_cast<std::ptrdiff_t>(S) * st.coef : nullptr;
    double* const out = arena + S * st.out;
    StepReader reader;
    reader.load(prog, st);
    std::int64_t* const off = reader.o;
    const std::int32_t* const* const strp = reader.s;
    Odometer odo;
    const auto advance = [&](int d, int times) { reader.advance(n_in, d, times); };
    if (!Reverse) {
        double big = 0.0;
        for (std::int32_t j = 0; j < st.out_size; ++j) {
            double sum = 0.0;
            for (int g = 0; g < 3; ++g) {
                if (support[3 * j + g] == 0.0) continue;
                double t = coef[(3 * j + g) * S];
                if (t == 0.0) continue;
                t *= u[g * S];
                for (int i = 0; i < n_in; ++i) t *= arena[(off[i] + g * strp[i][0]) * S];
                sum += t;
            }
            out[j * S] = sum;
            big = std::max(big, sum);
            odo.next(st.k, advance);
        }
        a.shift[s * S] = rescale<S>(out, st.out_size, big);
        return;
    }
    const double* const b_out = adjoint + S * st.adj;
    // each input's adjoint starts here
    for (int i = 0; i < n_in; ++i) {
        double* const d = adjoint + S * in[i].adj;
        if constexpr (S == 1) {
            clear_entries(d, in[i].size, 0.0);
        } else {
            for (std::int32_t j = 0; j < in[i].size; ++j) d[j * S] = 0.0;
        }
    }
    const int shift = a.shift[s * S];
    const double sigma = shift != 0 ? pow2(-shift) : 1.0;
    double bu[3] = {0.0, 0.0, 0.0};
    if (a.prefix->size() < static_cast<std::size_t>(n_in) + 1) a.prefix->resize(static_cast<std::size_t>(n_in) + 1);
    double* const mp = a.prefix->data();
    for (std::int32_t j = 0; j < st.out_size; ++j) {
        const double w0 = b_out[j * S] * sigma;
        if (w0 != 0.0) {
            for (int g = 0; g < 3; ++g) {
                if (support[3 * j + g] == 0.0) continue;
                const double c = coef[(3 * j + g) * S];
                if (c == 0.0 && !Tau) continue;
                const double w = w0 * c;
                // prefix products in mp, then a suffix sweep: each input's
                // adjoint gets w * u * (product of the other inputs)
                double prod = 1.0;
                for (int i = 0; i < n_in; ++i) {
                    mp[i] = prod;
                    prod *= arena[(off[i] + g * strp[i][0]) * S];
                }
                bu[g] += w * prod;
                if constexpr (Tau) adj_coef[(3 * j + g) * S] += w0 * u[g * S] * prod;
                double suffix = w * u[g * S];
                for (int i = n_in - 1; i >= 0; --i) {
                    const std::int64_t at = off[i] + g * strp[i][0];
                    adjoint[(at - in[i].offset + in[i].adj) * S] += suffix * mp[i];
                    suffix *= arena[at * S];
                }
            }
        }
        odo.next(st.k, advance);
    }
    for (int g = 0; g < 3; ++g) a.bu[(3 * s + static_cast<std::size_t>(g)) * S] = bu[g];
}

constexpr std::size_t kLeafCopies = 4;  // partial sums of the leaves' adjoints

// u[g] is the product of the variable's leaves: each leaf's adjoint (in adj,
// one copy) gets bu[g] times the others.
inline void add_leaf_adjoints(const FastProgram& prog, const double* __restrict__ leaf, double* __restrict__ adj,
                              const FastProgram::Step& st, const double* bu) {
    const int nf = st.unary_end - st.unary_begin;
    const std::int32_t* const fac = prog.unary.data() + st.unary_begin;
    if (nf == 1) {
        for (int g = 0; g < 3; ++g) adj[fac[0] + g] += bu[g];
        return;
    }
    if (nf == 2) {
        for (int g = 0; g < 3; ++g) {
            adj[fac[0] + g] += bu[g] * leaf[fac[1] + g];
            adj[fac[1] + g] += bu[g] * leaf[fac[0] + g];
        }
        return;
    }
    for (int g = 0; g < 3; ++g)
        for (int a = 0; a < nf; ++a) {
            double others = bu[g];
            for (int b = 0; b < nf; ++b)
                if (b != a) others *= leaf[static_cast<std::size_t>(fac[b] + g)];
            adj[fac[a] + g] += others;
        }
}

// The leaves' adjoints (kLeafCopies copies of prog.leaves() each in
// adj_leaf), summed over the steps in the plan's reverse order, consecutive
// steps into different copies (so that the sums into one leaf do not wait
// for each other): the order the passes had before the steps ran in runs,
// so the score is what it was, bit for bit.
inline void leaf_adjoints_in_plan_order(const FastProgram& prog, const double* leaf, double* adj_leaf, const double* bu) {
    const std::size_t n = prog.plan_order.size(), n_leaves = static_cast<std::size_t>(prog.leaves());
    for (std::size_t o = n; o-- > 0;) {
        const auto s = static_cast<std::size_t>(prog.plan_order[o]);
        add_leaf_adjoints(prog, leaf, adj_leaf + (o % kLeafCopies) * n_leaves, prog.steps[s], bu + 3 * s);
    }
}

// The restrictions' indicators: leaf mask_leaf() + 3 (m - 1) + g is 1 when
// restriction m allows genotype g.
inline void set_mask_leaves(const FastProgram& prog, double* leaf) {
    if (!prog.masks) return;
    double* const at = leaf + prog.mask_leaf();
    for (int m = 1; m <= 6; ++m)
        for (int g = 0; g < 3; ++g) at[3 * (m - 1) + g] = ((m >> g) & 1) != 0 ? 1.0 : 0.0;
}

// The leaves at x of a program of fixed penetrances (but the restrictions'
// indicators) and, with tau a parameter, the transmission tables at x (54
// entries, into table) and the constants they give (coef).
void point_leaves(const FastProgram& prog, const double* x, double* leaf, double* coef, double* table);

}  // namespace pedpoly::direct::fast_detail

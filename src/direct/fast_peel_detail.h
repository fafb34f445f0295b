// What the fast passes (direct/fast_peel.cpp, direct/fast_hessian.cpp) share:
// exact powers of two, the rule that picks a table's scale, the odometer that
// walks a step's assignments and the reader of a general step's inputs.
#pragma once

#include <cmath>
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

}  // namespace pedpoly::direct::fast_detail

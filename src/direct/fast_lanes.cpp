/*
 * Computes ln L at up to four points in one forward pass, with the points' values interleaved so
 * that one step's arithmetic serves them all. evaluate_lanes first fills the constants and unary
 * products a lane at a time, then walks the program's runs in order. Small steps go to
 * forward_lanes through the kForward table and larger ones to general_lanes; both write tables
 * into the shared arena and a power-of-two scale per step and lane. A run reads tables that
 * earlier runs wrote, so the runs cannot be reordered. At the end each lane's result entries are
 * turned into logarithms and its scales are added back.
 */
#include "direct/fast_lanes.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <utility>

#include "direct/fast_peel_detail.h"

namespace pedpoly::direct {

namespace {

constexpr int W = kLanes;
constexpr int kFixedInputs = FastProgram::Run::kFixedInputs;

// What a batch's runs read and write (entries kLanes apart, lanes adjacent).
struct LanePass {
    double* arena;
    const double* unary;
    // The power of two taken out of each step's table, so the true entry is the stored one times
    // 2^shift.
    std::int32_t* shift;
    const FastProgram::Step* steps;
    const FastPeelInput* inputs;
    const double* coef;
};

// Each lane's largest entry brings its own scale (fast_detail::rescale).
inline void rescale_lanes(double* out, std::int32_t size, const double* big, std::int32_t* shift) {
    // Lane l starts at out + l and strides W, so a rescale touches no other lane's entries.
    for (int l = 0; l < W; ++l) shift[l] = fast_detail::rescale<W>(out + l, size, big[l]);
}

// A number in every lane, as pairs in GCC's vector type of two doubles (the
// width every 64-bit target has): each operation is the scalar one in every
// lane, so the lanes keep the one-point pass's bits.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
struct Lane {
    Pair v[W / 2];
};
[[gnu::always_inline]] inline Lane load(const double* p) {
    Lane r;
    // memcpy asks no vector alignment of p, which is only known to point at doubles.
    std::memcpy(&r, p, sizeof r);
    return r;
}
[[gnu::always_inline]] inline void store(double* p, const Lane& a) { std::memcpy(p, &a, sizeof a); }
[[gnu::always_inline]] inline Lane splat(double x) {
    Lane r;
    for (int k = 0; k < W / 2; ++k) r.v[k] = Pair{x, x};
    return r;
}
[[gnu::always_inline]] inline Lane operator*(const Lane& a, const Lane& b) {
    Lane r;
    for (int k = 0; k < W / 2; ++k) r.v[k] = a.v[k] * b.v[k];
    return r;
}
[[gnu::always_inline]] inline Lane operator+(const Lane& a, const Lane& b) {
    Lane r;
    for (int k = 0; k < W / 2; ++k) r.v[k] = a.v[k] + b.v[k];
    return r;
}
[[gnu::always_inline]] inline Lane& operator*=(Lane& a, const Lane& b) { return a = a * b; }
// std::max(a, b) in every lane
[[gnu::always_inline]] inline Lane lane_max(const Lane& a, const Lane& b) {
    Lane r;
    // b is taken only where a < b holds, so a NaN in b leaves a, as std::max(a, b) does.
    for (int k = 0; k < W / 2; ++k) r.v[k] = a.v[k] < b.v[k] ? b.v[k] : a.v[k];
    return r;
}
// Whether any lane's largest entry leaves [2^-100, 2^100] (and is not 0):
// only then are the lanes rescaled one by one.
[[gnu::always_inline]] inline bool any_out_of_range(const Lane& big) {
    const Pair hi = {0x1p100, 0x1p100}, lo = {0x1p-100, 0x1p-100}, zero = {0.0, 0.0};
    bool out = false;
    for (int k = 0; k < W / 2; ++k) {
        // Comparisons give a nonzero mask where true. A largest entry of 2^-101 counts as out,
        // while exactly 2^-100, exactly 2^100 and 0 do not.
        const auto m = (big.v[k] > hi) | ((big.v[k] < lo) & (big.v[k] > zero));
        out = out || m[0] != 0 || m[1] != 0;
    }
    return out;
}

// forward_fixed of the one-point pass with every number a lane vector: the
// same products and sums, in the same order.
template <int K, int NIN>
void forward_lanes(const LanePass& p, std::int32_t begin, std::int32_t end) {
    // An array cannot have length 0, so a step without messages gets one dummy entry that the
    // loops up to NIN never reach.
    constexpr int N = NIN > 0 ? NIN : 1;
    // Values taken by the second and third digit; an absent digit has one, so the table holds 1, 3
    // or 9 entries for K = 1, 2, 3.
    constexpr int N1 = K >= 2 ? 3 : 1, N2 = K >= 3 ? 3 : 1;
    constexpr std::int32_t kSize = N1 * N2;
    for (std::int32_t s = begin; s < end; ++s) {
        const FastProgram::Step& st = p.steps[s];
        const FastPeelInput* const in = p.inputs + st.in_begin;
        const double* const c = p.coef + static_cast<std::ptrdiff_t>(W) * st.coef;
        const double* const u = p.unary + 3 * W * static_cast<std::ptrdiff_t>(st.unary_set);
        double* const out = p.arena + W * st.out;
        std::int64_t b[N] = {}, s0[N] = {}, s1[N] = {}, s2[N] = {};
        for (int i = 0; i < NIN; ++i) {
            // Offsets and strides count entries, and an entry is W doubles wide, so they are
            // scaled once here rather than at each read.
            b[i] = W * in[i].offset;
            s0[i] = W * in[i].s[0];
            if (K >= 2) s1[i] = W * in[i].s[1];
            if (K >= 3) s2[i] = W * in[i].s[2];
        }
        const Lane u0 = load(u), u1 = load(u + W), u2 = load(u + 2 * W);
        Lane big = splat(0.0);
        for (int d2 = 0; d2 < N2; ++d2)
            for (int d1 = 0; d1 < N1; ++d1) {
                // With d1 = 2 and d2 = 1, j is 5: its constants are entries 15 to 17, starting at
                // c + 60, and its sum goes to out + 20.
                const int j = d1 + 3 * d2;
                Lane t0 = load(c + (3 * j) * W) * u0, t1 = load(c + (3 * j + 1) * W) * u1,
                     t2 = load(c + (3 * j + 2) * W) * u2;
                for (int i = 0; i < NIN; ++i) {
                    // A message that does not depend on a digit has stride 0 for it and is read
                    // again at the same place.
                    const double* a = p.arena + b[i] + d1 * s1[i] + d2 * s2[i];
                    t0 *= load(a);
                    t1 *= load(a + s0[i]);
                    t2 *= load(a + 2 * s0[i]);
                }
                // The sum eliminates the step's own variable, one term per genotype. Regrouping
                // the terms could change the rounding and so the last bits.
                const Lane sum = t0 + t1 + t2;
                store(out + j * W, sum);
                big = lane_max(big, sum);
            }
        std::int32_t* const shift = p.shift + W * static_cast<std::ptrdiff_t>(s);
        if (!any_out_of_range(big)) {
            // The zeros must be written: the workspace is reused, and an old scale left here would
            // enter the exponent sum.
            for (int l = 0; l < W; ++l) shift[l] = 0;
            continue;
        }
        double big_of[W];
        store(big_of, big);
        rescale_lanes(out, kSize, big_of, shift);
    }
}

using LaneKernel = void (*)(const LanePass&, std::int32_t, std::int32_t);

template <int K, int... NIN>
constexpr std::array<LaneKernel, sizeof...(NIN)> forward_row(std::integer_sequence<int, NIN...>) {
    // Position n holds the kernel for n messages, which lets the run's kernel number index the row
    // directly.
    return {&forward_lanes<K, NIN>...};
}
using InputCounts = std::make_integer_sequence<int, kFixedInputs + 1>;
const std::array<LaneKernel, kFixedInputs + 1> kForward[3] = {forward_row<1>(InputCounts{}), forward_row<2>(InputCounts{}),
                                                              forward_row<3>(InputCounts{})};

// A general step in every lane, one after the other (the one-point step on
// the lane's entries).
void general_lanes(const FastProgram& prog, const LanePass& p, std::vector<double>& prefix, std::size_t s) {
    for (int l = 0; l < W; ++l) {
        // The null pointers stand for the adjoint arrays, which a forward step has no use for. The
        // lanes can share one prefix array because they run in turn.
        const fast_detail::PointArrays a{p.arena + l, nullptr, p.unary + l, nullptr, p.shift + l, p.coef + l, nullptr, &prefix};
        if (prog.inheritance.transmission) fast_detail::general_step<false, true, W>(prog, a, s);
        else fast_detail::general_step<false, false, W>(prog, a, s);
    }
}

template <class T>
void grow(std::vector<T>& v, std::size_t n) {
    // Never shrinks or clears, so entries may hold an earlier batch's numbers and must be written
    // before they are read.
    if (v.size() < n) v.resize(n);
}

template <class V>
std::size_t capacity_bytes(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

}  // namespace

std::size_t LaneWorkspace::bytes() const {
    return capacity_bytes(leaf) + capacity_bytes(coef) + capacity_bytes(point_coef) + capacity_bytes(unary) +
           capacity_bytes(arena) + capacity_bytes(shift) + capacity_bytes(prefix);
}

bool lanes_pay(const FastProgram& prog) {
    // At 4 lanes of 8 bytes, the 32 MiB limit admits an arena of up to 1,048,576 entries.
    return static_cast<std::size_t>(prog.arena_size) * W * sizeof(double) <= kLaneArenaBytes;
}

void evaluate_lanes(const FastProgram& prog, int n, const double* x, double* loglik, bool* given, LaneWorkspace& w) {
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    // Cleared before the early return, so a refused call reports no point as given.
    for (int i = 0; i < n; ++i) given[i] = false;
    if (n < 1 || n > W || prog.persons != 0) return;
    const std::size_t n_leaves = static_cast<std::size_t>(prog.leaves()), n_coefs = prog.coefs.size();
    const std::size_t n_steps = prog.steps.size(), m = static_cast<std::size_t>(prog.params());
    const bool tau = prog.inheritance.transmission;
    grow(w.leaf, n_leaves);
    grow(w.coef, W * n_coefs);
    grow(w.point_coef, n_coefs);
    grow(w.unary, 3 * W * prog.unary_sets.size());
    grow(w.arena, W * static_cast<std::size_t>(prog.arena_size));
    grow(w.shift, W * n_steps);
    std::fexcept_t saved;
    std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
    // Without this, a flag already raised by the caller would make the test at the end refuse the
    // whole batch.
    std::feclearexcept(kFlags);

    // each lane's leaves and constants (the lanes past n repeat point 0)
    for (int l = 0; l < W; ++l) {
        // Real values in the spare lanes keep leftover numbers from raising a flag that would
        // refuse the batch.
        const double* const xl = x + static_cast<std::size_t>(l < n ? l : 0) * m;
        double* const leaf = w.leaf.data();
        double table[54];
        fast_detail::point_leaves(prog, xl, leaf, w.point_coef.data(), table);
        fast_detail::set_mask_leaves(prog, leaf);
        // point_coef is filled only when tau is a parameter; otherwise all points share the
        // program's own constants.
        const double* const c = tau ? w.point_coef.data() : prog.coefs.data();
        for (std::size_t k = 0; k < n_coefs; ++k) w.coef[k * W + static_cast<std::size_t>(l)] = c[k];
        for (std::size_t set = 0; set < prog.unary_sets.size(); ++set) {
            const FastProgram::UnarySet& us = prog.unary_sets[set];
            // A set without leaves keeps these ones and so multiplies by nothing.
            double u[3] = {1.0, 1.0, 1.0};
            for (int f = us.unary_begin; f < us.unary_end; ++f) {
                const double* lf = leaf + prog.unary[static_cast<std::size_t>(f)];
                u[0] *= lf[0];
                u[1] *= lf[1];
                u[2] *= lf[2];
            }
            // Genotype 1 of set 2 in lane 3 lands at (3 * 2 + 1) * 4 + 3 = 31.
            for (int g = 0; g < 3; ++g) w.unary[(3 * set + static_cast<std::size_t>(g)) * W + static_cast<std::size_t>(l)] = u[g];
        }
    }
    // The pointers are taken after the last grow of these arrays, since a resize could move them.
    const LanePass p{w.arena.data(), w.unary.data(), w.shift.data(), prog.steps.data(), prog.inputs.data(), w.coef.data()};
    for (const FastProgram::Run& run : prog.runs) {
        if (run.kernel == FastProgram::Run::kGeneral) {
            // Steps from distinct_end on share the table of an equal step, so computing them again
            // would add nothing.
            for (std::int32_t s = run.begin; s < run.distinct_end; ++s) general_lanes(prog, p, w.prefix, static_cast<std::size_t>(s));
            continue;
        }
        // The kernel number is 5 (digits - 1) + messages: 7 gives row 1, column 2, a step of two
        // digits reading two messages.
        kForward[run.kernel / 5][static_cast<std::size_t>(run.kernel % 5)](p, run.begin, run.distinct_end);
    }
    // A repeat shares its original's table but still needs its own scale, since each reading of
    // the table counts: a scale of -120 with two repeats adds -360 to the exponent.
    for (const auto& [s, of] : prog.repeats)
        std::copy(w.shift.begin() + W * static_cast<std::ptrdiff_t>(of), w.shift.begin() + W * static_cast<std::ptrdiff_t>(of + 1),
                  w.shift.begin() + W * static_cast<std::ptrdiff_t>(s));

    double ln[W] = {};
    long long exponent[W] = {};
    bool ok[W];
    for (int l = 0; l < W; ++l) ok[l] = true;
    for (std::size_t s = 0; s < n_steps; ++s)
        for (int l = 0; l < W; ++l) exponent[l] += w.shift[s * W + static_cast<std::size_t>(l)];
    for (const std::int64_t r : prog.results)
        for (int l = 0; l < W; ++l) {
            const double v = w.arena[static_cast<std::size_t>(r) * W + static_cast<std::size_t>(l)];
            // Written as a negation so that NaN fails too. Skipping the logarithm matters: log(0)
            // raises the division flag, which would refuse the other lanes as well.
            if (!(v > 0.0)) {
                ok[l] = false;
                continue;
            }
            ln[l] += std::log(v);
        }
    // Tested after the logarithms, so a flag raised by them counts too.
    if (!std::fetestexcept(kFlags))
        for (int l = 0; l < n; ++l)
            if (ok[l]) {
                // The constant is ln 2, which turns the summed powers of two into logarithms: an
                // exponent of -200 adds about -138.63.
                loglik[l] = ln[l] + static_cast<double>(exponent[l]) * 0.69314718055994530942;
                given[l] = true;
            }
    // Puts the caller's flags back as they were, which also drops those raised by this batch.
    std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
}

}  // namespace pedpoly::direct

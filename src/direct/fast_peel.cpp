#include "direct/fast_peel.h"

#include "direct/fast_peel_detail.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <utility>

namespace pedpoly::direct {

static_assert(sizeof(FastPeelInput) == 32 && sizeof(FastProgram::Step) == 48,
              "the program's records are packed: a large pedigree holds about one of each a person");

namespace {

using fast_detail::kMaxDigits;
using fast_detail::Odometer;
using fast_detail::pow2;
using fast_detail::kLeafCopies;
using fast_detail::rescale;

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

// Tau: the constants depend on tau, and each one's adjoint (w0 u prod) is
// added to adj_coef.
template <int K, int NIN, bool Tau>
void reverse_fixed(const double* __restrict__ arena, double* __restrict__ adjoint, const double* __restrict__ b_out,
                   double sigma, const double* __restrict__ coef, const double* __restrict__ u,
                   const FastPeelInput* __restrict__ in, double* __restrict__ bu, double* __restrict__ adj_coef) {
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
            if constexpr (Tau)
                for (int g = 0; g < 3; ++g) adj_coef[3 * j + g] += w0 * u[g] * prod[g];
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
                               const FastPeelInput*, double*, double*);

constexpr int kFixedInputs = FastProgram::Run::kFixedInputs;

template <int K, int... NIN>
constexpr std::array<ForwardKernel, sizeof...(NIN)> forward_row(std::integer_sequence<int, NIN...>) {
    return {&forward_fixed<K, NIN>...};
}
template <int K, int... NIN>
constexpr std::array<ReverseKernel, sizeof...(NIN)> reverse_row(std::integer_sequence<int, NIN...>) {
    return {&reverse_fixed<K, NIN, false>...};
}
using InputCounts = std::make_integer_sequence<int, kFixedInputs + 1>;
const std::array<ForwardKernel, kFixedInputs + 1> kForward[3] = {forward_row<1>(InputCounts{}), forward_row<2>(InputCounts{}),
                                                                 forward_row<3>(InputCounts{})};
const std::array<ReverseKernel, kFixedInputs + 1> kReverse[3] = {reverse_row<1>(InputCounts{}), reverse_row<2>(InputCounts{}),
                                                                 reverse_row<3>(InputCounts{})};


// The kernel of a step's shape (FastProgram::Run).
std::int32_t kernel_of(const FastProgram::Step& st) {
    const int n_in = st.in_end - st.in_begin;
    return st.k <= 3 && n_in <= kFixedInputs ? 5 * (st.k - 1) + n_in : FastProgram::Run::kGeneral;
}

// Puts v[i] at dest[i] for every i, in place (dest is left as 0, 1, 2, ...):
// a reordered program is never held twice.
template <class T>
void permute_in_place(std::vector<T>& v, std::vector<std::int32_t>& dest) {
    for (std::size_t i = 0; i < v.size(); ++i)
        while (static_cast<std::size_t>(dest[i]) != i) {
            const auto d = static_cast<std::size_t>(dest[i]);
            std::swap(v[i], v[d]);
            std::swap(dest[i], dest[d]);
        }
}

// Puts the steps (in the plan's order; each input's offset and each result
// still name the step that writes the message) in runs of one shape:
// repeatedly, every step whose inputs are written and whose shape has the
// most such steps, in the plan's order. Then lays the arena out in the new
// order (the forward pass writes it front to back, the reverse pass reads it
// back to front) and gives each message's adjoint a place of its own.
void schedule_in_runs(FastProgram& prog) {
    using Step = FastProgram::Step;
    const std::size_t n = prog.steps.size();
    const auto writer = [](const FastPeelInput& in) { return static_cast<std::size_t>(in.offset); };
    std::vector<std::int32_t> order;
    order.reserve(n);
    prog.runs.clear();
    {
        // readers of each step's message (one, but nothing here relies on it)
        std::vector<std::int32_t> pending(n, 0), reader_begin(n + 1, 0), readers;
        for (std::size_t s = 0; s < n; ++s) {
            const Step& st = prog.steps[s];
            pending[s] = st.in_end - st.in_begin;
            for (std::int32_t i = st.in_begin; i < st.in_end; ++i)
                ++reader_begin[writer(prog.inputs[static_cast<std::size_t>(i)]) + 1];
        }
        for (std::size_t s = 0; s < n; ++s) reader_begin[s + 1] += reader_begin[s];
        readers.resize(static_cast<std::size_t>(reader_begin[n]));
        {
            std::vector<std::int32_t> fill(reader_begin.begin(), reader_begin.end() - 1);
            for (std::size_t s = 0; s < n; ++s) {
                const Step& st = prog.steps[s];
                for (std::int32_t i = st.in_begin; i < st.in_end; ++i)
                    readers[static_cast<std::size_t>(fill[writer(prog.inputs[static_cast<std::size_t>(i)])]++)] =
                        static_cast<std::int32_t>(s);
            }
        }
        constexpr int kShapes = 5 * 3 + 1;  // bucket kernel + 1
        std::vector<std::int32_t> ready[kShapes];
        for (std::size_t s = 0; s < n; ++s)
            if (pending[s] == 0) ready[kernel_of(prog.steps[s]) + 1].push_back(static_cast<std::int32_t>(s));
        std::vector<std::int32_t> batch;
        while (order.size() < n) {
            int pick = -1;
            for (int b = 0; b < kShapes; ++b)
                if (!ready[b].empty() && (pick < 0 || ready[b].size() > ready[pick].size())) pick = b;
            if (pick < 0) throw std::logic_error("fast peel: a step reads a message never written");
            batch.clear();
            batch.swap(ready[pick]);
            std::sort(batch.begin(), batch.end());
            FastProgram::Run run;
            run.kernel = pick - 1;
            run.begin = static_cast<std::int32_t>(order.size());
            for (const std::int32_t s : batch) order.push_back(s);
            run.end = static_cast<std::int32_t>(order.size());
            run.distinct_end = run.end;
            prog.runs.push_back(run);
            for (const std::int32_t s : batch)
                for (std::int32_t r = reader_begin[static_cast<std::size_t>(s)]; r < reader_begin[static_cast<std::size_t>(s) + 1]; ++r) {
                    const auto rd = static_cast<std::size_t>(readers[static_cast<std::size_t>(r)]);
                    if (--pending[rd] == 0) ready[kernel_of(prog.steps[rd]) + 1].push_back(static_cast<std::int32_t>(rd));
                }
        }
    }
    // A step that reads no message (a child without descendants) makes a
    // table that depends only on its constants and its leaves: the first of
    // each kind is computed, the others repeat it (moved to the end of their
    // run, which holds every step of their shape: all are ready from the start).
    prog.repeats.clear();
    std::vector<std::int32_t> same(n, -1);
    std::size_t n_repeats = 0;
    {
        std::map<std::array<std::int32_t, 3>, std::int32_t> first;
        std::vector<std::int32_t> repeated;
        for (FastProgram::Run& run : prog.runs) {
            repeated.clear();
            std::int32_t kept = run.begin;
            for (std::int32_t i = run.begin; i < run.end; ++i) {
                const std::int32_t s = order[static_cast<std::size_t>(i)];
                const Step& st = prog.steps[static_cast<std::size_t>(s)];
                if (st.in_end == st.in_begin) {
                    const auto key = std::array<std::int32_t, 3>{st.k, st.coef, st.unary_set};
                    const auto it = first.emplace(key, s).first;
                    if (it->second != s) {
                        same[static_cast<std::size_t>(s)] = it->second;
                        repeated.push_back(s);
                        continue;
                    }
                }
                order[static_cast<std::size_t>(kept++)] = s;
            }
            run.distinct_end = kept;
            std::copy(repeated.begin(), repeated.end(), order.begin() + run.distinct_end);
            n_repeats += repeated.size();
        }
    }
    // the new layout: the tables, and apart from them the adjoints (one per step)
    std::int64_t at = 0, at_adj = 0;
    for (const std::int32_t s : order) {
        Step& st = prog.steps[static_cast<std::size_t>(s)];
        st.adj = at_adj;
        at_adj += st.out_size;
        if (same[static_cast<std::size_t>(s)] >= 0) continue;
        st.out = at;
        at += st.out_size;
    }
    for (std::size_t s = 0; s < n; ++s)
        if (same[s] >= 0) prog.steps[s].out = prog.steps[static_cast<std::size_t>(same[s])].out;
    prog.arena_size = at;
    prog.adjoint_size = at_adj;
    for (FastPeelInput& in : prog.inputs) {
        const Step& w = prog.steps[writer(in)];
        in.adj = w.adj;
        in.offset = w.out;
    }
    prog.result_adj.clear();
    for (std::int64_t& r : prog.results) {
        const Step& w = prog.steps[static_cast<std::size_t>(r)];
        prog.result_adj.push_back(w.adj);
        r = w.out;
    }
    prog.plan_order.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) prog.plan_order[static_cast<std::size_t>(order[i])] = static_cast<std::int32_t>(i);
    prog.repeats.reserve(n_repeats);
    for (std::size_t s = 0; s < n; ++s)
        if (same[s] >= 0)
            prog.repeats.push_back({prog.plan_order[s], prog.plan_order[static_cast<std::size_t>(same[s])]});
    std::vector<std::int32_t>().swap(same);
    {
        // each step's inputs, in the new order of the steps
        std::vector<std::int32_t> dest(prog.inputs.size());
        std::int32_t next = 0;
        for (const std::int32_t s : order) {
            const Step& st = prog.steps[static_cast<std::size_t>(s)];
            for (std::int32_t j = st.in_begin; j < st.in_end; ++j) dest[static_cast<std::size_t>(j)] = next++;
        }
        permute_in_place(prog.inputs, dest);
    }
    for (std::size_t s = 0; s < n; ++s) order[s] = prog.plan_order[s];
    permute_in_place(prog.steps, order);
    std::int32_t next = 0;
    for (Step& st : prog.steps) {
        const std::int32_t n_in = st.in_end - st.in_begin;
        st.in_begin = next;
        next += n_in;
        st.in_end = next;
    }
}

// A plan step whose message is all ones: not computed, not read.
constexpr std::int32_t kOnes = -1;

// The transmission constants of step ps: c[3 j + g] for every assignment j
// of the message's scope and genotype g of the variable (all 1 without
// transmissions), Mendelian under `chromosome`. With tau a parameter,
// recipe: the table entry of each transmission of each constant, child * 27
// + index, after n_tr (general/inheritance.h; direct/fast_transmission.h),
// and support: 1 where the constant can be nonzero at some tau, else 0.
void step_constants(const general::Plan& plan, const general::PlanStep& ps, core::Chromosome chromosome,
                    std::vector<double>& c, std::vector<std::uint8_t>* recipe = nullptr,
                    std::vector<double>* support = nullptr) {
    const int k = ps.scope_size;
    c.assign(static_cast<std::size_t>(3 * ps.out_size), 0.0);
    if (recipe != nullptr) recipe->assign(1, static_cast<std::uint8_t>(ps.trans_end - ps.trans_begin));
    if (support != nullptr) support->assign(c.size(), 0.0);
    const double* const table[2] = {general::mendelian_table(chromosome, general::kFemaleChild),
                                    general::mendelian_table(chromosome, general::kMaleChild)};
    // each transmission's running offset (on the stack but for a step with very many)
    const int n_tr = ps.trans_end - ps.trans_begin;
    std::int64_t toff[kMaxDigits * 2] = {};
    std::vector<std::int64_t> toff_heap;
    if (n_tr > kMaxDigits * 2) toff_heap.assign(static_cast<std::size_t>(n_tr), 0);
    std::int64_t* const to = n_tr > kMaxDigits * 2 ? toff_heap.data() : toff;
    Odometer odo;
    for (std::int64_t j = 0; j < ps.out_size; ++j) {
        for (int g = 0; g < 3; ++g) {
            double v = 1.0, can = 1.0;  // no transmission: all 1
            for (int t = ps.trans_begin; t < ps.trans_end; ++t) {
                const general::PlanTransmission& tr = plan.transmissions[static_cast<std::size_t>(t)];
                const std::int64_t at = to[t - ps.trans_begin] + g * tr.stride0;
                v *= table[tr.table][at];
                if (recipe != nullptr) recipe->push_back(static_cast<std::uint8_t>(27 * tr.table + at));
                if (support != nullptr) can *= general::transmission_support(chromosome, tr.table)[at];
            }
            c[static_cast<std::size_t>(3 * j + g)] = v;
            if (support != nullptr) (*support)[static_cast<std::size_t>(3 * j + g)] = can;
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
                const general::PlanTransmission& tr = plan.transmissions[static_cast<std::size_t>(t)];
                to[t - ps.trans_begin] += plan.deltas[static_cast<std::size_t>(tr.delta_begin + carried - 1)];
            }
    }
}

// The leaves of the variable's own factors: its founder prior (male_leaf
// for an X-linked male founder, 0 otherwise), then the penetrance factor of
// each of its rows the map counts (its class's, or under a per-person model
// its own), then its genotype restriction's indicator, as leaf bases.
void unary_leaves(const general::Plan& plan, const LeafMap& map, int var, std::int32_t male_leaf,
                  const FastProgram& prog, std::vector<std::int32_t>& list) {
    const auto v = static_cast<std::size_t>(var);
    list.clear();
    if (plan.var_founder[v]) list.push_back(plan.var_founder[v] == general::kMaleFounder ? male_leaf : 0);
    for (int i = plan.pen_begin[v]; i < plan.pen_begin[v + 1]; ++i) {
        const auto row = static_cast<std::size_t>(plan.pen_rows[static_cast<std::size_t>(i)]);
        if (!map.person.empty()) {
            if (map.person[row] >= 0) list.push_back(prog.person_leaf() + 3 * map.person[row]);
            continue;
        }
        const int kind = map.kind[row];
        if (kind >= 0) list.push_back(3 + 3 * kind);
    }
    if (!plan.var_mask.empty() && plan.var_mask[v] != 7) list.push_back(prog.mask_leaf() + 3 * (plan.var_mask[v] - 1));
}

}  // namespace

template <class V>
std::size_t capacity_bytes(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

namespace {

// A workspace array of at least n entries (a shared one may be longer).
template <class T>
void grow(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

// The arrays that grew entry by entry, at their size: a set of many small
// pedigrees holds one program each, and their spare capacity added up.
void shrink_program(FastProgram& prog) {
    prog.coefs.shrink_to_fit();
    prog.recipes.blocks.shrink_to_fit();
    prog.recipes.entries.shrink_to_fit();
    prog.unary.shrink_to_fit();
    prog.unary_sets.shrink_to_fit();
    prog.runs.shrink_to_fit();
    prog.repeats.shrink_to_fit();
    prog.results.shrink_to_fit();
    prog.result_adj.shrink_to_fit();
}

}  // namespace

std::size_t FastPeelWorkspace::bytes() const {
    return capacity_bytes(leaf) + capacity_bytes(unary) + capacity_bytes(bu) + capacity_bytes(adj_leaf) +
           capacity_bytes(arena) + capacity_bytes(adjoint) + capacity_bytes(shift) + capacity_bytes(prefix) +
           capacity_bytes(coef) + capacity_bytes(adj_coef);
}

std::size_t FastProgram::bytes() const {
    return capacity_bytes(steps) + capacity_bytes(inputs) + capacity_bytes(strides) + capacity_bytes(coefs) +
           capacity_bytes(unary) + capacity_bytes(unary_sets) + capacity_bytes(runs) + capacity_bytes(plan_order) +
           capacity_bytes(repeats) + capacity_bytes(results) + capacity_bytes(result_adj) + recipes.bytes() +
           capacity_bytes(step_var);
}

std::size_t FastPeel::bytes() const {
    return prog_.bytes() + (own_ ? sizeof(FastPeelWorkspace) + own_->bytes() : 0);
}

void FastPeel::compile(const general::Plan& plan, const LeafMap& map, const core::Inheritance& inheritance,
                       bool every_step) {
    compile_from(plan, map, inheritance, nullptr, every_step);
}

void FastPeel::compile(general::Plan&& plan, const LeafMap& map, const core::Inheritance& inheritance) {
    compile_from(plan, map, inheritance, &plan);
}

void FastPeel::compile_from(const general::Plan& plan, const LeafMap& map, const core::Inheritance& inheritance,
                            general::Plan* release, bool every_step) {
    prog_ = FastProgram{};
    prog_.classes = map.n_classes;
    prog_.persons = map.persons;
    prog_.masks = !plan.var_mask.empty();
    prog_.inheritance = inheritance;
    const core::Chromosome chromosome = inheritance.chromosome;
    // an autosomal male founder has the Hardy-Weinberg prior, leaf 0
    const std::int32_t male_leaf = inheritance.x_linked() ? prog_.male_leaf() : 0;
    const std::size_t n_plan = plan.steps.size();
    std::vector<double> c;
    std::vector<std::int32_t> list;
    // First pass: which steps send a message of ones (a variable with nothing
    // of its own and no messages but its transmission, such as a child of
    // unknown status without descendants: every row of its constants sums to
    // exactly 1, as the forward pass would find; its readers skip it), and
    // so the program's exact size, allocated once.
    std::vector<std::int32_t> fast_of(n_plan, kOnes);
    std::size_t n_steps = 0, n_inputs = 0, n_strides = 0;
    for (std::size_t s = 0; s < n_plan; ++s) {
        const general::PlanStep& ps = plan.steps[s];
        std::size_t n_in = 0;
        for (int i = ps.input_begin; i < ps.input_end; ++i)
            n_in += fast_of[static_cast<std::size_t>(plan.inputs[static_cast<std::size_t>(i)].from)] != kOnes;
        bool ones = n_in == 0 && !every_step;
        if (ones) {
            unary_leaves(plan, map, ps.var, male_leaf, prog_, list);
            ones = list.empty();
        }
        // Rows of a child's own transmission sum to 1 at every tau, as at
        // the Mendelian one.
        if (ones) {
            step_constants(plan, ps, chromosome, c);
            for (std::int64_t j = 0; ones && j < ps.out_size; ++j)
                ones = c[static_cast<std::size_t>(3 * j)] + c[static_cast<std::size_t>(3 * j + 1)] +
                           c[static_cast<std::size_t>(3 * j + 2)] ==
                       1.0;
        }
        if (ones) continue;
        fast_of[s] = static_cast<std::int32_t>(n_steps++);
        n_inputs += n_in;
        if (ps.scope_size > 3) n_strides += n_in * static_cast<std::size_t>(ps.scope_size);
    }
    prog_.steps.reserve(n_steps);
    prog_.inputs.reserve(n_inputs);
    prog_.strides.reserve(n_strides);
    std::map<std::vector<double>, std::int32_t> coef_index;
    std::map<std::vector<std::uint8_t>, std::int32_t> recipe_index;  // with tau a parameter
    std::vector<std::uint8_t> recipe;
    std::vector<double> support;
    std::map<std::vector<std::int32_t>, std::int32_t> unary_index;
    std::vector<char> read(n_steps, 0);  // read by a later step or a result
    for (std::size_t s = 0; s < n_plan; ++s) {
        if (fast_of[s] == kOnes) continue;
        const general::PlanStep& ps = plan.steps[s];
        Step st;
        st.k = ps.scope_size;
        st.out_size = static_cast<std::int32_t>(ps.out_size);
        const int k = ps.scope_size;
        st.in_begin = static_cast<std::int32_t>(prog_.inputs.size());
        for (int i = ps.input_begin; i < ps.input_end; ++i) {
            const general::PlanInput& pi = plan.inputs[static_cast<std::size_t>(i)];
            const std::int32_t from = fast_of[static_cast<std::size_t>(pi.from)];
            if (from == kOnes) continue;  // a message of ones: nothing to multiply
            Input in;
            in.offset = from;  // the step that writes it, until schedule_in_runs lays the arena out
            in.size = prog_.steps[static_cast<std::size_t>(from)].out_size;
            read[static_cast<std::size_t>(from)] = 1;
            // Strides: the first three in the input itself (all a step of at
            // most three variables has), the rest of a larger step in the program's strides.
            in.s[0] = k > 3 ? static_cast<std::int32_t>(prog_.strides.size()) : static_cast<std::int32_t>(pi.stride0);
            if (k > 3) prog_.strides.push_back(static_cast<std::int32_t>(pi.stride0));
            // carry delta of digit d = s_d - 2 (s_1 + .. + s_{d-1})
            std::int64_t below = 0;
            for (int d = 1; d < k; ++d) {
                const std::int64_t sd = plan.deltas[static_cast<std::size_t>(pi.delta_begin + d - 1)] + 2 * below;
                if (k > 3) prog_.strides.push_back(static_cast<std::int32_t>(sd));
                if (k <= 3) in.s[d] = static_cast<std::int32_t>(sd);
                below += sd;
            }
            prog_.inputs.push_back(in);
        }
        st.in_end = static_cast<std::int32_t>(prog_.inputs.size());
        prog_.max_inputs = std::max(prog_.max_inputs, st.in_end - st.in_begin);
        if (!inheritance.transmission) {
            step_constants(plan, ps, chromosome, c);
            auto it = coef_index.find(c);
            if (it == coef_index.end()) {
                it = coef_index.emplace(c, static_cast<std::int32_t>(prog_.coefs.size())).first;
                prog_.coefs.insert(prog_.coefs.end(), c.begin(), c.end());
            }
            st.coef = it->second;
        } else {
            // Constants of one recipe are equal at every tau: one block each,
            // holding where they can be nonzero until a point fills them.
            step_constants(plan, ps, chromosome, c, &recipe, &support);
            const int n_tr = recipe[0];
            // the key: n_tr, the entries, the support, and the count of
            // constants (steps without transmissions have no entries to
            // tell them apart)
            const std::size_t n_entries = recipe.size() - 1;
            for (const double v : support) recipe.push_back(v != 0.0 ? 1 : 0);
            for (int shift = 0; shift < 32; shift += 8) recipe.push_back(static_cast<std::uint8_t>(c.size() >> shift));
            auto it = recipe_index.find(recipe);
            if (it == recipe_index.end()) {
                TransmissionRecipes::Block b;
                b.coef = static_cast<std::int32_t>(prog_.coefs.size());
                b.size = static_cast<std::int32_t>(c.size());
                b.recipe = static_cast<std::int32_t>(prog_.recipes.entries.size());
                b.n_tr = n_tr;
                prog_.recipes.entries.insert(prog_.recipes.entries.end(), recipe.begin() + 1,
                                             recipe.begin() + 1 + static_cast<std::ptrdiff_t>(n_entries));
                prog_.recipes.blocks.push_back(b);
                prog_.coefs.insert(prog_.coefs.end(), support.begin(), support.end());
                it = recipe_index.emplace(recipe, b.coef).first;
            }
            st.coef = it->second;
        }
        unary_leaves(plan, map, ps.var, male_leaf, prog_, list);
        {
            auto it = unary_index.find(list);
            if (it == unary_index.end()) {
                FastProgram::UnarySet set;
                set.unary_begin = static_cast<std::int32_t>(prog_.unary.size());
                prog_.unary.insert(prog_.unary.end(), list.begin(), list.end());
                set.unary_end = static_cast<std::int32_t>(prog_.unary.size());
                it = unary_index.emplace(list, static_cast<std::int32_t>(prog_.unary_sets.size())).first;
                prog_.unary_sets.push_back(set);
                prog_.max_unary = std::max(prog_.max_unary, static_cast<int>(list.size()));
            }
            st.unary_set = it->second;
            st.unary_begin = prog_.unary_sets[static_cast<std::size_t>(it->second)].unary_begin;
            st.unary_end = prog_.unary_sets[static_cast<std::size_t>(it->second)].unary_end;
        }
        // a step of one variable leaves a scalar: a factor of L
        if (k == 1) {
            prog_.results.push_back(fast_of[s]);
            read[static_cast<std::size_t>(fast_of[s])] = 1;
        }
        prog_.steps.push_back(st);
        if (every_step) prog_.step_var.push_back(ps.var);
    }
    std::vector<std::int32_t>().swap(fast_of);
    // The program holds all it needs: a plan given away goes before the steps are scheduled.
    if (release != nullptr) *release = general::Plan{};
    // Every message read by a later step or a result: each adjoint is then
    // seeded or cleared by its reader before it is read, and the adjoints
    // need no clearing per point.
    prog_.every_message_read = std::find(read.begin(), read.end(), 0) == read.end();
    std::vector<char>().swap(read);
    schedule_in_runs(prog_);
    if (every_step) {
        std::vector<std::int32_t> var(prog_.step_var.size());
        for (std::size_t i = 0; i < var.size(); ++i) var[static_cast<std::size_t>(prog_.plan_order[i])] = prog_.step_var[i];
        prog_.step_var = std::move(var);
    }
    shrink_program(prog_);
}

namespace {

// What a run of steps reads and writes.
struct Pass {
    double* arena;
    double* adjoint;
    const double* unary;  // 3 per unary set
    double* bu;           // 3 per step
    std::int32_t* shift;
    const FastProgram::Step* steps;
    const FastPeelInput* inputs;
    const double* coefs;
    double* adj_coef;  // with tau a parameter: the constants' adjoints
};

template <int K, int NIN>
void forward_run(const Pass& p, std::int32_t begin, std::int32_t end) {
    constexpr std::int32_t kSize = K == 1 ? 1 : K == 2 ? 3 : 9;
    for (std::int32_t s = begin; s < end; ++s) {
        const FastProgram::Step& st = p.steps[s];
        double* const out = p.arena + st.out;
        const double big = forward_fixed<K, NIN>(p.arena, out, p.coefs + st.coef, p.unary + 3 * st.unary_set, p.inputs + st.in_begin);
        p.shift[s] = rescale(out, kSize, big);
    }
}

template <int K, int NIN, bool Tau>
void reverse_run(const Pass& p, std::int32_t begin, std::int32_t end) {
    for (std::int32_t s = end; s-- > begin;) {
        const FastProgram::Step& st = p.steps[s];
        double bu[3] = {0.0, 0.0, 0.0};
        const int shift = p.shift[s];
        reverse_fixed<K, NIN, Tau>(p.arena, p.adjoint, p.adjoint + st.adj, shift != 0 ? pow2(-shift) : 1.0,
                                   p.coefs + st.coef, p.unary + 3 * st.unary_set, p.inputs + st.in_begin, bu,
                                   Tau ? p.adj_coef + st.coef : nullptr);
        double* const to = p.bu + 3 * static_cast<std::size_t>(s);
        to[0] = bu[0];
        to[1] = bu[1];
        to[2] = bu[2];
    }
}

using RunKernel = void (*)(const Pass&, std::int32_t, std::int32_t);

template <int K, int... NIN>
constexpr std::array<RunKernel, sizeof...(NIN)> forward_runs(std::integer_sequence<int, NIN...>) {
    return {&forward_run<K, NIN>...};
}
template <int K, bool Tau, int... NIN>
constexpr std::array<RunKernel, sizeof...(NIN)> reverse_runs(std::integer_sequence<int, NIN...>) {
    return {&reverse_run<K, NIN, Tau>...};
}
const std::array<RunKernel, kFixedInputs + 1> kForwardRun[3] = {forward_runs<1>(InputCounts{}), forward_runs<2>(InputCounts{}),
                                                               forward_runs<3>(InputCounts{})};
// [tau a parameter][digits - 1]
const std::array<RunKernel, kFixedInputs + 1> kReverseRun[2][3] = {
    {reverse_runs<1, false>(InputCounts{}), reverse_runs<2, false>(InputCounts{}), reverse_runs<3, false>(InputCounts{})},
    {reverse_runs<1, true>(InputCounts{}), reverse_runs<2, true>(InputCounts{}), reverse_runs<3, true>(InputCounts{})}};

}  // namespace

void FastPeel::forward() {
    for (std::size_t c = 0; c < prog_.unary_sets.size(); ++c) {
        const FastProgram::UnarySet& set = prog_.unary_sets[c];
        double u[3] = {1.0, 1.0, 1.0};
        for (int f = set.unary_begin; f < set.unary_end; ++f) {
            const double* l = w_->leaf.data() + prog_.unary[static_cast<std::size_t>(f)];
            u[0] *= l[0];
            u[1] *= l[1];
            u[2] *= l[2];
        }
        for (int g = 0; g < 3; ++g) w_->unary[3 * c + static_cast<std::size_t>(g)] = u[g];
    }
    const bool tau = prog_.inheritance.transmission;
    const Pass p{w_->arena.data(), w_->adjoint.data(), w_->unary.data(), w_->bu.data(), w_->shift.data(),
                 prog_.steps.data(), prog_.inputs.data(), tau ? w_->coef.data() : prog_.coefs.data(),
                 w_->adj_coef.data()};
    const fast_detail::PointArrays point{w_->arena.data(), w_->adjoint.data(), w_->unary.data(), w_->bu.data(),
                                         w_->shift.data(),   p.coefs,           w_->adj_coef.data(), &w_->prefix};
    for (const FastProgram::Run& run : prog_.runs) {
        if (run.kernel == FastProgram::Run::kGeneral) {
            for (std::int32_t s = run.begin; s < run.distinct_end; ++s) {
                if (tau) fast_detail::general_step<false, true, 1>(prog_, point, static_cast<std::size_t>(s));
                else fast_detail::general_step<false, false, 1>(prog_, point, static_cast<std::size_t>(s));
            }
            continue;
        }
        kForwardRun[run.kernel / 5][static_cast<std::size_t>(run.kernel % 5)](p, run.begin, run.distinct_end);
    }
    for (const auto& [s, of] : prog_.repeats) w_->shift[static_cast<std::size_t>(s)] = w_->shift[static_cast<std::size_t>(of)];
}

void FastPeel::reverse() {
    const bool tau = prog_.inheritance.transmission;
    const Pass p{w_->arena.data(), w_->adjoint.data(), w_->unary.data(), w_->bu.data(), w_->shift.data(),
                 prog_.steps.data(), prog_.inputs.data(), tau ? w_->coef.data() : prog_.coefs.data(),
                 w_->adj_coef.data()};
    const fast_detail::PointArrays point{w_->arena.data(), w_->adjoint.data(), w_->unary.data(), w_->bu.data(),
                                         w_->shift.data(),   p.coefs,           w_->adj_coef.data(), &w_->prefix};
    for (std::size_t r = prog_.runs.size(); r-- > 0;) {
        const FastProgram::Run& run = prog_.runs[r];
        if (run.kernel == FastProgram::Run::kGeneral) {
            for (std::int32_t s = run.end; s-- > run.begin;) {
                if (tau) fast_detail::general_step<true, true, 1>(prog_, point, static_cast<std::size_t>(s));
                else fast_detail::general_step<true, false, 1>(prog_, point, static_cast<std::size_t>(s));
            }
            continue;
        }
        kReverseRun[tau ? 1 : 0][run.kernel / 5][static_cast<std::size_t>(run.kernel % 5)](p, run.begin, run.end);
    }
    fast_detail::leaf_adjoints_in_plan_order(prog_, w_->leaf.data(), w_->adj_leaf.data(), w_->bu.data());
}

// Both entries: the workspace sized, the caller's floating-point flags kept,
// fill(leaf, coef) writing the leaves (and the constants with tau a
// parameter), the passes, then chain(adj_leaf, adj_coef), which turns the
// adjoints into the gradient its caller wants (false: not given); a flag
// raised by any of it sends the point elsewhere.
template <class Fill, class Chain>
FastPeel::Result FastPeel::run_passes(double* loglik, bool gradient, FastPeelWorkspace* workspace, Fill&& fill,
                                      Chain&& chain) {
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    if (workspace == nullptr) {
        if (!own_) own_ = std::make_unique<FastPeelWorkspace>();
        workspace = own_.get();
    }
    FastPeelWorkspace& w = *workspace;
    w_ = workspace;
    const std::size_t n_leaves = static_cast<std::size_t>(prog_.leaves());
    grow(w.leaf, n_leaves);
    grow(w.arena, static_cast<std::size_t>(prog_.arena_size));
    grow(w.shift, prog_.steps.size());
    grow(w.unary, 3 * prog_.unary_sets.size());
    if (gradient) {
        grow(w.adjoint, static_cast<std::size_t>(prog_.adjoint_size));
        grow(w.adj_leaf, kLeafCopies * n_leaves);
        grow(w.bu, 3 * prog_.steps.size());
    }
    const bool tau = prog_.inheritance.transmission;
    if (tau) {
        grow(w.coef, prog_.coefs.size());
        grow(w.adj_coef, prog_.coefs.size());
    }
    std::fexcept_t saved;
    std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
    std::feclearexcept(kFlags);

    fill(w.leaf.data(), w.coef.data());
    fast_detail::set_mask_leaves(prog_, w.leaf.data());
    forward();
    double ln = 0.0;
    long long exponent = 0;
    bool ok = true;
    for (std::size_t s = 0; s < prog_.steps.size(); ++s) exponent += w.shift[s];
    for (const std::int64_t r : prog_.results) {
        const double v = w.arena[static_cast<std::size_t>(r)];
        if (!(v > 0.0)) ok = false;
        ln += std::log(v);
    }
    ok = ok && !std::fetestexcept(kFlags);
    Result result = Result::none;
    if (ok) {
        *loglik = ln + static_cast<double>(exponent) * 0.69314718055994530942;
        result = Result::value;
    }
    if (ok && gradient) {
        if (!prog_.every_message_read) std::fill(w.adjoint.begin(), w.adjoint.begin() + prog_.adjoint_size, 0.0);
        if (tau) std::fill(w.adj_coef.begin(), w.adj_coef.begin() + static_cast<std::ptrdiff_t>(prog_.coefs.size()), 0.0);
        std::fill(w.adj_leaf.begin(), w.adj_leaf.begin() + static_cast<std::ptrdiff_t>(kLeafCopies * n_leaves), 0.0);
        for (std::size_t i = 0; i < prog_.results.size(); ++i)
            w.adjoint[static_cast<std::size_t>(prog_.result_adj[i])] = 1.0 / w.arena[static_cast<std::size_t>(prog_.results[i])];
        reverse();
        for (std::size_t c = 1; c < kLeafCopies; ++c)
            for (std::size_t i = 0; i < n_leaves; ++i) w.adj_leaf[i] += w.adj_leaf[c * n_leaves + i];
        if (chain(static_cast<const double*>(w.adj_leaf.data()), static_cast<const double*>(w.adj_coef.data())) &&
            !std::fetestexcept(kFlags))
            result = Result::value_and_gradient;
    }
    std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
    return result;
}

namespace {

// The leaves and constants that p and tau give (the founder priors, an
// X-linked male founder's, the steps' constants with tau a parameter), from
// pt = (p, then tau0..tau2 when a parameter): every entry's own.
void fill_inheritance(const FastProgram& prog, const double* pt, double* leaf, double* coef, double* table) {
    const double p = pt[0], q = 1.0 - p;
    leaf[0] = p * p;
    leaf[1] = 2.0 * p * q;
    leaf[2] = q * q;
    if (prog.inheritance.x_linked()) {
        const auto male = static_cast<std::size_t>(prog.male_leaf());
        leaf[male] = p;
        leaf[male + 1] = 0.0;
        leaf[male + 2] = q;
    }
    if (prog.inheritance.transmission) {
        for (int child = 0; child < 2; ++child)
            general::transmission_table(prog.inheritance.chromosome, child, pt + 1, table + 27 * child);
        prog.recipes.fill(table, prog.coefs.data(), coef);
    }
}

// Their chain rule: d ln L / d (p, tau) into d from the leaves' and the
// constants' adjoints.
void chain_inheritance(const FastProgram& prog, const double* pt, const double* adj_leaf, const double* adj_coef,
                       const double* table, double* d) {
    const double p = pt[0], q = 1.0 - p;
    d[0] = adj_leaf[0] * (2.0 * p) + adj_leaf[1] * (2.0 * (1.0 - 2.0 * p)) - adj_leaf[2] * (2.0 * q);
    if (prog.inheritance.x_linked()) {
        const auto male = static_cast<std::size_t>(prog.male_leaf());
        d[0] += adj_leaf[male] - adj_leaf[male + 2];
    }
    if (prog.inheritance.transmission) {
        // d ln L / d tau: the constants' adjoints to the table entries,
        // then through each entry's derivative in tau
        double adj_table[54] = {};
        prog.recipes.entry_adjoints(table, prog.coefs.data(), adj_coef, adj_table,
                                    [](double a, double b) { return a * b; }, [](double& a, double b) { a += b; });
        transmission_gradient(prog.inheritance.chromosome, pt + 1, adj_table, d + 1);
    }
}

}  // namespace

void fast_detail::point_leaves(const FastProgram& prog, const double* x, double* leaf, double* coef, double* table) {
    fill_inheritance(prog, x + prog.inheritance.layout(prog.classes).freq(), leaf, coef, table);
    for (int c = 0; c < prog.classes; ++c)
        for (int g = 0; g < 3; ++g) {
            leaf[static_cast<std::size_t>(3 + 6 * c + g)] = x[3 * c + g];
            leaf[static_cast<std::size_t>(3 + 6 * c + 3 + g)] = 1.0 - x[3 * c + g];
        }
}

FastPeel::Result FastPeel::evaluate(const double* x, double* loglik, double* gradient, FastPeelWorkspace* workspace) {
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    const core::ParameterLayout layout = prog_.inheritance.layout(prog_.classes);
    const double* const pt = x + layout.freq();
    double table[54];
    auto fill = [&](double* leaf, double* coef) { fast_detail::point_leaves(prog_, x, leaf, coef, table); };
    auto chain = [&](const double* adj_leaf, const double* adj_coef) {
        double d[3 * 8 + 4];
        for (int c = 0; c < prog_.classes; ++c)
            for (int g = 0; g < 3; ++g)
                d[3 * c + g] = adj_leaf[static_cast<std::size_t>(3 + 6 * c + g)] -
                               adj_leaf[static_cast<std::size_t>(3 + 6 * c + 3 + g)];
        chain_inheritance(prog_, pt, adj_leaf, adj_coef, table, d + layout.freq());
        if (std::fetestexcept(kFlags)) return false;
        std::copy(d, d + prog_.params(), gradient);
        return true;
    };
    return run_passes(loglik, gradient != nullptr, workspace, fill, chain);
}

FastPeel::Result FastPeel::evaluate_persons(const double* person_leaf, const double* pt, double* loglik,
                                            double* adj_person, double* d_pt, FastPeelWorkspace* workspace) {
    constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    const std::size_t base = static_cast<std::size_t>(prog_.person_leaf()), n = 3 * static_cast<std::size_t>(prog_.persons);
    double table[54];
    auto fill = [&](double* leaf, double* coef) {
        fill_inheritance(prog_, pt, leaf, coef, table);
        std::copy(person_leaf, person_leaf + n, leaf + base);
    };
    auto chain = [&](const double* adj, const double* adj_coef) {
        std::copy(adj + base, adj + base + n, adj_person);
        chain_inheritance(prog_, pt, adj, adj_coef, table, d_pt);
        return !std::fetestexcept(kFlags);
    };
    return run_passes(loglik, adj_person != nullptr, workspace, fill, chain);
}

bool FastPeel::posteriors(const double* x, double* posterior, FastPeelWorkspace* workspace) {
    if (prog_.step_var.size() != prog_.steps.size()) return false;
    double lnl = 0.0, gradient[3 * 8 + 4];
    if (evaluate(x, &lnl, gradient, workspace) != Result::value_and_gradient) return false;
    return last_posteriors(posterior);
}

bool FastPeel::last_posteriors(double* posterior) const {
    if (prog_.step_var.size() != prog_.steps.size() || w_ == nullptr) return false;
    const FastPeelWorkspace& w = *w_;
    for (std::size_t s = 0; s < prog_.steps.size(); ++s) {
        const double* u = w.unary.data() + 3 * static_cast<std::size_t>(prog_.steps[s].unary_set);
        const double* b = w.bu.data() + 3 * s;
        const double t[3] = {u[0] * b[0], u[1] * b[1], u[2] * b[2]};
        const double sum = t[0] + t[1] + t[2];
        if (!(sum > 0.0) || !std::isfinite(sum)) return false;
        double* out = posterior + 3 * static_cast<std::size_t>(prog_.step_var[s]);
        for (int g = 0; g < 3; ++g) out[g] = t[g] / sum;
    }
    return true;
}

}  // namespace pedpoly::direct

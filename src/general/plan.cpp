// make_plan: variables and factors of the part, the greedy order, the
// estimate against the budget, then the flat step tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "general/elimination_order.h"
#include "core/inheritance.h"
#include "general/plan_detail.h"
#include "pedpoly.h"

namespace pedpoly::general {

// Symmetric in the two parents. Each line is one mother's genotype; in it,
// one triple (child 1/1, 1/2, 2/2) per father's genotype 1/1, 1/2, 2/2.
const double kTransmission[27] = {
    1.0, 0.0, 0.0,   0.5, 0.5, 0.0,    0.0, 1.0, 0.0,  // mother 1/1
    0.5, 0.5, 0.0,   0.25, 0.5, 0.25,  0.0, 0.5, 0.5,  // mother 1/2
    0.0, 1.0, 0.0,   0.0, 0.5, 0.5,    0.0, 0.0, 1.0,  // mother 2/2
};

static_assert(sizeof(PlanStep) == 32 && sizeof(PlanInput) == 16 && sizeof(PlanTransmission) == 8,
              "a large pedigree's plan holds about one step and one message read a person");

std::vector<int> variable_of_rows(const core::Pedigree& ped, std::size_t* n_vars) {
    // A pedigree kept without twins may have dropped twin_of: every row is its own group.
    const auto group = [&](size_t r) { return ped.twin_of.empty() ? r : static_cast<size_t>(ped.twin_of[r]); };
    const size_t n = static_cast<size_t>(ped.n);
    std::vector<int> var_of_row(n, -1);
    // One variable per twin group, numbered in the order of its first member
    // in the part (members share parents, so they are in the part together,
    // but a childless founder twin is not).
    std::vector<int> group_var(n, -1);
    int nv = 0;
    for (size_t r = 0; r < n; ++r) {
        if (!ped.in_part[r]) continue;
        int& var = group_var[group(r)];
        if (var < 0) var = nv++;
        var_of_row[r] = var;
    }
    if (n_vars != nullptr) *n_vars = static_cast<size_t>(nv);
    return var_of_row;
}

namespace {

// Sets beyond this are refused whatever the budget: 3^40 table entries.
constexpr int kMaxSet = 40;

struct Variables {
    std::vector<int> var_of_row;                 // -1 outside the part
    std::vector<int> rep_row;                    // representative row per variable
    std::vector<std::array<int, 3>> families;    // (child, father, mother) variables
    std::vector<int> depth;                      // generation, founders 0
};

Variables collect_variables(const core::Pedigree& ped) {
    Variables v;
    size_t nv = 0;
    v.var_of_row = variable_of_rows(ped, &nv);
    v.rep_row.assign(nv, -1);
    for (size_t r = 0; r < v.var_of_row.size(); ++r) {
        const int var = v.var_of_row[r];
        if (var >= 0 && v.rep_row[static_cast<size_t>(var)] < 0) v.rep_row[static_cast<size_t>(var)] = static_cast<int>(r);
    }
    size_t n_families = 0;
    for (size_t x = 0; x < nv; ++x) n_families += ped.father[static_cast<size_t>(v.rep_row[x])] >= 0;
    v.families.reserve(n_families);
    // Children of each variable (CSR), for the generations.
    std::vector<int> kid_begin(nv + 1, 0);
    for (size_t x = 0; x < nv; ++x) {
        const int r = v.rep_row[x];
        if (ped.father[static_cast<size_t>(r)] < 0) continue;
        const int f = v.var_of_row[static_cast<size_t>(ped.father[static_cast<size_t>(r)])];
        const int m = v.var_of_row[static_cast<size_t>(ped.mother[static_cast<size_t>(r)])];
        v.families.push_back({static_cast<int>(x), f, m});
        ++kid_begin[static_cast<size_t>(f) + 1];
        ++kid_begin[static_cast<size_t>(m) + 1];
    }
    for (size_t x = 0; x < nv; ++x) kid_begin[x + 1] += kid_begin[x];
    std::vector<int> kids(static_cast<size_t>(kid_begin[nv]));
    std::vector<int> indegree(nv, 0);
    {
        std::vector<int> fill(kid_begin.begin(), kid_begin.end() - 1);
        for (const auto& fam : v.families) {
            indegree[static_cast<size_t>(fam[0])] = 2;
            kids[static_cast<size_t>(fill[static_cast<size_t>(fam[1])]++)] = fam[0];
            kids[static_cast<size_t>(fill[static_cast<size_t>(fam[2])]++)] = fam[0];
        }
    }
    // Generations by a topological pass (ancestry has no cycle once validated).
    v.depth.assign(nv, 0);
    std::vector<int> ready;
    for (size_t x = 0; x < nv; ++x)
        if (indegree[x] == 0) ready.push_back(static_cast<int>(x));
    while (!ready.empty()) {
        const int x = ready.back();
        ready.pop_back();
        for (int i = kid_begin[static_cast<size_t>(x)]; i < kid_begin[static_cast<size_t>(x) + 1]; ++i) {
            const int c = kids[static_cast<size_t>(i)];
            v.depth[static_cast<size_t>(c)] = std::max(v.depth[static_cast<size_t>(c)], v.depth[static_cast<size_t>(x)] + 1);
            if (--indegree[static_cast<size_t>(c)] == 0) ready.push_back(c);
        }
    }
    return v;
}

// Arena placement by size class (3^j entries): a freed table's place is
// reused by the next table of the same size. Counts in double so that a
// refused plan's sizes cannot overflow.
class ArenaSimulator {
public:
    double place(int size_class, double entries) {
        auto& list = free_[static_cast<size_t>(size_class)];
        double at;
        if (!list.empty()) {
            at = list.back();
            list.pop_back();
        } else {
            at = top_;
            top_ += entries;
        }
        return at;
    }
    void release(int size_class, double at) { free_[static_cast<size_t>(size_class)].push_back(at); }
    double top() const { return top_; }
    // Once placing is done: the free lists can hold a place per message.
    void forget_free_places() {
        for (auto& list : free_) std::vector<double>().swap(list);
    }

private:
    std::array<std::vector<double>, kMaxSet + 1> free_;
    double top_ = 0.0;
};

// Singly linked lists of indices, appended at the tail: the messages waiting
// in each variable's bucket, in the order they were made, in three flat arrays.
class Buckets {
public:
    Buckets(size_t n_lists, size_t n_items) : head_(n_lists, -1), tail_(n_lists, -1) { next_.reserve(n_items); }
    void append(int list, int item) {
        if (next_.size() <= static_cast<size_t>(item)) next_.resize(static_cast<size_t>(item) + 1, -1);
        int& t = tail_[static_cast<size_t>(list)];
        if (t < 0) head_[static_cast<size_t>(list)] = item;
        else next_[static_cast<size_t>(t)] = item;
        t = item;
    }
    template <class Fn>
    void for_each(int list, Fn fn) const {
        for (int m = head_[static_cast<size_t>(list)]; m >= 0; m = next_[static_cast<size_t>(m)]) fn(m);
    }
    // Once nothing more is appended: the tails go.
    void stop_appending() { std::vector<int>().swap(tail_); }
    int count(int list) const {
        int c = 0;
        for_each(list, [&](int) { ++c; });
        return c;
    }

private:
    std::vector<int> head_, tail_, next_;
};

template <class V>
size_t capacity_bytes(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

}  // namespace

int make_plan(const core::Pedigree& ped, const PlanBudget& budget, Plan& out, PlanEstimate* estimate) {
    try {
        Plan plan;
        PlanEstimate est;
        est.loops = ped.loops;
        Variables vars = collect_variables(ped);
        const int nv = static_cast<int>(vars.rep_row.size());
        plan.n_vars = nv;
        // Rows of the variables and the steps' scopes: read while planning only.
        std::vector<int> var_row = std::move(vars.rep_row);
        std::vector<int> scope_vars;
        // Sexes, which an X-linked model reads (an autosomal one ignores them).
        std::vector<char> var_male(static_cast<size_t>(nv), 0);
        {
            const std::vector<char> is_father = core::mark_fathers(ped);
            for (int x = 0; x < nv; ++x)
                var_male[static_cast<size_t>(x)] = core::effective_sex(ped, is_father, var_row[static_cast<size_t>(x)]) == 1;
        }
        plan.var_founder.resize(static_cast<size_t>(nv));
        for (int x = 0; x < nv; ++x) {
            const int r = var_row[static_cast<size_t>(x)];
            plan.var_founder[static_cast<size_t>(x)] =
                ped.father[static_cast<size_t>(r)] >= 0 ? 0 : var_male[static_cast<size_t>(x)] ? kMaleFounder : kFounder;
        }
        if (!ped.genotype.empty()) {
            plan.var_mask.assign(static_cast<size_t>(nv), 7);
            for (int r = 0; r < ped.n; ++r)
                if (ped.in_part[static_cast<size_t>(r)])
                    plan.var_mask[static_cast<size_t>(vars.var_of_row[static_cast<size_t>(r)])] &= ped.genotype[static_cast<size_t>(r)];
        }
        plan.pen_begin.assign(static_cast<size_t>(nv) + 1, 0);
        for (int r = 0; r < ped.n; ++r)
            if (ped.in_part[static_cast<size_t>(r)] && ped.status[static_cast<size_t>(r)] != 0)
                ++plan.pen_begin[static_cast<size_t>(vars.var_of_row[static_cast<size_t>(r)]) + 1];
        for (int x = 0; x < nv; ++x) plan.pen_begin[static_cast<size_t>(x) + 1] += plan.pen_begin[static_cast<size_t>(x)];
        plan.pen_rows.resize(static_cast<size_t>(plan.pen_begin.back()));
        {
            std::vector<int> fill(plan.pen_begin.begin(), plan.pen_begin.end() - 1);
            for (int r = 0; r < ped.n; ++r)
                if (ped.in_part[static_cast<size_t>(r)] && ped.status[static_cast<size_t>(r)] != 0)
                    plan.pen_rows[static_cast<size_t>(fill[static_cast<size_t>(vars.var_of_row[static_cast<size_t>(r)])]++)] = r;
        }
        std::vector<int>().swap(vars.var_of_row);

        // The largest set the work budget can afford at all: stop the order
        // there rather than plan a hopeless peel.
        int affordable = 1;
        while (affordable < kMaxSet && std::pow(3.0, affordable + 1) * budget.term_bound <= budget.max_work) ++affordable;
        detail::EliminationOrder order =
            detail::greedy_elimination_order(nv, vars.families, vars.depth, affordable);
        std::vector<int>().swap(vars.depth);

        // Symbolic bucket elimination: the scope and arena place of every
        // message, and the estimate. Message m is the output of step m.
        std::vector<int> pos(static_cast<size_t>(nv), nv);
        for (size_t s = 0; s < order.order.size(); ++s) pos[static_cast<size_t>(order.order[s])] = static_cast<int>(s);
        // Each transmission factor goes to the bucket of its first-eliminated
        // variable (CSR, families in their order).
        std::vector<int> trans_begin(static_cast<size_t>(nv) + 1, 0), trans_of;
        {
            std::vector<int> first_of(vars.families.size());
            for (size_t f = 0; f < vars.families.size(); ++f) {
                const auto& fam = vars.families[f];
                int first = fam[0];
                for (int x : fam)
                    if (pos[static_cast<size_t>(x)] < pos[static_cast<size_t>(first)]) first = x;
                first_of[f] = first;
                ++trans_begin[static_cast<size_t>(first) + 1];
            }
            for (int x = 0; x < nv; ++x) trans_begin[static_cast<size_t>(x) + 1] += trans_begin[static_cast<size_t>(x)];
            trans_of.resize(vars.families.size());
            std::vector<int> fill(trans_begin.begin(), trans_begin.end() - 1);
            for (size_t f = 0; f < vars.families.size(); ++f)
                trans_of[static_cast<size_t>(fill[static_cast<size_t>(first_of[f])]++)] = static_cast<int>(f);
        }
        auto for_each_trans = [&](int v, auto fn) {
            for (int i = trans_begin[static_cast<size_t>(v)]; i < trans_begin[static_cast<size_t>(v) + 1]; ++i)
                fn(trans_of[static_cast<size_t>(i)]);
        };
        Buckets bucket_msgs(static_cast<size_t>(nv), order.order.size());
        plan.steps.reserve(order.order.size());
        scope_vars.reserve(3 * order.order.size());  // a loop-free pedigree's sets have at most 3 variables
        std::vector<int> scope_begin_of;  // where each step's scope is in scope_vars
        scope_begin_of.reserve(order.order.size());
        // Each message's arena place (in double, so that a refused plan's
        // places cannot overflow; stored in its step once the plan is
        // accepted), and the steps that leave a scalar, L's factors.
        std::vector<double> place;
        place.reserve(order.order.size());
        std::vector<int> result_steps;
        std::vector<int> in_scope(static_cast<size_t>(nv), -1);
        ArenaSimulator arena;
        int largest_step = -1;
        const double bpe = budget.bytes_per_entry;
        // Polynomial budget: the phenotyped individuals of each class whose
        // penetrances have entered each message (a variable's enter the
        // message of its step, and messages add up as they are consumed, each
        // once), and the bytes of terms each message was given.
        const size_t n_cls = static_cast<size_t>(std::max(ped.n_classes, 1));
        std::vector<int> message_k;  // n_cls per message
        std::vector<int> step_k(n_cls);
        std::vector<double> message_terms;
        double live_term_bytes = 0.0;
        double kept_entries = 0.0;  // of every message
        for (size_t s = 0; s < order.order.size(); ++s) {
            const int v = order.order[s];
            const int scope_begin = static_cast<int>(scope_vars.size());
            scope_begin_of.push_back(scope_begin);
            scope_vars.push_back(v);
            in_scope[static_cast<size_t>(v)] = static_cast<int>(s);
            auto add = [&](int x) {
                if (in_scope[static_cast<size_t>(x)] == static_cast<int>(s)) return;
                in_scope[static_cast<size_t>(x)] = static_cast<int>(s);
                scope_vars.push_back(x);
            };
            for_each_trans(v, [&](int f) {
                for (int x : vars.families[static_cast<size_t>(f)]) add(x);
            });
            bucket_msgs.for_each(v, [&](int m) {
                const PlanStep& from = plan.steps[static_cast<size_t>(m)];
                for (int i = 1; i < from.scope_size; ++i) add(scope_vars[static_cast<size_t>(scope_begin_of[static_cast<size_t>(m)] + i)]);
            });
            std::sort(scope_vars.begin() + scope_begin + 1, scope_vars.end(),
                      [&](int a, int b) { return pos[static_cast<size_t>(a)] < pos[static_cast<size_t>(b)]; });
            const int k = static_cast<int>(scope_vars.size()) - scope_begin;
            PlanStep step;
            step.var = v;
            step.scope_size = k;
            double terms = budget.term_bound;
            if (budget.polynomial_terms) {
                std::fill(step_k.begin(), step_k.end(), 0);
                for (int i = plan.pen_begin[static_cast<size_t>(v)]; i < plan.pen_begin[static_cast<size_t>(v) + 1]; ++i)
                    ++step_k[static_cast<size_t>(ped.liability[static_cast<size_t>(plan.pen_rows[static_cast<size_t>(i)])])];
                bucket_msgs.for_each(v, [&](int m) {
                    for (size_t c = 0; c < n_cls; ++c) step_k[c] += message_k[static_cast<size_t>(m) * n_cls + c];
                });
                terms = 1.0;
                for (int kc : step_k) terms *= (kc + 1.0) * (kc + 2.0) * (kc + 3.0) / 6.0;
                message_k.insert(message_k.end(), step_k.begin(), step_k.end());
            }
            est.work += std::pow(3.0, k) * terms;
            if (k > est.largest_set) {
                est.largest_set = k;
                largest_step = static_cast<int>(s);
            }
            // The message goes to the bucket of its first-eliminated variable.
            place.push_back(arena.place(k - 1, std::pow(3.0, k - 1)));
            kept_entries += std::pow(3.0, k - 1);
            plan.steps.push_back(step);
            const double out_term_bytes = budget.polynomial_terms ? std::pow(3.0, k - 1) * terms * budget.bytes_per_term : 0.0;
            if (budget.polynomial_terms) message_terms.push_back(out_term_bytes);
            live_term_bytes += out_term_bytes;
            est.peak_bytes =
                std::max(est.peak_bytes, arena.top() * bpe + live_term_bytes + kept_entries * budget.bytes_per_kept_entry);
            bucket_msgs.for_each(v, [&](int m) {
                const PlanStep& from = plan.steps[static_cast<size_t>(m)];
                arena.release(from.scope_size - 1, place[static_cast<size_t>(m)]);
                if (budget.polynomial_terms) live_term_bytes -= message_terms[static_cast<size_t>(m)];
            });
            if (k > 1) bucket_msgs.append(scope_vars[static_cast<size_t>(scope_begin) + 1], static_cast<int>(s));
            else result_steps.push_back(static_cast<int>(s));
        }
        // What only the symbolic pass read goes before the flat maps are made.
        arena.forget_free_places();
        bucket_msgs.stop_appending();
        std::vector<int>().swap(order.order);
        std::vector<int>().swap(in_scope);
        std::vector<int>().swap(pos);
        std::vector<int>().swap(message_k);
        std::vector<double>().swap(message_terms);
        if (largest_step >= 0) {
            const PlanStep& st = plan.steps[static_cast<size_t>(largest_step)];
            for (int i = 0; i < st.scope_size; ++i)
                est.largest_rows.push_back(var_row[static_cast<size_t>(scope_vars[static_cast<size_t>(scope_begin_of[static_cast<size_t>(largest_step)] + i)])]);
        }
        if (!order.complete) {
            // The rest of the order was not planned: the figures are lower
            // bounds, the refused set is the largest.
            est.work += std::pow(3.0, order.stopped_set) * budget.term_bound;
            est.peak_bytes += std::pow(3.0, order.stopped_set - 1) * (bpe + budget.bytes_per_kept_entry);
            est.largest_set = order.stopped_set;
            est.largest_rows.clear();
            for (int x : order.stopped_vars) est.largest_rows.push_back(var_row[static_cast<size_t>(x)]);
        }
        std::vector<int>().swap(var_row);
        if (estimate != nullptr) *estimate = est;
        if (!order.complete || est.work > budget.max_work || est.peak_bytes > budget.max_bytes)
            return PEDPOLY_ERR_TOO_COMPLEX;
        // Offsets, strides and carry deltas are 32-bit: an arena of 2^31
        // entries (16 GB of doubles) is refused too.
        if (arena.top() >= 0x1p31) return PEDPOLY_ERR_TOO_COMPLEX;
        for (size_t s = 0; s < plan.steps.size(); ++s) plan.steps[s].out_offset = static_cast<int32_t>(place[s]);
        std::vector<double>().swap(place);
        plan.results.reserve(result_steps.size());
        for (const int s : result_steps) plan.results.push_back(plan.steps[static_cast<size_t>(s)].out_offset);

        // Flat index maps: strides and carry deltas of every table a step
        // reads, in arrays allocated once at their size.
        plan.arena_size = static_cast<int64_t>(arena.top());
        {
            size_t n_inputs = 0, n_deltas = 0;
            for (const PlanStep& st : plan.steps) {
                const size_t reads = static_cast<size_t>(bucket_msgs.count(st.var)) +
                                     static_cast<size_t>(trans_begin[static_cast<size_t>(st.var) + 1] - trans_begin[static_cast<size_t>(st.var)]);
                n_inputs += static_cast<size_t>(bucket_msgs.count(st.var));
                n_deltas += reads * static_cast<size_t>(st.scope_size - 1);
            }
            plan.inputs.reserve(n_inputs);
            plan.transmissions.reserve(vars.families.size());
            plan.deltas.reserve(n_deltas);
        }
        std::vector<int> digit_of(static_cast<size_t>(nv), -1);
        std::vector<int64_t> stride;
        // strides[d] of the table read, as carry deltas from delta_begin on
        auto add_deltas = [&](int k) {
            const int delta_begin = static_cast<int>(plan.deltas.size());
            int64_t below = 0;
            for (int d = 1; d < k; ++d) {
                plan.deltas.push_back(static_cast<int32_t>(stride[static_cast<size_t>(d)] - 2 * below));
                below += stride[static_cast<size_t>(d)];
            }
            return delta_begin;
        };
        for (size_t s = 0; s < plan.steps.size(); ++s) {
            PlanStep& st = plan.steps[s];
            const int k = st.scope_size;
            for (int d = 0; d < k; ++d) digit_of[static_cast<size_t>(scope_vars[static_cast<size_t>(scope_begin_of[s] + d)])] = d;
            st.out_size = static_cast<int32_t>(std::llround(std::pow(3.0, k - 1)));
            st.input_begin = static_cast<int>(plan.inputs.size());
            bucket_msgs.for_each(st.var, [&](int m) {
                const PlanStep& from = plan.steps[static_cast<size_t>(m)];
                stride.assign(static_cast<size_t>(k), 0);
                int64_t w = 1;
                for (int i = 1; i < from.scope_size; ++i, w *= 3)
                    stride[static_cast<size_t>(digit_of[static_cast<size_t>(scope_vars[static_cast<size_t>(scope_begin_of[static_cast<size_t>(m)] + i)])])] = w;
                PlanInput in;
                in.offset = from.out_offset;
                in.stride0 = static_cast<int32_t>(stride[0]);
                in.delta_begin = add_deltas(k);
                in.from = m;
                plan.inputs.push_back(in);
            });
            st.input_end = static_cast<int>(plan.inputs.size());
            st.trans_begin = static_cast<int>(plan.transmissions.size());
            for_each_trans(st.var, [&](int f) {
                const auto& fam = vars.families[static_cast<size_t>(f)];
                stride.assign(static_cast<size_t>(k), 0);
                stride[static_cast<size_t>(digit_of[static_cast<size_t>(fam[0])])] += 1;
                stride[static_cast<size_t>(digit_of[static_cast<size_t>(fam[1])])] += 3;
                stride[static_cast<size_t>(digit_of[static_cast<size_t>(fam[2])])] += 9;
                PlanTransmission tr;
                tr.stride0 = static_cast<int16_t>(stride[0]);
                tr.table = static_cast<int16_t>(var_male[static_cast<size_t>(fam[0])] ? kMaleChild : kFemaleChild);
                tr.delta_begin = add_deltas(k);
                plan.transmissions.push_back(tr);
            });
            st.trans_end = static_cast<int>(plan.transmissions.size());
            plan.max_scope = std::max(plan.max_scope, k);
            plan.max_inputs = std::max(plan.max_inputs, (st.input_end - st.input_begin) + (st.trans_end - st.trans_begin));
        }
        plan.estimate = est;
        out = std::move(plan);
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

std::size_t plan_bytes(const Plan& plan) {
    return capacity_bytes(plan.var_founder) + capacity_bytes(plan.pen_begin) +
           capacity_bytes(plan.pen_rows) + capacity_bytes(plan.var_mask) + capacity_bytes(plan.steps) +
           capacity_bytes(plan.inputs) + capacity_bytes(plan.transmissions) + capacity_bytes(plan.deltas) +
           capacity_bytes(plan.results) + capacity_bytes(plan.estimate.largest_rows);
}

const PlanEstimate& plan_estimate(const Plan& plan) { return plan.estimate; }

}  // namespace pedpoly::general

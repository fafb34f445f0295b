// The executor of the general peel: runs a Plan (general/plan.h) with any
// number type of the peel (general/peel_number.h) and a Leaves object that
// supplies the model's factors:
//
//   T leaves.one() const
//   T leaves.prior(int g) const               founder prior of unordered genotype g
//   T leaves.penetrance(int row, int g) const  phenotype factor of row `row`
//
// penetrance is asked only for the rows of the part with status 1 or 2 (an
// unknown status contributes 1), for every such member of a twin group.
//
//   T run(const Plan&, const Leaves&)               the likelihood of the part
//   T run(const Plan&, const Leaves&, Workspace<T>&) the same, reusing the
//                                                    caller's workspace
//   T run(const Plan&, const Leaves&, const Inheritance&, Workspace<T>&)
//                                                    the same under another
//                                                    inheritance (transmission
//                                                    tables and founder priors,
//                                                    general/inheritance.h); the
//                                                    others are Mendelian and
//                                                    autosomal, with the leaves'
//                                                    priors
//
// Neither plans nor allocates: the only storage is the workspace, sized once
// from the plan (a workspace already large enough is reused as it is, and a
// number type that keeps its capacity on assignment then allocates nothing
// after the first run either). A workspace holds one plan's tables at a time
// and must not be shared between threads running at once.
#pragma once

#include <cstdint>
#include <vector>

#include "general/inheritance.h"
#include "general/peel_number.h"
#include "general/plan_detail.h"

namespace pedpoly::general {

template <class T>
class Workspace {
public:
    Workspace() = default;
    explicit Workspace(const Plan& plan) { reserve(plan); }

    // Grows the workspace to what `plan` needs; never shrinks it.
    void reserve(const Plan& plan) {
        if (static_cast<int64_t>(arena.size()) < plan.arena_size) arena.resize(static_cast<size_t>(plan.arena_size));
        if (static_cast<int>(digits.size()) < plan.max_scope) digits.resize(static_cast<size_t>(plan.max_scope));
        if (static_cast<int>(offsets.size()) < plan.max_inputs) offsets.resize(static_cast<size_t>(plan.max_inputs));
        if (static_cast<int>(tables.size()) < plan.max_inputs) {
            tables.resize(static_cast<size_t>(plan.max_inputs));
            numbers.resize(static_cast<size_t>(plan.max_inputs));
        }
    }

    std::vector<T> arena;             // the messages of the steps
    T unary[3];                       // prior and penetrances of the variable being eliminated
    T term;
    std::vector<int> digits;          // the odometer over a step's scope
    std::vector<int64_t> offsets;     // each input's position for the current assignment
    std::vector<const double*> tables;  // each transmission's constants (or where its numbers can be nonzero)
    std::vector<const T*> numbers;      // its numbers, when they are not constants
};

template <class T, class Leaves, class Inheritance>
T run(const Plan& plan, const Leaves& leaves, const Inheritance& inheritance, Workspace<T>& ws) {
    static_assert(is_peel_number_v<T>, "T must model the peel's number concept (general/peel_number.h)");
    ws.reserve(plan);
    T* const arena = ws.arena.data();
    int64_t* const off = ws.offsets.data();
    int* const digit = ws.digits.data();
    // One constant table for every child (autosomal, Mendelian): read
    // straight, as the peel always did.
    const double* const one_table =
        inheritance.table(kFemaleChild) == inheritance.table(kMaleChild) ? inheritance.table(kFemaleChild) : nullptr;
    for (const PlanStep& st : plan.steps) {
        const size_t v = static_cast<size_t>(st.var);
        for (int g = 0; g < 3; ++g) {
            ws.unary[g] = plan.var_founder[v] ? inheritance.prior(plan.var_founder[v], g) : leaves.one();
            for (int i = plan.pen_begin[v]; i < plan.pen_begin[v + 1]; ++i)
                ws.unary[g] *= leaves.penetrance(plan.pen_rows[static_cast<size_t>(i)], g);
        }
        const PlanInput* const msg = plan.inputs.data() + st.input_begin;
        const PlanTransmission* const tr = plan.transmissions.data() + st.trans_begin;
        const int n_msg = st.input_end - st.input_begin;
        const int n_tr = st.trans_end - st.trans_begin;
        int64_t* const moff = off;
        int64_t* const toff = off + n_msg;
        for (int i = 0; i < n_msg; ++i) moff[i] = msg[i].offset;
        for (int t = 0; t < n_tr; ++t) toff[t] = 0;
        for (int d = 1; d < st.scope_size; ++d) digit[d] = 0;

        // The tables of the step's transmissions: constants (c below), or
        // numbers of T multiplied in where they can be nonzero.
        bool numbers = false;
        if (one_table == nullptr)
            for (int t = 0; t < n_tr; ++t) {
                const double* tab = inheritance.table(tr[t].table);
                ws.tables[t] = tab != nullptr ? tab : inheritance.support(tr[t].table);
                ws.numbers[t] = tab != nullptr ? nullptr : inheritance.template numbers<T>(tr[t].table);
                numbers = numbers || tab == nullptr;
            }
        for (int64_t j = 0; j < st.out_size; ++j) {
            T& out = arena[st.out_offset + j];
            bool any = false;
            for (int g = 0; g < 3; ++g) {
                if (!plan.allowed(st.var, g)) continue;  // a genotype restriction's factor 0
                double c = 1.0;
                if (one_table != nullptr)
                    for (int t = 0; t < n_tr && c != 0.0; ++t) c *= one_table[toff[t] + g * tr[t].stride0];
                else
                    for (int t = 0; t < n_tr && c != 0.0; ++t) c *= ws.tables[t][toff[t] + g * tr[t].stride0];
                if (c == 0.0) continue;
                T& dst = any ? ws.term : out;
                dst = ws.unary[g];
                for (int i = 0; i < n_msg; ++i) dst *= arena[moff[i] + g * msg[i].stride0];
                if (numbers)
                    for (int t = 0; t < n_tr; ++t)
                        if (ws.numbers[t] != nullptr) dst *= ws.numbers[t][toff[t] + g * tr[t].stride0];
                if (c != 1.0) dst.scale(c);
                if (any) out += ws.term;
                any = true;
            }
            if (!any) out = T{};
            // Next assignment of digits 1..k-1: the lowest digit below 2 goes
            // up, the ones under it back to 0, and each input moves by its
            // carry delta of that digit.
            for (int d = 1; d < st.scope_size; ++d) {
                if (digit[d] < 2) {
                    ++digit[d];
                    for (int i = 0; i < n_msg; ++i) moff[i] += plan.deltas[static_cast<size_t>(msg[i].delta_begin + d - 1)];
                    for (int t = 0; t < n_tr; ++t) toff[t] += plan.deltas[static_cast<size_t>(tr[t].delta_begin + d - 1)];
                    break;
                }
                digit[d] = 0;
            }
        }
    }
    if (plan.results.empty()) return leaves.one();
    T result = arena[plan.results[0]];
    for (size_t i = 1; i < plan.results.size(); ++i) result *= arena[plan.results[i]];
    return result;
}

template <class T, class Leaves>
T run(const Plan& plan, const Leaves& leaves, Workspace<T>& ws) {
    return run<T>(plan, leaves, LeavesPriors<Leaves>{leaves}, ws);
}

template <class T, class Leaves>
T run(const Plan& plan, const Leaves& leaves) {
    Workspace<T> ws(plan);
    return run<T>(plan, leaves, ws);
}

}  // namespace pedpoly::general

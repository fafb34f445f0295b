// The flat form of a general-peel plan: everything general/run.h needs to
// run the peel with no planning and no allocation beyond one workspace.
//
// Variables are numbered 0 .. n_vars-1 (one per individual of the part, one
// per monozygotic twin group). Each step eliminates one variable v:
//
//   scope   the variables of the step, v first, then the rest; assignment
//           index i = sum_d g_d * 3^d (g_d the genotype of scope[d])
//   out     the message: for every assignment j of scope[1..], the sum over
//           g_v of unary_v(g_v) * (product of the step's messages) *
//           (product of the step's transmission constants), written at
//           arena[out_offset + j]
//
// Each input (a message of an earlier step, or a transmission factor, whose
// table index is g_child + 3 g_father + 9 g_mother in kTransmission) is read
// through a stride per scope digit and a carry delta per digit d >= 1: when
// the odometer over digits 1.. moves digit d up (digits 1..d-1 back to 0), the
// input's offset moves by delta[d]. Digit 0 (v) is the inner loop, stride[0].
#pragma once

#include <cstdint>
#include <vector>

#include "general/plan.h"

namespace pedpoly::general {

// P(child unordered genotype | father's, mother's): index gc + 3 gf + 9 gm.
// Every value is 0, 1/4, 1/2 or 1.
extern const double kTransmission[27];

inline constexpr char kFounder = 1, kMaleFounder = 2;

// Offsets, sizes and strides are 32-bit: make_plan refuses an arena of 2^31
// entries. A step is 32 bytes, a message read 16: a large pedigree's plan
// holds about one of each a person.
struct PlanStep {
    int var = 0;                 // the variable eliminated
    int scope_size = 0;          // k: variables of the step, v included
    int32_t out_offset = 0;      // message position in the arena
    int32_t out_size = 0;        // 3^(k-1) entries
    int input_begin = 0, input_end = 0;  // messages read: Plan::inputs[begin, end)
    int trans_begin = 0, trans_end = 0;  // transmission factors: Plan::transmissions[begin, end)
};

// One message read by a step, through strides over the step's scope.
struct PlanInput {
    int32_t offset = 0;       // arena offset of the message
    int32_t stride0 = 0;      // stride of digit 0 (the eliminated variable)
    int delta_begin = 0;      // Plan::deltas[delta_begin + d - 1] for digits d = 1 .. k-1
    int from = 0;             // the step whose message it is
};

// One transmission factor read by a step: its table is kTransmission (or
// the model's table of the child's sex, general/inheritance.h), read
// through the same strides and carry deltas as a message (its stride of
// digit 0 is 1, 3 or 9), in a third of a message's bytes.
struct PlanTransmission {
    int16_t stride0 = 0;
    int16_t table = 0;  // the child's sex: kFemaleChild (or unknown) or kMaleChild
    int delta_begin = 0;
};
inline constexpr int kFemaleChild = 0, kMaleChild = 1;

class Plan {
public:
    int n_vars = 0;
    // 0: not a founder; else the founder prior it carries: kFounder (female,
    // or sex unknown) or kMaleFounder (general/inheritance.h).
    std::vector<char> var_founder;
    // Genotypes each variable may have (bit g; its rows' restrictions
    // intersected): a 0/1 factor of its unary. Empty when nobody is restricted.
    std::vector<std::uint8_t> var_mask;
    bool allowed(int var, int g) const {
        return var_mask.empty() || ((var_mask[static_cast<std::size_t>(var)] >> g) & 1) != 0;
    }
    // Rows whose penetrance multiplies a variable's unary factor (phenotyped
    // members of its twin group): pen_rows[pen_begin[v] .. pen_begin[v+1]).
    std::vector<int> pen_begin, pen_rows;

    std::vector<PlanStep> steps;
    std::vector<PlanInput> inputs;          // messages
    std::vector<PlanTransmission> transmissions;
    std::vector<int32_t> deltas;

    std::vector<int64_t> results;    // arena offsets of the scalar messages; L is their product
    int64_t arena_size = 0;          // entries of T the workspace holds
    int max_scope = 0;               // the odometer's digits
    int max_inputs = 0;              // most messages plus transmissions read by one step
    PlanEstimate estimate;

    bool empty() const { return steps.empty(); }
};

}  // namespace pedpoly::general

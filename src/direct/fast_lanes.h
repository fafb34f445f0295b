// Several points of one fast program at once: every entry of the arena, the
// unary products and the constants holds kLanes values, one a point, so
// that the program (its steps, inputs and strides) is read once for all of
// them and the arithmetic runs in vector lanes. A batch of fewer points
// fills the rest with copies of its first. ln L alone: the score's adjoint
// pass in lanes was slower than one point at a time (its registers spill).
//
// Each lane computes what FastPeel::evaluate computes at its point, in the
// same order: the same ln L, bit for bit. The floating-point flags are the
// batch's: when one is raised (a point the doubles cannot carry) no lane is
// given and the caller evaluates the points one at a time, which sends that
// point to the scaled path; a point with L = 0 is not given either, the
// others are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "direct/fast_peel.h"

namespace pedpoly::direct {

// Four lanes: with two-double vectors (every 64-bit target's), eight lanes
// ran slower a point than four.
constexpr int kLanes = 4;
// A pass in lanes costs about what 2.5 points one at a time do: fewer
// points go one at a time.
constexpr int kLeastLanePoints = 3;
// The lanes' arena above this leaves the cache: a pedigree of about 10^6
// people ran slower in lanes than one point at a time.
constexpr std::size_t kLaneArenaBytes = std::size_t{32} << 20;

// What a batch's pass writes and reads, kept from one batch to the next
// only as capacity (one thread's, shared by every program it evaluates).
struct LaneWorkspace {
    std::vector<double> leaf;        // one lane's leaves, while its unary products are formed
    std::vector<double> coef;        // constant c of lane l at [c kLanes + l]
    std::vector<double> point_coef;  // one lane's constants, with tau a parameter
    std::vector<double> unary, arena;  // entry e of lane l at [e kLanes + l]
    std::vector<std::int32_t> shift;   // step s's scale in lane l at [s kLanes + l]
    std::vector<double> prefix;        // the general steps' prefix products
    std::size_t bytes() const;         // held by the arrays (their capacity)
};

// Whether the program's points are worth evaluating in lanes (its lanes'
// arena within kLaneArenaBytes).
bool lanes_pay(const FastProgram& prog);

// ln L at n points (1 <= n <= kLanes) of a program of fixed penetrances
// (prog.persons == 0), point i at x + i prog.params(), into loglik[i];
// given[i]: whether point i's ln L was given (else loglik[i] is untouched).
// Throws std::bad_alloc.
void evaluate_lanes(const FastProgram& prog, int n, const double* x, double* loglik, bool* given,
                    LaneWorkspace& workspace);

}  // namespace pedpoly::direct

// Sums of ln L, gradient and Hessian over many pedigrees in a fixed order,
// so that the total is the same bit for bit however the work is split:
// pedigrees are numbered 0, 1, ... in input order and grouped into blocks of
// kBlockSize consecutive pedigrees; a block's partial is its pedigrees added
// in order, and the total is the partials added in block order. Threads and
// processes each compute whole blocks.
#pragma once

#include <cstddef>
#include <vector>

#include "fit/objective.h"

namespace pedpoly::fit {

inline constexpr std::size_t kBlockSize = 64;

// total += part, element by element; the first nonzero code is kept and
// `accurate` is the conjunction. A part with an empty Hessian leaves the
// total's Hessian as it is.
void add_partial(PointResult& total, const PointResult& part);

// A zero result of dimension m (the Hessian sized when want_hessian).
PointResult zero_result(std::size_t m, bool want_hessian);

// Objectives made of blocks: evaluate_block gives one block's partial.
class BlockObjective : public Objective {
public:
    // Number of blocks this object holds, and the global number of each.
    virtual std::size_t local_blocks() const = 0;
    virtual std::size_t global_block(std::size_t local) const = 0;
    virtual int evaluate_block(std::size_t local, const double* x, bool want_hessian, PointResult& part) = 0;

    // The whole sum in block order (local blocks only).
    int evaluate(const double* x, bool want_hessian, PointResult& result) override;
};

}  // namespace pedpoly::fit

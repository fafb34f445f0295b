// The fit's objective spread over MPI processes: every rank holds its own
// blocks of pedigrees in an analysis (pedpoly fit gives each a contiguous
// share, the analysis's first block set to its global number); rank 0 runs
// the library's fit on this objective, and each point is one broadcast of x
// and one gather of the block partials (pedpoly_analysis_evaluate_block),
// which rank 0 adds in global block order. The total is the same, bit for
// bit, as one process adding the same blocks in the same order.
//
// Built only with PEDPOLY_MPI (CMake -DPEDPOLY_MPI=ON).
#pragma once

#include "pedpoly.h"
#include "process_group.h"

namespace pedpoly::cli {

class DistributedObjective {
public:
    // This rank's share (prepared; borrowed for the object's life), null
    // when the rank holds no block; every rank takes part in every point.
    DistributedObjective(const ProcessGroup& group, pedpoly_analysis* local, int classes);

    // On rank 0: the objective of the whole sum over every rank's blocks,
    // for pedpoly_fit_objective, with the whole data's affection counts
    // (borrowed; may be null). Must only be evaluated on rank 0 while the
    // other ranks are in serve().
    pedpoly_objective objective(const pedpoly_affection_counts* counts);
    // On the other ranks: answers rank 0's points until finish().
    void serve();
    // On rank 0: releases the ranks in serve().
    void finish();

private:
    static int evaluate(void* self, const double* x, int want_hessian, double* loglik, double* gradient,
                        double* hessian, int* accurate);
    const ProcessGroup& group_;
    pedpoly_analysis* local_;
    int classes_ = 1;
};

}  // namespace pedpoly::cli

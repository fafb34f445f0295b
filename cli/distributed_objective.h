// The fit's objective spread over MPI processes: every rank holds the blocks
// of pedigrees with global block number b where b % size == rank; rank 0 runs
// the optimiser, and each point is one broadcast of x and one gather of the
// block partials, which rank 0 adds in global block order. The total is the
// same, bit for bit, as one process adding the same blocks in the same order.
//
// Built only with PEDPOLY_MPI (CMake -DPEDPOLY_MPI=ON).
#pragma once

#include <cstddef>

#include "fit/block_sum.h"

namespace pedpoly::cli {

// Which process this is, from MPI.
struct MpiWorld {
    int rank = 0;
    int size = 1;
};

// MPI_Init / MPI_Finalize around the tool's run; world() after init.
void mpi_init(int* argc, char*** argv);
void mpi_finalize();
MpiWorld mpi_world();
// True when global block b belongs to this rank.
bool owns_block(const MpiWorld& world, std::size_t global_block);
// Adds up an integer over all ranks (counts of pedigrees, errors, ...).
long long mpi_sum(long long value);

class DistributedObjective : public fit::Objective {
public:
    explicit DistributedObjective(fit::BlockObjective& local) : local_(local) {}

    int classes() const override { return local_.classes(); }
    // On rank 0: the whole sum over every rank's blocks. Must only be called
    // on rank 0 while the other ranks are in serve().
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override;
    // On the other ranks: answers rank 0's points until finish().
    void serve();
    // On rank 0: releases the ranks in serve().
    void finish();

private:
    fit::BlockObjective& local_;
};

}  // namespace pedpoly::cli

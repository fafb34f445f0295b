#include "distributed_objective.h"

#include <mpi.h>

#include <algorithm>
#include <vector>

namespace pedpoly::cli {

namespace {

enum Command : int { kStop = 0, kPoint = 1, kPointWithHessian = 2 };

// One block's partial as doubles: global number, ln L, code, accurate, the
// gradient, then the Hessian (m * m cells, zeros when not asked).
std::size_t record_size(std::size_t m) { return 4 + m + m * m; }

void pack(const fit::PointResult& part, std::size_t global, std::size_t m, double* out) {
    out[0] = static_cast<double>(global);
    out[1] = part.loglik;
    out[2] = static_cast<double>(part.code);
    out[3] = part.accurate ? 1.0 : 0.0;
    for (std::size_t j = 0; j < m; ++j) out[4 + j] = j < part.gradient.size() ? part.gradient[j] : 0.0;
    for (std::size_t j = 0; j < m * m; ++j) out[4 + m + j] = j < part.hessian.size() ? part.hessian[j] : 0.0;
}

fit::PointResult unpack(const double* in, std::size_t m, bool want_hessian) {
    fit::PointResult r;
    r.loglik = in[1];
    r.code = static_cast<int>(in[2]);
    r.accurate = in[3] != 0.0;
    r.gradient.assign(in + 4, in + 4 + m);
    if (want_hessian) r.hessian.assign(in + 4 + m, in + 4 + m + m * m);
    return r;
}

// This rank's block partials at x, packed.
std::vector<double> local_partials(fit::BlockObjective& local, const double* x, bool want_hessian, std::size_t m) {
    std::vector<double> packed(local.local_blocks() * record_size(m));
    fit::PointResult part;
    for (std::size_t b = 0; b < local.local_blocks(); ++b) {
        local.evaluate_block(b, x, want_hessian, part);
        pack(part, local.global_block(b), m, packed.data() + b * record_size(m));
    }
    return packed;
}

// Gathers every rank's packed partials on rank 0 (others get nothing back).
std::vector<double> gather_partials(const std::vector<double>& mine) {
    const MpiWorld w = mpi_world();
    int count = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(w.size)), offsets(static_cast<std::size_t>(w.size));
    MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<double> all;
    if (w.rank == 0) {
        int total = 0;
        for (int r = 0; r < w.size; ++r) {
            offsets[static_cast<std::size_t>(r)] = total;
            total += counts[static_cast<std::size_t>(r)];
        }
        all.resize(static_cast<std::size_t>(total));
    }
    MPI_Gatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), offsets.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    return all;
}

}  // namespace

void mpi_init(int* argc, char*** argv) {
    int ready = 0;
    MPI_Initialized(&ready);
    if (!ready) MPI_Init(argc, argv);
}

void mpi_finalize() {
    int done = 0;
    MPI_Finalized(&done);
    if (!done) MPI_Finalize();
}

MpiWorld mpi_world() {
    MpiWorld w;
    MPI_Comm_rank(MPI_COMM_WORLD, &w.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &w.size);
    return w;
}

bool owns_block(const MpiWorld& world, std::size_t global_block) {
    return static_cast<int>(global_block % static_cast<std::size_t>(world.size)) == world.rank;
}

long long mpi_sum(long long value) {
    long long total = 0;
    MPI_Allreduce(&value, &total, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    return total;
}

int DistributedObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& result) {
    const std::size_t m = 3 * static_cast<std::size_t>(classes()) + 1;
    int command = want_hessian ? kPointWithHessian : kPoint;
    MPI_Bcast(&command, 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<double> point(x, x + m);
    MPI_Bcast(point.data(), static_cast<int>(m), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    const std::vector<double> all = gather_partials(local_partials(local_, point.data(), want_hessian, m));

    // Partials in global block order, then added as one process would.
    const std::size_t size = record_size(m);
    std::vector<std::size_t> order(all.size() / size);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return all[a * size] < all[b * size]; });
    result = fit::zero_result(m, want_hessian);
    for (std::size_t i : order) fit::add_partial(result, unpack(all.data() + i * size, m, want_hessian));
    return result.code;
}

void DistributedObjective::serve() {
    const std::size_t m = 3 * static_cast<std::size_t>(classes()) + 1;
    std::vector<double> point(m);
    for (;;) {
        int command = kStop;
        MPI_Bcast(&command, 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (command == kStop) return;
        MPI_Bcast(point.data(), static_cast<int>(m), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        gather_partials(local_partials(local_, point.data(), command == kPointWithHessian, m));
    }
}

void DistributedObjective::finish() {
    int command = kStop;
    MPI_Bcast(&command, 1, MPI_INT, 0, MPI_COMM_WORLD);
}

}  // namespace pedpoly::cli

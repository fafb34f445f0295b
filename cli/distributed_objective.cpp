/*
 * Each point is a fixed sequence of collective calls: rank 0 broadcasts a command and then x,
 * every rank computes the partials of its own blocks, and a gather brings them to rank 0, which
 * sorts and adds them. evaluate() and serve() are the two sides of this exchange, so a broadcast
 * or gather added to one needs its match at the same place in the other, or the ranks wait on each
 * other. finish() ends the exchange.
 */
#include "distributed_objective.h"

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace pedpoly::cli {

namespace {

// The integer that opens each exchange. The ranks in serve() have no other way to learn whether
// the Hessian is wanted.
enum Command : int { kStop = 0, kPoint = 1, kPointWithHessian = 2 };

// One block's partial as doubles: global number, ln L, code, accurate, the
// gradient, then the Hessian (m * m cells, zeros when not asked).
std::size_t record_size(std::size_t m) { return 4 + m + m * m; }

// This rank's block partials at x, packed, all blocks at once on the
// analysis's threads (a block the point makes impossible has ln L -inf and
// zero derivatives; with another error every block has it and ln L NaN).
std::vector<double> local_partials(pedpoly_analysis* local, const double* x, bool want_hessian, std::size_t m) {
    long long blocks = 0, first = 0;
    // A rank without an analysis keeps zero blocks and returns an empty vector, which it still has
    // to bring to the gather.
    if (local != nullptr) pedpoly_analysis_blocks(local, &blocks, &first);
    const std::size_t n = static_cast<std::size_t>(blocks), size = record_size(m);
    std::vector<double> loglik(n), gradient(n * m), hessian(want_hessian ? n * m * m : 0);
    std::vector<int> codes(n), accurate(n, 1);
    int code = n == 0 ? 0
                      : pedpoly_analysis_evaluate_blocks(local, x, loglik.data(), gradient.data(),
                                                         want_hessian ? hessian.data() : nullptr, codes.data(),
                                                         accurate.data());
    // Zero-filled at full length, so a record has the same size with or without the Hessian: one
    // class gives m = 4 and 4 + 4 + 16 = 24 doubles.
    std::vector<double> packed(n * size, 0.0);
    for (std::size_t b = 0; b < n; ++b) {
        double* out = packed.data() + b * size;
        out[0] = static_cast<double>(first) + static_cast<double>(b);
        // When the call as a whole fails, the accurate cell stays 0 as well, so rank 0 also marks
        // the total inaccurate.
        if (code != 0) {
            out[1] = std::numeric_limits<double>::quiet_NaN();
            out[2] = static_cast<double>(code);
            continue;
        }
        out[1] = loglik[b];
        out[2] = static_cast<double>(codes[b]);
        out[3] = accurate[b] != 0 ? 1.0 : 0.0;
        std::copy(gradient.begin() + static_cast<long>(b * m), gradient.begin() + static_cast<long>((b + 1) * m), out + 4);
        if (want_hessian)
            std::copy(hessian.begin() + static_cast<long>(b * m * m), hessian.begin() + static_cast<long>((b + 1) * m * m),
                      out + 4 + m);
    }
    return packed;
}

}  // namespace

DistributedObjective::DistributedObjective(const ProcessGroup& group, pedpoly_analysis* local, int classes)
    : group_(group), local_(local), classes_(classes) {}

// The context is this object's address, so the object must outlive the returned struct and stay
// where it is.
pedpoly_objective DistributedObjective::objective(const pedpoly_affection_counts* counts) {
    pedpoly_objective o;
    o.n_classes = classes_;
    o.evaluate = &DistributedObjective::evaluate;
    o.context = this;
    o.counts = counts;
    return o;
}

int DistributedObjective::evaluate(void* context, const double* x, int want_hessian, double* loglik,
                                   double* gradient, double* hessian, int* accurate) {
    auto* self = static_cast<DistributedObjective*>(context);
    const std::size_t m = 3 * static_cast<std::size_t>(self->classes_) + 1;
    int command = want_hessian ? kPointWithHessian : kPoint;
    MPI_Bcast(&command, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // MPI_Bcast takes a non-const buffer even on the sending rank, hence the copy of x.
    std::vector<double> point(x, x + m);
    MPI_Bcast(point.data(), static_cast<int>(m), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    const std::vector<double> all = self->group_.gather(local_partials(self->local_, point.data(), want_hessian != 0, m));

    // Partials in global block order, added as one process adds its blocks:
    // from zero, element by element, the first nonzero code kept.
    const std::size_t size = record_size(m);
    // Indices are sorted rather than the records themselves. Floating-point addition depends on
    // order, so the sum must not follow the order in which ranks hold their blocks.
    std::vector<std::size_t> order(all.size() / size);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return all[a * size] < all[b * size]; });
    int code = 0;
    *loglik = 0.0;
    std::fill(gradient, gradient + m, 0.0);
    if (hessian != nullptr) std::fill(hessian, hessian + m * m, 0.0);
    for (std::size_t i : order) {
        const double* part = all.data() + i * size;
        *loglik += part[1];
        for (std::size_t j = 0; j < m; ++j) gradient[j] += part[4 + j];
        if (hessian != nullptr)
            for (std::size_t j = 0; j < m * m; ++j) hessian[j] += part[4 + m + j];
        // Because records come in global order, the code returned is that of the lowest-numbered
        // failing block, whichever rank holds it.
        if (code == 0) code = static_cast<int>(part[2]);
        // The flag is only lowered here; with every record accurate, the caller's starting value
        // stands.
        if (part[3] == 0.0) *accurate = 0;
    }
    return code;
}

void DistributedObjective::serve() {
    const std::size_t m = 3 * static_cast<std::size_t>(classes_) + 1;
    std::vector<double> point(m);
    for (;;) {
        int command = kStop;
        MPI_Bcast(&command, 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (command == kStop) return;
        MPI_Bcast(point.data(), static_cast<int>(m), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        // The result is dropped on these ranks; the call is made for its part in the gather.
        group_.gather(local_partials(local_, point.data(), command == kPointWithHessian, m));
    }
}

// Must come after the last evaluate(): it matches the broadcast in which the other ranks wait for
// their next command.
void DistributedObjective::finish() {
    int command = kStop;
    MPI_Bcast(&command, 1, MPI_INT, 0, MPI_COMM_WORLD);
}

}  // namespace pedpoly::cli

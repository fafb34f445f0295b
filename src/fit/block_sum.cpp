/*
 * Folds the partial results of blocks into one total. evaluate starts from a zero result and adds
 * each local block's partial in ascending index, since floating-point sums depend on the order of
 * addition.
 */
#include "fit/block_sum.h"

namespace pedpoly::fit {

void add_partial(PointResult& total, const PointResult& part) {
    total.loglik += part.loglik;
    // The shorter vector sets the range, so a size mismatch never reads or writes past either end.
    for (std::size_t j = 0; j < total.gradient.size() && j < part.gradient.size(); ++j)
        total.gradient[j] += part.gradient[j];
    if (!part.hessian.empty())
        for (std::size_t j = 0; j < total.hessian.size() && j < part.hessian.size(); ++j)
            total.hessian[j] += part.hessian[j];
    if (total.code == 0) total.code = part.code;
    total.accurate = total.accurate && part.accurate;
}

PointResult zero_result(std::size_t m, bool want_hessian) {
    PointResult r;
    r.gradient.assign(m, 0.0);
    if (want_hessian) r.hessian.assign(m * m, 0.0);
    return r;
}

int BlockObjective::evaluate(const double* x, bool want_hessian, PointResult& result) {
    const std::size_t m = static_cast<std::size_t>(params());
    result = zero_result(m, want_hessian);
    PointResult part;
    for (std::size_t b = 0; b < local_blocks(); ++b) {
        // part is reused, so evaluate_block has to overwrite what the previous block left.
        evaluate_block(b, x, want_hessian, part);
        add_partial(result, part);
    }
    return result.code;
}

}  // namespace pedpoly::fit

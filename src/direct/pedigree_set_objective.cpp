#include "direct/pedigree_set_objective.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "pedpoly.h"

namespace pedpoly::direct {

namespace {
constexpr std::size_t kBlock = fit::kBlockSize;
}  // namespace

int PedigreeSetObjective::build(const std::vector<core::Pedigree>& pedigrees, int n_classes,
                                const PedigreeSetOptions& options, int* failed) {
    if (failed != nullptr) *failed = -1;
    if (n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        std::vector<CompiledPedigree> compiled(pedigrees.size());
        for (std::size_t i = 0; i < pedigrees.size(); ++i) {
            const core::Pedigree& ped = pedigrees[i];
            int code = PEDPOLY_OK;
            if (ped.n_classes != n_classes) code = PEDPOLY_ERR_BAD_CLASS;
            else if (options.ascertainment == Ascertainment::proband && ped.probands == 0) code = PEDPOLY_ERR_NO_PROBAND;
            else code = compiled[i].compile(ped, options.budget, nullptr);
            if (code != PEDPOLY_OK) {
                if (failed != nullptr) *failed = static_cast<int>(i);
                return code;
            }
        }
        const std::size_t m = static_cast<std::size_t>(3 * n_classes + 1);
        std::vector<Block> blocks((pedigrees.size() + kBlock - 1) / kBlock);
        for (Block& b : blocks) {
            b.gradient.assign(m, 0.0);
            b.hessian.assign(m * m, 0.0);
        }
        compiled_ = std::move(compiled);
        blocks_ = std::move(blocks);
        classes_ = n_classes;
        ascertainment_ = options.ascertainment;
        threads_ = std::max(1, options.threads);
        first_block_ = options.first_block;
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

void PedigreeSetObjective::run_block(std::size_t b, const double* x, bool want_hessian, std::vector<double>& g,
                                          std::vector<double>& h, std::vector<double>& g2, std::vector<double>& h2) {
    Block& blk = blocks_[b];
    const std::size_t m = static_cast<std::size_t>(params());
    blk.loglik = 0.0;
    std::fill(blk.gradient.begin(), blk.gradient.end(), 0.0);
    std::fill(blk.hessian.begin(), blk.hessian.end(), 0.0);
    blk.code = PEDPOLY_OK;
    blk.first_bad = -1;
    const Order order = want_hessian ? Order::hessian : Order::gradient;
    const std::size_t end = std::min(compiled_.size(), (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) {
        double l = 0.0, l2 = 0.0;
        int code = compiled_[i].evaluate(x, order, false, &l, g.data(), want_hessian ? h.data() : nullptr);
        if (code == PEDPOLY_OK && ascertainment_ == Ascertainment::proband)
            code = compiled_[i].evaluate(x, order, true, &l2, g2.data(), want_hessian ? h2.data() : nullptr);
        if (code != PEDPOLY_OK) {
            blk.code = code;
            blk.first_bad = static_cast<int>(i);
            return;
        }
        if (ascertainment_ == Ascertainment::proband) {
            l -= l2;
            for (std::size_t k = 0; k < m; ++k) g[k] -= g2[k];
            if (want_hessian)
                for (std::size_t k = 0; k < m * m; ++k) h[k] -= h2[k];
        }
        blk.loglik += l;
        for (std::size_t k = 0; k < m; ++k) blk.gradient[k] += g[k];
        if (want_hessian)
            for (std::size_t k = 0; k < m * m; ++k) blk.hessian[k] += h[k];
    }
}

int PedigreeSetObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& result) {
    const std::size_t m = static_cast<std::size_t>(params());
    result.gradient.assign(m, 0.0);
    if (want_hessian)
        result.hessian.assign(m * m, 0.0);
    else
        result.hessian.clear();
    result.accurate = true;
    first_impossible_ = -1;
    int code = check_point(x, classes_);
    if (code != PEDPOLY_OK) {
        result.loglik = std::numeric_limits<double>::quiet_NaN();
        return result.code = code;
    }
    try {
        std::atomic<bool> no_memory{false};
        // No exception leaves a worker: threads are always joined.
        auto worker = [&](std::atomic<std::size_t>& next) {
            try {
                std::vector<double> g(m), h(m * m), g2(m), h2(m * m);
                for (std::size_t b = next++; b < blocks_.size(); b = next++) run_block(b, x, want_hessian, g, h, g2, h2);
            } catch (const std::bad_alloc&) {
                no_memory = true;
                next = blocks_.size();
            }
        };
        std::atomic<std::size_t> next{0};
        const std::size_t extra = std::min(static_cast<std::size_t>(threads_ - 1), blocks_.size() > 0 ? blocks_.size() - 1 : 0);
        std::vector<std::thread> pool;
        pool.reserve(extra);
        for (std::size_t t = 0; t < extra; ++t) {
            try {
                pool.emplace_back(worker, std::ref(next));
            } catch (const std::system_error&) {
                break;  // fewer threads: the same blocks, the same sums
            }
        }
        worker(next);
        for (std::thread& t : pool) t.join();
        if (no_memory) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        result.loglik = std::numeric_limits<double>::quiet_NaN();
        return result.code = PEDPOLY_ERR_NO_MEMORY;
    }
    // Fixed order: block after block.
    double total = 0.0;
    for (const Block& b : blocks_) {
        if (b.code != PEDPOLY_OK) {
            code = b.code;
            if (code == PEDPOLY_ERR_IMPOSSIBLE) first_impossible_ = b.first_bad;
            break;
        }
        total += b.loglik;
        for (std::size_t k = 0; k < m; ++k) result.gradient[k] += b.gradient[k];
        if (want_hessian)
            for (std::size_t k = 0; k < m * m; ++k) result.hessian[k] += b.hessian[k];
    }
    if (code != PEDPOLY_OK) {
        std::fill(result.gradient.begin(), result.gradient.end(), 0.0);
        std::fill(result.hessian.begin(), result.hessian.end(), 0.0);
        result.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -std::numeric_limits<double>::infinity()
                                                       : std::numeric_limits<double>::quiet_NaN();
        return result.code = code;
    }
    result.loglik = total;
    for (double v : result.gradient) result.accurate = result.accurate && std::isfinite(v);
    for (double v : result.hessian) result.accurate = result.accurate && std::isfinite(v);
    return result.code = PEDPOLY_OK;
}

int PedigreeSetObjective::evaluate_block(std::size_t local, const double* x, bool want_hessian, fit::PointResult& part) {
    const std::size_t m = static_cast<std::size_t>(params());
    part = fit::zero_result(m, want_hessian);
    int code = local < blocks_.size() ? check_point(x, classes_) : PEDPOLY_ERR_BAD_ARGUMENT;
    if (code == PEDPOLY_OK) {
        try {
            std::vector<double> g(m), h(m * m), g2(m), h2(m * m);
            run_block(local, x, want_hessian, g, h, g2, h2);
            code = blocks_[local].code;
        } catch (const std::bad_alloc&) {
            code = PEDPOLY_ERR_NO_MEMORY;
        }
    }
    if (code != PEDPOLY_OK) {
        part.loglik = code == PEDPOLY_ERR_IMPOSSIBLE ? -std::numeric_limits<double>::infinity()
                                                     : std::numeric_limits<double>::quiet_NaN();
        return part.code = code;
    }
    const Block& b = blocks_[local];
    part.loglik = b.loglik;
    part.gradient = b.gradient;
    if (want_hessian) part.hessian = b.hessian;
    for (double v : part.gradient) part.accurate = part.accurate && std::isfinite(v);
    return part.code = PEDPOLY_OK;
}

std::vector<int> PedigreeSetObjective::unexplained_rows(int pedigree, const double* x) const {
    if (pedigree < 0 || static_cast<std::size_t>(pedigree) >= compiled_.size()) return {};
    return compiled_[static_cast<std::size_t>(pedigree)].unexplained_rows(x);
}

}  // namespace pedpoly::direct

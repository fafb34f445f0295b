// The fitting engine's objective over a set of pedigrees, by the compiled
// direct peel: total ln L, gradient and Hessian in x = (pen[c][0..2] for each
// class c, then p), with or without ascertainment correction (each pedigree
// then contributes ln L(all phenotypes) - ln L(its probands' phenotypes)).
//
// Pedigrees are summed in fixed blocks of fit::kBlockSize consecutive
// pedigrees, block after block in order (fit/block_sum.h), so the totals are
// the same, bit for bit, whatever the number of threads or processes.
#pragma once

#include <atomic>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "fit/block_sum.h"
#include "fit/objective.h"
#include "general/plan.h"

namespace pedpoly::direct {

enum class Ascertainment { none, proband };

struct PedigreeSetOptions {
    Ascertainment ascertainment = Ascertainment::none;
    int threads = 1;                 // evaluation threads (1: the caller's thread only)
    std::size_t first_block = 0;     // global number of this set's first block (a process's shard)
    general::PlanBudget budget;      // per pedigree
};

class PedigreeSetObjective final : public fit::BlockObjective {
public:
    // Compiles every pedigree (each must have n_classes classes). Returns 0,
    // or the first failing code with *failed (may be null) its index:
    // PEDPOLY_ERR_NO_PROBAND for a pedigree without a proband under
    // correction, PEDPOLY_ERR_BAD_CLASS for a class count other than
    // n_classes, or what compiling it returned.
    int build(const std::vector<core::Pedigree>& pedigrees, int n_classes, const PedigreeSetOptions& options,
              int* failed);

    int classes() const override { return classes_; }
    int params() const { return 3 * classes_ + 1; }
    std::size_t size() const { return compiled_.size(); }

    // fit::Objective. On L = 0 in some pedigree: code PEDPOLY_ERR_IMPOSSIBLE,
    // loglik -inf, gradient (and Hessian) 0, first_impossible() its index.
    // x outside [0, 1]: PEDPOLY_ERR_BAD_PENETRANCE / _BAD_FREQUENCY, loglik
    // NaN. accurate is false when a derivative is beyond the doubles.
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override;

    // fit::BlockObjective: block `local` alone (code and -inf / NaN as above).
    std::size_t local_blocks() const override { return blocks_.size(); }
    std::size_t global_block(std::size_t local) const override { return first_block_ + local; }
    int evaluate_block(std::size_t local, const double* x, bool want_hessian, fit::PointResult& part) override;

    // The pedigree that made the last point impossible (-1: none).
    int first_impossible() const { return first_impossible_; }
    // Its rows no genotype explains at x (see CompiledPedigree).
    std::vector<int> unexplained_rows(int pedigree, const double* x) const;

private:
    struct Block {
        double loglik = 0.0;
        std::vector<double> gradient, hessian;
        int code = 0;
        int first_bad = -1;  // pedigree index of the first non-zero code
    };
    void run_block(std::size_t b, const double* x, bool want_hessian, std::vector<double>& g,
                        std::vector<double>& h, std::vector<double>& g2, std::vector<double>& h2);

    int classes_ = 1;
    Ascertainment ascertainment_ = Ascertainment::none;
    int threads_ = 1;
    std::size_t first_block_ = 0;
    std::vector<CompiledPedigree> compiled_;
    std::vector<Block> blocks_;
    int first_impossible_ = -1;
};

}  // namespace pedpoly::direct

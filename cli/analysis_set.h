// The pedigrees of a fit or an evaluation as the library's one objective
// (direct::PedigreeSetObjective): each linked part validated once into a
// core::Pedigree, each family's unlinked individuals as a closed-form
// member, all built once (polynomials where the library's path rule says so)
// and then evaluated at as many points as wanted. Which pedigrees are
// rejected, and why, is kept per pedigree for the tool's messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "direct/pedigree_set_objective.h"
#include "likelihood_set.h"

namespace pedpoly::cli {

struct AnalysisOptions {
    int classes = 1;
    direct::PedigreeSetOptions set;   // path rule, tolerance, correction, threads, p of the polynomials
    double check_freq = 0.5;          // the frequency the tables are validated with
    int base = 0;                     // --base given: a pedigree with this many phenotyped or more is refused
};

class AnalysisSet {
public:
    // Validates every pedigree: rejections in units() (code != 0).
    AnalysisSet(std::vector<Pedigree> pedigrees, const AnalysisOptions& options);

    const std::vector<Unit>& units() const { return units_; }
    size_t drop_rejected();
    // Builds the objective over units [begin, end) (a process's share: its
    // first block is begin / fit::kBlockSize), which must all be accepted
    // (drop_rejected first). Returns false when the library rejected some
    // (their units' codes then set); the objective is then not usable.
    bool build(size_t begin, size_t end);
    bool ok() const { return built_; }
    // The unit of the objective's member 0.
    size_t first_unit() const { return first_unit_; }
    // The validated pedigrees outside the share, freed.
    void keep_share_only();

    direct::PedigreeSetObjective& objective() { return objective_; }
    const direct::PedigreeSetObjective& objective() const { return objective_; }
    int phenotyped() const;
    double build_seconds() const { return build_seconds_; }

    // "family F: individuals 3, 7 cannot be explained at these values" for
    // the member that made x impossible; "" when none.
    std::string impossible_message(const double* x) const;

private:
    void check(size_t i, Pedigree&& pedigree);
    std::string too_complex_reason(size_t i, const general::PlanBudget& budget) const;

    AnalysisOptions options_;
    std::vector<Unit> units_;
    std::vector<core::Pedigree> cores_;                    // per unit (linked parts)
    std::vector<direct::UnlinkedIndividuals> unlinked_;    // per unit (unlinked parts)
    direct::PedigreeSetObjective objective_;
    bool built_ = false;
    size_t first_unit_ = 0;
    double build_seconds_ = 0.0;
};

}  // namespace pedpoly::cli

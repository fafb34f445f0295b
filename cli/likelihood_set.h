// The pedigrees of an analysis with their likelihood polynomials, built in
// parallel with kavro, and the evaluation of the total log-likelihood and
// score over all of them at one penetrance point.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "family_split.h"
#include "thread_pool.h"

namespace pedpoly::cli {

enum class EvalMethod { automatic, polynomial, direct };

// How one pedigree was evaluated at one point.
enum MethodUsed { used_polynomial = 0, used_direct = 1, used_closed_form = 2 };

struct Unit {
    Pedigree ped;
    int base = 0;
    int n_term = 0;  // > 0 when the polynomial was built
    std::vector<double> coef;
    std::vector<int> expo;
    int code = 0;          // 0, or the PedpolyError that rejects this pedigree
    std::string reason;    // replaces the library's message for `code` when set
    std::string note;      // why there is no polynomial, when that is not an error
};

struct BuildOptions {
    double allele_freq = 0.5;
    int base = 0;  // 0: the smallest that decodes, phenotyped count + 1
    EvalMethod method = EvalMethod::automatic;
    // Pedigrees whose polynomial could have more terms than this are only
    // evaluated directly (the polynomial would not pass its error bound anyway).
    long long max_terms = 5'000'000;
    // With the automatic method, pedigrees with more phenotyped individuals
    // than this are not given a polynomial: its error bound almost never
    // holds there, and building it costs more than peeling directly.
    int auto_max_phenotyped = 60;
    bool progress = true;
};

struct PointValue {
    double log_likelihood = 0.0;
    std::array<double, 3> score{};
    int method = used_closed_form;
};

class LikelihoodSet {
public:
    // Builds (kavro) or checks (direct evaluator) every pedigree, in parallel.
    LikelihoodSet(std::vector<Pedigree> pedigrees, const BuildOptions& options, ThreadPool& pool);

    const std::vector<Unit>& units() const { return units_; }
    // Leaves out the rejected pedigrees; returns how many.
    size_t drop_rejected();
    int phenotyped() const;
    double allele_freq() const { return options_.allele_freq; }

    // Sum over all pedigrees of ln L and score at pen. Pedigree values go to
    // per_unit when given. Summation order is fixed, so the result does not
    // depend on the number of threads.
    PointValue evaluate(const double* pen, double tolerance, std::vector<PointValue>* per_unit = nullptr);

    // Evaluations so far by method (index MethodUsed).
    const std::array<long long, 3>& method_counts() const { return counts_; }
    double build_seconds() const { return build_seconds_; }

private:
    void build_one(Unit& u);
    PointValue evaluate_one(const Unit& u, const double* pen, double tolerance) const;

    BuildOptions options_;
    ThreadPool& pool_;
    std::vector<Unit> units_;
    std::vector<PointValue> scratch_;
    std::array<long long, 3> counts_{};
    double build_seconds_ = 0.0;
};

}  // namespace pedpoly::cli

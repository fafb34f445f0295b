// A fitting objective over today's library entries, for tests and
// benchmarks until the compiled evaluator provides one: every family of a
// .fam text gets its polynomial from kavro at a fixed allele frequency and is
// evaluated with eval_auto (polynomial while its error bound holds, direct
// otherwise). One class; the Hessian comes from central differences of the
// analytic score (or forward ones, one score a penetrance instead of two,
// after set_forward(true)); d/dp is reported as 0 (p is fixed).
#pragma once

#include <string>
#include <vector>

#include "fit/objective.h"

namespace pedpoly::testing {

struct FamPedigree {
    std::string family;
    int n = 0, phenotyped = 0, base = 0;
    std::vector<int> table;  // n x 5, column-major: id, father, mother, 0, status
    std::vector<double> coef;
    std::vector<int> expo;
};

// Parses PLINK .fam text (family, id, father, mother, sex, phenotype 1/2,
// anything else unknown); one pedigree per family, in order of appearance.
std::vector<FamPedigree> parse_fam(const std::string& text);
std::string read_file(const std::string& path);

class FamObjective : public fit::Objective {
public:
    FamObjective(std::vector<FamPedigree> pedigrees, double allele_freq, double hessian_step = 1e-5);
    int classes() const override { return 1; }
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override;
    long long score_calls() const { return calls_; }  // ln L and score over all pedigrees
    void set_forward(bool forward) { forward_ = forward; }
    const std::vector<FamPedigree>& pedigrees() const { return peds_; }

private:
    int total(const double* pen, double* f, double* score);
    std::vector<FamPedigree> peds_;
    double p_, step_;
    bool forward_ = false;
    long long calls_ = 0;
};

// The same families with the analytic Hessian: each pedigree's polynomial
// (typed API) gives ln L, score and Hessian in one fused pass with its error
// bound; a pedigree whose bound exceeds the tolerance at a point is peeled
// directly there instead (eval_direct, its Hessian by central differences of
// its score). One class, p fixed.
class PolynomialObjective : public fit::Objective {
public:
    PolynomialObjective(const std::vector<FamPedigree>& pedigrees, double allele_freq, double tolerance = 1e-8);
    ~PolynomialObjective() override;
    PolynomialObjective(const PolynomialObjective&) = delete;
    PolynomialObjective& operator=(const PolynomialObjective&) = delete;
    int classes() const override { return 1; }
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override;
    long long points() const { return points_; }
    long long direct_fallbacks() const { return direct_; }  // pedigree-points peeled directly

private:
    struct Unit;
    std::vector<Unit*> units_;
    double p_, tolerance_;
    long long points_ = 0, direct_ = 0;
};

}  // namespace pedpoly::testing

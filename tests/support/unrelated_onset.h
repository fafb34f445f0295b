// Independent persons under an onset model as an objective of the fitting
// engine, with no peel: each a founder whose genotype is known (ln L = ln
// f(g)) or summed over the Hardy-Weinberg weights (L = sum_g w_g(p) f(g)),
// the exact gradient and Hessian in x = (phi, p) formed from each factor's
// own (onset::Model::expand). An oracle for fits of onset models on data
// simulated with known truth, and a small objective for their profiles.
#pragma once

#include <cstdint>
#include <vector>

#include "fit/objective.h"
#include "onset/model.h"

namespace pedpoly::testing {

struct UnrelatedPerson {
    onset::Person person;
    std::vector<double> x;  // the covariates' values
    int genotype = -1;      // known genotype, -1: unknown
};

class UnrelatedOnsetObjective final : public fit::Objective {
public:
    UnrelatedOnsetObjective(const onset::Model& model, std::vector<UnrelatedPerson> persons)
        : model_(model), persons_(std::move(persons)) {}
    int classes() const override { return model_.classes(); }
    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override;
    const std::vector<UnrelatedPerson>& persons() const { return persons_; }

private:
    const onset::Model& model_;
    std::vector<UnrelatedPerson> persons_;
};

// n persons of one class with genotypes drawn at allele frequency p
// (genotype g has g copies of allele 2), each covariate of the model
// standard normal except "sexfemale" (a fair coin), onset ages drawn from
// the curves at phi and ages last seen uniform in [seen_min, seen_max]; the
// genotypes kept when known_genotypes, else -1.
std::vector<UnrelatedPerson> simulate_unrelated(const onset::Model& model, const std::vector<double>& phi, double p,
                                                int n, double seen_min, double seen_max, bool known_genotypes,
                                                std::uint64_t seed);

}  // namespace pedpoly::testing

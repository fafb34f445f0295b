// A per-person penetrance model: the factor each phenotyped person brings at
// each genotype, f_r(g; phi), from the person's own data (ages, an exam age,
// covariates) and the model's parameters phi, the penetrance block of the
// natural parameters x = (phi, p) (core/parameters.h). The direct peel takes
// the factors as leaves of their own and carries their derivatives into the
// score and Hessian by the chain rule; the polynomial path does not apply.
//
// A model is made once with its data (what it reads of each pedigree's rows)
// and bound to each pedigree once; a bound model keeps nothing between
// calls, so one pedigree's factors may be asked from several threads at once.
// Factors are sparse in phi: a person depends on the few parameters of its
// genotype curves and its own covariates (PersonFactor::kMaxSupport at most),
// so a pedigree of 10^6 people costs 10^6 small evaluations, not 10^6 dense
// gradients.
#pragma once

#include <cstddef>
#include <memory>

#include "core/pedigree.h"

namespace pedpoly::core {

// One person's factors at the three genotypes, with their derivatives in the
// parameters they depend on.
struct PersonFactor {
    static constexpr int kMaxSupport = 8;
    int support = 0;                     // parameters the factors depend on
    int param[kMaxSupport] = {};         // their indices in phi, ascending
    double value[3] = {1.0, 1.0, 1.0};   // f(g), g = 0 (1/1), 1 (1/2), 2 (2/2); finite, >= 0
    double gradient[3][kMaxSupport] = {};              // d f(g) / d phi[param[a]] (order >= 1)
    double hessian[3][kMaxSupport][kMaxSupport] = {};  // d2 f(g) / d phi[param[a]] d phi[param[b]] (order 2)
};

// A model bound to one pedigree's rows. The peel asks it for the rows whose
// phenotype counts (status 1 or 2, in the part; under the probands'
// correction the probands too); an unknown status contributes 1.
class PersonFactors {
public:
    virtual ~PersonFactors() = default;
    // Row r's factors at phi into out (overwritten): values, with gradients
    // for order >= 1 and Hessians for order 2. Thread-safe.
    virtual void evaluate(int row, const double* phi, int order, PersonFactor& out) const = 0;
};

class PenetranceModel {
public:
    virtual ~PenetranceModel() = default;
    // Entries of phi.
    virtual int parameters() const = 0;
    // 0, or the PedpolyError of a phi outside the model's domain.
    virtual int check(const double* phi) const = 0;
    // The model bound to pedigree `member` of the caller's set (its rows are
    // `ped`'s): 0 and *out, or a PedpolyError with *row (may be null) the
    // row whose data is wrong (-1 when none is).
    virtual int bind(const Pedigree& ped, std::size_t member, std::unique_ptr<PersonFactors>& out, int* row) const = 0;
};

}  // namespace pedpoly::core

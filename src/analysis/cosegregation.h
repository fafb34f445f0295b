// The co-segregation Bayes factor of Thompson, Easton and Goldgar (2003)
// for one pedigree: the variant causal (the disease allele, allele 2, with
// the model's penetrances) against the variant unrelated to the disease
// (the same penetrance model at an unlinked locus), corrected for the
// probands having been tested because they are affected:
//
//   BF = L(P, G | causal) / (L(P) L(G))  x  L(P) L(G_pro) / L(P, G_pro | causal)
//      = L(P, G | causal) L(G_pro) / (L(G) L(P, G_pro | causal))
//
// P the phenotypes, G every genotype result, G_pro the probands' alone.
// Each likelihood is the direct peel's of the pedigree with the phenotypes
// or the genotypes it leaves out made unknown (a closed form for unlinked
// individuals), so every pedigree the peel takes (loops, several mates,
// twins, classes, X, tau) has its Bayes factor.
#pragma once

#include <vector>

#include "analysis/pedigree_set_objective.h"
#include "core/inheritance.h"
#include "core/pedigree.h"
#include "general/plan.h"

namespace pedpoly::analysis {

struct Cosegregation {
    double ln_joint = 0.0;              // ln L(P, G | causal)
    double ln_phenotypes = 0.0;         // ln L(P): the penetrance model at an unlinked locus
    double ln_genotypes = 0.0;          // ln L(G): Mendelian inheritance of the results, founders at p
    double ln_proband_joint = 0.0;      // ln L(P, G_pro | causal)
    double ln_proband_genotypes = 0.0;  // ln L(G_pro)
    int probands = 0;                   // probands the correction conditions on
    int tested = 0;                     // rows with a genotype result
    // log10 of BF without the correction, of the correction, and of BF.
    double log10_uncorrected() const;
    double log10_correction() const;
    double log10_bf() const;
};

// The rows that refuse the Bayes factor: a proband that is not affected, or
// not a tested carrier (its result must exclude 1/1). -1 when none.
int proband_not_carrier(const core::Pedigree& ped);

// One pedigree at x (inheritance's layout). Returns 0 (ln_joint -inf when
// the causal model cannot give the data: the Bayes factor is then 0);
// PEDPOLY_ERR_PROBAND_NOT_CARRIER (*row, may be null, the proband);
// PEDPOLY_ERR_IMPOSSIBLE when L(P) or L(P, G_pro) is 0 (no factor);
// the direct peel's codes (PEDPOLY_ERR_TOO_COMPLEX, PEDPOLY_ERR_NO_MEMORY).
int cosegregation(const core::Pedigree& ped, const double* x, const core::Inheritance& inheritance,
                  const general::PlanBudget& budget, Cosegregation& out, int* row);

// Unlinked individuals, each its own closed form: a proband's factors
// cancel, every other contributes P(s, g) / (P(s) P(g)).
int cosegregation(const UnlinkedIndividuals& individuals, const double* x, const core::Inheritance& inheritance,
                  int classes, Cosegregation& out, int* row);

}  // namespace pedpoly::analysis

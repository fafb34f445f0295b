// A data-driven starting point for the fit: the affection counts that give
// the prevalence K and the parent-offspring and full-sib covariances of
// affection, and from them the penetrances of a one-locus model with these
// moments (method of moments, Hardy-Weinberg weights at p):
//   cov(parent, child) = V_A / 2,   cov(full sibs) = V_A / 2 + V_D / 4,
// V_A = 2pq alpha^2 and V_D the additive and dominance variances of the
// penetrance over the genotypes. Neither the sign of alpha (which allele
// raises the risk) nor that of the dominance deviation (the heterozygote
// above or below the homozygotes' mean) is in these moments, so there are up
// to four starts, the risk allele changing fastest; the dominance is kept
// between complete dominance and complete recessiveness. With probands
// (ascertained data) the sibs of a proband share its selection, and the
// sib covariance beyond the parent-child one is largely that: the additive
// starts come first, then the dominance ones at a quarter of the moments'
// size (ascertained fits then need about the points of unascertained ones).
// Some additive
// variance is always kept: equal penetrances at K are a stationary point of
// ln L (no genotype is more likely than another there), where a Newton run
// from nearby can stop.
#pragma once

#include <cstdint>
#include <vector>

namespace pedpoly::fit {

struct FamilyMoments {
    long long phenotyped = 0, affected = 0;     // individuals counted
    long long parent_child = 0, parent_child_affected = 0;  // pairs with both phenotyped, and both affected
    long long sibs = 0, sibs_affected = 0;                  // full-sib pairs likewise
    long long probands = 0;  // probands left out (ascertained data): nonzero changes the starts

    void add(const FamilyMoments& o);
    // Adds one pedigree: rows 0..n-1 with parents' rows (-1: founder) and
    // statuses (0 unknown, 1 unaffected, 2 affected); rows with skip[r] != 0
    // (e.g. probands under correction; skip may be null) are left out.
    void add_pedigree(int n, const int* father, const int* mother, const int* status, const int* skip);
    // The same with byte-sized statuses and flags, as a validated pedigree
    // keeps them (core::Pedigree).
    void add_pedigree(int n, const int* father, const int* mother, const std::int8_t* status, const std::int8_t* skip);
};

// Natural-parameter points (3 penetrances per class, every class the same,
// then p), distinct, at most six: with probands, first no dominance (the
// risk raised by allele 2, then by allele 1); then the heterozygote above the homozygotes' mean with the
// risk raised by allele 2 (genotype 2/2 highest), then by allele 1; then the
// same with the heterozygote below (absent when the sibs show no dominance
// variance). Empty when nobody is phenotyped or p is not inside (0, 1).
std::vector<std::vector<double>> moment_starts(const FamilyMoments& moments, int classes, double p);

}  // namespace pedpoly::fit

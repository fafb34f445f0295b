#pragma once

#include <cstddef>

namespace pedpoly::analysis {

// What the classic peel's structures held while it ran, in bytes: the
// pedigree state (records, compact table, lookups), the plan's lists, the
// peeler's buffers and the stores at their largest. The stores count their
// entries, not the heap arrays of terms with more than one term, which grow
// with the number phenotyped and not with the pedigree. Zero for pedigrees
// the general peel takes.
struct PeelFootprint {
    std::size_t state = 0, plan = 0, peeler = 0, stores = 0;
    // Entries live at most, of each store.
    std::size_t main_entries = 0, sibship_entries = 0, conditional_entries = 0;
    std::size_t total() const { return state + plan + peeler + stores; }
};

// Validates the table, peels it and copies the likelihood polynomial's terms
// into coef_out / expo_out. Returns the term count, or a negative PedpolyError
// code with the output arrays untouched and nothing left allocated.
// Pedigrees with loops or several mates are peeled by the general peel
// (PEDPOLY_ERR_TOO_COMPLEX above its budget); the others by the classic peel,
// whose footprint is written to `footprint` when one is given.
int likelihood_polynomial(int n, const int* table, double allele_freq, int base, double* coef_out,
                          int* expo_out, PeelFootprint* footprint = nullptr);

}  // namespace pedpoly::analysis

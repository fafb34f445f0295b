// kavro's classic peel: the likelihood polynomial of a validated pedigree the
// classic peel applies to (core::Pedigree::classic), in exact polynomial
// arithmetic over the building blocks' records, in kavro's packed form.
#pragma once

#include <cstddef>

#include "core/pedigree.h"

namespace pedpoly::classic {

// What the classic peel's structures held while it ran, in bytes: the
// pedigree state (records, compact table, lookups), the plan's lists, the
// peeler's buffers and the stores at their largest. The stores count their
// entries, not the heap arrays of terms with more than one term, which grow
// with the number phenotyped and not with the pedigree.
struct PeelFootprint {
    std::size_t state = 0, plan = 0, peeler = 0, stores = 0;
    // Entries live at most, of each store.
    std::size_t main_entries = 0, sibship_entries = 0, conditional_entries = 0;
    std::size_t total() const { return state + plan + peeler + stores; }
};

// Peels `ped` at allele frequency p and writes its terms, exponents packed
// with `base` (above ped.phenotyped; the caller checks it), into coef_out /
// expo_out (either may be null), which have room for core::term_bound(ped)
// terms. Returns the term count, or PEDPOLY_ERR_NO_MEMORY with nothing left
// allocated. The footprint is written when one is given.
int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, int base, double* coef_out,
                          int* expo_out, PeelFootprint* footprint = nullptr);
// The same, releasing `ped` as soon as the peel's own records are loaded
// (kavro's host entry peels pedigrees of 10^6 people: the two copies are
// not held at once).
int likelihood_polynomial(core::Pedigree&& ped, double allele_freq, int base, double* coef_out, int* expo_out,
                          PeelFootprint* footprint = nullptr);

}  // namespace pedpoly::classic

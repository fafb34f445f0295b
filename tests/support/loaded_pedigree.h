// RAII set-up of the per-thread state for tests of the building blocks:
// input stage, nuclear-family table, zeroed branch marks and fresh stores.
#pragma once

#include <vector>

#include "support/random_pedigree.h"

namespace pedpoly::testing {

class LoadedPedigree {
public:
    LoadedPedigree(const std::vector<PedRow>& rows, double allele_freq, int base);
    ~LoadedPedigree();
    LoadedPedigree(const LoadedPedigree&) = delete;
    LoadedPedigree& operator=(const LoadedPedigree&) = delete;
};

}  // namespace pedpoly::testing

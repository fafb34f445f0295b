// Calls kavro the way the host does and collects its result.
#pragma once

#include <map>
#include <vector>

#include "support/random_pedigree.h"

namespace pedpoly::testing {

struct KavroResult {
    int n_term = 0;
    std::vector<double> coef;  // the first n_term cells written by kavro
    std::vector<int> expo;
    bool untouched_beyond = true;  // cells past n_term kept their sentinel
    std::map<int, double> as_map() const;
};

// Output arrays are sized for the largest possible polynomial plus guard cells.
KavroResult run_kavro(const std::vector<PedRow>& rows, double allele_freq, int base);

// Rows given as {id, father, mother, status} (aux 0).
std::vector<PedRow> rows_of(const std::vector<std::vector<int>>& cells);

}  // namespace pedpoly::testing

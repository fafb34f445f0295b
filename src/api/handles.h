// What the typed API's opaque handles hold.
#pragma once

#include <vector>

#include "core/pedigree.h"
#include "evaluation/fused_pass.h"
#include "pedpoly_api.h"

struct pedpoly_pedigree {
    pedpoly::core::Pedigree ped;
    std::vector<int> table;  // the host table (column-major, n x 5) it was built from
};

struct pedpoly_polynomial {
    double allele_freq = 0.0;
    int phenotyped = 0;           // k: the packed base inside is k + 1
    int rows = 0;                 // people of the pedigree it was built from (its rounding grows with them)
    std::vector<double> coef;
    std::vector<int> expo;        // packed with base k + 1
    pedpoly::eval::FusedPolynomial fused;
};

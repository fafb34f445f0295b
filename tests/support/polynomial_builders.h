// Small helpers to build and read Polynomial records in tests.
#pragma once

#include <utility>
#include <vector>

#include "pedpoly.h"
#include "pedpoly_blocks.h"

namespace pedpoly::testing {

using Terms = std::vector<std::pair<double, int>>;  // (coefficient, packed exponent)

// Sizes p's arrays exactly and writes the terms (p must hold storage or none).
void set_terms(Polynomial* p, const Terms& terms);
Terms terms_of(const Polynomial& p);

}  // namespace pedpoly::testing

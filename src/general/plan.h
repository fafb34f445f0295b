// The general peel: variable elimination over the genotype graph of a
// validated pedigree. One variable per individual (a monozygotic twin group
// is one variable) with the three unordered genotypes 0 = 1/1, 1 = 1/2,
// 2 = 2/2; one factor per founder prior, per child's transmission from its
// two parents, per penetrance. Loops and several mates need nothing special.
//
// A Plan is made once per pedigree (greedy elimination order, the scope of
// every intermediate table, the index maps of every product and sum) and can
// then be run many times with any number type T of the peel (see
// general/peel_number.h): exact polynomials, values with derivatives, exact
// rationals in the tests.
#pragma once

#include <vector>

#include "core/pedigree.h"

namespace pedpoly::general {

// Limits on one pedigree's peel. Work counts multiply-adds of T weighted by
// term_bound (the most terms one T can hold; 1 for plain numbers); memory is
// the peak of live table entries times bytes_per_entry.
struct PlanBudget {
    double max_work = 2e10;           // about a minute of arithmetic
    double max_bytes = 4e9;           // a few GB
    double term_bound = 1.0;
    double bytes_per_entry = 8.0;
};

// What the chosen order will cost, known before anything is peeled.
struct PlanEstimate {
    double work = 0.0;               // sum over steps of 3^|set| * term_bound
    double peak_bytes = 0.0;
    int largest_set = 0;             // variables in the largest table formed
    std::vector<int> largest_rows;   // its rows (one row per twin group)
    long long loops = 0;
};

class Plan;  // defined in general/plan_detail.h; opaque to callers

// Plans the peel of `ped`. Returns 0, or PEDPOLY_ERR_TOO_COMPLEX when the
// estimate exceeds `budget` (the estimate is filled either way), or
// PEDPOLY_ERR_NO_MEMORY.
int make_plan(const core::Pedigree& ped, const PlanBudget& budget, Plan& out, PlanEstimate* estimate);

// T run(const Plan&, const Leaves&): the likelihood, in general/run.h.

}  // namespace pedpoly::general

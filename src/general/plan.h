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

#include <cstddef>
#include <vector>

#include "core/pedigree.h"

namespace pedpoly::general {

// Limits on one pedigree's peel. Work counts multiply-adds of T weighted by
// term_bound (the most terms one T can hold; 1 for plain numbers); memory is
// the workspace's table entries times bytes_per_entry (plus, for polynomials,
// the peak of the live tables' terms times bytes_per_term).
struct PlanBudget {
    double max_work = 2e10;           // about a minute of arithmetic
    double max_bytes = 4e9;           // a few GB
    double term_bound = 1.0;
    double bytes_per_entry = 8.0;
    // Polynomials: when true, a table's terms are bounded by the monomials it
    // can hold instead of term_bound: the product over classes c of
    // (k_c+1)(k_c+2)(k_c+3)/6, k_c the phenotyped individuals of class c
    // whose penetrances have entered it (those of the variables eliminated
    // into it, directly or through the tables it consumed). Each entry then
    // also counts bytes_per_term per term.
    bool polynomial_terms = false;
    double bytes_per_term = 16.0;
    // A peel that also keeps every message in a slot of its own (the direct
    // peel's fast passes, which read them all again backwards): the bytes of
    // each entry of all the plan's messages, on top of the arena's peak.
    double bytes_per_kept_entry = 0.0;
    // What the plan's evaluations will ask: 0 the value, 1 its gradient, 2
    // the Hessian too. A peel whose workspaces grow with the order (the
    // direct peel's) counts this order's bytes.
    int derivatives = 2;
};

// What the chosen order will cost, known before anything is peeled.
// A step's set is the variable it eliminates and the variables its table
// still depends on; the step visits 3^|set| genotype assignments.
struct PlanEstimate {
    double work = 0.0;               // sum over steps of 3^|set| * (term bound of the step's table)
    double peak_bytes = 0.0;         // workspace entries * bytes_per_entry, plus the live terms at their peak,
                                     // plus every message's entries * bytes_per_kept_entry
    int largest_set = 0;             // variables in the largest set
    std::vector<int> largest_rows;   // its rows: for a twin group, its first member in the part
    long long loops = 0;             // the pedigree's loops (core::Pedigree::loops)
};

class Plan;  // defined in general/plan_detail.h; opaque to callers

// Plans the peel of the part of `ped` (rows with in_part). Returns 0, or
// PEDPOLY_ERR_TOO_COMPLEX when the estimate exceeds `budget` (or its arena
// would reach 2^31 entries, whatever the budget), or PEDPOLY_ERR_NO_MEMORY; `out` is only written on success. `estimate` (may be
// null) is filled either way. The order is not even finished once one set
// alone would exceed the work budget (or 40 variables): the estimate of such
// a refusal is a lower bound, whose largest set is the refused one.
//
// Cost: about linear in the pedigree when sets stay small (a loop-free
// pedigree never peels onto more than 3 variables); the plan's memory is
// linear in the sum of the set sizes.
int make_plan(const core::Pedigree& ped, const PlanBudget& budget, Plan& out, PlanEstimate* estimate);

// The plan's variable of each row (-1 outside the part): one per twin group,
// numbered in the order of its first row; *n_vars (may be null) their count.
std::vector<int> variable_of_rows(const core::Pedigree& ped, std::size_t* n_vars);

// The estimate of a made plan (equal to what make_plan filled).
const PlanEstimate& plan_estimate(const Plan& plan);

// Bytes the plan's arrays hold: about 70 a person on a loop-free pedigree.
std::size_t plan_bytes(const Plan& plan);

// T run(const Plan&, const Leaves&) and its variant with a caller-owned
// Workspace<T>: the likelihood, in general/run.h.

}  // namespace pedpoly::general

// Checks a host's pedigree table before anything is peeled.
#pragma once

namespace pedpoly::driver {

// 0 when the table is one the peel handles, otherwise the first failing
// PedpolyError code in this order: row count, allele frequency, ids, statuses,
// parent cells, missing parents, no family, own ancestor, more generations
// than PEDPOLY_MAX_GENERATIONS, base (when
// check_base), and, in the part connected to the peeling root, a parent with
// two mates and loops.
int validate_pedigree(int n, const int* table, double allele_freq, int base, bool check_base);

// Largest number of terms a pedigree's polynomial can have: (k+1)(k+2)(k+3)/6
// for k phenotyped individuals.
long long max_terms(int k);

}  // namespace pedpoly::driver

// Literal, step-by-step versions of the polynomial operations other than the
// product (whose literal version lives with the tests): the four-way merge,
// the penetrance factor, removal of zero terms, scaling, copy and the
// selection rule eval_min. They work on plain term lists so that they share
// nothing with the library's records.
#pragma once

#include <string>
#include <vector>

#include "pedpoly.h"
#include "pedpoly_blocks.h"

namespace pedpoly::fuzz {

// A polynomial's value: n_term and its terms (none when empty).
struct Terms {
    int n_term = 0;
    std::vector<double> coef;
    std::vector<int> expo;
};

// The terms an operation may read: none for a count of 0 or less or missing arrays.
Terms terms_of(const Polynomial& p);

Terms zero_polynomial();

Terms ref_sum4(const Terms in[4]);
// status/genotype as penetrance() takes them; `in` is the polynomial before.
Terms ref_penetrance(int status, int genotype, const Terms& in, long long base);
Terms ref_remove_zero_terms(const Terms& in);
Terms ref_scale(double x, const Terms& in);
void ref_eval_min(int e1, int e2, int e3, int e4, int* min, int* position);

// Same count and terms, coefficients bit for bit (any NaN matches any NaN).
bool same_terms(const Terms& want, const Polynomial& got, std::string* why);
bool same_terms(const Terms& want, const Terms& got, std::string* why);

// Capacity rule: no storage with count 0, or exactly max(count, 1) cells
// (the allocator reports requested sizes under AddressSanitizer).
bool exact_storage(const Polynomial& p, std::string* why);

bool strictly_ascending(const Terms& t);

}  // namespace pedpoly::fuzz

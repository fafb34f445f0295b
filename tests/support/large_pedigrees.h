// Loop-free (and one looped) pedigrees of 10^4-10^6 people for the memory
// tests, built directly (a random generator is too slow at this size), as
// the host's column-major n x 5 table (id, father, mother, 0, status):
//   bush:    a founder and a founder mate with sibships of 6, each child
//            marrying a founder in turn, breadth first (about log_7 n deep);
//   pairs:   the same with sibships of 2 (many more families, deeper);
//   star:    one couple and n - 2 children;
//   comb:    one couple's children each marry a founder and have one child;
//   cousins: bush with every third parent's mate the next parent of the
//            same generation (loops).
// `phenotyped` rows spread over the pedigree (row j * 7919 mod n), half of
// them affected.
#pragma once

#include <vector>

namespace pedpoly::testing {

enum class LargeShape { bush, pairs, star, comb, cousins };

const char* name_of(LargeShape shape);

struct LargeTable {
    std::vector<int> cells;  // column-major n x 5
    int n = 0;
};

LargeTable large_pedigree(LargeShape shape, int n, int phenotyped);

}  // namespace pedpoly::testing

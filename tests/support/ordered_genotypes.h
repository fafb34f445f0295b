// What the exhaustive genotype sums share (support/class_oracle,
// support/general_oracle, support/person_oracle): ordered genotypes 1 = 1/1,
// 2 = paternal 1 / maternal 2, 3 = paternal 2 / maternal 1, 4 = 2/2, their
// Mendelian transmissions, written from the definitions, not from the peel
// (the order a sum visits the rows in is parents_first, in
// support/general_pedigree.h).
#pragma once

namespace pedpoly::testing::ordered {

inline int paternal(int g) { return (g == 1 || g == 2) ? 1 : 2; }
inline int maternal(int g) { return (g == 1 || g == 3) ? 1 : 2; }
inline int unordered(int g) { return g == 1 ? 0 : (g == 4 ? 2 : 1); }

// P(a parent of ordered genotype g passes `allele`).
inline long double passes(int g, int allele) {
    if (g == 2 || g == 3) return 0.5L;
    return (g == 1 ? 1 : 2) == allele ? 1.0L : 0.0L;
}

}  // namespace pedpoly::testing::ordered

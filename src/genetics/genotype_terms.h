// The founder prior and the genotype indicator of one individual, for every
// number type of the peel (general/peel_number.h) and its leaves. Slots are
// the ordered genotypes 1..4 (slot k is genotype k + 1).
#pragma once

#include "general/peel_number.h"
#include "genetics/genetics.h"

namespace pedpoly::genetics {

// Prior of ordered genotype `genotype` (1..4) of the founder at `row`, times
// its phenotype factor: the unordered prior, halved for each of the two
// heterozygote orders.
template <class T, class Leaves>
T founder_slot(const Leaves& leaves, int row, int genotype) {
    const int c = genotype_class(genotype);
    T v = leaves.prior(c);
    if (c == 1) v.scale(0.5);
    general::multiply_penetrance(leaves, row, c, v);
    return v;
}

// The zero a store keeps as a value: 0 times the unit, so that a type whose
// empty form means "not computed" (the polynomial record) stores a value.
template <class T, class Leaves>
T stored_zero(const Leaves& leaves) {
    T z = leaves.one();
    z.scale(0.0);
    return z;
}

// Slot of ordered genotype `slot_genotype` in the indicator of `genotype`:
// 1 there, 0 elsewhere. A conditional pass starts from it at its individual.
template <class T, class Leaves>
T indicator_slot(const Leaves& leaves, int genotype, int slot_genotype) {
    return slot_genotype == genotype ? T(leaves.one()) : stored_zero<T>(leaves);
}

}  // namespace pedpoly::genetics

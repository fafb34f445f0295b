// Where each model quantity sits in the natural parameters x that the peel,
// the objective and the fitting engine exchange:
//
//   x = (penetrance block, p, [tau0, tau1, tau2])
//
// The penetrance block is pen[c][g] for every liability class c and
// genotype g (3 a class) under fixed penetrances, or the parameters of a
// per-person penetrance model (onset curves, covariate effects) when one is
// given. p is the frequency of allele 1 (genotype 1/1 has founder prior
// p^2). tau_g, the probability that a parent of genotype g (0 = 1/1,
// 1 = 1/2, 2 = 2/2) transmits allele 2, is in x only when transmission is a
// parameter of the analysis: Mendelian transmission (0, 1/2, 1) is the
// constant it has always been, x keeps 3 * classes + 1 entries, and every
// result stays as it was, bit for bit.
#pragma once

namespace pedpoly::core {

struct ParameterLayout {
    int penetrance = 3;         // entries of the penetrance block
    bool transmission = false;  // tau0, tau1, tau2 follow p

    // Fixed penetrances in `classes` classes, Mendelian unless `transmission`.
    static ParameterLayout fixed_penetrances(int classes, bool transmission = false) {
        return ParameterLayout{3 * classes, transmission};
    }

    int size() const { return penetrance + 1 + (transmission ? 3 : 0); }
    int freq() const { return penetrance; }
    // Index of tau_g; only meaningful when transmission is true.
    int tau(int g) const { return penetrance + 1 + g; }
};

}  // namespace pedpoly::core

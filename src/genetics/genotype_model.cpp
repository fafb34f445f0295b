// Genotype coding, founder priors, allele transmission and genotype indicators.
#include <cstdlib>

#include "genetics/genetics.h"
#include "polynomial/polynomial.h"

namespace pedpoly::gen {

void transmission_pair(int g, double* allele1, double* allele2) {
    switch (g) {
        case 1: *allele1 = 1.0; *allele2 = 0.0; break;
        case 2:
        case 3: *allele1 = 0.5; *allele2 = 0.5; break;
        case 4: *allele1 = 0.0; *allele2 = 1.0; break;
        default: *allele1 = 0.0; *allele2 = 0.0; break;
    }
}

void child_genotype_probabilities(int father_genotype, int mother_genotype, double* prob4) {
    double f1, f2, m1, m2;
    transmission_pair(father_genotype, &f1, &f2);
    transmission_pair(mother_genotype, &m1, &m2);
    prob4[0] = f1 * m1;
    prob4[1] = f1 * m2;
    prob4[2] = f2 * m1;
    prob4[3] = f2 * m2;
}

namespace {

void write_terms(Polynomial* p, int n, const double* coef, const int* expo) {
    poly::resize(p, n);
    if (p->coef == nullptr || p->expo == nullptr) return;  // out of memory: left not computed
    for (int i = 0; i < n; ++i) {
        p->coef[i] = coef[i];
        p->expo[i] = expo[i];
    }
    p->n_term = n;
}

}  // namespace

void founder_prior(PolynomialIndividual* target, int status, double p, int base) {
    if (target == nullptr || status < 0 || status > 2) return;
    const double prior[4] = {p * p, p * (1 - p), p * (1 - p), (1 - p) * (1 - p)};
    const int step[4] = {1, base, base, base * base};
    for (int k = 0; k < 4; ++k) {
        Polynomial* slot = &target->slot[k];
        if (status == 0) {
            const int e[1] = {0};
            write_terms(slot, 1, &prior[k], e);
        } else if (status == 1) {
            const double c[2] = {prior[k], -prior[k]};
            const int e[2] = {0, step[k]};
            write_terms(slot, 2, c, e);
        } else {
            const int e[1] = {step[k]};
            write_terms(slot, 1, &prior[k], e);
        }
    }
}

double inherit_probability(int parent_genotype, int side, int child_genotype) {
    if (parent_genotype == 2 || parent_genotype == 3) return 0.5;
    if ((parent_genotype != 1 && parent_genotype != 4) || child_genotype < 1 || child_genotype > 4 ||
        (side != 1 && side != 2))
        return 0.0;
    const int parent_allele = parent_genotype == 1 ? 1 : 2;
    const int child_allele = side == 1 ? ((child_genotype == 1 || child_genotype == 2) ? 1 : 2)
                                       : ((child_genotype == 1 || child_genotype == 3) ? 1 : 2);
    return parent_allele == child_allele ? 1.0 : 0.0;
}

void genotype_indicator(PolynomialIndividual* target, int genotype) {
    if (target == nullptr) return;
    for (int k = 0; k < 4; ++k) {
        Polynomial* slot = &target->slot[k];
        const double c[1] = {k == genotype - 1 ? 1.0 : 0.0};
        const int e[1] = {0};
        write_terms(slot, 1, c, e);
    }
}

}  // namespace pedpoly::gen

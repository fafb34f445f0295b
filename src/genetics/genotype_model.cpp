// Genotype coding and allele transmission.
#include "genetics/genetics.h"

namespace pedpoly::genetics {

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
    // Slots follow the ordered genotypes 1..4, father's allele first. Father 2 and mother 4 give
    // 0, 0.5, 0, 0.5; a parent outside 1..4 makes all four 0.
    prob4[0] = f1 * m1;
    prob4[1] = f1 * m2;
    prob4[2] = f2 * m1;
    prob4[3] = f2 * m2;
}

double inherit_probability(int parent_genotype, int side, int child_genotype) {
    // Decided before the range checks, so a heterozygous parent yields 0.5 whatever side and
    // child_genotype hold.
    if (parent_genotype == 2 || parent_genotype == 3) return 0.5;
    if ((parent_genotype != 1 && parent_genotype != 4) || child_genotype < 1 || child_genotype > 4 ||
        (side != 1 && side != 2))
        return 0.0;
    const int parent_allele = parent_genotype == 1 ? 1 : 2;
    // Side 1 reads the child's first allele, side 2 its second: for child genotype 2, parent 4
    // gives 1 on side 2 and 0 on side 1.
    const int child_allele = side == 1 ? ((child_genotype == 1 || child_genotype == 2) ? 1 : 2)
                                       : ((child_genotype == 1 || child_genotype == 3) ? 1 : 2);
    return parent_allele == child_allele ? 1.0 : 0.0;
}

}  // namespace pedpoly::genetics

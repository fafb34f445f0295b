/*
 * Simulates families person by person and writes them out as pedigree tables. segregation_tables
 * draws founders, then children from their parents' genotypes, then statuses and proband flags,
 * and repeats until enough families are kept; segregation_families runs the same draws and passes
 * each table to core::build. All randomness comes from the caller's generator, so adding or
 * reordering a draw changes everything after it.
 */
#include "support/segregation_families.h"

#include <gtest/gtest.h>

namespace pedpoly::testing {

namespace {

// Parents are positions in the family vector, -1 for a founder. The genotype counts copies of
// allele 2, and sex is 1 for those who can be fathers, 2 for mothers.
struct Person {
    int father = -1, mother = -1, sex = 1, genotype = 0, generation = 0;
};

}  // namespace

// The pointers borrow from this object, which must outlive them unchanged. Column 3 is skipped:
// with n = 7 the statuses start at element 28.
pedpoly_pedigree_columns FamilyTable::columns() const {
    const size_t rows = static_cast<size_t>(n);
    pedpoly_pedigree_columns c{};
    c.n = n;
    c.id = table.data();
    c.father = table.data() + rows;
    c.mother = table.data() + 2 * rows;
    c.status = table.data() + 4 * rows;
    c.sex = sex.data();
    c.n_classes = 1;
    return c;
}

std::vector<FamilyTable> segregation_tables(std::mt19937_64& rng, int families, const SegregationTruth& t) {
    std::uniform_real_distribution<double> u(0, 1);
    // Two independent draws, each allele 2 with probability 1 - p: at p = 0.9 genotypes 0, 1 and 2
    // have probabilities 0.81, 0.18 and 0.01.
    auto founder = [&](int sex, int generation) {
        Person x;
        x.sex = sex;
        x.generation = generation;
        x.genotype = (u(rng) < 1 - t.p) + (u(rng) < 1 - t.p);
        return x;
    };
    auto child = [&](const std::vector<Person>& fam, int father, int mother) {
        Person x;
        x.father = father;
        x.mother = mother;
        x.sex = u(rng) < 0.5 ? 1 : 2;
        x.generation = fam[static_cast<size_t>(father)].generation + 1;
        x.genotype = (u(rng) < t.tau[static_cast<size_t>(fam[static_cast<size_t>(father)].genotype)]) +
                     (u(rng) < t.tau[static_cast<size_t>(fam[static_cast<size_t>(mother)].genotype)]);
        return x;
    };
    std::vector<FamilyTable> out;
    while (static_cast<int>(out.size()) < families) {
        std::vector<Person> fam{founder(1, 0), founder(2, 0)};
        // Gives 2 to 4 children with three generations, 2 to 6 with two.
        const int kids = 2 + static_cast<int>(rng() % (t.three_generations ? 3 : 5));
        for (int k = 0; k < kids; ++k) fam.push_back(child(fam, 0, 1));
        if (t.three_generations)
            for (int k = 0; k < kids; ++k) {
                if (u(rng) < 0.3) continue;
                const int parent = 2 + k;
                const int sex = fam[static_cast<size_t>(parent)].sex;
                // The spouse is put in generation 1 because a child's generation is its father's
                // plus one, and the spouse may be the father. Positions are used rather than
                // references, since push_back can move the vector.
                fam.push_back(founder(sex == 1 ? 2 : 1, 1));
                const int spouse = static_cast<int>(fam.size()) - 1;
                const int father = sex == 1 ? parent : spouse, mother = sex == 1 ? spouse : parent;
                const int grandchildren = 1 + static_cast<int>(rng() % 4);
                for (int g = 0; g < grandchildren; ++g) fam.push_back(child(fam, father, mother));
            }
        const int n = static_cast<int>(fam.size());
        int youngest = 0;
        // This is 2 once there are grandchildren, but stays 1 when no child was given a family.
        for (const Person& x : fam) youngest = std::max(youngest, x.generation);
        std::vector<int> table(static_cast<size_t>(5 * n), 0), sex(static_cast<size_t>(n)),
            proband(static_cast<size_t>(n), 0);
        bool any = false;
        for (int r = 0; r < n; ++r) {
            const Person& x = fam[static_cast<size_t>(r)];
            const size_t i = static_cast<size_t>(r), nn = static_cast<size_t>(n);
            table[i] = r + 1;
            // Ids are positions plus one, so a founder's -1 becomes 0, the code for no parent.
            table[i + nn] = x.father + 1;
            table[i + 2 * nn] = x.mother + 1;
            const int status = u(rng) < t.pen[static_cast<size_t>(x.genotype)] ? 2 : 1;
            table[i + 4 * nn] = status;
            sex[i] = x.sex;
            if (t.proband_rate > 0 && x.generation == youngest && status == 2 && u(rng) < t.proband_rate) {
                proband[i] = 1;
                any = true;
            }
        }
        // A family without a proband is dropped and does not count towards the number asked for.
        if (t.proband_rate > 0 && !any) continue;
        out.push_back(FamilyTable{n, std::move(table), std::move(sex), std::move(proband)});
    }
    return out;
}

std::vector<core::Pedigree> segregation_families(std::mt19937_64& rng, int families, const SegregationTruth& t) {
    std::vector<core::Pedigree> out;
    for (FamilyTable& f : segregation_tables(rng, families, t)) {
        core::PedigreeColumns cols;
        cols.sex = f.sex.data();
        if (t.proband_rate > 0) cols.proband = f.proband.data();
        core::Pedigree ped;
        // A failed expectation is recorded without stopping, so the result still has one pedigree
        // per table.
        EXPECT_EQ(0, core::build(f.n, f.table.data(), t.p, cols, ped, nullptr));
        out.push_back(std::move(ped));
    }
    return out;
}

}  // namespace pedpoly::testing

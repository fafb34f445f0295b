/*
 * Builds pedigrees whose loops and multiple matings follow a known design. The local add gives a
 * new row the next id, so id minus 1 is its position. The builders leave every status at 0, and
 * with_phenotypes fills statuses in afterwards. Functions that take a seed start their own
 * generator from it, so the same arguments repeat the same result.
 */
#include "support/structured_pedigrees.h"

#include <algorithm>
#include <numeric>

namespace pedpoly::testing {

namespace {

int add(std::vector<PedRow>& rows, int father, int mother) {
    PedRow r;
    r.id = static_cast<int>(rows.size()) + 1;
    r.father = father;
    r.mother = mother;
    rows.push_back(r);
    return r.id;
}

}  // namespace

std::vector<PedRow> sib_mating_chain(int generations, int children) {
    std::vector<PedRow> rows;
    int f = add(rows, 0, 0), m = add(rows, 0, 0);
    for (int g = 1; g < generations; ++g) {
        int next_f = 0, next_m = 0;
        // Two children are made even when fewer are asked for, because the next couple is children
        // 0 and 1.
        for (int c = 0; c < std::max(children, 2); ++c) {
            const int id = add(rows, f, m);
            if (c == 0) next_f = id;
            if (c == 1) next_m = id;
        }
        f = next_f;
        m = next_m;
    }
    // The last couple has a single child: 3 generations with 2 children give 2 + 2 * 2 + 1 = 7
    // rows.
    add(rows, f, m);
    return rows;
}

std::vector<PedRow> double_first_cousins() {
    std::vector<PedRow> rows;
    const int a1 = add(rows, 0, 0), a2 = add(rows, 0, 0), b1 = add(rows, 0, 0), b2 = add(rows, 0, 0);
    const int brother1 = add(rows, a1, a2), brother2 = add(rows, a1, a2);
    const int sister1 = add(rows, b1, b2), sister2 = add(rows, b1, b2);
    // Both cousins descend from all four founders, so their marriage closes loops through both
    // pairs of grandparents.
    const int cousin1 = add(rows, brother1, sister1);
    add(rows, brother1, sister1);
    const int cousin2 = add(rows, brother2, sister2);
    add(rows, brother2, sister2);
    add(rows, cousin1, cousin2);
    add(rows, cousin1, cousin2);
    return rows;
}

std::vector<PedRow> pedigree_with_marriage_loops(int size, int loops, unsigned seed) {
    std::mt19937_64 rng(seed);
    RandomPedigreeOptions opt;
    // The added children take their room from the base: size 40 with 5 loops grows at most 35
    // people first.
    opt.size = size - loops;
    opt.max_size = size - loops;
    opt.p_phenotyped = 0.0;
    opt.random_ids = false;
    opt.shuffle = false;
    std::vector<PedRow> rows = random_pedigree(rng, opt);
    // Counted before the loop, so that an added child is not drawn as a parent later.
    const int existing = static_cast<int>(rows.size());
    for (int l = 0; l < loops; ++l) {
        int a = 0, b = 0;
        while (a == b) {
            a = std::uniform_int_distribution<int>(1, existing)(rng);
            b = std::uniform_int_distribution<int>(1, existing)(rng);
        }
        add(rows, a, b);
    }
    return rows;
}

std::vector<PedRow> half_sib_design(int sires, int dams, int children, int sires_per_dam, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<PedRow> rows;
    std::vector<int> sire_ids, dam_ids;
    for (int s = 0; s < sires; ++s) sire_ids.push_back(add(rows, 0, 0));
    for (int d = 0; d < dams; ++d) dam_ids.push_back(add(rows, 0, 0));
    for (int d = 0; d < dams; ++d) {
        std::vector<int> pick = sire_ids;
        std::shuffle(pick.begin(), pick.end(), rng);
        // The first dam's first sire is sire 1, so the first family is his.
        if (d == 0) pick[0] = sire_ids[0];
        // The min keeps j inside pick when more sires are asked for than exist.
        for (int j = 0; j < std::min(sires_per_dam, sires); ++j)
            for (int c = 0; c < children; ++c) add(rows, pick[static_cast<size_t>(j)], dam_ids[static_cast<size_t>(d)]);
    }
    return rows;
}

std::vector<PedRow> random_mating_population(int width, int generations, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<PedRow> rows;
    std::vector<int> men, women;
    // Position parity decides the sex, so a second generation needs a width of at least 2;
    // otherwise there would be no women to draw from.
    for (int i = 0; i < width; ++i) (i % 2 == 0 ? men : women).push_back(add(rows, 0, 0));
    for (int g = 1; g < generations; ++g) {
        std::vector<int> next_men, next_women;
        for (int i = 0; i < width; ++i) {
            const int f = men[std::uniform_int_distribution<size_t>(0, men.size() - 1)(rng)];
            const int m = women[std::uniform_int_distribution<size_t>(0, women.size() - 1)(rng)];
            (i % 2 == 0 ? next_men : next_women).push_back(add(rows, f, m));
        }
        // Only the newest generation stays available as parents, so generations do not overlap.
        men.swap(next_men);
        women.swap(next_women);
    }
    return rows;
}

std::vector<PedRow> with_phenotypes(std::vector<PedRow> rows, int k, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<size_t> who(rows.size());
    std::iota(who.begin(), who.end(), size_t{0});
    std::shuffle(who.begin(), who.end(), rng);
    for (PedRow& r : rows) r.status = 0;
    // A k beyond the number of rows phenotypes everyone. Status 2 is drawn for each person with
    // chance 35 in 100, so the number affected varies.
    for (int j = 0; j < k && j < static_cast<int>(who.size()); ++j)
        rows[who[static_cast<size_t>(j)]].status = (rng() % 100) < 35 ? 2 : 1;
    return rows;
}

}  // namespace pedpoly::testing

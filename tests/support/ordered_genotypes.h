// What the exhaustive genotype sums share (support/class_oracle,
// support/general_oracle, support/person_oracle): ordered genotypes 1 = 1/1,
// 2 = paternal 1 / maternal 2, 3 = paternal 2 / maternal 1, 4 = 2/2, their
// transmissions, and the order in which a sum visits the rows. Written from
// the definitions, not from the peel.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "support/general_pedigree.h"

namespace pedpoly::testing::ordered {

inline int paternal(int g) { return (g == 1 || g == 2) ? 1 : 2; }
inline int maternal(int g) { return (g == 1 || g == 3) ? 1 : 2; }
inline int unordered(int g) { return g == 1 ? 0 : (g == 4 ? 2 : 1); }

// P(a parent of ordered genotype g passes `allele`).
inline long double passes(int g, int allele) {
    if (g == 2 || g == 3) return 0.5L;
    return (g == 1 ? 1 : 2) == allele ? 1.0L : 0.0L;
}

// The rows in an order with parents first and the first member of each twin
// group before the others; row of each id, first row of each twin group.
struct Visit {
    std::vector<std::size_t> order;
    std::unordered_map<int, std::size_t> row_of, twin_first;
    explicit Visit(const std::vector<GeneralRow>& rows) {
        const std::size_t n = rows.size();
        for (std::size_t i = 0; i < n; ++i) row_of[rows[i].id] = i;
        std::vector<char> placed(n, 0);
        while (order.size() < n) {
            bool progress = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (placed[i]) continue;
                const GeneralRow& r = rows[i];
                if (r.father != 0 && !(placed[row_of.at(r.father)] && placed[row_of.at(r.mother)])) continue;
                placed[i] = 1;
                order.push_back(i);
                if (r.twin != 0) twin_first.emplace(r.twin, i);
                progress = true;
            }
            if (!progress) throw std::runtime_error("genotype sum: the pedigree has a cycle");
        }
    }
};

}  // namespace pedpoly::testing::ordered

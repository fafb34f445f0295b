/*
 * Grows parent columns person by person, then copies them into one flat table and scatters
 * statuses over it. Ids are positions plus one, and parents are added before their children.
 * Growth goes by whole families in all shapes but the star, so the table may end up smaller than
 * n.
 */
#include "support/large_pedigrees.h"

#include <cstddef>

namespace pedpoly::testing {

const char* name_of(LargeShape shape) {
    switch (shape) {
        case LargeShape::bush: return "bush";
        case LargeShape::pairs: return "pairs";
        case LargeShape::star: return "star";
        case LargeShape::comb: return "comb";
        case LargeShape::cousins: return "cousins";
    }
    return "?";
}

LargeTable large_pedigree(LargeShape shape, int n, int phenotyped) {
    std::vector<int> father, mother;
    auto add = [&](int f, int m) {
        father.push_back(f);
        mother.push_back(m);
        return static_cast<int>(father.size());
    };
    auto size = [&] { return static_cast<int>(father.size()); };
    if (shape == LargeShape::star) {
        const int f = add(0, 0), m = add(0, 0);
        while (size() < n) add(f, m);
    } else if (shape == LargeShape::comb) {
        const int f = add(0, 0), m = add(0, 0);
        // Each step adds three people, so n = 10 stops at 2 + 3 + 3 = 8.
        while (size() + 3 <= n) {
            const int child = add(f, m), mate = add(0, 0);
            add(child, mate);
        }
    } else {
        const int sibship = shape == LargeShape::pairs ? 2 : 6;
        std::vector<int> parents = {add(0, 0)};
        // parents is both the list and the queue: children appended below get their turn later,
        // giving breadth-first growth.
        for (std::size_t next = 0; next < parents.size() && size() + sibship + 1 <= n; ++next) {
            int mate = 0;
            if (shape == LargeShape::cousins && next % 3 == 2 && next + 1 < parents.size()) mate = parents[next + 1];
            if (mate == 0 || mate == parents[next]) mate = add(0, 0);
            for (int k = 0; k < sibship; ++k) parents.push_back(add(parents[next], mate));
        }
    }
    LargeTable t;
    t.n = size();
    const std::size_t N = static_cast<std::size_t>(t.n);
    t.cells.assign(5 * N, 0);
    for (std::size_t i = 0; i < N; ++i) {
        t.cells[i] = static_cast<int>(i) + 1;
        t.cells[i + N] = father[i];
        t.cells[i + 2 * N] = mother[i];
    }
    // The long factor matters for large j, where the product passes the int range. Even j gives
    // status 1, odd j status 2.
    for (int j = 0; j < phenotyped && j < t.n; ++j) t.cells[4 * N + static_cast<std::size_t>((j * 7919L) % t.n)] = 1 + j % 2;
    return t;
}

}  // namespace pedpoly::testing

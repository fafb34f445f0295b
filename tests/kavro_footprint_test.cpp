// kavro's structures grow linearly with the pedigree: the bytes its classic
// peel reports holding (pedigree state, plan, peeler buffers, stores at their
// largest) per person stay under a fixed figure on large pedigrees of every
// shape, and the same at ten times the size. The figure is what the
// structures report, not the process's memory, so it does not depend on the
// allocator or on what else runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/kavro.h"
#include "pedpoly.h"

namespace {

enum class Shape {
    bush,   // a couple's children each marry a founder and have 6 children, generation after generation
    pairs,  // the same with sibships of 2: many more families, deeper lines
    star,   // one couple and all the others their children: one sibship of n - 2
    comb,   // one couple's children each marry a founder and have one child: every child a branch
};

const char* name_of(Shape s) {
    switch (s) {
        case Shape::bush: return "bush";
        case Shape::pairs: return "pairs";
        case Shape::star: return "star";
        case Shape::comb: return "comb";
    }
    return "?";
}

struct Table {
    std::vector<int> cells;  // column-major n x 5
    int n = 0;
};

// About n people, 10 of them phenotyped, spread over the whole pedigree.
Table make(Shape shape, int n) {
    std::vector<int> father, mother;
    auto add = [&](int f, int m) {
        father.push_back(f);
        mother.push_back(m);
        return static_cast<int>(father.size());
    };
    const int f0 = add(0, 0), m0 = add(0, 0);
    if (shape == Shape::star) {
        while (static_cast<int>(father.size()) < n) add(f0, m0);
    } else if (shape == Shape::comb) {
        while (static_cast<int>(father.size()) + 3 <= n) {
            const int child = add(f0, m0), mate = add(0, 0);
            add(child, mate);
        }
    } else {
        const int sibship = shape == Shape::bush ? 6 : 2;
        std::vector<int> parents;
        for (int k = 0; k < sibship; ++k) parents.push_back(add(f0, m0));
        for (size_t next = 0; next < parents.size() && static_cast<int>(father.size()) + sibship + 1 <= n; ++next) {
            const int mate = add(0, 0);
            for (int k = 0; k < sibship; ++k) parents.push_back(add(parents[next], mate));
        }
    }
    Table t;
    t.n = static_cast<int>(father.size());
    t.cells.assign(5 * static_cast<size_t>(t.n), 0);
    for (int i = 0; i < t.n; ++i) {
        const size_t at = static_cast<size_t>(i);
        t.cells[at] = i + 1;
        t.cells[at + static_cast<size_t>(t.n)] = father[at];
        t.cells[at + 2 * static_cast<size_t>(t.n)] = mother[at];
    }
    for (int j = 0; j < 10; ++j) t.cells[static_cast<size_t>((j * 7919L) % t.n) + 4 * static_cast<size_t>(t.n)] = 1 + j % 2;
    return t;
}

struct Figure {
    int terms = 0;
    double bytes_per_person = 0.0;
    pedpoly::driver::PeelFootprint footprint;
};

Figure peel(Shape shape, int n) {
    const Table t = make(shape, n);
    std::vector<double> coef(286);
    std::vector<int> expo(286);
    Figure f;
    f.terms = pedpoly::driver::likelihood_polynomial(t.n, t.cells.data(), 0.2, 11, coef.data(), expo.data(), &f.footprint);
    f.bytes_per_person = static_cast<double>(f.footprint.total()) / t.n;
    return f;
}

// Every structure that grows with n costs a few bytes a person: the records
// (20), the id lookups and the compact table (about 30), the plan and the
// peeler's buffers (about 10), and the stores' live entries, which follow the
// peel's frontier. A store or table that grew with families x largest row,
// or that kept an entry for everyone, would cost hundreds.
constexpr double kBytesPerPerson = 120.0;

TEST(KavroFootprint, StructuresStayLinearAtEveryShape) {
    for (Shape shape : {Shape::bush, Shape::pairs, Shape::star, Shape::comb}) {
        const std::string what = name_of(shape);
        const Figure small = peel(shape, 10000);
        const Figure large = peel(shape, 100000);
        ASSERT_GT(small.terms, 0) << what;
        ASSERT_GT(large.terms, 0) << what;
        EXPECT_GT(small.footprint.state, 0u) << what;
        EXPECT_LE(small.bytes_per_person, kBytesPerPerson) << what << " at 10^4";
        EXPECT_LE(large.bytes_per_person, kBytesPerPerson) << what << " at 10^5";
        // Ten times the people, at most about ten times the bytes.
        EXPECT_LE(large.bytes_per_person, 1.1 * small.bytes_per_person + 2.0) << what;
        RecordProperty(what + "_bytes_per_person_1e5", std::to_string(large.bytes_per_person));
    }
}

// The stores keep the frontier, not the pedigree: on a bush most branch
// results are released by their enclosing branch long before the end, and a
// pass keeps only its climb.
TEST(KavroFootprint, StoresHoldTheFrontierNotThePedigree) {
    const Figure bush = peel(Shape::bush, 100000);
    ASSERT_GT(bush.terms, 0);
    EXPECT_LT(bush.footprint.main_entries, 100000u / 4);
    EXPECT_LT(bush.footprint.conditional_entries, 1000u);
    EXPECT_LT(bush.footprint.sibship_entries, 1000u);
    const Figure star = peel(Shape::star, 100000);
    ASSERT_GT(star.terms, 0);
    EXPECT_LT(star.footprint.main_entries + star.footprint.sibship_entries + star.footprint.conditional_entries, 100u);
}

// The footprint is the classic peel's: the general peel (loops) reports none,
// and the public entry gives the same polynomial as the internal one.
TEST(KavroFootprint, ReportedByTheClassicPeelOnly) {
    // A marriage loop: two brothers marry two sisters, each couple with a child.
    const std::vector<int> cells = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,  // ids
                                    0, 0, 0, 0, 1, 1, 3, 3, 5, 6,   // fathers
                                    0, 0, 0, 0, 2, 2, 4, 4, 7, 8,   // mothers
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // aux
                                    0, 0, 0, 0, 1, 2, 0, 0, 2, 1};  // status
    std::vector<double> coef(286);
    std::vector<int> expo(286);
    pedpoly::driver::PeelFootprint footprint;
    const int terms = pedpoly::driver::likelihood_polynomial(10, cells.data(), 0.2, 5, coef.data(), expo.data(), &footprint);
    ASSERT_GT(terms, 0);
    EXPECT_EQ(0u, footprint.total());

    const Table t = make(Shape::pairs, 3000);
    std::vector<double> coef2(286);
    std::vector<int> expo2(286);
    const int internal = pedpoly::driver::likelihood_polynomial(t.n, t.cells.data(), 0.2, 11, coef.data(), expo.data(), &footprint);
    int n = t.n, base = 11, count = 0;
    double p = 0.2;
    std::vector<int> table = t.cells;
    kavro(&n, table.data(), &p, &base, coef2.data(), expo2.data(), &count);
    ASSERT_EQ(internal, count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(expo[static_cast<size_t>(i)], expo2[static_cast<size_t>(i)]);
        EXPECT_EQ(coef[static_cast<size_t>(i)], coef2[static_cast<size_t>(i)]);
    }
}

}  // namespace

// kavro's structures grow linearly with the pedigree: the bytes its classic
// peel reports holding (pedigree state, plan, peeler buffers, stores at their
// largest) per person stay under a fixed figure on large pedigrees of every
// shape, and the same at ten times the size. The figure is what the
// structures report, not the process's memory, so it does not depend on the
// allocator or on what else runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/kavro.h"
#include "pedpoly.h"
#include "support/large_pedigrees.h"

namespace {

using pedpoly::testing::LargeShape;
using Shape = LargeShape;
using pedpoly::testing::name_of;

struct Figure {
    int terms = 0;
    double bytes_per_person = 0.0;
    pedpoly::classic::PeelFootprint footprint;
};

Figure peel(Shape shape, int n) {
    pedpoly::testing::LargeTable t = pedpoly::testing::large_pedigree(shape, n, 10);
    std::vector<double> coef(286);
    std::vector<int> expo(286);
    Figure f;
    f.terms = pedpoly::analysis::likelihood_polynomial(t.n, t.cells.data(), 0.2, 11, coef.data(), expo.data(), &f.footprint);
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
    pedpoly::classic::PeelFootprint footprint;
    const int terms = pedpoly::analysis::likelihood_polynomial(10, cells.data(), 0.2, 5, coef.data(), expo.data(), &footprint);
    ASSERT_GT(terms, 0);
    EXPECT_EQ(0u, footprint.total());

    const pedpoly::testing::LargeTable t = pedpoly::testing::large_pedigree(Shape::pairs, 3000, 10);
    std::vector<double> coef2(286);
    std::vector<int> expo2(286);
    const int internal = pedpoly::analysis::likelihood_polynomial(t.n, t.cells.data(), 0.2, 11, coef.data(), expo.data(), &footprint);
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

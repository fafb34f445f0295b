// The validated pedigree: what build() derives (parts, loops, mates, twins,
// children) on small structures whose answers are known by hand.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/pedigree.h"
#include "pedpoly.h"
#include "support/table_rows.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::core::PedigreeColumns;

using Row = pedpoly::testing::TableRow;
using pedpoly::testing::column_major;

// Turns the rows into a column-major table, builds a Pedigree from it and returns it. The row
// index starts at -2, which is neither a valid row nor the expected -1, so the second check proves
// that build wrote to it. The checks are EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value; after a failure the caller still gets p and its own checks run.
Pedigree built(const std::vector<Row>& rows, const PedigreeColumns& cols = {}) {
    std::vector<int> t = column_major(rows);
    Pedigree p;
    int row = -2;
    EXPECT_EQ(pedpoly::core::build(static_cast<int>(rows.size()), t.data(), 0.3, cols, p, &row), PEDPOLY_OK);
    EXPECT_EQ(row, -1);
    return p;
}

// Ids and rows differ by one here: ids 1, 2, 3 sit in rows 0, 1, 2. The derived links hold rows,
// so father[2] is 0 for id 1, and -1 means no parent.
TEST(CorePedigree, TrioIsClassicWithParentsAsRows) {
    Pedigree p = built({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 0}});
    EXPECT_TRUE(p.classic);
    EXPECT_EQ(p.loops, 0);
    EXPECT_EQ(p.max_mates, 1);
    EXPECT_EQ(p.father[2], 0);
    EXPECT_EQ(p.mother[2], 1);
    EXPECT_EQ(p.father[0], -1);
    EXPECT_EQ(p.phenotyped, 2);
    EXPECT_EQ(p.root_father, 0);
    EXPECT_EQ(p.row(3), 2);
    EXPECT_EQ(p.row(99), -1);
    // child_begin has one entry more than there are rows, so the children of row r lie from
    // child_begin[r] up to child_begin[r + 1]. The size must be checked first, as the next lines
    // index into it.
    ASSERT_EQ(p.child_begin.size(), 4u);
    EXPECT_EQ(p.child_begin[1] - p.child_begin[0], 1);
    EXPECT_EQ(p.children[static_cast<size_t>(p.child_begin[0])], 2);
}

TEST(CorePedigree, StructuresThatLeaveTheClassicPeel) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        long long loops;
        int max_mates;
    };
    // The loop counts can be checked by taking people and matings as nodes: links - nodes + 1. The
    // cousins have 9 people and 4 matings, with 8 parent links and 5 child links, so 13 - 13 + 1 =
    // 1. The half sibs have 4 + 2 links on 5 + 2 nodes, so 6 - 7 + 1 = 0.
    const std::vector<Case> cases = {
        // 1 x 2 -> 3, 4; 3 x 5 -> 6; 4 x 7 -> 8; 6 x 8 -> 9 (first cousins marry).
        {"first cousins", {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 0, 0, 0},
                           {6, 3, 5, 0}, {7, 0, 0, 0}, {8, 7, 4, 0}, {9, 6, 8, 2}}, 1, 1},
        // 1 has children with 2 and with 3.
        {"half sibs", {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 2, 1}, {5, 1, 3, 2}}, 0, 2},
        // Two families linked by two marriages: 1x2 -> 3,4 and 5x6 -> 7,8; 3x7 and 8x4.
        {"marriage loop", {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 0, 0, 0}, {6, 0, 0, 0},
                           {7, 5, 6, 0}, {8, 5, 6, 0}, {9, 3, 7, 1}, {10, 8, 4, 2}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pedigree p = built(c.rows);
        EXPECT_EQ(p.loops, c.loops);
        EXPECT_EQ(p.max_mates, c.max_mates);
        EXPECT_FALSE(p.classic);
    }
}

TEST(CorePedigree, TwinsShareTheFirstMemberAndRowsOutsideThePartAreMarked) {
    std::vector<Row> rows = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 1}, {4, 1, 2, 2}, {5, 0, 0, 1}, {6, 0, 0, 2},
                             {7, 5, 6, 1}};
    // Equal nonzero labels mark twins and 0 marks none, so rows 2 and 3 are a pair. The first of
    // them stands for both, itself included.
    std::vector<int> twin = {0, 0, 7, 7, 0, 0, 0};
    PedigreeColumns cols;
    cols.twin = twin.data();
    Pedigree p = built(rows, cols);
    EXPECT_TRUE(p.has_twins);
    EXPECT_FALSE(p.classic);
    EXPECT_EQ(p.twin_of[3], 2);
    EXPECT_EQ(p.twin_of[2], 2);
    EXPECT_EQ(p.in_part[4], 0);
    EXPECT_EQ(p.in_part[6], 0);
    // Five rows carry a status, but rows 4 to 6 are a separate family, which leaves only the
    // twins' two in the part.
    EXPECT_EQ(p.phenotyped, 5);
    EXPECT_EQ(p.phenotyped_in_part, 2);
}

}  // namespace

namespace {

TEST(CorePedigree, RowsThatShowALoopOrASecondMate) {
    // First cousins 6 and 8 with a child: the loop runs 1/2 - 3,4 - 6,8 - 9.
    Pedigree cousins = built({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 0, 0, 0}, {6, 3, 5, 0},
                              {7, 0, 0, 0}, {8, 7, 4, 0}, {9, 6, 8, 2}});
    const std::set<int> on_loop = {2, 3, 5, 7};  // rows of 3, 4, 6, 8 (1, 2, 5, 7 and 9 hang off it)
    // The test accepts any row on the loop, so build may choose which one it reports.
    EXPECT_TRUE(on_loop.count(cousins.loop_row)) << cousins.loop_row;
    EXPECT_EQ(cousins.mates_row, -1);
    Pedigree half = built({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 2, 1}, {5, 1, 3, 2}});
    // Row 0 is id 1, the parent with two mates.
    EXPECT_EQ(half.mates_row, 0);
    EXPECT_EQ(half.loop_row, -1);
    Pedigree trio = built({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 0}});
    EXPECT_EQ(trio.mates_row, -1);
    EXPECT_EQ(trio.loop_row, -1);
}

TEST(CorePedigree, FounderTwinsJoinTheirCoTwinsPart) {
    // 5 is a founder twin of 1, the first family's father: one genotype, so
    // 5's phenotype belongs to the part.
    std::vector<Row> rows = {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}, {5, 0, 0, 2}};
    std::vector<int> twin = {6, 0, 0, 6};
    PedigreeColumns cols;
    cols.twin = twin.data();
    Pedigree p = built(rows, cols);
    // Row 3 has neither parents nor children in the table, so only the twin label can bring it
    // into the part.
    EXPECT_EQ(p.in_part[3], 1);
    EXPECT_EQ(p.twin_of[3], 0);
    EXPECT_EQ(p.phenotyped_in_part, 4);
}

}  // namespace

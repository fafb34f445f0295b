// The library's pieces for the layers that read users' families: connected
// parts, children with one known parent, and the messages of every code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connected_parts.h"
#include "core/explain.h"
#include "core/one_parent.h"
#include "core/pedigree.h"
#include "core/user_family.h"
#include "pedpoly.h"
#include "support/table_rows.h"

namespace {

using namespace pedpoly::core;

using Row = pedpoly::testing::TableRow;
using pedpoly::testing::column_major;

// Checks the steps that turn a user's family table into one the library can work on: finding
// connected parts, adding founders for children with one known parent, checking the rows, and
// wording each problem. Tables are lists of rows that column_major lays out by column, and row
// numbers handed back count from 0 while messages count from 1. The early tests take each step
// alone, passing the code and row from a checker on to explain. The later ones run
// check_user_family and every_problem, which join the steps. This helper fills the part vector
// with 99 first, so a row that connected_parts leaves unwritten shows up.
std::vector<int> parts_of(const std::vector<Row>& rows, const std::vector<int>* twin = nullptr, int* count = nullptr) {
    std::vector<int> t = column_major(rows), part(rows.size(), 99);
    const int c = connected_parts(static_cast<int>(rows.size()), t.data(), twin ? twin->data() : nullptr, part.data());
    if (count) *count = c;
    return part;
}

TEST(ConnectedParts, PartsInOrderOfFirstRowAndLoneIndividualsApart) {
    int count = 0;
    // A lone individual, a trio listed child first, a couple without
    // children, a second trio, and a child whose parents have no rows.
    const auto part = parts_of({{1, 0, 0, 1}, {10, 11, 12, 1}, {11, 0, 0, 1}, {12, 0, 0, 2}, {20, 0, 0, 1},
                                {21, 0, 0, 2}, {30, 0, 0, 1}, {31, 0, 0, 2}, {32, 30, 31, 1}, {40, 98, 99, 1}},
                               nullptr, &count);
    EXPECT_EQ(count, 2);
    // Parts are numbered only among connected rows, so the lone first row does not use up number
    // 0. The couple 20 and 21 has no child to link it, and the parents of 40 have no rows to link
    // to, so all three get -1.
    EXPECT_EQ(part, (std::vector<int>{-1, 0, 0, 0, -1, -1, 1, 1, 1, -1}));
}

TEST(ConnectedParts, MarriagesJoinFamiliesAndTwinsJoinFounders) {
    int count = 0;
    // Two trios joined by the marriage of their children.
    EXPECT_EQ(parts_of({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 4, 5, 0},
                        {7, 3, 6, 0}},
                       nullptr, &count),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    // Individual 7 has parents 3 and 6, one from each trio, and this single child is what makes
    // the two parts one.
    EXPECT_EQ(count, 1);
    // Founder 4 is the monozygotic twin of 1.
    const std::vector<int> twin = {5, 0, 0, 5};
    // Rows 1 and 4 share twin group 5, and 0 means no group. Founder 4 has neither parents nor
    // children here, so without the twin column its part would be -1 and not 0.
    EXPECT_EQ(parts_of({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 0, 0, 0}}, &twin, &count),
              (std::vector<int>{0, 0, 0, 0}));
    // Cycles and self-parents do not trouble it.
    EXPECT_EQ(parts_of({{1, 1, 2, 0}, {2, 1, 1, 0}, {3, 0, 0, 0}}, nullptr, &count), (std::vector<int>{0, 0, -1}));
    // The return value carries either the number of parts or an error code, so callers must test
    // for an error before using it as a count.
    EXPECT_EQ(connected_parts(-1, nullptr, nullptr, nullptr), PEDPOLY_ERR_BAD_COUNT);
    // An empty table is valid and has no parts. Its null pointers must not be read.
    EXPECT_EQ(connected_parts(0, nullptr, nullptr, nullptr), 0);
}

TEST(OneParent, AddsOneFounderPerKnownParentOrRefusesTheFirstRow) {
    // 3 and 4 have mother 2 only, 6 father 5 only, 7 father 1 only, 8 both.
    const std::vector<Row> rows = {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 0, 2, 1}, {4, 0, 2, 0},
                                   {5, 0, 0, 1}, {6, 5, 0, 2}, {7, 1, 0, 1}, {8, 1, 2, 1}};
    const std::vector<int> t = column_major(rows);
    CompletedTable out;
    int row = 5;
    // row starts at 5 so that the next check can tell a reset to -1 on success from a variable
    // left alone.
    ASSERT_EQ(complete_one_parent(8, t.data(), OneParent::add, out, &row), PEDPOLY_OK);
    EXPECT_EQ(row, -1);
    // Eight rows plus three founders: a father to go with mother 2, a mother to go with father 5
    // and another to go with father 1.
    ASSERT_EQ(out.n, 11);
    ASSERT_EQ(out.added.size(), 3u);
    // The table is stored by column with out.n entries in each, so cell(2, 1), the father of the
    // third row, is at index 2 + 1 * 11 = 13. Using the old row count of 8 would read the wrong
    // cells.
    auto cell = [&](int r, int c) { return out.table[static_cast<size_t>(r + c * out.n)]; };
    // Added ids follow the largest id, in order of the first child needing each.
    EXPECT_EQ(cell(8, 0), 9);
    EXPECT_EQ(cell(9, 0), 10);
    EXPECT_EQ(cell(10, 0), 11);
    // mate_id is the known parent that the added founder is paired with, and is_father tells which
    // of the two was absent.
    EXPECT_EQ(out.added[0].mate_id, 2);
    EXPECT_TRUE(out.added[0].is_father);
    EXPECT_EQ(out.added[1].mate_id, 5);
    EXPECT_FALSE(out.added[1].is_father);
    EXPECT_EQ(cell(2, 1), 9);
    EXPECT_EQ(cell(3, 1), 9) << "sibs share the added father";
    EXPECT_EQ(cell(5, 2), 10);
    // Individual 7 gets a new mother, although father 1 already has a child with mother 2. An
    // existing mate is not assumed to be the unknown parent.
    EXPECT_EQ(cell(6, 2), 11);
    // Individual 8 had both parents and keeps them.
    EXPECT_EQ(cell(7, 1), 1);
    EXPECT_EQ(cell(8, 3), 1) << "aux holds the added father's sex";
    EXPECT_EQ(cell(9, 3), 2);
    EXPECT_EQ(cell(8, 4), 0) << "unknown status";
    // The completed table passes the checker.
    EXPECT_EQ(check(out.n, out.table.data(), 0.3, PedigreeColumns{}, &row), PEDPOLY_OK);

    EXPECT_EQ(complete_one_parent(8, t.data(), OneParent::refuse, out, &row), PEDPOLY_ERR_ONE_PARENT);
    // Row 2, counted from 0, is individual 3, the first with a single known parent. Later ones are
    // not reported.
    EXPECT_EQ(row, 2);
    // Nothing to do: the table comes back as it was.
    const std::vector<int> trio = column_major({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}});
    ASSERT_EQ(complete_one_parent(3, trio.data(), OneParent::refuse, out, &row), PEDPOLY_OK);
    // out still belongs to the earlier calls, so this also shows that its old contents are
    // replaced and not added to.
    EXPECT_EQ(out.table, trio);
}

// The message for each code, on a table named the way the layers name theirs.
struct ExplainCase {
    const char* what;
    std::vector<Row> rows;
    std::vector<int> sex;  // empty: no column
    // One group number per row, with 0 for no twin; empty means no column.
    std::vector<int> twin;
    int code;  // what check_family must return
    std::string message;
    // Kept last and given a default so that cases without genotypes can end at the message.
    std::vector<int> genotype = {};  // empty: no column
};

TEST(Explain, EveryCodeNamesTheIndividualAndTheFix) {
    // Genotype codes are sums of 1 for 1/1, 2 for 1/2 and 4 for 2/2. Code 9 is above the largest
    // sum, 7, and is refused by itself. In the last case 6 = 2 + 4 reads as "1/2 or 2/2", each
    // value is valid, and the conflict is that two 1/1 parents can only have a 1/1 child.
    const std::vector<ExplainCase> cases = {
        {"duplicate", {{1, 0, 0, 1}, {2, 0, 0, 2}, {1, 0, 0, 1}}, {}, {}, PEDPOLY_ERR_DUPLICATE_ID,
         "f.fam:3: family 'F', individual 'dad' is listed twice (first at f.fam:1): remove one of the rows or give "
         "one another id"},
        {"missing", {{1, 0, 0, 1}, {3, 1, 4, 1}, {2, 0, 0, 2}}, {}, {}, PEDPOLY_ERR_MISSING_PARENT,
         "f.fam:2: family 'F', individual 'kid' names mother 'ghost', who has no row: add a founder row for 'ghost'"},
        {"twins apart", {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}, {5, 0, 0, 1}}, {}, {0, 0, 8, 8},
         PEDPOLY_ERR_BAD_TWIN,
         "f.fam:4: family 'F', individual 'other' is in twin group 8 with 'kid', but their parents differ: "
         "monozygotic twins have the same father and mother; correct the parents or the twin group"},
        {"twin alone", {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}}, {}, {0, 0, 8}, PEDPOLY_ERR_BAD_TWIN,
         "f.fam:3: family 'F', individual 'kid' is the only member of twin group 8: give the co-twin the same group, "
         "or set it to 0"},
        {"twin sexes", {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}, {5, 1, 2, 1}}, {1, 2, 1, 2}, {0, 0, 8, 8},
         PEDPOLY_ERR_BAD_TWIN,
         "f.fam:4: family 'F', individual 'other' is in twin group 8 with 'kid', but one is male and the other "
         "female: monozygotic twins have the same sex; correct the sex or the twin group"},
        {"sex value", {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}}, {1, 7, 0}, {}, PEDPOLY_ERR_BAD_SEX,
         "f.fam:2: family 'F', individual 'mum' has sex '7': use 0 (unknown), 1 (male) or 2 (female)"},
        {"status", {{1, 0, 0, 1}, {2, 0, 0, 4}, {3, 1, 2, 1}}, {}, {}, PEDPOLY_ERR_BAD_STATUS,
         "f.fam:2: family 'F', individual 'mum' has status '4': use 0 (unknown), 1 (unaffected) or 2 (affected)"},
        {"genotype value", {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}}, {}, {}, PEDPOLY_ERR_BAD_GENOTYPE,
         "f.fam:3: family 'F', individual 'kid' has genotype code '9': use a set of genotypes (1 for 1/1, 2 for 1/2, "
         "4 for 2/2, their sums, 0 or 7 untested)",
         {0, 0, 9}},
        {"genotypes", {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}}, {}, {}, PEDPOLY_ERR_MENDELIAN,
         "f.fam:1: family 'F', the genotypes of 'dad' (1/1), 'mum' (1/1) and 'kid' (1/2 or 2/2) cannot all "
         "be inherited (no Mendelian assignment gives them together): check these individuals' genotypes and their "
         "parents",
         {1, 1, 6}},
    };
    // Looked up by id and not by row: id 3 is 'kid' even where that individual stands in the
    // second row. This also lets a message name id 4, 'ghost', who has no row at all.
    const std::vector<std::string> labels = {"dad", "mum", "kid", "ghost", "other"};
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> t = column_major(c.rows);
        PedigreeColumns cols;
        // cols holds bare pointers into the case's vectors, which outlive it. A column that is not
        // set here counts as absent, which differs from one filled with zeros.
        if (!c.sex.empty()) cols.sex = c.sex.data();
        if (!c.twin.empty()) cols.twin = c.twin.data();
        if (!c.genotype.empty()) cols.genotype = c.genotype.data();
        int row = -1;
        const int n = static_cast<int>(c.rows.size());
        // Fatal, because explain is given the row found here and a wrong code or row would only
        // produce a confusing text mismatch.
        ASSERT_EQ(check_family(n, t.data(), 0.3, cols, &row), c.code);
        Naming naming;
        naming.family = "F";
        naming.label = labels;
        // Places go by row, unlike the labels above, which go by id.
        for (int r = 0; r < n; ++r) naming.where.push_back("f.fam:" + std::to_string(r + 1));
        EXPECT_EQ(explain(c.code, row, n, t.data(), cols, 0.3, naming), c.message);
    }
}

TEST(Explain, RowlessCodesNameTheFamilyAndUnknownNamesFallBack) {
    const std::vector<int> t = column_major({{1, 0, 0, 1}, {2, 0, 0, 2}});
    Naming naming;
    naming.family = "F";
    // Row -1 means the problem belongs to no single individual, so the message opens with the
    // family and gives no place.
    EXPECT_EQ(explain(PEDPOLY_ERR_TOO_FEW_ROWS, -1, 2, t.data(), PedigreeColumns{}, 0.3, naming),
              "family 'F' has 2 rows: a pedigree needs at least 3 (a child and both parents)");
    // The frequency is an argument of explain only so that the message can quote it; 1.5 appears
    // there as passed.
    EXPECT_EQ(explain(PEDPOLY_ERR_BAD_FREQUENCY, -1, 2, t.data(), PedigreeColumns{}, 1.5, naming),
              "family 'F': the allele frequency 1.5 is outside [0, 1]: give the frequency of allele 1");
    // A code without wording of its own here falls back on the library's general text, still led
    // by the family name.
    EXPECT_EQ(explain(PEDPOLY_ERR_NO_MEMORY, -1, 2, t.data(), PedigreeColumns{}, 0.3, naming),
              std::string("family 'F': ") + pedpoly_strerror(PEDPOLY_ERR_NO_MEMORY));
    // Without labels or places: host ids and 1-based rows.
    const std::vector<int> bad = column_major({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 1, 1}});
    // The third row has index 2, which the message shows as "row 3". With an empty Naming the
    // family is left out altogether.
    EXPECT_EQ(explain(PEDPOLY_ERR_SAME_PARENTS, 2, 3, bad.data(), PedigreeColumns{}, 0.3, Naming{}),
              "row 3: individual '3' names '1' as both father and mother: correct one of the two");
    EXPECT_EQ(added_parent_label("m"), "+mate_of_m");
}

TEST(CheckFamily, AcceptsUsersFamiliesThatAreNotOnePedigree) {
    int row = 3;
    const std::vector<int> lone = column_major({{1, 0, 0, 1}});
    EXPECT_EQ(check_family(1, lone.data(), 0.3, PedigreeColumns{}, &row), PEDPOLY_OK);
    // No rows at all is accepted, and the null table must not be read.
    EXPECT_EQ(check_family(0, nullptr, 0.3, PedigreeColumns{}, &row), PEDPOLY_OK);
    const std::vector<int> two = column_major({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 0, 0, 1}, {4, 1, 2, 5}});
    // Individual 3 is linked to nobody, yet the error reported is the status 5 in the last row.
    // Being unconnected is not a problem for this checker.
    EXPECT_EQ(check_family(4, two.data(), 0.3, PedigreeColumns{}, &row), PEDPOLY_ERR_BAD_STATUS);
    EXPECT_EQ(row, 3);
    // The stricter check refuses the same single row that check_family accepted above, so the two
    // cannot be swapped.
    EXPECT_EQ(check(1, lone.data(), 0.3, PedigreeColumns{}, &row), PEDPOLY_ERR_TOO_FEW_ROWS);
}

TEST(UserFamily, CompletesChecksAndSplitsAsTheLayersNeed) {
    // k's mother is m, no father; '+mate_of_m' is taken by a real row, so the
    // added founder gets a prime. x is linked to nobody.
    const std::vector<int> t = column_major({{1, 0, 0, 2}, {2, 0, 1, 1}, {3, 0, 0, 0}, {4, 0, 0, 1}});
    const std::vector<int> sex = {2, 1, 0, 0};
    Naming naming;
    naming.family = "F";
    naming.label = {"m", "k", "+mate_of_m", "x"};
    naming.where = {"f:1", "f:2", "f:3", "f:4"};
    CheckedFamily f = check_user_family(4, t.data(), sex.data(), OneParent::add, 0.3, naming);
    ASSERT_EQ(f.code, PEDPOLY_OK) << f.message;
    ASSERT_EQ(f.n, 5);
    EXPECT_EQ(f.naming.label.back(), "+mate_of_m'");
    EXPECT_EQ(f.naming.where.back(), "added by pedpoly");
    // One flag per row of the completed table, so callers can tell the founder from the rows the
    // user gave.
    EXPECT_EQ(f.added, (std::vector<char>{0, 0, 0, 0, 1}));
    // The founder fills the place of a father and is therefore given sex 1.
    EXPECT_EQ(f.sex.back(), 1);
    // The parts also cover the completed table: the added founder joins m and k in part 0, while
    // the real '+mate_of_m' and x stay apart with -1.
    EXPECT_EQ(f.part, (std::vector<int>{0, 0, -1, -1, 0}));
    // Columns now have 5 entries, so row 1 of column 1 is at index 1 + 5 = 6. The new id is 5, one
    // above the largest given id.
    EXPECT_EQ(f.table[static_cast<size_t>(1 + 5)], 5) << "k's father is the added founder";

    f = check_user_family(4, t.data(), sex.data(), OneParent::refuse, 0.3, naming);
    EXPECT_EQ(f.code, PEDPOLY_ERR_ONE_PARENT);
    EXPECT_EQ(f.row, 1);
    EXPECT_EQ(f.message,
              "f:2: family 'F', individual 'k' names mother 'm' but no father: give both parents or neither, or let "
              "pedpoly add a founder for the father");
    // A refused family is not split, so code must be looked at before part is used.
    EXPECT_TRUE(f.part.empty());
}

TEST(EveryProblem, ListsEachProblemOfAFamilyOnceInTheCheckersWords) {
    // Row 2 has an unknown father, row 3 a status of 7, row 5 is its own
    // parent, and rows 6 and 7 are each other's mother (a cycle). They come
    // in the checker's order of rules. A clean family has no problems.
    const std::vector<int> t = column_major(
        {{1, 0, 0, 1}, {2, 9, 1, 2}, {3, 0, 0, 7}, {4, 0, 0, 1}, {5, 5, 4, 1}, {6, 1, 7, 2}, {7, 1, 6, 1}});
    Naming naming;
    naming.family = "F";
    // Nine names for seven rows, because row 2 names id 9 as father and labels are looked up by
    // id.
    naming.label = {"a", "b", "c", "d", "e", "f", "g", "z", "dad"};
    for (int i = 1; i <= 7; ++i) naming.where.push_back("f:" + std::to_string(i));
    const std::vector<int> sex = {1, 0, 0, 2, 0, 0, 0};
    const std::vector<std::string> all = every_problem(7, t.data(), sex.data(), OneParent::add, 0.3, naming);
    // Seven rows give four messages. The cycle of 6 and 7 counts as one problem, reported for 'f'
    // and not again for 'g'.
    ASSERT_EQ(all.size(), 4u);
    const CheckedFamily first = check_user_family(7, t.data(), sex.data(), OneParent::add, 0.3, naming);
    // The first entry must match the single message that check_user_family gives for the same
    // input, so the two agree on which problem comes first.
    EXPECT_EQ(all[0], first.message);
    // The order follows the rules and not the rows: the bad status in row 3 comes before the
    // unknown father in row 2.
    const std::vector<std::string> blamed = {"individual 'c'", "individual 'b'", "individual 'e'", "individual 'f'"};
    for (size_t k = 0; k < all.size(); ++k) EXPECT_NE(all[k].find(blamed[k]), std::string::npos) << all[k];
    EXPECT_NE(all[3].find("own ancestor"), std::string::npos) << all[3];

    const std::vector<int> clean = column_major({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 0}});
    // A null sex pointer stands for an absent column, and the child's status of 0 means unknown,
    // so neither counts as a problem.
    EXPECT_TRUE(every_problem(3, clean.data(), nullptr, OneParent::add, 0.3, naming).empty());
    // A cap on the number of messages.
    EXPECT_EQ(every_problem(7, t.data(), sex.data(), OneParent::add, 0.3, naming, nullptr, nullptr, 2).size(), 2u);
}

}  // namespace

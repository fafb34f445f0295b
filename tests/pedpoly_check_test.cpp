// The exported checker: every class of malformed pedigree with the code it
// gets and the row it blames, through pedpoly_check and
// pedpoly_check_columns as a C caller sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "pedpoly.h"
#include "support/table_rows.h"

namespace {

using Row = pedpoly::testing::TableRow;
using pedpoly::testing::column_major;

// The fields from freq on have defaults, so a case names only as many as it needs, in this order.
// Row numbers count from 0, and -1 means that no single row is to blame.
struct Case {
    const char* what;
    std::vector<Row> rows;
    int code;
    std::set<int> rows_to_blame;  // the reported row must be one of these
    double freq = 0.3;
    // A column whose flag is false is passed as NULL, so the checker never sees the values the
    // rows hold for it.
    bool sex = false, twin = false, liability = false, proband = false;
    int n_classes = 1;
};

// googletest finds this by name and prints the description in place of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

template <class F>
std::vector<int> column(const std::vector<Row>& rows, F get) {
    std::vector<int> v;
    for (const Row& r : rows) v.push_back(get(r));
    return v;
}

// All four columns are built as named vectors, so that their data() pointers stay valid through
// the call; the flags decide which ones are handed over.
int check_columns(const Case& c, int* row) {
    std::vector<int> t = column_major(c.rows);
    auto sex = column(c.rows, [](const Row& r) { return r.sex; });
    auto twin = column(c.rows, [](const Row& r) { return r.twin; });
    auto cls = column(c.rows, [](const Row& r) { return r.liability; });
    auto pro = column(c.rows, [](const Row& r) { return r.proband; });
    return pedpoly_check_columns(static_cast<int>(c.rows.size()), t.data(), c.sex ? sex.data() : nullptr,
                                 c.twin ? twin.data() : nullptr, c.liability ? cls.data() : nullptr, c.n_classes,
                                 c.proband ? pro.data() : nullptr, c.freq, row);
}

Row sexed(Row r, int sex) {
    r.sex = sex;
    return r;
}
// Sets the sex as well, to 0 when none is given, so a sex put on beforehand with sexed() would be
// lost.
Row twinned(Row r, int group, int sex = 0) {
    r.twin = group;
    r.sex = sex;
    return r;
}
Row classed(Row r, int liability) {
    r.liability = liability;
    return r;
}
Row flagged(Row r, int proband) {
    r.proband = proband;
    return r;
}

// A line of `generations` individuals, each the child of the one before and
// of a founder mate: ids 1.. for the line, 100000.. for the mates.
std::vector<Row> line_of(int generations) {
    // n generations make 2n - 1 rows, since each mate comes just before the child: individual g is
    // in row 2g - 2. The mates' ids start high enough to stay clear of the line's.
    std::vector<Row> rows = {{1, 0, 0, 1}};
    for (int g = 2; g <= generations; ++g) {
        rows.push_back({100000 + g, 0, 0, 0});
        rows.push_back({g, g - 1, 100000 + g, 0});
    }
    return rows;
}

// Defined ahead of cases, which copies them: objects at namespace scope are initialised in their
// order within the file.
const Row dad{1, 0, 0, 1}, mum{2, 0, 0, 2};

// Where several rows are equally at fault, as in a cycle, the set allows any of them but not the
// descendants below: 6 hangs under the cycle and is not accepted. The line one generation too long
// has its last individual in row 2 * (PEDPOLY_MAX_GENERATIONS + 1) - 2, which is the 2 *
// PEDPOLY_MAX_GENERATIONS expected.
const std::vector<Case> cases = {
    {"fewer than 3 rows", {dad, mum}, PEDPOLY_ERR_TOO_FEW_ROWS, {-1}},
    {"no family", {dad, mum, {3, 0, 0, 1}}, PEDPOLY_ERR_NO_PARENTS, {-1}},
    {"a mother cell without a father is a founder, so still no family", {dad, mum, {3, 0, 2, 1}},
     PEDPOLY_ERR_NO_PARENTS, {-1}},
    {"id 0", {dad, {0, 0, 0, 2}, {3, 1, 2, 1}}, PEDPOLY_ERR_ZERO_ID, {1}},
    {"duplicated id: its second occurrence", {dad, mum, {3, 1, 2, 1}, {2, 0, 0, 1}, {5, 1, 2, 0}},
     PEDPOLY_ERR_DUPLICATE_ID, {3}},
    {"missing father", {mum, {3, 9, 2, 1}, {4, 0, 0, 1}}, PEDPOLY_ERR_MISSING_PARENT, {1}},
    {"missing mother: the child", {dad, mum, {3, 1, 2, 1}, {4, 1, 8, 1}}, PEDPOLY_ERR_MISSING_PARENT, {3}},
    {"father without mother", {dad, mum, {3, 1, 2, 1}, {4, 1, 0, 2}}, PEDPOLY_ERR_ONE_PARENT, {3}},
    {"father = mother", {dad, mum, {3, 1, 1, 1}}, PEDPOLY_ERR_SAME_PARENTS, {2}},
    {"own ancestor: a member of the cycle",
     // 3 -> 4 -> 5 -> 3 (each a child of the next), with 6 below the cycle and 1, 2 beside it.
     {dad, mum, {3, 5, 2, 1}, {4, 3, 2, 1}, {5, 4, 2, 1}, {6, 5, 2, 0}, {7, 1, 2, 0}},
     PEDPOLY_ERR_OWN_ANCESTOR, {2, 3, 4}},
    {"own ancestor listed after its descendants",
     {{6, 5, 2, 0}, {5, 4, 2, 1}, {4, 3, 2, 1}, {3, 5, 2, 1}, mum}, PEDPOLY_ERR_OWN_ANCESTOR, {1, 2, 3}},
    {"a child who is its own parent", {dad, mum, {3, 1, 2, 0}, {4, 4, 2, 1}}, PEDPOLY_ERR_OWN_ANCESTOR, {3}},
    {"a child who is its own mother", {dad, mum, {3, 1, 3, 1}}, PEDPOLY_ERR_OWN_ANCESTOR, {2}},
    {"too deep: the first individual past the limit", line_of(PEDPOLY_MAX_GENERATIONS + 1), PEDPOLY_ERR_TOO_DEEP,
     {2 * PEDPOLY_MAX_GENERATIONS}},
    {"bad status", {dad, mum, {3, 1, 2, 3}}, PEDPOLY_ERR_BAD_STATUS, {2}},
    {"negative status", {dad, {2, 0, 0, -9}, {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_STATUS, {1}},
    {"frequency above 1", {dad, mum, {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_FREQUENCY, {-1}, 1.5},
    {"negative frequency", {dad, mum, {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_FREQUENCY, {-1}, -0.1},
    {"NaN frequency", {dad, mum, {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_FREQUENCY, {-1},
     std::numeric_limits<double>::quiet_NaN()},
    {"sex outside 0-2", {sexed(dad, 1), sexed(mum, 3), {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_SEX, {1}, 0.3, true},
    {"father coded female: the father", {sexed(dad, 2), sexed(mum, 2), {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_SEX, {0}, 0.3,
     true},
    {"mother coded male: the mother", {dad, sexed(mum, 1), {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_SEX, {1}, 0.3, true},
    {"father of one child, mother of another, sex unknown",
     {dad, mum, {3, 0, 0, 1}, {4, 1, 2, 1}, {5, 3, 1, 1}}, PEDPOLY_ERR_BAD_SEX, {0}, 0.3, true},
    {"twins with different parents: the second twin",
     {dad, mum, {3, 0, 0, 1}, twinned({4, 1, 2, 1}, 7), twinned({5, 1, 3, 1}, 7)}, PEDPOLY_ERR_BAD_TWIN, {4}, 0.3,
     false, true},
    {"twins of different sexes",
     {dad, mum, twinned({3, 1, 2, 1}, 7, 1), twinned({4, 1, 2, 1}, 7, 2)}, PEDPOLY_ERR_BAD_TWIN, {3}, 0.3, true, true},
    {"twins male, unknown, female: the female",
     {dad, mum, twinned({3, 1, 2, 1}, 7, 0), twinned({4, 1, 2, 1}, 7, 1), twinned({5, 1, 2, 1}, 7, 2)},
     PEDPOLY_ERR_BAD_TWIN, {4}, 0.3, true, true},
    {"a twin group of one", {dad, mum, {3, 1, 2, 1}, twinned({4, 1, 2, 1}, 5)}, PEDPOLY_ERR_BAD_TWIN, {3}, 0.3, false,
     true},
    {"class at n_classes", {dad, mum, classed({3, 1, 2, 1}, 2)}, PEDPOLY_ERR_BAD_CLASS, {2}, 0.3, false, false, true, false,
     2},
    {"negative class", {dad, classed(mum, -1), {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_CLASS, {1}, 0.3, false, false, true, false, 2},
    {"no classes", {dad, mum, {3, 1, 2, 1}}, PEDPOLY_ERR_BAD_ARGUMENT, {-1}, 0.3, false, false, true, false, 0},
    {"proband flag 2", {dad, mum, flagged({3, 1, 2, 1}, 2)}, PEDPOLY_ERR_BAD_PROBAND, {2}, 0.3, false, false, false,
     1},
    {"proband of unknown status", {dad, mum, {3, 1, 2, 2}, flagged({4, 1, 2, 0}, 1)}, PEDPOLY_ERR_BAD_PROBAND, {3},
     0.3, false, false, false, true},
};

class PedpolyCheck : public ::testing::TestWithParam<Case> {};

TEST_P(PedpolyCheck, CodeAndRowToBlame) {
    const Case& c = GetParam();
    // proband flags are read when the case sets any.
    Case use = c;
    for (const Row& r : c.rows) use.proband = use.proband || r.proband != 0;
    // Neither a row nor the -1 for no row, so a checker that left row untouched would fail the
    // blame check.
    int row = -7;
    EXPECT_EQ(check_columns(use, &row), c.code);
    EXPECT_TRUE(c.rows_to_blame.count(row)) << "row " << row;
    EXPECT_EQ(check_columns(use, nullptr), c.code) << "row may be NULL";
    const bool has_columns = use.sex || use.twin || use.liability || use.proband;
    // pedpoly_check takes no optional columns and no class count. Where a case uses neither, both
    // entries must agree on the code and on the very row, not merely on one of the allowed rows.
    if (!has_columns && c.n_classes == 1) {
        std::vector<int> t = column_major(c.rows);
        int plain_row = -7;
        EXPECT_EQ(pedpoly_check(static_cast<int>(c.rows.size()), t.data(), c.freq, &plain_row), c.code);
        EXPECT_EQ(plain_row, row);
    }
}

// Test names may hold only letters, digits and underscores. The index keeps them unique when two
// descriptions turn into the same text: "id 0" becomes id_0_3.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string s;
    for (const char* p = info.param.what; *p != '\0'; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Malformed, PedpolyCheck, ::testing::ValuesIn(cases), case_name);

// row starts at 5 and must come back as -1, so the checker writes it on success too. The line of
// exactly PEDPOLY_MAX_GENERATIONS is the deepest one accepted; one more is a case in the table
// above.
TEST(PedpolyCheckAccepts, WhatThePeelsHandleAndWellFormedColumns) {
    int row = 5;
    // A trio, a first-cousin marriage (a loop) and half-sibs (two mates) pass
    // the checker; kavro refuses the last two while its peel cannot do them.
    const std::vector<std::vector<Row>> ok = {
        {dad, mum, {3, 1, 2, 1}},
        {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 0, 0, 0}, {6, 3, 5, 0}, {7, 0, 0, 0},
         {8, 7, 4, 0}, {9, 6, 8, 2}},
        {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 2, 1}, {5, 1, 3, 2}},
        line_of(PEDPOLY_MAX_GENERATIONS),
    };
    for (const auto& rows : ok) {
        std::vector<int> t = column_major(rows);
        EXPECT_EQ(pedpoly_check(static_cast<int>(rows.size()), t.data(), 0.3, &row), PEDPOLY_OK);
        EXPECT_EQ(row, -1);
    }
    // Every column given and consistent: twins of one known and one unknown
    // sex, founder twins, two classes, a proband.
    Case good{"good columns",
              {sexed(dad, 1), sexed(mum, 2), twinned({3, 1, 2, 2}, 4, 1), twinned({4, 1, 2, 1}, 4, 0),
               twinned(classed({5, 0, 0, 1}, 1), 9), twinned({6, 0, 0, 1}, 9), flagged({7, 1, 2, 2}, 1)},
              PEDPOLY_OK, {-1}, 0.0, true, true, true, true, 2};
    // Twins may differ in status, and an unknown sex agrees with either sex. Row 4 is the only one
    // in class 1, the highest of the two classes.
    EXPECT_EQ(check_columns(good, &row), PEDPOLY_OK);
    EXPECT_EQ(row, -1);
    // The good case has frequency 0, so with this both ends of the range are shown to be accepted.
    good.freq = 1.0;
    EXPECT_EQ(check_columns(good, &row), PEDPOLY_OK);
}

TEST(PedpolyCheckAccepts, BadCountsAndNullTables) {
    int row = 5;
    // A negative count, or a null table with enough rows claimed, is a bad count. A count of 0 is
    // instead too few rows, even with a null table.
    EXPECT_EQ(pedpoly_check(-1, nullptr, 0.3, &row), PEDPOLY_ERR_BAD_COUNT);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(pedpoly_check(4, nullptr, 0.3, &row), PEDPOLY_ERR_BAD_COUNT);
    EXPECT_EQ(pedpoly_check(0, nullptr, 0.3, &row), PEDPOLY_ERR_TOO_FEW_ROWS);
}

TEST(PedpolyCheckAgreesWithTheEntries, KavroAndEvalDirectReportTheCheckersCode) {
    // Every malformed class without optional columns: the entries that peel
    // refuse with the checker's code.
    for (const Case& c : cases) {
        // kavro and eval_direct are called here without sex, twin, class or proband columns, so
        // they cannot report faults that lie in those.
        if (c.sex || c.twin || c.liability || c.n_classes != 1) continue;
        // Looks at the rows rather than at the case's flag, as the parameterised test does, so a
        // case counts as a proband case as soon as one row has a nonzero flag.
        bool proband = false;
        for (const Row& r : c.rows) proband = proband || r.proband != 0;
        if (proband) continue;
        SCOPED_TRACE(c.what);
        std::vector<int> t = column_major(c.rows);
        // Both entries take their scalars by address, so each one needs a variable, even the
        // constants.
        int n = static_cast<int>(c.rows.size()), base = 5000, n_term = 0, code = 0;
        double p = c.freq, pen[3] = {0.1, 0.5, 0.9}, out[4];
        std::vector<double> coef(64);
        std::vector<int> expo(64);
        kavro(&n, t.data(), &p, &base, coef.data(), expo.data(), &n_term);
        // kavro has no separate error argument: a refusal comes back in n_term, where the number
        // of terms would be. eval_direct has its own code argument.
        EXPECT_EQ(n_term, c.code);
        eval_direct(&n, t.data(), &p, pen, out, &code);
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace

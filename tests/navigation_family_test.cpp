// Nuclear-family table as navigation reads it, and the five family queries.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "classic/navigation.h"
#include "pedpoly.h"
#include "support/navigation_support.h"
#include "exports/current_pedigree.h"

namespace pedpoly::testing {
namespace {

using Ids = std::vector<int>;

// Loads small pedigrees into the current-pedigree state and checks the nuclear-family table built
// from them, then the queries that read it for terminals, siblings, spouses, children and parents.
// A NavSession has to exist before the state is read or a query is run, since the table's sizes
// and the output capacities come from that state. The queries share one signature, an id and an
// output list, so they can be driven from tables of cases. The lists have guard cells that show
// writes outside their capacity, and some are filled with -1 to show any write at all.
struct NuclearCase {
    std::string name;
    std::vector<PedRow> rows;
    std::vector<Ids> table;  // expected rows, all cells
    int max_row;
    Ids terminal, not_terminal, founder, not_founder;
};

// A table row is father, mother, then children, padded with zeros to max_row + 2 cells. The
// founders row (0, 0) comes first, and the other rows follow in the order their first child
// appears in the input. max_row is the longest child list, with the founders row counted: ten
// people with founders 1, 2, 5, 10 give 4, although no couple has more than three children.
std::vector<NuclearCase> nuclear_cases() {
    // Listing children first moves row (3, 5) ahead of (1, 2) but leaves the founders row on top.
    // A person with father 0 goes into the founders row even when the mother is known: 1 with
    // parents (0, 7) is a founder, no row (0, 7) is made, and 7 therefore counts as terminal.
    return {
        {"eight_in_input_order",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 3, 5}, {8, 3, 5}}),
         {{0, 0, 1, 2, 5}, {1, 2, 3, 4, 0}, {3, 5, 6, 7, 8}},
         3,
         {4, 6, 7, 8},
         {1, 2, 3, 5},
         {1, 2, 5},
         {3, 4, 6, 7, 8}},
        {"eight_children_first",
         rows_of({{6, 3, 5}, {7, 3, 5}, {8, 3, 5}, {3, 1, 2}, {4, 1, 2}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}}),
         {{0, 0, 1, 2, 5}, {3, 5, 6, 7, 8}, {1, 2, 3, 4, 0}},
         3,
         {4, 6, 7, 8},
         {1, 2, 3, 5},
         {1, 2, 5},
         {3, 4, 6, 7, 8}},
        {"trio", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}}), {{0, 0, 1, 2}, {1, 2, 3, 0}}, 2, {3}, {1, 2}, {1, 2}, {3}},
        {"half_sibling_row",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 3, 5}, {8, 3, 5}, {9, 3, 10},
                  {10, 0, 0}}),
         {{0, 0, 1, 2, 5, 10}, {1, 2, 3, 4, 0, 0}, {3, 5, 6, 7, 8, 0}, {3, 10, 9, 0, 0, 0}},
         4,
         {4, 6, 7, 8, 9},
         {1, 2, 3, 5, 10},
         {1, 2, 5, 10},
         {3, 9}},
        {"father_zero_mother_seven_is_founder",
         rows_of({{7, 0, 0}, {1, 0, 7}, {2, 0, 0}, {3, 1, 2}}),
         {{0, 0, 7, 1, 2}, {1, 2, 3, 0, 0}},
         3,
         {3, 7},
         {1, 2},
         {7, 1, 2},
         {3}},
        {"single_founder", rows_of({{1, 0, 0}}), {{0, 0, 1}}, 1, {1}, {}, {1}, {}},
        // A zero id in the founders row does not hide the founders after it.
        {"zero_id_founder_mid_row",
         rows_of({{1, 0, 0}, {0, 0, 0}, {5, 0, 0}, {3, 1, 5}}),
         {{0, 0, 1, 0, 5}, {1, 5, 3, 0, 0}},
         3,
         {3},
         {1, 5},
         {1, 5},
         {3}},
    };
}

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// NuclearCase. Failure messages then show the case name instead of raw bytes.
void PrintTo(const NuclearCase& c, std::ostream* os) { *os << c.name; }

class NavNuclearTable : public ::testing::TestWithParam<NuclearCase> {};

TEST_P(NavNuclearTable, RowsWidthAndMembership) {
    const NuclearCase& c = GetParam();
    NavSession session(c.rows);
    const classic::PedigreeState& s = exports::state();
    // The two sizes are fatal checks because the loop below indexes the table by them.
    ASSERT_EQ(s.n_nuclear, static_cast<int>(c.table.size()));
    ASSERT_EQ(s.max_row, c.max_row);
    for (size_t r = 0; r < c.table.size(); ++r) {
        // Reads the whole row, padding included, so a stray value after the last child fails the
        // test too.
        Ids row(s.nuclear[r], s.nuclear[r] + s.max_row + 2);
        EXPECT_EQ(row, c.table[r]) << "row " << r;
    }
    for (int id : c.terminal) EXPECT_EQ(is_terminal(id), 1) << id;
    for (int id : c.not_terminal) EXPECT_EQ(is_terminal(id), 0) << id;
    for (int id : c.founder) EXPECT_EQ(is_founder(id), 1) << id;
    for (int id : c.not_founder) EXPECT_EQ(is_founder(id), 0) << id;
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, NavNuclearTable, ::testing::ValuesIn(nuclear_cases()),
                         [](const auto& info) { return info.param.name; });

// ---- Family queries on the 19-person pedigree ------------------------------

enum class Query { Terminal, Sibling, Spouse, Children, Parent };

// The capacity each query's caller supplies.
int capacity(Query q) {
    // The sizes come from the current state, so a session must be live. A row has at most max_row
    // children: siblings leave out the person asked about, which frees a cell for a closing zero,
    // while children need one cell more. With max_row 3, the children 6, 7, 8 and a zero take 4
    // cells. One spouse or two parents can fill their list, leaving no zero at the end.
    switch (q) {
        case Query::Terminal: return exports::state().n_ind;
        case Query::Sibling: return exports::state().max_row;
        case Query::Spouse: return 1;
        case Query::Children: return exports::state().max_row + 1;
        case Query::Parent: return 2;
    }
    return 0;
}

std::function<void(int, int*)> query_fn(Query q) {
    switch (q) {
        case Query::Terminal: return exports::search_terminal;
        case Query::Sibling: return exports::sibling;
        case Query::Spouse: return exports::search_spouse;
        case Query::Children: return exports::search_children;
        case Query::Parent: return exports::search_parent;
    }
    // Not reached for the five queries above. A new one without a case would get an empty
    // function, and calling that throws std::bad_function_call.
    return nullptr;
}

const char* query_name(Query q) {
    switch (q) {
        case Query::Terminal: return "search_terminal";
        case Query::Sibling: return "sibling";
        case Query::Spouse: return "search_spouse";
        case Query::Children: return "search_children";
        case Query::Parent: return "search_parent";
    }
    return "";
}

struct QueryCase {
    Query query;
    int id;
    Ids expected;
};

TEST(NavFamilyQueries, NineteenPersonPedigree) {
    NavSession session(nineteen_person_pedigree());
    // The sibling and children capacities depend on this width, so a change in the pedigree fails
    // here first.
    ASSERT_EQ(exports::state().max_row, 8);
    // Terminal lists go down family by family. From 1, child 3 leads to 6, and child 4 leads
    // through 9 to 14 and through 10 to 12, giving 6, 14, 12. Person 7 is missing because a family
    // of childless children is represented by its first child. A childless person gets an empty
    // list, not itself. Id 0 also occurs in the table as the founders' parents and as padding, so
    // asking for it must find nothing.
    const std::vector<QueryCase> cases = {
        {Query::Terminal, 1, {6, 14, 12}},
        {Query::Terminal, 4, {14, 12}},
        {Query::Terminal, 3, {6}},
        {Query::Terminal, 15, {6, 19}},
        {Query::Terminal, 16, {6, 19}},
        {Query::Terminal, 2, {6, 14, 12}},
        {Query::Terminal, 8, {14, 12}},
        {Query::Terminal, 10, {12}},
        {Query::Terminal, 17, {19}},
        {Query::Terminal, 6, {}},
        {Query::Terminal, 19, {}},
        {Query::Terminal, 99, {}},
        {Query::Terminal, 0, {}},
        {Query::Sibling, 3, {4}},
        {Query::Sibling, 4, {3}},
        {Query::Sibling, 9, {10}},
        {Query::Sibling, 5, {17}},
        {Query::Sibling, 17, {5}},
        {Query::Sibling, 6, {7}},
        {Query::Sibling, 12, {}},
        {Query::Sibling, 1, {}},
        {Query::Sibling, 99, {}},
        {Query::Sibling, 0, {}},
        {Query::Spouse, 4, {8}},
        {Query::Spouse, 8, {4}},
        {Query::Spouse, 3, {5}},
        {Query::Spouse, 5, {3}},
        {Query::Spouse, 1, {2}},
        {Query::Spouse, 2, {1}},
        {Query::Spouse, 17, {18}},
        {Query::Spouse, 14, {}},
        {Query::Spouse, 99, {}},
        {Query::Spouse, 0, {}},
        {Query::Children, 4, {9, 10}},
        {Query::Children, 8, {9, 10}},
        {Query::Children, 1, {3, 4}},
        {Query::Children, 15, {5, 17}},
        {Query::Children, 10, {12}},
        {Query::Children, 6, {}},
        {Query::Children, 99, {}},
        {Query::Children, 0, {}},
        {Query::Parent, 14, {9, 13}},
        {Query::Parent, 5, {15, 16}},
        {Query::Parent, 3, {1, 2}},
        {Query::Parent, 19, {17, 18}},
        {Query::Parent, 8, {}},
        {Query::Parent, 1, {}},
        {Query::Parent, 99, {}},
        {Query::Parent, 0, {}},
    };
    for (const QueryCase& c : cases) {
        // Starts as false, so the check passes only if run_list reports that the guards are
        // intact.
        bool guards_ok = false;
        Ids got = run_list(query_fn(c.query), c.id, capacity(c.query), &guards_ok);
        EXPECT_EQ(got, c.expected) << query_name(c.query) << "(" << c.id << ")";
        EXPECT_TRUE(guards_ok) << query_name(c.query) << "(" << c.id << ")";
    }
}

// Queries that find nothing leave every cell as the caller left it, zero or not.
TEST(NavFamilyQueries, NothingFoundLeavesCellsUntouched) {
    NavSession session(nineteen_person_pedigree());
    const std::vector<std::pair<Query, int>> cases = {
        {Query::Parent, 8},   {Query::Parent, 1},  {Query::Parent, 99},  {Query::Spouse, 14},
        {Query::Children, 6}, {Query::Sibling, 12}, {Query::Terminal, 7}, {Query::Terminal, 0},
    };
    for (const auto& [q, id] : cases) {
        // Filled with -1 because a closing zero written by mistake would not show in a list of
        // zeros.
        GuardedList list(capacity(q), -1);
        query_fn(q)(id, list.data());
        EXPECT_FALSE(list.touched(-1)) << query_name(q) << "(" << id << ")";
        EXPECT_TRUE(list.guards_intact()) << query_name(q) << "(" << id << ")";
    }
}

// Row 2 of the eight-person table holds max_row children and has no zero cell.
TEST(NavFamilyQueries, FullRowIsReadToItsEndAndNoFurther) {
    NavSession session(
        rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 3, 5}, {8, 3, 5}}));
    ASSERT_EQ(exports::state().max_row, 3);
    GuardedList kids(exports::state().max_row + 1);
    exports::search_children(3, kids.data());
    // The row reads 3, 5, 6, 7, 8 and has no zero to stop at, so the reader has to stop after
    // max_row children.
    EXPECT_EQ(kids.ids(), (Ids{6, 7, 8}));
    EXPECT_EQ(kids.data()[3], 0);
    EXPECT_TRUE(kids.guards_intact());

    const std::vector<std::pair<int, Ids>> sibs = {{6, {7, 8}}, {7, {6, 8}}, {8, {6, 7}}, {3, {4}}};
    for (const auto& [id, expected] : sibs) {
        bool ok = false;
        EXPECT_EQ(run_list(exports::sibling, id, exports::state().max_row, &ok), expected) << id;
        EXPECT_TRUE(ok) << id;
    }
    // Child 4 is childless but is not listed, because its sibling 3 has children: only 3's line is
    // followed, and it gives 6.
    EXPECT_EQ(run_list(exports::search_terminal, 1, exports::state().n_ind), (Ids{6}));
    EXPECT_EQ(run_list(exports::search_terminal, 5, exports::state().n_ind), (Ids{6}));
}

TEST(NavFamilyQueries, FamilyOfChildlessChildrenGivesItsFirstChildOnly) {
    // 3's children 6, 7 are childless; 4's children 9 (a parent) and 10 (not).
    NavSession session(rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 3, 5},
                                {8, 0, 0}, {10, 4, 8}, {9, 4, 8}, {11, 0, 0}, {12, 9, 11}, {13, 9, 11}}));
    // From 1, child 3 gives 6 for the pair 6 and 7. Child 4 has a child who is a parent, so 10 is
    // passed over and 9 leads to 12. Starting at 10 or 12, who have no children, gives nothing.
    const std::vector<std::pair<int, Ids>> cases = {
        {1, {6, 12}}, {3, {6}}, {4, {12}}, {9, {12}}, {10, {}}, {12, {}},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(run_list(exports::search_terminal, id, exports::state().n_ind), expected) << id;
}

// 3 has children by 4 (row 2) and by 6 (row 3): only the first mate counts
// for spouse and children; the terminal list covers both rows.
TEST(NavFamilyQueries, ParentWithTwoMates) {
    NavSession session(rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 0}, {5, 3, 4}, {6, 0, 0}, {7, 3, 6},
                                {8, 3, 6}, {9, 0, 0}, {10, 7, 9}}));
    EXPECT_EQ(run_list(exports::search_spouse, 3, 1), (Ids{4}));
    EXPECT_EQ(run_list(exports::search_children, 3, exports::state().max_row + 1), (Ids{5}));
    // Person 6 appears as a parent in one row only, so the mother's side finds 3 and both
    // children, although 3's own query stops at the row shared with 4.
    EXPECT_EQ(run_list(exports::search_spouse, 6, 1), (Ids{3}));
    EXPECT_EQ(run_list(exports::search_children, 6, exports::state().max_row + 1), (Ids{7, 8}));
    // Each row's contribution goes to the append position: 5 from row (3, 4),
    // then 10 through 7 from row (3, 6).
    EXPECT_EQ(run_list(exports::search_terminal, 3, exports::state().n_ind), (Ids{5, 10}));
    // Starting one generation higher must give the same list, so both of 3's rows are followed on
    // the way down as well.
    EXPECT_EQ(run_list(exports::search_terminal, 1, exports::state().n_ind), (Ids{5, 10}));
    EXPECT_EQ(run_list(exports::sibling, 7, exports::state().max_row), (Ids{8}));
    // Siblings are people in the same row, with both parents shared. 7 and 8 share only parent 3
    // with 5, so 5 has none.
    EXPECT_EQ(run_list(exports::sibling, 5, exports::state().max_row), (Ids{}));
}

TEST(NavFamilyQueries, FatherWithMotherZero) {
    // 3 has father 1 and mother 0: row (1, 0) holds 3.
    NavSession session(rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 1, 2}, {5, 1, 0}}));
    EXPECT_EQ(run_list(exports::search_parent, 3, 2), (Ids{1}));  // the pair reads 1, 0
    EXPECT_EQ(run_list(exports::sibling, 3, exports::state().max_row), (Ids{5}));
    EXPECT_EQ(run_list(exports::search_spouse, 1, 1), (Ids{}));  // first taken row is (1, 0)
    // Children come from the first row of parent 1 only, so 4, the child with 2, is left out.
    EXPECT_EQ(run_list(exports::search_children, 1, exports::state().max_row + 1), (Ids{3, 5}));
    // The terminal list reads both rows: 3 stands for the childless pair 3 and 5, then 4 comes
    // from row (1, 2).
    EXPECT_EQ(run_list(exports::search_terminal, 1, exports::state().n_ind), (Ids{3, 4}));
    // Zero fills the mother's cell of row (1, 0) but must not be matched as a person.
    EXPECT_EQ(run_list(exports::search_terminal, 0, exports::state().n_ind), (Ids{}));
    EXPECT_EQ(run_list(exports::search_spouse, 0, 1), (Ids{}));
}

TEST(NavFamilyQueries, FoundersOnlyTableWritesNothing) {
    NavSession session(rows_of({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    ASSERT_EQ(exports::state().n_nuclear, 1);
    for (Query q : {Query::Terminal, Query::Sibling, Query::Spouse, Query::Children, Query::Parent})
        for (int id : {1, 2, 3, 0}) {
            // The three founders share the only row, yet they must not be reported as siblings of
            // each other or as children of 0.
            GuardedList list(capacity(q), -1);
            query_fn(q)(id, list.data());
            EXPECT_FALSE(list.touched(-1)) << query_name(q) << "(" << id << ")";
        }
}

// The C entries give the same answers as the internal functions.
TEST(NavFamilyQueries, ExportedEntriesMatch) {
    // Both sets of functions read the same current state, so one session serves them both.
    NavSession session(nineteen_person_pedigree());
    const std::vector<std::pair<void (*)(int, int*), void (*)(int, int*)>> pairs = {
        {::search_terminal, exports::search_terminal}, {::sibling, exports::sibling},
        {::search_spouse, exports::search_spouse},     {::search_children, exports::search_children},
        {::search_parent, exports::search_parent},
    };
    for (const auto& [exported, internal] : pairs)
        for (int id = 0; id <= 20; ++id)
            EXPECT_EQ(run_list(exported, id, exports::state().n_ind), run_list(internal, id, exports::state().n_ind)) << id;
}

}  // namespace
}  // namespace pedpoly::testing

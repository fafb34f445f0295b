// Branch search (with its marks in `visited`) and branch ordering.
#include <gtest/gtest.h>

#include <algorithm>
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

enum class Op { Branch2, BranchIn, Branch };

struct Call {
    Op op;
    int id;
    Ids expected;
};

// A sequence of calls on one `visited` table, and the marks left at the end.
struct BranchScenario {
    std::string name;
    std::vector<PedRow> rows;
    std::vector<Call> calls;
    Ids marks;
};

void run_op(Op op, int id, int* out) {
    switch (op) {
        case Op::Branch2: exports::search_branch2(id, out); break;
        case Op::BranchIn: exports::search_branch_in(id, out); break;
        case Op::Branch: exports::search_branch(id, out); break;
    }
}

const char* op_name(Op op) {
    switch (op) {
        case Op::Branch2: return "search_branch2";
        case Op::BranchIn: return "search_branch_in";
        case Op::Branch: return "search_branch";
    }
    return "";
}

std::vector<BranchScenario> scenarios() {
    const std::vector<PedRow> p19 = nineteen_person_pedigree();
    return {
        {"search_from_terminal", p19, {{Op::Branch, 6, {4, 10, 17}}}, {4, 10, 17}},
        {"second_search_marks_everyone_twice",
         p19,
         {{Op::Branch, 6, {4, 10, 17}}, {Op::Branch, 6, {4, 10, 17}}},
         {4, 10, 17, 4, 10, 17}},
        {"enter_four_then_walk_from_it", p19, {{Op::Branch2, 4, {10}}, {Op::BranchIn, 4, {}}}, {4, 10}},
        {"entering_a_marked_branch_again",
         p19,
         {{Op::Branch2, 4, {10}}, {Op::Branch2, 4, {10}}},
         {4, 10, 4, 10}},
        {"enter_leaf_branch", p19, {{Op::Branch2, 17, {}}}, {17}},
        {"enter_non_parent_marks_only", p19, {{Op::Branch2, 6, {}}}, {6}},
        {"enter_zero", p19, {{Op::Branch2, 0, {}}}, {}},
        {"walk_from_terminal_includes_siblings", p19, {{Op::BranchIn, 6, {4, 10, 17}}}, {4, 10, 17}},
        {"walk_from_founder_zero_or_unknown",
         p19,
         {{Op::BranchIn, 1, {}}, {Op::BranchIn, 0, {}}, {Op::BranchIn, 99, {}}, {Op::Branch, 99, {}},
          {Op::Branch, 0, {}}},
         {}},
        // 4 is marked, so the climb from 14 stops at 9's mother; 9's sibling 10
        // is entered again and marked a second time.
        {"climb_stops_at_marked", p19, {{Op::Branch2, 4, {10}}, {Op::BranchIn, 14, {10}}}, {4, 10, 10}},
        // Only 17 is marked: the climb from 14 passes 9 and 4, enters 3 (and
        // inside it 17 again), then 9's sibling 10.
        {"climb_through_unmarked_line",
         p19,
         {{Op::Branch2, 17, {}}, {Op::BranchIn, 14, {3, 17, 10}}},
         {17, 3, 17, 10}},
        {"search_from_inner_individual", p19, {{Op::Branch, 9, {3, 17}}}, {3, 17}},
        {"three_generations", three_generation_pedigree(), {{Op::Branch, 6, {4}}}, {4}},
        {"line_without_branches",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}}),
         {{Op::Branch, 6, {}}},
         {}},
    };
}

void PrintTo(const BranchScenario& c, std::ostream* os) { *os << c.name; }

class NavBranchSearch : public ::testing::TestWithParam<BranchScenario> {};

TEST_P(NavBranchSearch, ListsAndMarks) {
    const BranchScenario& sc = GetParam();
    NavSession session(sc.rows);
    for (const Call& c : sc.calls) {
        GuardedList out(exports::state().n_ind);
        run_op(c.op, c.id, out.data());
        EXPECT_EQ(out.ids(), c.expected) << op_name(c.op) << "(" << c.id << ")";
        EXPECT_TRUE(out.guards_intact());
    }
    EXPECT_EQ(session.marks(), sc.marks);
    EXPECT_TRUE(session.visited_guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, NavBranchSearch, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// The exported entries share the marks table with the internal ones.
TEST(NavBranchSearchExports, SameListsAndMarks) {
    NavSession session(nineteen_person_pedigree());
    GuardedList a(exports::state().n_ind), b(exports::state().n_ind), c(exports::state().n_ind);
    ::search_branch(6, a.data());
    EXPECT_EQ(a.ids(), (Ids{4, 10, 17}));
    session.clear_visited();
    ::search_branch2(4, b.data());
    EXPECT_EQ(b.ids(), (Ids{10}));
    ::search_branch_in(4, c.data());
    EXPECT_EQ(c.ids(), Ids{});
    EXPECT_EQ(session.marks(), (Ids{4, 10}));
}

// Marks present before the call stop the climb just as fresh ones do.
TEST(NavBranchSearchMarks, PresetMarkStopsTheClimb) {
    NavSession session(nineteen_person_pedigree());
    exports::state().visited[0] = 3;  // 3 counts as marked: its side is never climbed
    GuardedList out(exports::state().n_ind);
    exports::search_branch(6, out.data());
    EXPECT_EQ(out.ids(), (Ids{17}));
    EXPECT_EQ(session.marks(), (Ids{3, 17}));
}

// Cells after the first zero are not marks, but a new mark written into that
// zero makes the cells up to the next zero count.
TEST(NavBranchSearchMarks, MarkingFillsTheFirstZeroCell) {
    {
        // Within one search: marking 4 reveals 5, so 6's mother side is skipped.
        NavSession session(nineteen_person_pedigree());
        exports::state().visited[1] = 5;
        GuardedList out(exports::state().n_ind);
        exports::search_branch(6, out.data());
        EXPECT_EQ(out.ids(), (Ids{4, 10}));
        EXPECT_EQ(session.marks(), (Ids{4, 5, 10}));
    }
    NavSession session(nineteen_person_pedigree());
    exports::state().visited[1] = 5;  // hidden behind the zero in cell 0
    GuardedList out(exports::state().n_ind);
    exports::search_branch2(4, out.data());  // 4 goes to cell 0; now 5 is marked too
    EXPECT_EQ(out.ids(), (Ids{10}));
    EXPECT_EQ(session.marks(), (Ids{4, 5, 10}));
    GuardedList again(exports::state().n_ind);
    exports::search_branch(6, again.data());  // 5 is marked: its side (17) is skipped
    EXPECT_EQ(again.ids(), (Ids{4, 10}));
    EXPECT_EQ(session.marks(), (Ids{4, 5, 10, 4, 10}));
}

// With no free cell every mark is dropped and nothing stops a climb at a
// branch individual; the search still ends, writes no id twice and leaves
// the table as it was.
TEST(NavBranchSearchMarks, FullTableDropsMarksAndStillEnds) {
    NavSession session(nineteen_person_pedigree());
    for (int i = 0; i < session.n(); ++i) exports::state().visited[i] = 1000 + i;
    for (Op op : {Op::Branch, Op::BranchIn, Op::Branch2})
        for (int id = 0; id <= 20; ++id) {
            GuardedList out(exports::state().n_ind);
            run_op(op, id, out.data());
            Ids got = out.ids();
            EXPECT_TRUE(out.guards_intact());
            EXPECT_TRUE(out.has_terminator());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << op_name(op) << "(" << id << ")";
        }
    for (int i = 0; i < session.n(); ++i) EXPECT_EQ(exports::state().visited[i], 1000 + i);
    EXPECT_TRUE(session.visited_guards_intact());
}

// ---- Branch ordering -------------------------------------------------------

struct OrderCase {
    std::string name;
    std::vector<PedRow> rows;
    Ids terminals;
    Ids expected;
    Ids marks;
};

// Two branches of four people each (below 4 and below 5) off the line of 7.
std::vector<PedRow> uneven_branches() {
    return rows_of({{1, 0, 0},   {2, 0, 0},   {3, 1, 2},   {4, 1, 2},   {5, 1, 2},   {6, 0, 0},
                    {7, 3, 6},   {8, 0, 0},   {9, 4, 8},   {10, 0, 0},  {11, 9, 10}, {12, 0, 0},
                    {13, 5, 12}, {14, 0, 0},  {15, 13, 14}});
}

std::vector<OrderCase> order_cases() {
    const std::vector<PedRow> p19 = nineteen_person_pedigree();
    return {
        {"nested_branch_first", p19, {6, 14, 12}, {10, 17, 4}, {4, 10, 17}},
        {"terminal_list_drops_found_id", p19, {6, 10}, {17, 4}, {4, 10, 17}},
        {"three_generations", three_generation_pedigree(), {6, 8}, {4}, {4}},
        // D(4) = 8, 9, 10, 11 (4 ids); D(5) = 12, 13, 14, 15 (4 ids): tie kept in found order.
        {"ties_keep_found_order", uneven_branches(), {7, 11, 15}, {4, 5}, {4, 5}},
    };
}

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class NavBranchOrdering : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NavBranchOrdering, OrderAndMarks) {
    const OrderCase& c = GetParam();
    NavSession session(c.rows);
    GuardedList terminals(exports::state().n_ind);
    for (size_t i = 0; i < c.terminals.size(); ++i) terminals.data()[i] = c.terminals[i];
    GuardedList out(exports::state().n_ind);
    exports::branch(terminals.data(), out.data());
    EXPECT_EQ(out.ids(), c.expected);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_EQ(session.marks(), c.marks);

    session.clear_visited();
    GuardedList exported(exports::state().n_ind);
    ::branch(terminals.data(), exported.data());
    EXPECT_EQ(exported.ids(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NavBranchOrdering, ::testing::ValuesIn(order_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(NavBranchOrderingEdges, NoBranchLeavesOutputUntouched) {
    for (const auto& rows : {rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}}),
                             rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}})}) {
        NavSession session(rows);
        GuardedList terminals(exports::state().n_ind);
        exports::search_terminal(1, terminals.data());
        GuardedList out(exports::state().n_ind, -1);
        exports::branch(terminals.data(), out.data());
        EXPECT_FALSE(out.touched(-1));
        EXPECT_EQ(session.marks(), Ids{});
    }
}

// D(4) has 2 ids and D(5) has 4: 4 comes first although it is found second.
TEST(NavBranchOrderingEdges, SmallerBranchFirstWhateverTheFoundOrder) {
    NavSession session(rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {5, 1, 2}, {4, 1, 2}, {6, 0, 0}, {7, 3, 6},
                                {8, 0, 0}, {9, 4, 8}, {12, 0, 0}, {13, 5, 12}, {14, 0, 0}, {15, 13, 14}}));
    GuardedList found(exports::state().n_ind);
    exports::search_branch(7, found.data());
    EXPECT_EQ(found.ids(), (Ids{5, 4}));
    session.clear_visited();
    GuardedList terminals(exports::state().n_ind);
    exports::search_terminal(1, terminals.data());
    EXPECT_EQ(terminals.ids(), (Ids{7, 15, 9}));
    GuardedList out(exports::state().n_ind);
    exports::branch(terminals.data(), out.data());
    EXPECT_EQ(out.ids(), (Ids{4, 5}));
}

TEST(NavBranchOrderingEdges, EmptyOrNullTerminalListFindsNothing) {
    NavSession session(nineteen_person_pedigree());
    GuardedList terminals(exports::state().n_ind);
    GuardedList out(exports::state().n_ind, -1);
    exports::branch(terminals.data(), out.data());
    exports::branch(nullptr, out.data());
    EXPECT_FALSE(out.touched(-1));
    EXPECT_EQ(session.marks(), Ids{});
}

}  // namespace
}  // namespace pedpoly::testing

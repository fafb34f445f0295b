// Navigation on input outside the loop-free, well-formed pedigrees it is
// defined for: loops, two mates, absent or zero parents, duplicate ids,
// random garbage, no pedigree at all, null lists, very deep lines. Every call
// must end, write no cell past the caller's list and leave a terminator.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

bool has_duplicates(Ids v) {
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) != v.end();
}

// What one entry promises on any input; exercise turns each field into a check.
struct Entry {
    const char* name;
    void (*fn)(int, int*);
    int cells;          // caller's capacity
    bool terminated;    // a zero cell always remains in the list
    // The guards make every listed id distinct. For the terminal list only
    // with unique ids: two bottom rows may share a duplicated first child.
    enum { Always, IfUniqueIds, No } distinct;
    // The default lets the rows for entries that aren't walks leave this field out.
    bool is_walk = false;  // A or D: never lists its own start
};

// Each list-writing entry with the capacity its caller supplies.
std::vector<Entry> entries() {
    // The capacities come from the loaded pedigree, so this may be called only while a session is
    // alive.
    const int n = exports::state().n_ind, mr = exports::state().max_row;
    return {
        {"search_terminal", exports::search_terminal, n, true, Entry::IfUniqueIds},
        {"sibling", exports::sibling, mr, true, Entry::No},
        {"search_spouse", exports::search_spouse, 1, false, Entry::No},
        {"search_children", exports::search_children, mr + 1, true, Entry::No},
        {"search_parent", exports::search_parent, 2, false, Entry::No},
        {"search_ancesters", exports::search_ancesters, n, true, Entry::Always, true},
        {"search_descendants", exports::search_descendants, n, true, Entry::Always, true},
        {"descendant", exports::descendant, n, true, Entry::Always, true},
        {"search_branch2", exports::search_branch2, n, true, Entry::Always},
        {"search_branch_in", exports::search_branch_in, n, true, Entry::Always},
        {"search_branch", exports::search_branch, n, true, Entry::Always},
    };
}

// Runs every entry for every id of the table (and 0 and an unknown id),
// then the branch ordering from every id's terminal list. Marks accumulate
// in `visited` between calls, so the table also fills up and drops marks.
void exercise(const std::vector<PedRow>& rows, bool with_visited = true) {
    NavSession session(rows, with_visited);
    Ids ids = {0, 777777};
    // Parent ids are queried as well, since some have no row of their own, such as 99 in
    // absent_parents.
    for (const PedRow& r : rows) ids.push_back(r.id), ids.push_back(r.father), ids.push_back(r.mother);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    Ids own;
    for (const PedRow& r : rows) own.push_back(r.id);
    // Uniqueness is judged on the rows' own ids. The ids list can't serve here: it has just been
    // stripped of repeats and mixes in parents.
    const bool unique_ids = !has_duplicates(own);
    for (int round = 0; round < 2; ++round) {
        for (const Entry& e : entries())
            for (int id : ids) {
                // A fresh list for each call, so a terminator or id left by an earlier call can't
                // satisfy the checks.
                GuardedList out(e.cells);
                e.fn(id, out.data());
                ASSERT_TRUE(out.guards_intact()) << e.name << "(" << id << ")";
                if (e.terminated) {
                    ASSERT_TRUE(out.has_terminator()) << e.name << "(" << id << ")";
                }
                // With a shared id in the table, the terminal list is let off this check, while
                // the walks and branch searches still have to pass it.
                if (e.distinct == Entry::Always || (e.distinct == Entry::IfUniqueIds && unique_ids)) {
                    ASSERT_FALSE(has_duplicates(out.ids())) << e.name << "(" << id << ")";
                }
                if (e.is_walk) {
                    const Ids got = out.ids();
                    ASSERT_TRUE(std::find(got.begin(), got.end(), id) == got.end()) << e.name << " lists " << id;
                }
                // Tested after each call rather than once at the end, so that a failure names the
                // entry and id that wrote outside the table.
                ASSERT_TRUE(session.visited_guards_intact()) << e.name << "(" << id << ")";
            }
        // Runs on the marks left by the loop above, so the ordering also meets a table that is
        // already partly or wholly filled.
        for (int id : ids) {
            GuardedList terminals(session.n());
            exports::search_terminal(id, terminals.data());
            GuardedList out(session.n());
            exports::branch(terminals.data(), out.data());
            ASSERT_TRUE(out.guards_intact()) << "branch from " << id;
            ASSERT_TRUE(out.has_terminator()) << "branch from " << id;
            ASSERT_FALSE(has_duplicates(out.ids())) << "branch from " << id;
        }
        session.clear_visited();  // second round starts from clean marks
    }
}

// The name also becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
struct BadCase {
    std::string name;
    std::vector<PedRow> rows;
};

// Each row is id, father, mother. The first case is also fetched by position in NavLoops, so new
// cases belong after it.
std::vector<BadCase> bad_cases() {
    return {
        {"first_cousins_child",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 0, 0}, {8, 4, 7}, {9, 6, 8}})},
        {"half_sib_mating", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1, 2}, {5, 1, 3}, {6, 4, 5}})},
        {"parent_with_own_child", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 3}, {5, 1, 3}})},
        {"sibling_mating", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 3, 4}, {6, 3, 4}})},
        {"double_first_cousins",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 1, 2}, {6, 3, 4}, {7, 1, 2}, {8, 3, 4}, {9, 5, 6},
                  {10, 8, 7}, {11, 9, 10}})},
        {"marriage_loop",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {9, 1, 2}, {4, 0, 0}, {5, 0, 0}, {6, 4, 5}, {7, 4, 5}, {8, 3, 6},
                  {10, 9, 7}})},
        {"loop_with_branches",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 0, 0}, {8, 4, 7}, {9, 6, 8},
                  {10, 6, 8}, {11, 0, 0}, {12, 10, 11}, {13, 4, 7}, {14, 0, 0}, {15, 13, 14}})},
        {"own_ancestor_cycle", rows_of({{1, 2, 3}, {2, 1, 3}, {3, 0, 0}, {4, 1, 3}})},
        {"own_parent", rows_of({{1, 1, 2}, {2, 0, 0}, {3, 1, 2}})},
        {"father_equals_mother", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 1}, {4, 3, 2}, {5, 3, 3}})},
        {"two_mates",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 0}, {5, 3, 4}, {6, 0, 0}, {7, 3, 6}, {8, 0, 0}, {9, 7, 8},
                  {10, 1, 2}, {11, 0, 0}, {12, 10, 11}})},
        {"two_mates_and_a_loop",
         rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 0}, {5, 3, 4}, {6, 0, 0}, {7, 3, 6}, {8, 5, 7}})},
        {"absent_parents", rows_of({{1, 0, 0}, {3, 1, 99}, {4, 3, 5}, {5, 0, 0}, {6, 98, 97}, {7, 98, 97}})},
        {"father_with_mother_zero", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 3, 2}, {5, 1, 0}, {6, 4, 0}})},
        {"mother_without_father_is_founder", rows_of({{1, 0, 0}, {2, 0, 1}, {3, 2, 1}})},
        {"duplicate_ids_same_parents", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {3, 1, 2}, {4, 3, 2}})},
        {"duplicate_ids_other_parents",
         rows_of({{1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {6, 0, 0}, {3, 1, 2}, {3, 5, 6}, {8, 0, 0}, {7, 3, 8}, {4, 1, 2}})},
        {"duplicate_founder_and_child", rows_of({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 2}, {4, 3, 2}})},
        {"zero_and_negative_ids", rows_of({{0, 0, 0}, {-1, 0, 0}, {2, -1, 0}, {0, 2, -1}, {5, 0, 2}, {6, 0, -1}})},
        {"zero_id_child", rows_of({{1, 0, 0}, {2, 0, 0}, {0, 1, 2}, {4, 1, 2}})},
        {"single_individual", rows_of({{1, 0, 0}})},
        {"single_with_parents", rows_of({{1, 2, 3}})},
        {"two_individuals", rows_of({{1, 0, 0}, {2, 1, 1}})},
    };
}

// GoogleTest finds this through the namespace of BadCase, so it has to stay beside the type.
// Failures then show the case name instead of raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class NavBadPedigree : public ::testing::TestWithParam<BadCase> {};

TEST_P(NavBadPedigree, EveryCallEndsWithinItsList) { exercise(GetParam().rows); }

// The same promises without a table for marks: the branch searches can't lean on marks to end or
// to keep their ids distinct.
TEST_P(NavBadPedigree, WithoutVisitedTable) { exercise(GetParam().rows, false); }

INSTANTIATE_TEST_SUITE_P(Cases, NavBadPedigree, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return info.param.name; });

// With loops the same bottom family is reached along two lines of descent;
// it is listed once.
TEST(NavLoops, TerminalListsABottomFamilyOnce) {
    NavSession session(bad_cases()[0].rows);  // first cousins 6 and 8 have child 9
    // From 1 the family of 9 is reached through 3 and 6 and again through 4 and 8, yet 9 appears
    // once.
    EXPECT_EQ(run_list(exports::search_terminal, 1, session.n()), (Ids{9}));
    EXPECT_EQ(run_list(exports::search_terminal, 3, session.n()), (Ids{9}));
    // The order matters too: both parents 6 and 8 first, then 3, 5, 1 and 2 on the side of 6, then
    // 4 and 7.
    EXPECT_EQ(run_list(exports::search_ancesters, 9, session.n()), (Ids{6, 8, 3, 5, 1, 2, 4, 7}));
    // Mates and their relatives count as part of the downward walk: 8 enters as the mate of 6, and
    // its parents 4 and 7 are listed before the child 9.
    EXPECT_EQ(run_list(exports::search_descendants, 1, session.n()), (Ids{2, 3, 5, 6, 8, 4, 7, 9}));
}

TEST(NavLoops, RandomMatingsBetweenRelatives) {
    for (int seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(1234 + static_cast<uint64_t>(seed));
        RandomPedigreeOptions opt;
        opt.size = 10 + static_cast<int>(rng() % 50);
        opt.random_ids = seed % 2 == 0;
        std::vector<PedRow> rows = random_pedigree(rng, opt);
        // Far above the ids of random_pedigree, which stay within a million either way, so new
        // children can't repeat an existing id.
        int next = 3000000;
        const int matings = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < matings; ++k) {
            // Nothing keeps a and b apart: they may be the same person, an existing couple, parent
            // and child, or children added in an earlier pass.
            const int a = rows[static_cast<size_t>(rng() % rows.size())].id;
            const int b = rows[static_cast<size_t>(rng() % rows.size())].id;
            // The bound is drawn again at each test: c = 0 always passes, c = 1 passes on an odd
            // draw and c = 2 never does, so a mating has one or two children.
            for (int c = 0; c < 1 + static_cast<int>(rng() % 2); ++c) {
                PedRow child;
                child.id = next++;
                child.father = a;
                child.mother = b;
                rows.push_back(child);
            }
        }
        std::shuffle(rows.begin(), rows.end(), rng);
        exercise(rows);
    }
}

TEST(NavGarbage, RandomTables) {
    // One generator serves all 200 tables, so table t depends on the draws for those before it and
    // can't be rebuilt from its number alone.
    std::mt19937_64 rng(99);
    for (int t = 0; t < 200; ++t) {
        SCOPED_TRACE(t);
        const int n = 1 + static_cast<int>(rng() % 25);
        std::vector<PedRow> rows(static_cast<size_t>(n));
        // Both ends are included: pick(-3, 15) takes a remainder from 0 to 18 and shifts it down
        // by 3.
        auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1)); };
        for (PedRow& r : rows) {
            // Only 19 different ids for up to 25 rows, so repeats are common, and 0 and negative
            // ids occur. Parents range up to 17, so 16 and 17 are always without a row.
            r.id = pick(-3, 15);
            // A third of the draws give no parent outright; the others can still pick 0, a row's
            // own id or one of its descendants.
            r.father = rng() % 3 == 0 ? 0 : pick(-3, 17);
            r.mother = rng() % 3 == 0 ? 0 : pick(-3, 17);
        }
        exercise(rows);
    }
}

// ---- No pedigree, no table, null lists -------------------------------------

struct AllEntries {
    const char* name;
    void (*fn)(int, int*);
};

// The entries marked x are the functions of the same names in the global namespace. They have the
// same signature, so one loop can hold both sets to the same rules.
std::vector<AllEntries> all_entries() {
    return {{"search_terminal", exports::search_terminal},   {"sibling", exports::sibling},
            {"search_spouse", exports::search_spouse},       {"search_children", exports::search_children},
            {"search_parent", exports::search_parent},       {"search_ancesters", exports::search_ancesters},
            {"search_descendants", exports::search_descendants}, {"descendant", exports::descendant},
            {"search_branch2", exports::search_branch2},     {"search_branch_in", exports::search_branch_in},
            {"search_branch", exports::search_branch},       {"x search_terminal", ::search_terminal},
            {"x sibling", ::sibling},                    {"x search_spouse", ::search_spouse},
            {"x search_children", ::search_children},    {"x search_parent", ::search_parent},
            {"x search_ancesters", ::search_ancesters},  {"x search_descendants", ::search_descendants},
            {"x descendant", ::descendant},              {"x search_branch2", ::search_branch2},
            {"x search_branch_in", ::search_branch_in},  {"x search_branch", ::search_branch}};
}

void expect_nothing_written() {
    for (const AllEntries& e : all_entries())
        for (int id : {0, 1, 3, 4, 6, 99}) {
            // Filled with -1 rather than 0, because a lone terminator written by mistake would not
            // show in a list of zeros.
            GuardedList out(32, -1);
            e.fn(id, out.data());
            EXPECT_FALSE(out.touched(-1)) << e.name << "(" << id << ")";
            EXPECT_TRUE(out.guards_intact()) << e.name << "(" << id << ")";
        }
    GuardedList terminals(32), out(32, -1);
    // Gives branch a terminal to start from, so that an untouched output isn't merely the result
    // of an empty input.
    terminals.data()[0] = 6;
    exports::branch(terminals.data(), out.data());
    ::branch(terminals.data(), out.data());
    EXPECT_FALSE(out.touched(-1));
}

TEST(NavNoPedigree, EmptyStateWritesNothing) {
    // The pedigree state is shared by the whole process, so it's released first in case an earlier
    // test left something loaded.
    exports::release_pedigree_nuclear();
    expect_nothing_written();
}

TEST(NavNoPedigree, PedigreeWithoutNuclearTableWritesNothing) {
    const std::vector<int> table = to_table(nineteen_person_pedigree());
    // Loads directly instead of through NavSession, which leaves the nuclear table unbuilt. The
    // count must match the table's 19 rows, and the release below has to be done by hand.
    exports::load_pedigree(19, table.data(), 0.1, 64);
    expect_nothing_written();
    exports::release_pedigree_nuclear();
}

TEST(NavNoPedigree, AfterReleaseWritesNothing) {
    { NavSession session(nineteen_person_pedigree()); }
    expect_nothing_written();
}

TEST(NavNullLists, ExportedEntriesIgnoreNullAndWriteNoMarks) {
    NavSession session(nineteen_person_pedigree());
    for (const AllEntries& e : all_entries())
        for (int id : {0, 1, 4, 6, 14}) e.fn(id, nullptr);
    // The cells not named are zero, which ends the list after 12.
    int terminals[19] = {6, 14, 12};
    ::branch(terminals, nullptr);
    ::branch(nullptr, nullptr);
    exports::branch(terminals, nullptr);
    EXPECT_EQ(session.marks(), Ids{});
    // The opposite case: a null terminal list with a real output, which has to come out empty.
    GuardedList out(19);
    ::branch(nullptr, out.data());
    EXPECT_EQ(out.ids(), Ids{});
}

// ---- Depth -----------------------------------------------------------------

// A line of k generations in which every generation also has a sibling with
// a family of its own: c_g and s_g are children of c_{g-1} and the founder
// w_g; s_g and the founder v_g have the child t_g.
TEST(NavDepth, CombOfBranchesAlongADeepLine) {
    const int k = 1500;
    // Each generation owns one block of ten ids, for example 20 to 24 for g = 2. Generation 0 is
    // the single founder 1, which lies below all the blocks.
    auto c = [](int g) { return g == 0 ? 1 : 10 * g; };
    auto w = [](int g) { return 10 * g + 1; };
    auto s = [](int g) { return 10 * g + 2; };
    auto v = [](int g) { return 10 * g + 3; };
    auto t = [](int g) { return 10 * g + 4; };
    std::vector<PedRow> rows = rows_of({{1, 0, 0}});
    for (int g = 1; g <= k; ++g) {
        const std::vector<PedRow> more =
            rows_of({{w(g), 0, 0}, {c(g), c(g - 1), w(g)}, {s(g), c(g - 1), w(g)}, {v(g), 0, 0}, {t(g), s(g), v(g)}});
        rows.insert(rows.end(), more.begin(), more.end());
    }
    NavSession session(rows);
    const int n = session.n();

    Ids terminals_expected;  // t_k, t_{k-1}, ..., t_1
    // The line through c is followed to its end before the side families, so the deepest child
    // comes first: k = 3 would give 34, 24, 14.
    for (int g = k; g >= 1; --g) terminals_expected.push_back(t(g));
    GuardedList terminals(n);
    exports::search_terminal(1, terminals.data());
    ASSERT_EQ(terminals.ids(), terminals_expected);

    Ids branches_expected;  // s_1, ..., s_{k-1}: all of two-person branches
    // s_k is left out because t_k, where the search starts, is its own child. With k = 3 the
    // result would be 12, 22.
    for (int g = 1; g < k; ++g) branches_expected.push_back(s(g));
    GuardedList found(n);
    exports::search_branch(t(k), found.data());
    EXPECT_EQ(found.ids(), branches_expected);
    EXPECT_EQ(session.marks(), branches_expected);

    // The search above marked these same branches; the ordering needs an empty table to find them
    // again.
    session.clear_visited();
    GuardedList order(n);
    exports::branch(terminals.data(), order.data());
    EXPECT_EQ(order.ids(), branches_expected);

    // t_k is at one end of a connected pedigree, so its upward walk reaches everyone else. The n -
    // 1 ids and the terminator fill the list exactly, and the same holds for the downward walk
    // from founder 1.
    EXPECT_EQ(run_list(exports::search_ancesters, t(k), n).size(), static_cast<size_t>(n - 1));
    EXPECT_EQ(run_list(exports::search_descendants, 1, n).size(), static_cast<size_t>(n - 1));
}

// The same comb over 10,000 generations. Every mate has parents that are not
// in the table, so the founders row (and with it the row width) stays small;
// the walks then meet more ids than an n_ind-cell list holds and stop at
// n_ind - 1 ids.
TEST(NavDepth, TenThousandGenerationsWithUnknownParentsOfMates) {
    const int k = 10000;
    auto c = [](int g) { return g == 0 ? 1 : 10 * g; };
    auto m = [](int g) { return 10 * g + 1; };
    auto s = [](int g) { return 10 * g + 2; };
    auto u = [](int g) { return 10 * g + 3; };
    auto t = [](int g) { return 10 * g + 4; };
    // Four ids for each generation, without overlap: g = 1 uses 1000004 to 1000007. The largest id
    // with a row is 100004, so none of these can match one.
    auto absent = [](int g, int j) { return 1000000 + 4 * g + j; };
    std::vector<PedRow> rows = rows_of({{1, 0, 0}});
    for (int g = 1; g <= k; ++g) {
        const std::vector<PedRow> more =
            rows_of({{m(g), absent(g, 0), absent(g, 1)}, {c(g), c(g - 1), m(g)}, {s(g), c(g - 1), m(g)},
                     {u(g), absent(g, 2), absent(g, 3)}, {t(g), s(g), u(g)}});
        rows.insert(rows.end(), more.begin(), more.end());
    }
    NavSession session(rows);
    const int n = session.n();
    // Confirms the premise: person 1 is the only founder and no family has more than two children.
    // A wider row would mean the table is no longer the one described above.
    ASSERT_EQ(exports::state().max_row, 2);

    Ids terminals_expected;
    for (int g = k; g >= 1; --g) terminals_expected.push_back(t(g));
    GuardedList terminals(n);
    exports::search_terminal(1, terminals.data());
    ASSERT_EQ(terminals.ids(), terminals_expected);

    Ids branches_expected;
    for (int g = 1; g < k; ++g) branches_expected.push_back(s(g));
    GuardedList found(n);
    // Parents without a row must not change the outcome: the branches are the same as in the
    // shorter comb, with s_k left out again.
    exports::search_branch(t(k), found.data());
    EXPECT_EQ(found.ids(), branches_expected);
    EXPECT_EQ(session.marks(), branches_expected);
    session.clear_visited();
    GuardedList order(n);
    exports::branch(terminals.data(), order.data());
    EXPECT_EQ(order.ids(), branches_expected);

    // A(t_k) starts s_k, u_k, then c_{g-1}, m_g for g = k down to 1.
    GuardedList up(n);
    exports::search_ancesters(t(k), up.data());
    const Ids a = up.ids();
    // There are 50,001 rows and 40,000 absent parents, more ids than the list has cells. The walk
    // therefore has to stop at 50,000 ids and keep the last cell for the terminator.
    ASSERT_EQ(a.size(), static_cast<size_t>(n - 1));
    EXPECT_TRUE(up.guards_intact());
    EXPECT_FALSE(has_duplicates(a));
    // Only the start of the list is compared: 2 + 2 * 10000 = 20,002 ids, the part that climbs the
    // main line.
    Ids prefix = {s(k), u(k)};
    for (int g = k; g >= 1; --g) prefix.push_back(c(g - 1)), prefix.push_back(m(g));
    // This form of std::equal doesn't check the length of the second range; the size assertion
    // above ensures that a is long enough.
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), a.begin()));

    GuardedList down(n);
    exports::search_descendants(1, down.data());
    // The downward walk meets the absent parents through the mates, so it's cut off at the same
    // length.
    EXPECT_EQ(down.ids().size(), static_cast<size_t>(n - 1));
    EXPECT_TRUE(down.guards_intact());
    EXPECT_FALSE(has_duplicates(down.ids()));
}

}  // namespace
}  // namespace pedpoly::testing

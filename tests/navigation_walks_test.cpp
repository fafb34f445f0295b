// Ancestor and descendant walks: the worked pedigree, deep lines, two mates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classic/navigation.h"
#include "pedpoly.h"
#include "support/navigation_support.h"
#include "exports/current_pedigree.h"

namespace pedpoly::testing {
namespace {

using Ids = std::vector<int>;

// Pins the exact order in which the ancestor and descendant walks list ids, since the vectors are
// compared element by element. Each test opens a NavSession on a set of rows before its first
// walk, and the walks then work on the exported state. A small helper picks the export for a
// direction and run_list collects the ids it finds. The small pedigrees have written-out answers,
// while the deep line computes its own from the id formulas.
enum class Walk { Ancestors, Descendants };

struct WalkCase {
    Walk walk;
    int id;
    Ids expected;
};

// The length handed to run_list is the current state's n_ind, so a NavSession has to be set up
// first. guards_ok may stay null when a test does not look at it.
Ids walk(Walk w, int id, bool* guards_ok = nullptr) {
    return run_list(w == Walk::Ancestors ? exports::search_ancesters : exports::search_descendants, id, exports::state().n_ind,
                    guards_ok);
}

TEST(NavWalks, NineteenPersonPedigree) {
    NavSession session(nineteen_person_pedigree());
    // Ids 0 and 99 lie outside 1 to 19 and give an empty list, the same answer as for a person
    // with nobody on that side.
    const std::vector<WalkCase> cases = {
        {Walk::Ancestors, 6, {3, 5, 1, 2, 4, 8, 9, 13, 14, 10, 11, 12, 15, 16, 17, 18, 19, 7}},
        {Walk::Ancestors, 4, {1, 2, 3, 5, 15, 16, 17, 18, 19, 6, 7}},
        {Walk::Descendants, 4, {8, 9, 13, 14, 10, 11, 12}},
        {Walk::Descendants, 3, {5, 15, 16, 17, 18, 19, 6, 7}},
        {Walk::Descendants, 10, {11, 12}},
        {Walk::Descendants, 17, {18, 19}},
        {Walk::Ancestors, 1, {}},
        {Walk::Descendants, 14, {}},
        {Walk::Ancestors, 8, {}},
        {Walk::Descendants, 6, {}},
        {Walk::Ancestors, 0, {}},
        {Walk::Descendants, 0, {}},
        {Walk::Ancestors, 99, {}},
        {Walk::Descendants, 99, {}},
    };
    for (const WalkCase& c : cases) {
        // Starts false, so the check below fails unless run_list sets it.
        bool ok = false;
        EXPECT_EQ(walk(c.walk, c.id, &ok), c.expected)
            << (c.walk == Walk::Ancestors ? "A(" : "D(") << c.id << ")";
        EXPECT_TRUE(ok);
        if (c.walk == Walk::Descendants) {
            EXPECT_EQ(run_list(exports::descendant, c.id, exports::state().n_ind), c.expected) << "descendant(" << c.id << ")";
            EXPECT_EQ(run_list(::descendant, c.id, exports::state().n_ind), c.expected) << "exported descendant";
            EXPECT_EQ(run_list(::search_descendants, c.id, exports::state().n_ind), c.expected);
        } else {
            EXPECT_EQ(run_list(::search_ancesters, c.id, exports::state().n_ind), c.expected) << "exported A";
        }
    }
}

TEST(NavWalks, SidesOfSixCoverThePedigreeOnce) {
    NavSession session(nineteen_person_pedigree());
    Ids all = walk(Walk::Ancestors, 6);
    Ids d = walk(Walk::Descendants, 6);
    all.insert(all.end(), d.begin(), d.end());
    all.push_back(6);
    // The ancestor side of 6 holds 18 ids and the descendant side none, so with 6 itself there are
    // 19. Sorting keeps repeats, so an id listed twice fails the comparison.
    std::sort(all.begin(), all.end());
    Ids expected(19);
    for (int i = 0; i < 19; ++i) expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(all, expected);
}

// A second mate and that mate's children are on neither side.
TEST(NavWalks, OnlyTheFirstTakenRowIsWalked) {
    // 3 has the mates 4 and 6. From 3 the walk takes 4 and their child 5 and leaves out 6, 7 and
    // 8; from 7 it goes up to 3 and 6 and takes the sibling 8, but not 4 or 5.
    NavSession session(rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 0, 0}, {5, 3, 4}, {6, 0, 0}, {7, 3, 6},
                                {8, 3, 6}, {9, 0, 0}, {10, 7, 9}}));
    const std::vector<WalkCase> cases = {
        {Walk::Descendants, 3, {4, 5}},
        {Walk::Ancestors, 5, {3, 4, 1, 2}},
        {Walk::Ancestors, 7, {3, 6, 1, 2, 8}},
        {Walk::Descendants, 6, {3, 1, 2, 7, 9, 10, 8}},
        {Walk::Descendants, 1, {2, 3, 4, 5}},
    };
    for (const WalkCase& c : cases)
        EXPECT_EQ(walk(c.walk, c.id), c.expected) << (c.walk == Walk::Ancestors ? "A(" : "D(") << c.id << ")";
}

// Line of k generations: c_0 = 1 and its mate 2 are founders; c_g (id 2g + 1)
// is the child of c_{g-1} and the founder w_g (id 2g + 2, w_1 = 2).
std::vector<PedRow> deep_line(int generations) {
    std::vector<PedRow> rows;
    auto add = [&rows](int id, int f, int m) {
        PedRow r;
        r.id = id;
        r.father = f;
        r.mother = m;
        rows.push_back(r);
    };
    add(1, 0, 0);
    add(2, 0, 0);
    for (int g = 1; g <= generations; ++g) {
        // For g above 1 the mother is id 2g, added in the pass before, so parents precede their
        // child. Two generations give 1, 2, 3 (of 1 and 2), 4, 5 (of 3 and 4).
        add(2 * g + 1, 2 * g - 1, g == 1 ? 2 : 2 * g);
        // The last generation has no child and needs no mate, which leaves 2 * generations + 1 ids
        // without a gap.
        if (g < generations) add(2 * g + 2, 0, 0);
    }
    return rows;
}

TEST(NavWalks, DeepLineNeedsNoCallStack) {
    const int k = 3000;
    NavSession session(deep_line(k));
    const int bottom = 2 * k + 1;
    auto c = [](int g) { return 2 * g + 1; };
    auto w = [](int g) { return g == 1 ? 2 : 2 * g; };

    Ids a_expected;  // c_{k-1}, w_k, c_{k-2}, w_{k-1}, ..., c_0, w_1
    // Nearest generation first: for k = 2 the list would be 3, 4, 1, 2.
    for (int g = k; g >= 1; --g) {
        a_expected.push_back(c(g - 1));
        a_expected.push_back(w(g));
    }
    EXPECT_EQ(walk(Walk::Ancestors, bottom), a_expected);

    Ids d_expected = {2, c(1)};  // w_1, c_1, then w_2, c_2, ...
    for (int g = 2; g <= k; ++g) {
        d_expected.push_back(w(g));
        d_expected.push_back(c(g));
    }
    EXPECT_EQ(walk(Walk::Descendants, 1), d_expected);
    EXPECT_EQ(run_list(exports::search_terminal, 1, exports::state().n_ind), (Ids{bottom}));

    GuardedList found(exports::state().n_ind);
    exports::search_branch(bottom, found.data());
    EXPECT_EQ(found.ids(), Ids{});
    // Checked last, so that it covers every walk made in this session.
    EXPECT_EQ(session.marks(), Ids{});
}

}  // namespace
}  // namespace pedpoly::testing

// Properties of navigation on random loop-free pedigrees: the two walks split
// the pedigree around each individual, and every query agrees with a literal
// reference version (linear scans, plain recursion, fresh lists per step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "classic/navigation.h"
#include "support/navigation_reference.h"
#include "support/navigation_support.h"
#include "exports/current_pedigree.h"

namespace pedpoly::testing {
namespace {

using Ids = std::vector<int>;

// Ranges: size 3 to 92, up to 1 to 5 children, p_up 0.1 to 0.5. Random ids go with even seeds and
// unshuffled rows with seeds 1, 5, 9 and so on, so an unshuffled table is always requested with
// non-random ids.
RandomPedigreeOptions options_for(std::mt19937_64& rng, int seed) {
    RandomPedigreeOptions opt;
    opt.size = 3 + static_cast<int>(rng() % 90);
    opt.max_children = 1 + static_cast<int>(rng() % 5);
    opt.p_up = 0.1 + 0.1 * static_cast<double>(rng() % 5);
    opt.random_ids = seed % 2 == 0;
    opt.shuffle = seed % 4 != 1;
    return opt;
}

// Adds `count` families in which an existing individual has children with a
// new founder mate: the pedigree stays loop-free, some parents get two mates.
void add_second_mates(std::vector<PedRow>& rows, std::mt19937_64& rng, int count) {
    // Starts above the largest absolute id, so new ids are positive and unused even when the table
    // holds negative ones: ids -7 and 3 give 8.
    int next = 1;
    for (const PedRow& r : rows) next = std::max(next, std::abs(r.id) + 1);
    for (int k = 0; k < count; ++k) {
        // Must be a copy: the push_back calls below can reallocate rows, and a reference into it
        // would dangle. Mates and children added in earlier passes can be drawn too.
        const PedRow x = rows[static_cast<size_t>(rng() % rows.size())];
        PedRow mate;
        mate.id = next++;
        rows.push_back(mate);
        const bool x_fathers = rng() % 2 == 0;
        const int kids = 1 + static_cast<int>(rng() % 2);
        for (int c = 0; c < kids; ++c) {
            PedRow child;
            child.id = next++;
            child.father = x_fathers ? x.id : mate.id;
            child.mother = x_fathers ? mate.id : x.id;
            rows.push_back(child);
        }
    }
    // Shuffles even when options_for asked for no shuffling, as with seed 5, so the added families
    // don't stay together at the end.
    std::shuffle(rows.begin(), rows.end(), rng);
}

// Individuals connected to id through parent-child links.
Ids component_of(const std::vector<PedRow>& rows, int id) {
    // Disjoint sets: parent holds the link towards an id's representative, not a pedigree parent.
    // An id seen for the first time becomes its own representative.
    std::unordered_map<int, int> parent;
    std::function<int(int)> find = [&](int v) {
        auto it = parent.find(v);
        if (it == parent.end()) return parent[v] = v;
        if (it->second == v) return v;
        // Shortens the path on the way back. Each stored link names an id that is already a key,
        // so the recursion inserts nothing and `it` stays valid.
        return it->second = find(it->second);
    };
    auto join = [&](int a, int b) { parent[find(a)] = find(b); };
    for (const PedRow& r : rows) {
        find(r.id);
        // Zero means no parent. Joining it like an id would merge all founders, and with them
        // unrelated families, into one component.
        if (r.father != 0) join(r.id, r.father);
        if (r.mother != 0) join(r.id, r.mother);
    }
    Ids out;
    for (const PedRow& r : rows)
        if (find(r.id) == find(id)) out.push_back(r.id);
    // Sorted because the walk test compares it with a sorted union.
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps the cells before the first zero. A list filled to its last cell has no zero and is
// returned whole.
Ids until_zero(const ref::List& l) {
    Ids v;
    for (int x : l) {
        if (x == 0) break;
        v.push_back(x);
    }
    return v;
}

// The reference counterpart of run_list: a fresh list for each call, cut at its terminator.
// Comparisons pass the same number of cells to both.
template <class Fn>
Ids ref_list(Fn&& fn, int id, int cells) {
    ref::List l = ref::fresh(cells);
    fn(id, l);
    return until_zero(l);
}

// Takes a copy, so the sort leaves the caller's order alone.
bool has_duplicates(Ids v) {
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) != v.end();
}

// one_mate is false when add_second_mates ran; tests of properties that are stated only for single
// mates skip those pedigrees.
struct Pedigree {
    std::string label;
    std::vector<PedRow> rows;
    bool one_mate;
};

std::vector<Pedigree> random_pedigrees() {
    std::vector<Pedigree> out;
    for (int seed = 0; seed < 300; ++seed) {
        // Reseeding for each index makes a pedigree depend on its own seed alone, so the label in
        // a failure trace is enough to rebuild it.
        std::mt19937_64 rng(0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(seed));
        std::vector<PedRow> rows = random_pedigree(rng, options_for(rng, seed));
        // Seeds 2, 5, 8 and so on get one to three extra families, which leaves 200 of the 300
        // pedigrees with one_mate set.
        const bool one_mate = seed % 3 != 2;
        if (!one_mate) add_second_mates(rows, rng, 1 + static_cast<int>(rng() % 3));
        out.push_back({"seed " + std::to_string(seed), rows, one_mate});
    }
    return out;
}

TEST(NavigationProperties, WalksSplitThePedigreeAroundEachIndividual) {
    for (const Pedigree& p : random_pedigrees()) {
        if (!p.one_mate) continue;
        SCOPED_TRACE(p.label);
        // The exported calls take no pedigree argument and work on the one loaded here, so the
        // session must stay alive while they run.
        NavSession session(p.rows);
        const int n = session.n();
        for (const PedRow& r : p.rows) {
            const int x = r.id;
            Ids a = run_list(exports::search_ancesters, x, n);
            Ids d = run_list(exports::search_descendants, x, n);
            // Both entries must give the same ids in the same order, not just the same set.
            ASSERT_EQ(run_list(exports::descendant, x, n), d) << x;
            Ids all = a;
            all.insert(all.end(), d.begin(), d.end());
            // Neither walk lists its start, so x is added by hand. For parents 1 and 2 with child
            // 3, x = 3 gives A = {1, 2} and an empty D, and x completes the family.
            all.push_back(x);
            std::sort(all.begin(), all.end());
            ASSERT_FALSE(has_duplicates(all)) << "A, D and x overlap at " << x;
            ASSERT_EQ(all, component_of(p.rows, x)) << x;
        }
    }
}

TEST(NavigationProperties, QueriesAndWalksMatchTheReference) {
    for (const Pedigree& p : random_pedigrees()) {
        SCOPED_TRACE(p.label);
        NavSession session(p.rows);
        const int n = session.n(), mr = exports::state().max_row;
        Ids ids;
        for (const PedRow& r : p.rows) ids.push_back(r.id);
        // Zero is the code for no parent; it must be answered as the reference answers it.
        ids.push_back(0);
        ids.push_back(2000001);  // in no table: random ids stay within +-1e6
        for (int x : ids) {
            ASSERT_EQ(run_list(exports::search_terminal, x, n), ref_list(ref::search_terminal, x, n)) << x;
            ASSERT_EQ(run_list(exports::sibling, x, mr), ref_list(ref::sibling, x, mr)) << x;
            // One cell for the mate and two for the parents: these lists can be full, with no room
            // for a terminator.
            ASSERT_EQ(run_list(exports::search_spouse, x, 1), ref_list(ref::search_spouse, x, 1)) << x;
            ASSERT_EQ(run_list(exports::search_children, x, mr + 1), ref_list(ref::search_children, x, mr + 1)) << x;
            ASSERT_EQ(run_list(exports::search_parent, x, 2), ref_list(ref::search_parent, x, 2)) << x;
            ASSERT_EQ(run_list(exports::search_ancesters, x, n), ref_list(ref::search_ancesters, x, n)) << x;
            ASSERT_EQ(run_list(exports::search_descendants, x, n), ref_list(ref::search_descendants, x, n)) << x;
        }
    }
}

// The library and the reference each run on a cleared `visited`; lists and
// marks must agree, also for a second call that marks everyone again.
TEST(NavigationProperties, BranchSearchMatchesTheReference) {
    for (const Pedigree& p : random_pedigrees()) {
        SCOPED_TRACE(p.label);
        NavSession session(p.rows);
        const int n = session.n();
        Ids ids;
        for (const PedRow& r : p.rows) ids.push_back(r.id);

        struct Op {
            const char* name;
            void (*lib)(int, int*);
            void (*reference)(int, ref::List&);
        };
        const Op ops[] = {{"search_branch", exports::search_branch, ref::search_branch},
                          {"search_branch_in", exports::search_branch_in, ref::search_branch_in},
                          {"search_branch2", exports::search_branch2, ref::search_branch2}};
        for (const Op& op : ops)
            for (int x : ids) {
                session.clear_visited();
                Ids want = ref_list(op.reference, x, n);
                Ids want_again = ref_list(op.reference, x, n);
                // The reference marks the session's own table, so its marks have to be saved
                // before the table is cleared for the library's turn.
                Ids want_marks = session.marks();
                session.clear_visited();
                Ids got = run_list(op.lib, x, n);
                Ids got_again = run_list(op.lib, x, n);
                ASSERT_EQ(got, want) << op.name << "(" << x << ")";
                ASSERT_EQ(got_again, want_again) << op.name << "(" << x << ") again";
                ASSERT_EQ(session.marks(), want_marks) << op.name << "(" << x << ")";
            }

        // The driver's sequence: terminal list of row 1's father, then the ordering.
        if (exports::state().n_nuclear < 2) continue;
        // Row 1 exists only because of the check above.
        const int top = exports::state().nuclear[1][0];
        ref::List terminals = ref::fresh(n);
        ref::search_terminal(top, terminals);
        session.clear_visited();
        ref::List want = ref::fresh(n);
        ref::branch(terminals, want);
        Ids want_marks = session.marks();
        session.clear_visited();
        // run_list handles entries that take an id; branch takes a list, so the guarded list is
        // set up and checked directly.
        GuardedList got(n);
        exports::branch(terminals.data(), got.data());
        ASSERT_EQ(got.ids(), until_zero(want));
        ASSERT_EQ(session.marks(), want_marks);
        ASSERT_TRUE(got.guards_intact());
    }
}

// Nested branches come before the branch that contains them.
TEST(NavigationProperties, OrderingPutsEachBranchAfterItsNestedOnes) {
    int with_branches = 0;
    for (const Pedigree& p : random_pedigrees()) {
        if (!p.one_mate) continue;
        SCOPED_TRACE(p.label);
        NavSession session(p.rows);
        if (exports::state().n_nuclear < 2) continue;
        const int n = session.n();
        GuardedList terminals(n);
        exports::search_terminal(exports::state().nuclear[1][0], terminals.data());
        GuardedList order(n);
        exports::branch(terminals.data(), order.data());
        const Ids b = order.ids();
        if (!b.empty()) ++with_branches;
        // The session is new, so the marks come from this ordering alone: one for each listed
        // branch.
        EXPECT_EQ(session.marks().size(), b.size());
        for (size_t i = 0; i < b.size(); ++i) {
            // Checking only later entries is enough: if b[j] lies below b[i] and j > i, the
            // containing branch came first, which breaks the order.
            const Ids di = run_list(exports::descendant, b[i], n);
            for (size_t j = i + 1; j < b.size(); ++j)
                EXPECT_TRUE(std::find(di.begin(), di.end(), b[j]) == di.end())
                    << b[j] << " is nested in " << b[i] << " but comes after it";
        }
    }
    // Without this count the test would pass even if every ordering came out empty.
    EXPECT_GT(with_branches, 50);  // the sample really exercises branches
}

}  // namespace
}  // namespace pedpoly::testing

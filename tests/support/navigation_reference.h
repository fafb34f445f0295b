// Literal reference versions of the navigation queries, for comparison on
// loop-free pedigrees: linear scans of the nuclear and pedigree tables, plain
// recursion and one fresh zero-filled list per recursive step. They share
// nothing with the library's navigation code; they only read the state.
// Several taken rows: a bottom row's first child goes to the append
// position, as the library does.
#pragma once

#include <vector>

#include "exports/current_pedigree.h"
#include "pedpoly_blocks.h"

namespace pedpoly::testing::ref {

using List = std::vector<int>;

inline int width() { return exports::state().max_row + 2; }
inline int n() { return exports::state().n_ind; }
// Zero marks the end of a list, so a fresh list reads as empty. A negative size gives no cells.
inline List fresh(int cells) { return List(static_cast<size_t>(cells > 0 ? cells : 0), 0); }

inline bool is_parent(int id) {
    const classic::PedigreeState& s = exports::state();
    for (int r = 0; r < s.n_nuclear; ++r)
        if (s.nuclear[r][0] == id || s.nuclear[r][1] == id) return true;
    return false;
}

// Row 0 of the nuclear table lists the founders from column 2 on; families start at row 1, which
// is why the other scans skip row 0.
inline bool is_founder(int id) {
    const classic::PedigreeState& s = exports::state();
    for (int c = 2; c < s.max_row + 2; ++c)
        if (s.nuclear[0][c] == id) return true;
    return false;
}

inline List row_children(int r) {
    List v;
    for (int c = 2; c < width() && exports::state().nuclear[r][c] != 0; ++c) v.push_back(exports::state().nuclear[r][c]);
    return v;
}

inline const Individual* record(int id) {
    const classic::PedigreeState& s = exports::state();
    for (int i = 0; i < s.n_ind; ++i)
        if (s.pedigree[i].id == id) return &s.pedigree[i];
    return nullptr;
}

// Appends the ids of `src` up to its first zero at *pos.
inline void append(List& dst, int* pos, const List& src) {
    for (int id : src) {
        if (id == 0) break;
        // at() throws when the ids outgrow the list, so a wrong count fails the test instead of
        // writing past the end.
        dst.at(static_cast<size_t>((*pos)++)) = id;
    }
}

// Collects the bottom of each line below id, over all rows where id is a parent. If 1 and 2 have
// children 3 and 4, and 3 has child 6, the result for 1 is just 6: child 3 is a parent and is
// followed down, and 4 is passed over. A person without children yields nothing.
inline void search_terminal(int id, List& out) {
    const classic::PedigreeState& s = exports::state();
    if (s.n_nuclear <= 1 || id == 0) return;
    int pos = 0;
    for (int r = 1; r < s.n_nuclear; ++r) {
        if (s.nuclear[r][0] != id && s.nuclear[r][1] != id) continue;
        bool any = false;
        for (int c : row_children(r)) {
            if (!is_parent(c)) continue;
            any = true;
            List sub = fresh(n());
            search_terminal(c, sub);
            append(out, &pos, sub);
        }
        if (!any) out.at(static_cast<size_t>(pos++)) = s.nuclear[r][2];
    }
}

inline void sibling(int id, List& out) {
    const classic::PedigreeState& s = exports::state();
    for (int r = 1; r < s.n_nuclear; ++r) {
        if (s.nuclear[r][2] == 0) continue;
        List kids = row_children(r);
        bool here = false;
        for (int c : kids) here = here || c == id;
        if (!here) continue;
        int k = 0;
        for (int c : kids)
            if (c != id) out.at(static_cast<size_t>(k++)) = c;
        return;
    }
}

// Returning 0 can mean "none" because row 0 is not a family. Spouse and children queries use this
// first row only, so further mates of id do not show there, whereas search_terminal visits every
// row.
inline int first_taken_row(int id) {
    const classic::PedigreeState& s = exports::state();
    for (int r = 1; r < s.n_nuclear; ++r)
        if (s.nuclear[r][0] == id || s.nuclear[r][1] == id) return r;
    return 0;
}

inline void search_spouse(int id, List& out) {
    const int r = first_taken_row(id);
    if (r == 0) return;
    out.at(0) = exports::state().nuclear[r][0] == id ? exports::state().nuclear[r][1] : exports::state().nuclear[r][0];
}

inline void search_children(int id, List& out) {
    const int r = first_taken_row(id);
    if (r == 0) return;
    int k = 0;
    for (int c : row_children(r)) out.at(static_cast<size_t>(k++)) = c;
}

inline void search_parent(int id, List& out) {
    if (is_founder(id)) return;
    const Individual* rec = record(id);
    if (rec == nullptr) return;
    out.at(0) = rec->father;
    out.at(1) = rec->mother;
}

inline void search_descendants(int id, List& out);

// Lists the people reached from id through its parents and siblings, leaving out its own mate and
// children; search_descendants covers that other side. With parents 1 and 2 of 3 and 4, and 3
// married to 5 with child 6, this gives 1, 2, 4 for person 3 and the other gives 5, 6. The two
// call each other and keep no marks, so they rely on the pedigree having no loops to end.
inline void search_ancesters(int id, List& out) {
    if (id == 0) return;
    int pos = 0;
    List pair = fresh(2);
    search_parent(id, pair);
    if (pair[0] != 0) {
        out.at(static_cast<size_t>(pos++)) = pair[0];
        out.at(static_cast<size_t>(pos++)) = pair[1];
        List a = fresh(n());
        search_ancesters(pair[0], a);
        append(out, &pos, a);
        List b = fresh(n());
        search_ancesters(pair[1], b);
        append(out, &pos, b);
    }
    List sibs = fresh(exports::state().max_row);
    sibling(id, sibs);
    for (int sb : sibs) {
        if (sb == 0) break;
        out.at(static_cast<size_t>(pos++)) = sb;
        List d = fresh(n());
        search_descendants(sb, d);
        append(out, &pos, d);
    }
}

inline void search_descendants(int id, List& out) {
    if (id == 0) return;
    int pos = 0;
    List mate = fresh(1);
    search_spouse(id, mate);
    if (mate[0] != 0) {
        out.at(static_cast<size_t>(pos++)) = mate[0];
        List a = fresh(n());
        search_ancesters(mate[0], a);
        append(out, &pos, a);
    }
    List kids = fresh(exports::state().max_row + 1);
    search_children(id, kids);
    for (int c : kids) {
        if (c == 0) break;
        out.at(static_cast<size_t>(pos++)) = c;
        List d = fresh(n());
        search_descendants(c, d);
        append(out, &pos, d);
    }
}

// Marks fill visited from the front without gaps, so the first zero ends the search.
inline bool marked(int id) {
    const classic::PedigreeState& s = exports::state();
    for (int i = 0; i < s.n_ind && s.visited[i] != 0; ++i)
        if (s.visited[i] == id) return true;
    return false;
}

// Marks stay in the shared state after a query. Nothing here clears them, so visited must be
// zeroed before an independent query.
inline void mark(int id) {
    const classic::PedigreeState& s = exports::state();
    for (int i = 0; i < s.n_ind; ++i)
        if (s.visited[i] == 0) {
            s.visited[i] = id;
            return;
        }
}

inline bool walkable(int id) { return id != 0 && !is_founder(id) && !marked(id); }

inline void search_branch2(int id, List& out);

// Father's part, mother's part, then (with siblings) each sibling branch.
inline void climb(int id, List& out, bool with_siblings) {
    const Individual* rec = record(id);
    const int f = rec != nullptr ? rec->father : 0, m = rec != nullptr ? rec->mother : 0;
    List sibs = fresh(exports::state().max_row);
    // Without siblings the list stays all zero and the loop at the end stops at once.
    if (with_siblings) sibling(id, sibs);
    List fp = fresh(n());
    // The father's side is walked completely before the mother's is tested, so marks set there can
    // already close the way on her side. Swapping the two could change the result.
    if (walkable(f)) climb(f, fp, true);
    List mp = fresh(n());
    if (walkable(m)) climb(m, mp, true);
    int pos = 0;
    append(out, &pos, fp);
    append(out, &pos, mp);
    for (int sb : sibs) {
        if (sb == 0) break;
        if (!is_parent(sb)) continue;
        List b = fresh(n());
        search_branch2(sb, b);
        // The parents climbed through are not listed themselves; only siblings who have children
        // are, each ahead of what its branch found.
        out.at(static_cast<size_t>(pos++)) = sb;
        append(out, &pos, b);
    }
}

inline void search_branch_in(int id, List& out) {
    if (walkable(id)) climb(id, out, true);
}

// Goes down to the first terminal below id and climbs back from there, which leads into the mate's
// family. The mark must be set first: it makes id not walkable, so the climb stops on reaching id
// again.
inline void search_branch2(int id, List& out) {
    mark(id);
    List t = fresh(n());
    search_terminal(id, t);
    search_branch_in(t.empty() ? 0 : t[0], out);
}

inline void search_branch(int id, List& out) { climb(id, out, false); }

// Takes the branch found from the first terminal, drops the terminals, and orders the rest by how
// many people search_descendants lists for them, fewest first. That count includes the mate and
// the mate's relatives.
inline void branch(const List& terminals, List& out) {
    List found = fresh(n());
    search_branch(terminals.empty() ? 0 : terminals[0], found);
    List kept;
    for (int id : found) {
        if (id == 0) break;
        bool in_terminals = false;
        for (int t : terminals) {
            if (t == 0) break;
            in_terminals = in_terminals || t == id;
        }
        if (!in_terminals) kept.push_back(id);
    }
    std::vector<int> count;
    for (int id : kept) {
        List d = fresh(n());
        search_descendants(id, d);
        int c = 0;
        while (c < n() && d[static_cast<size_t>(c)] != 0) ++c;
        count.push_back(c);
    }
    const size_t m = kept.size();
    for (size_t j = 0; j < m; ++j) {
        // The rank is the number of entries that go before this one, with ties kept in the order
        // found: counts 3, 1, 3 give ranks 1, 0, 2, so no two entries share a cell.
        size_t rank = 0;
        for (size_t k = 0; k < m; ++k)
            if (count[k] < count[j] || (k < j && count[k] == count[j])) ++rank;
        out.at(rank) = kept[j];
    }
}

}  // namespace pedpoly::testing::ref

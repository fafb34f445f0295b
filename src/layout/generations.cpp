// Generations of a pedigree picture and the graph of drawn nodes.
#include <algorithm>
#include <numeric>

#include "layout/layout_graph.h"

namespace pedpoly::layout::detail {

namespace {

bool has_parents(const LayoutPerson& p) { return p.father >= 0; }

// Rows with parents after their parents; false when the parents form a cycle.
bool topological_order(const std::vector<LayoutPerson>& people, std::vector<int>& order, int* blamed) {
    const int n = static_cast<int>(people.size());
    std::vector<int> pending(static_cast<size_t>(n), 0);
    std::vector<std::vector<int>> kids(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const LayoutPerson& p = people[static_cast<size_t>(r)];
        if (!has_parents(p)) continue;
        pending[static_cast<size_t>(r)] = 2;
        kids[static_cast<size_t>(p.father)].push_back(r);
        kids[static_cast<size_t>(p.mother)].push_back(r);
    }
    order.clear();
    for (int r = 0; r < n; ++r)
        if (pending[static_cast<size_t>(r)] == 0) order.push_back(r);
    for (size_t i = 0; i < order.size(); ++i)
        for (int c : kids[static_cast<size_t>(order[i])])
            if (--pending[static_cast<size_t>(c)] == 0) order.push_back(c);
    if (static_cast<int>(order.size()) == n) return true;
    for (int r = 0; r < n; ++r)
        if (pending[static_cast<size_t>(r)] > 0) {
            *blamed = r;
            break;
        }
    return false;
}

struct Couple {
    int father, mother;
    std::vector<int> children;
};

// Matings in order of their first child.
std::vector<Couple> couples_of(const std::vector<LayoutPerson>& people) {
    std::vector<Couple> couples;
    std::vector<std::vector<int>> of_father(people.size());  // father -> his couples
    for (int r = 0; r < static_cast<int>(people.size()); ++r) {
        const LayoutPerson& p = people[static_cast<size_t>(r)];
        if (!has_parents(p)) continue;
        int found = -1;
        for (int c : of_father[static_cast<size_t>(p.father)])
            if (couples[static_cast<size_t>(c)].mother == p.mother) found = c;
        if (found < 0) {
            found = static_cast<int>(couples.size());
            couples.push_back(Couple{p.father, p.mother, {}});
            of_father[static_cast<size_t>(p.father)].push_back(found);
        }
        couples[static_cast<size_t>(found)].children.push_back(r);
    }
    return couples;
}

int founder_root(std::vector<int>& uf, int x) {
    while (uf[static_cast<size_t>(x)] != x) x = uf[static_cast<size_t>(x)] = uf[static_cast<size_t>(uf[static_cast<size_t>(x)])];
    return x;
}

// Founders whose mates are all founders are moved down to just above their
// highest child; returns whether anything moved.
bool lower_founder_couples(const std::vector<LayoutPerson>& people, const std::vector<Couple>& couples,
                           std::vector<int>& gen) {
    const int n = static_cast<int>(people.size());
    std::vector<int> uf(static_cast<size_t>(n));
    std::iota(uf.begin(), uf.end(), 0);
    std::vector<char> blocked(static_cast<size_t>(n), 0);
    for (const Couple& c : couples) {
        const bool fa = !has_parents(people[static_cast<size_t>(c.father)]);
        const bool mo = !has_parents(people[static_cast<size_t>(c.mother)]);
        if (fa && mo) {
            uf[static_cast<size_t>(founder_root(uf, c.father))] = founder_root(uf, c.mother);
        } else {
            // A founder married to a non-founder follows that mate's generation.
            if (fa) blocked[static_cast<size_t>(c.father)] = 1;
            if (mo) blocked[static_cast<size_t>(c.mother)] = 1;
        }
    }
    std::vector<int> target(static_cast<size_t>(n), -1);
    std::vector<char> group_blocked(static_cast<size_t>(n), 0);
    for (int r = 0; r < n; ++r)
        if (blocked[static_cast<size_t>(r)]) group_blocked[static_cast<size_t>(founder_root(uf, r))] = 1;
    for (const Couple& c : couples) {
        if (has_parents(people[static_cast<size_t>(c.father)]) || has_parents(people[static_cast<size_t>(c.mother)]))
            continue;
        const int root = founder_root(uf, c.father);
        int lowest = gen[static_cast<size_t>(c.children[0])];
        for (int k : c.children) lowest = std::min(lowest, gen[static_cast<size_t>(k)]);
        int& t = target[static_cast<size_t>(root)];
        t = t < 0 ? lowest - 1 : std::min(t, lowest - 1);
    }
    bool moved = false;
    for (int r = 0; r < n; ++r) {
        const int root = founder_root(uf, r);
        if (has_parents(people[static_cast<size_t>(r)]) || group_blocked[static_cast<size_t>(root)]) continue;
        const int t = target[static_cast<size_t>(root)];
        if (t > gen[static_cast<size_t>(r)]) {
            gen[static_cast<size_t>(r)] = t;
            moved = true;
        }
    }
    return moved;
}

// Longest descent from the founders, with mates sharing the lower of their
// generations (and their descendants moving down with them). Every step only
// moves people down, so a cycle of moves (someone who has a child with his
// own descendant) shows as a generation beyond n: false.
bool equal_mate_generations(const std::vector<LayoutPerson>& people, const std::vector<int>& topo,
                            const std::vector<Couple>& couples, std::vector<int>& gen) {
    const int n = static_cast<int>(people.size());
    gen.assign(static_cast<size_t>(n), 0);
    for (int pass = 0; pass < 4 * n + 8; ++pass) {
        bool changed = false;
        for (int r : topo) {
            const LayoutPerson& p = people[static_cast<size_t>(r)];
            if (!has_parents(p)) continue;
            const int g = std::max(gen[static_cast<size_t>(p.father)], gen[static_cast<size_t>(p.mother)]) + 1;
            if (g > gen[static_cast<size_t>(r)]) {
                gen[static_cast<size_t>(r)] = g;
                changed = true;
            }
        }
        for (const Couple& c : couples) {
            int& f = gen[static_cast<size_t>(c.father)];
            int& m = gen[static_cast<size_t>(c.mother)];
            if (f != m) {
                f = m = std::max(f, m);
                changed = true;
            }
        }
        changed = lower_founder_couples(people, couples, gen) || changed;
        if (!changed) return true;
        if (*std::max_element(gen.begin(), gen.end()) > n) return false;
    }
    return false;
}

// When mates cannot share a generation: longest descent, and each founder
// as low as the highest of his or her children allows, beside a mate who has
// parents where there is one. Only founders move, so this always ends.
void founder_lowered_generations(const std::vector<LayoutPerson>& people, const std::vector<int>& topo,
                                 const std::vector<Couple>& couples, std::vector<int>& gen) {
    const int n = static_cast<int>(people.size());
    gen.assign(static_cast<size_t>(n), 0);
    for (int r : topo) {
        const LayoutPerson& p = people[static_cast<size_t>(r)];
        if (has_parents(p))
            gen[static_cast<size_t>(r)] = std::max(gen[static_cast<size_t>(p.father)], gen[static_cast<size_t>(p.mother)]) + 1;
    }
    const std::vector<int> descent = gen;
    std::vector<int> room(static_cast<size_t>(n), -1), beside(static_cast<size_t>(n), -1);
    for (const Couple& c : couples) {
        int lowest = descent[static_cast<size_t>(c.children[0])];
        for (int k : c.children) lowest = std::min(lowest, descent[static_cast<size_t>(k)]);
        for (int who : {c.father, c.mother}) {
            int& r = room[static_cast<size_t>(who)];
            r = r < 0 ? lowest - 1 : std::min(r, lowest - 1);
        }
        for (int k = 0; k < 2; ++k) {
            const int self = k == 0 ? c.father : c.mother, other = k == 0 ? c.mother : c.father;
            if (has_parents(people[static_cast<size_t>(other)]) && beside[static_cast<size_t>(self)] < 0)
                beside[static_cast<size_t>(self)] = descent[static_cast<size_t>(other)];
        }
    }
    for (int r = 0; r < n; ++r) {
        if (has_parents(people[static_cast<size_t>(r)]) || room[static_cast<size_t>(r)] < 0) continue;
        const int want = beside[static_cast<size_t>(r)] >= 0 ? beside[static_cast<size_t>(r)] : room[static_cast<size_t>(r)];
        gen[static_cast<size_t>(r)] = std::max(0, std::min(want, room[static_cast<size_t>(r)]));
    }
    // Founder couples stand together, at the higher of their two places.
    for (const Couple& c : couples)
        if (!has_parents(people[static_cast<size_t>(c.father)]) && !has_parents(people[static_cast<size_t>(c.mother)]) &&
            beside[static_cast<size_t>(c.father)] < 0 && beside[static_cast<size_t>(c.mother)] < 0)
            gen[static_cast<size_t>(c.father)] = gen[static_cast<size_t>(c.mother)] =
                std::min(gen[static_cast<size_t>(c.father)], gen[static_cast<size_t>(c.mother)]);
}

// Whether someone is drawn more than one generation below both parents.
bool hangs_below_parents(const std::vector<LayoutPerson>& people, const std::vector<int>& gen) {
    for (size_t r = 0; r < people.size(); ++r) {
        const LayoutPerson& p = people[r];
        if (has_parents(p) &&
            gen[r] > std::max(gen[static_cast<size_t>(p.father)], gen[static_cast<size_t>(p.mother)]) + 1)
            return true;
    }
    return false;
}

// Whether a and b share an ancestor (one may be the other's).
bool related(const std::vector<LayoutPerson>& people, int a, int b) {
    std::vector<char> mark(people.size(), 0);
    std::vector<int> stack{a};
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        if (mark[static_cast<size_t>(v)]) continue;
        mark[static_cast<size_t>(v)] = 1;
        const LayoutPerson& p = people[static_cast<size_t>(v)];
        if (has_parents(p)) {
            stack.push_back(p.father);
            stack.push_back(p.mother);
        }
    }
    stack.assign(1, b);
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        if (mark[static_cast<size_t>(v)] == 1) return true;
        if (mark[static_cast<size_t>(v)] == 2) continue;
        mark[static_cast<size_t>(v)] = 2;
        const LayoutPerson& p = people[static_cast<size_t>(v)];
        if (has_parents(p)) {
            stack.push_back(p.father);
            stack.push_back(p.mother);
        }
    }
    return false;
}

}  // namespace

bool assign_generations(const std::vector<LayoutPerson>& people, std::vector<int>& generation,
                        LayoutError* error) {
    const int n = static_cast<int>(people.size());
    auto fail = [&](int row, const std::string& what) {
        if (error) *error = LayoutError{row, what};
        return false;
    };
    if (n == 0) return fail(-1, "the pedigree has nobody to draw");
    for (int r = 0; r < n; ++r) {
        const LayoutPerson& p = people[static_cast<size_t>(r)];
        if (p.father < -1 || p.father >= n || p.mother < -1 || p.mother >= n)
            return fail(r, "has a parent who is not in the pedigree");
        if ((p.father < 0) != (p.mother < 0))
            return fail(r, "has one parent: give both parents or neither (add the missing one as a founder)");
        if (p.father >= 0 && (p.father == r || p.mother == r)) return fail(r, "is his or her own parent");
        if (p.father >= 0 && p.father == p.mother) return fail(r, "has the same person as father and mother");
    }
    std::vector<int> topo;
    int blamed = -1;
    if (!topological_order(people, topo, &blamed)) return fail(blamed, "is his or her own ancestor");
    const std::vector<Couple> couples = couples_of(people);
    // Mates share a generation where that moves nobody with parents away
    // from them (an uncle who marries his niece would otherwise be drawn
    // among his grandparents' grandchildren); otherwise each keeps his or her
    // own generation and the higher mate is repeated beside the lower.
    if (!equal_mate_generations(people, topo, couples, generation) || hangs_below_parents(people, generation))
        founder_lowered_generations(people, topo, couples, generation);
    return true;
}

Graph build_graph(const std::vector<LayoutPerson>& people, const std::vector<int>& gen) {
    Graph g;
    g.people = &people;
    const int n = static_cast<int>(people.size());
    g.primary.resize(static_cast<size_t>(n));
    g.copies.assign(static_cast<size_t>(n), 1);
    for (int r = 0; r < n; ++r) {
        g.primary[static_cast<size_t>(r)] = static_cast<int>(g.nodes.size());
        g.nodes.push_back(Node{r, 0, gen[static_cast<size_t>(r)]});
    }
    // A mate in a higher generation than the other is drawn again beside
    // that mate, once per generation it is needed in.
    std::vector<std::vector<int>> repeats(static_cast<size_t>(n));  // row -> its repeat nodes
    auto node_in_layer = [&](int row, int layer) {
        if (gen[static_cast<size_t>(row)] == layer) return g.primary[static_cast<size_t>(row)];
        for (int v : repeats[static_cast<size_t>(row)])
            if (g.nodes[static_cast<size_t>(v)].layer == layer) return v;
        repeats[static_cast<size_t>(row)].push_back(static_cast<int>(g.nodes.size()));
        g.nodes.push_back(Node{row, g.copies[static_cast<size_t>(row)]++, layer});
        return repeats[static_cast<size_t>(row)].back();
    };
    g.mating_of_child.assign(static_cast<size_t>(n), -1);
    for (const Couple& c : couples_of(people)) {
        const int layer = std::max(gen[static_cast<size_t>(c.father)], gen[static_cast<size_t>(c.mother)]);
        Mating m;
        m.a = node_in_layer(c.father, layer);
        m.b = node_in_layer(c.mother, layer);
        m.children = c.children;
        m.consanguineous = related(people, c.father, c.mother);
        for (int k : c.children) g.mating_of_child[static_cast<size_t>(k)] = static_cast<int>(g.matings.size());
        g.matings.push_back(std::move(m));
    }
    // Mates stand in a line, so a person with more than two mates is drawn
    // again for every further two, beside them.
    std::vector<std::vector<int>> by_node(g.nodes.size());
    for (int i = 0; i < static_cast<int>(g.matings.size()); ++i) {
        by_node[static_cast<size_t>(g.matings[static_cast<size_t>(i)].a)].push_back(i);
        by_node[static_cast<size_t>(g.matings[static_cast<size_t>(i)].b)].push_back(i);
    }
    for (size_t v = 0; v < by_node.size(); ++v) {
        const Node nd = g.nodes[v];
        int extra = -1;
        for (size_t k = 2; k < by_node[v].size(); ++k) {
            if (k % 2 == 0) {
                extra = static_cast<int>(g.nodes.size());
                g.nodes.push_back(Node{nd.row, g.copies[static_cast<size_t>(nd.row)]++, nd.layer});
            }
            Mating& mt = g.matings[static_cast<size_t>(by_node[v][k])];
            (mt.a == static_cast<int>(v) ? mt.a : mt.b) = extra;
        }
    }
    g.node_matings.assign(g.nodes.size(), {});
    for (int i = 0; i < static_cast<int>(g.matings.size()); ++i) {
        g.node_matings[static_cast<size_t>(g.matings[static_cast<size_t>(i)].a)].push_back(i);
        g.node_matings[static_cast<size_t>(g.matings[static_cast<size_t>(i)].b)].push_back(i);
    }
    for (const Node& v : g.nodes) g.layers = std::max(g.layers, v.layer + 1);
    return g;
}

}  // namespace pedpoly::layout::detail

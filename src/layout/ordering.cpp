// Left-to-right order of each generation: mates kept together in blocks,
// blocks ordered by the barycentres of their parents and children, sweeping
// down and up, keeping the order with the fewest crossing descent lines.
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "layout/layout_graph.h"

namespace pedpoly::layout::detail {

namespace {

int block_root(std::vector<int>& uf, int x) {
    while (uf[static_cast<size_t>(x)] != x) x = uf[static_cast<size_t>(x)] = uf[static_cast<size_t>(uf[static_cast<size_t>(x)])];
    return x;
}

// Discovery times of a depth-first walk from the founders in input order:
// a person, the mates, then each mating's children. A tree drawn in this
// order has no crossings.
std::vector<int> discovery_times(const Graph& g) {
    std::vector<int> time(g.nodes.size(), -1);
    int clock = 0;
    auto visit = [&](int v) {
        std::vector<int> stack{v};
        // Explicit stack in the same order as the recursion (deep pedigrees).
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            if (time[static_cast<size_t>(u)] >= 0) continue;
            time[static_cast<size_t>(u)] = clock++;
            std::vector<int> next;
            for (int m : g.node_matings[static_cast<size_t>(u)]) {
                const Mating& mt = g.matings[static_cast<size_t>(m)];
                next.push_back(mt.a == u ? mt.b : mt.a);
            }
            for (int m : g.node_matings[static_cast<size_t>(u)])
                for (int k : g.matings[static_cast<size_t>(m)].children) next.push_back(g.primary[static_cast<size_t>(k)]);
            for (auto it = next.rbegin(); it != next.rend(); ++it)
                if (time[static_cast<size_t>(*it)] < 0) stack.push_back(*it);
        }
    };
    const auto& people = *g.people;
    for (size_t r = 0; r < people.size(); ++r)
        if (people[r].father < 0) visit(g.primary[r]);
    for (size_t v = 0; v < g.nodes.size(); ++v) visit(static_cast<int>(v));
    return time;
}

// Mates of one layer in a line: a walk from a node with fewest mates, so a
// person with two mates stands between them.
Block arrange_block(const Graph& g, const std::vector<int>& members, const std::vector<int>& time,
                    std::vector<char>& scratch) {
    // Start from a node with fewest mates; the husband, then the first met, among equals.
    auto degree = [&](int v) { return g.node_matings[static_cast<size_t>(v)].size(); };
    auto male = [&](int v) { return (*g.people)[static_cast<size_t>(g.nodes[static_cast<size_t>(v)].row)].sex == 1; };
    int start = members[0];
    for (int v : members) {
        if (degree(v) != degree(start)) {
            if (degree(v) < degree(start)) start = v;
        } else if (male(v) != male(start)) {
            if (male(v)) start = v;
        } else if (time[static_cast<size_t>(v)] < time[static_cast<size_t>(start)]) {
            start = v;
        }
    }
    Block out;
    std::vector<char>& seen = scratch;  // all 0 on entry and on return
    std::vector<int> stack{start};
    while (!stack.empty()) {
        const int u = stack.back();
        stack.pop_back();
        if (seen[static_cast<size_t>(u)]) continue;
        seen[static_cast<size_t>(u)] = 1;
        out.push_back(u);
        std::vector<int> mates;
        for (int m : g.node_matings[static_cast<size_t>(u)]) {
            const Mating& mt = g.matings[static_cast<size_t>(m)];
            mates.push_back(mt.a == u ? mt.b : mt.a);
        }
        for (auto it = mates.rbegin(); it != mates.rend(); ++it)
            if (!seen[static_cast<size_t>(*it)]) stack.push_back(*it);
    }
    for (int v : out) seen[static_cast<size_t>(v)] = 0;
    return out;
}

struct Orderer {
    const Graph& g;
    LayerOrder order;
    std::vector<double> pos;  // index of each node in its layer

    explicit Orderer(const Graph& graph) : g(graph), pos(graph.nodes.size(), 0.0) {}

    void number() {
        for (const auto& layer : order) {
            int i = 0;
            for (const Block& b : layer)
                for (int v : b) pos[static_cast<size_t>(v)] = i++;
        }
    }

    double mating_mid(int m) const {
        const Mating& mt = g.matings[static_cast<size_t>(m)];
        return 0.5 * (pos[static_cast<size_t>(mt.a)] + pos[static_cast<size_t>(mt.b)]);
    }

    // Sorts a layer's blocks by their parents' (up = false) or children's
    // (up = true) mean place; blocks without either keep theirs.
    void sort_layer(size_t L, bool up) {
        auto& layer = order[L];
        std::vector<std::pair<double, size_t>> key(layer.size());
        for (size_t i = 0; i < layer.size(); ++i) {
            double s = 0;
            int n = 0;
            for (int v : layer[i]) {
                if (!up) {
                    if (g.nodes[static_cast<size_t>(v)].copy != 0) continue;
                    const int m = g.mating_of_child[static_cast<size_t>(g.nodes[static_cast<size_t>(v)].row)];
                    if (m < 0) continue;
                    s += mating_mid(m);
                    ++n;
                } else {
                    for (int m : g.node_matings[static_cast<size_t>(v)])
                        for (int k : g.matings[static_cast<size_t>(m)].children) {
                            s += pos[static_cast<size_t>(g.primary[static_cast<size_t>(k)])];
                            ++n;
                        }
                }
            }
            key[i] = {n > 0 ? s / n : -1.0, i};
        }
        // Blocks with a key are sorted among the places they hold (stably);
        // the others keep theirs (a key is in the other layer's places, so it
        // cannot be compared with a block's own).
        std::vector<std::pair<double, size_t>> keyed;
        for (const auto& k : key)
            if (k.first >= 0) keyed.push_back(k);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) { return a.first < b.first; });
        std::vector<Block> sorted;
        size_t next = 0;
        for (const auto& k : key) sorted.push_back(layer[k.first >= 0 ? keyed[next++].second : k.second]);
        layer = keep_twins_together(sorted);
        int i = 0;
        for (const Block& b : layer)
            for (int v : b) pos[static_cast<size_t>(v)] = i++;
    }

    // Blocks holding twins of one group follow the first of them.
    std::vector<Block> keep_twins_together(const std::vector<Block>& blocks) const {
        auto group = [&](const Block& b) {
            for (int v : b) {
                const Node& nd = g.nodes[static_cast<size_t>(v)];
                const int t = (*g.people)[static_cast<size_t>(nd.row)].twin_group;
                if (t != 0 && nd.copy == 0) return t;
            }
            return 0;
        };
        // Each twin group's blocks after its first, in order.
        std::unordered_map<int, std::vector<size_t>> of_group;
        std::vector<int> groups(blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            groups[i] = group(blocks[i]);
            if (groups[i] != 0) of_group[groups[i]].push_back(i);
        }
        std::vector<Block> out;
        std::vector<char> used(blocks.size(), 0);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (used[i]) continue;
            used[i] = 1;
            out.push_back(blocks[i]);
            if (groups[i] == 0) continue;
            for (size_t j : of_group[groups[i]])
                if (!used[j]) {
                    used[j] = 1;
                    out.push_back(blocks[j]);
                }
        }
        return out;
    }

    // Pairs of descent lines (mating to child, between the same two layers)
    // that cross.
    long long crossings() const {
        struct Edge {
            int top, bottom;
            double x0, x1;
        };
        std::vector<Edge> edges;
        for (size_t m = 0; m < g.matings.size(); ++m) {
            const Mating& mt = g.matings[m];
            for (int k : mt.children) {
                const int c = g.primary[static_cast<size_t>(k)];
                edges.push_back({g.nodes[static_cast<size_t>(mt.a)].layer, g.nodes[static_cast<size_t>(c)].layer,
                                 mating_mid(static_cast<int>(m)), pos[static_cast<size_t>(c)]});
            }
        }
        // Pairs crossing between the same two layers: by the top ends, the
        // bottom ends that come before a line's own further right (ties at
        // either end do not cross), counted in a Fenwick tree over the bottom
        // ends' ranks.
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            if (a.top != b.top) return a.top < b.top;
            if (a.bottom != b.bottom) return a.bottom < b.bottom;
            return a.x0 < b.x0;
        });
        long long count = 0;
        for (size_t begin = 0; begin < edges.size();) {
            size_t end = begin;
            while (end < edges.size() && edges[end].top == edges[begin].top && edges[end].bottom == edges[begin].bottom) ++end;
            std::vector<double> bottoms;
            for (size_t i = begin; i < end; ++i) bottoms.push_back(edges[i].x1);
            std::sort(bottoms.begin(), bottoms.end());
            bottoms.erase(std::unique(bottoms.begin(), bottoms.end()), bottoms.end());
            std::vector<long long> tree(bottoms.size() + 1, 0);
            long long inserted = 0;
            auto rank = [&](double v) { return static_cast<size_t>(std::lower_bound(bottoms.begin(), bottoms.end(), v) - bottoms.begin()); };
            for (size_t i = begin; i < end;) {
                size_t same = i;
                while (same < end && edges[same].x0 == edges[i].x0) ++same;
                for (size_t j = i; j < same; ++j) {
                    long long at_most = 0;  // inserted with a bottom end at or left of this one's
                    for (size_t r = rank(edges[j].x1) + 1; r > 0; r -= r & (~r + 1)) at_most += tree[r];
                    count += inserted - at_most;
                }
                for (size_t j = i; j < same; ++j) {
                    for (size_t r = rank(edges[j].x1) + 1; r < tree.size(); r += r & (~r + 1)) ++tree[r];
                    ++inserted;
                }
                i = same;
            }
            begin = end;
        }
        return count;
    }
};

}  // namespace

LayerOrder order_layers(const Graph& g) {
    const std::vector<int> time = discovery_times(g);
    Orderer o(g);
    o.order.assign(static_cast<size_t>(g.layers), {});

    // Blocks: the nodes of a layer joined by matings.
    std::vector<int> uf(g.nodes.size());
    std::iota(uf.begin(), uf.end(), 0);
    for (const Mating& m : g.matings) uf[static_cast<size_t>(block_root(uf, m.a))] = block_root(uf, m.b);
    std::vector<std::vector<int>> members(g.nodes.size());
    for (int v = 0; v < static_cast<int>(g.nodes.size()); ++v) members[static_cast<size_t>(block_root(uf, v))].push_back(v);
    // Blocks in the order their first member was met (times are distinct).
    std::vector<Block> by_time(g.nodes.size());
    std::vector<char> scratch(g.nodes.size(), 0);
    for (const std::vector<int>& list : members) {
        if (list.empty()) continue;
        int first = time[static_cast<size_t>(list[0])];
        for (int v : list) first = std::min(first, time[static_cast<size_t>(v)]);
        by_time[static_cast<size_t>(first)] = arrange_block(g, list, time, scratch);
    }
    for (Block& b : by_time)
        if (!b.empty()) o.order[static_cast<size_t>(g.nodes[static_cast<size_t>(b[0])].layer)].push_back(std::move(b));
    for (auto& layer : o.order) layer = o.keep_twins_together(layer);
    o.number();

    LayerOrder best = o.order;
    long long best_crossings = o.crossings();
    for (int sweep = 0; sweep < 12 && best_crossings > 0; ++sweep) {
        for (size_t L = 1; L < o.order.size(); ++L) o.sort_layer(L, false);
        for (size_t L = o.order.size(); L-- > 0;) o.sort_layer(L, true);
        const long long c = o.crossings();
        if (c < best_crossings) {
            best_crossings = c;
            best = o.order;
        }
    }
    return best;
}

}  // namespace pedpoly::layout::detail

#include "general/elimination_order.h"

#include <algorithm>
#include <queue>
#include <tuple>

namespace pedpoly::general::detail {

namespace {

// Above this degree the fill is not counted (the pair count is used as its
// bound): such a variable's set is far beyond any budget, so it is only
// eliminated last, and counting would cost its degree squared.
constexpr int kExactFillDegree = 48;

struct Key {
    long long fill;
    int degree;
    int neg_depth;
    int var;
    bool operator<(const Key& o) const {
        return std::tie(fill, degree, neg_depth, var) < std::tie(o.fill, o.degree, o.neg_depth, o.var);
    }
    bool operator==(const Key& o) const {
        return fill == o.fill && degree == o.degree && neg_depth == o.neg_depth && var == o.var;
    }
    // Reversed, so std::priority_queue pops the smallest key.
    bool operator>(const Key& o) const { return o < *this; }
};

// The moral graph as it is eliminated. Each variable's list is sorted and
// may still hold variables already eliminated (marked dead): a variable's
// elimination then costs its own neighbours' lookups, not their whole lists,
// so that a couple with 10^6 children is ordered in linear time. A list is
// compacted when its dead entries outnumber the live ones.
class Graph {
public:
    Graph(int n, const std::vector<std::array<int, 3>>& families)
        : adj_(static_cast<size_t>(n)), degree_(static_cast<size_t>(n), 0), dead_(static_cast<size_t>(n), 0) {
        // Counted first, so that each list is allocated once.
        std::vector<int> count(static_cast<size_t>(n), 0);
        for (const auto& f : families)
            for (int a = 0; a < 3; ++a)
                for (int b = a + 1; b < 3; ++b)
                    if (f[static_cast<size_t>(a)] != f[static_cast<size_t>(b)]) {
                        ++count[static_cast<size_t>(f[static_cast<size_t>(a)])];
                        ++count[static_cast<size_t>(f[static_cast<size_t>(b)])];
                    }
        for (size_t v = 0; v < adj_.size(); ++v) adj_[v].reserve(static_cast<size_t>(count[v]));
        std::vector<int>().swap(count);
        for (const auto& f : families) {
            link(f[0], f[1]);
            link(f[0], f[2]);
            link(f[1], f[2]);
        }
        for (size_t v = 0; v < adj_.size(); ++v) {
            auto& a = adj_[v];
            std::sort(a.begin(), a.end());
            a.erase(std::unique(a.begin(), a.end()), a.end());
            if (a.capacity() > 2 * a.size() + 4) a.shrink_to_fit();  // repeated mates of a large sibship
            degree_[v] = static_cast<int>(a.size());
        }
    }

    int degree(int v) const { return degree_[static_cast<size_t>(v)]; }

    // The live neighbours of v, in increasing order.
    template <class Fn>
    void for_each_neighbour(int v, Fn fn) const {
        for (int u : adj_[static_cast<size_t>(v)])
            if (!dead_[static_cast<size_t>(u)]) fn(u);
    }

    void neighbours(int v, std::vector<int>& out) const {
        out.clear();
        for_each_neighbour(v, [&](int u) { out.push_back(u); });
    }

    bool adjacent(int a, int b) const {
        const auto& l = adj_[static_cast<size_t>(a)];
        return std::binary_search(l.begin(), l.end(), b);
    }

    long long fill(int v) const {
        const long long d = degree(v);
        const long long pairs = d * (d - 1) / 2;
        if (d > kExactFillDegree) return pairs;
        int nb[kExactFillDegree];
        int k = 0;
        for_each_neighbour(v, [&](int u) { nb[k++] = u; });
        long long linked = 0;
        for (int i = 0; i < k; ++i)
            for (int j = i + 1; j < k; ++j) linked += adjacent(nb[i], nb[j]) ? 1 : 0;
        return pairs - linked;
    }

    // Removes v, whose live neighbours are nb, and makes them a clique; true
    // when edges were added.
    bool eliminate(int v, const std::vector<int>& nb) {
        dead_[static_cast<size_t>(v)] = 1;
        std::vector<int>().swap(adj_[static_cast<size_t>(v)]);
        bool added = false;
        std::vector<int> missing;
        for (int u : nb) {
            auto& a = adj_[static_cast<size_t>(u)];
            --degree_[static_cast<size_t>(u)];
            missing.clear();
            for (int x : nb)
                if (x != u && !std::binary_search(a.begin(), a.end(), x)) missing.push_back(x);
            if (!missing.empty()) {
                added = true;
                degree_[static_cast<size_t>(u)] += static_cast<int>(missing.size());
                merge_into(a, missing);
            }
            if (a.size() > 2 * static_cast<size_t>(degree_[static_cast<size_t>(u)]) + 8) compact(a);
        }
        return added;
    }

private:
    void link(int a, int b) {
        if (a == b) return;
        adj_[static_cast<size_t>(a)].push_back(b);
        adj_[static_cast<size_t>(b)].push_back(a);
    }

    // a and the sorted `extra` (disjoint from a), merged; dead entries dropped.
    void merge_into(std::vector<int>& a, const std::vector<int>& extra) {
        std::vector<int> merged;
        merged.reserve(a.size() + extra.size());
        size_t i = 0, j = 0;
        while (i < a.size() || j < extra.size()) {
            if (j == extra.size() || (i < a.size() && a[i] < extra[j])) {
                if (!dead_[static_cast<size_t>(a[i])]) merged.push_back(a[i]);
                ++i;
            } else {
                merged.push_back(extra[j++]);
            }
        }
        a.swap(merged);
    }

    void compact(std::vector<int>& a) {
        std::vector<int> live;
        live.reserve(a.size() / 2 + 1);
        for (int x : a)
            if (!dead_[static_cast<size_t>(x)]) live.push_back(x);
        a.swap(live);
    }

    std::vector<std::vector<int>> adj_;
    std::vector<int> degree_;
    std::vector<char> dead_;
};

}  // namespace

EliminationOrder greedy_elimination_order(int n_vars, const std::vector<std::array<int, 3>>& families,
                                          const std::vector<int>& depth, int max_set) {
    EliminationOrder out;
    Graph g(n_vars, families);
    std::vector<Key> current(static_cast<size_t>(n_vars));
    std::vector<char> done(static_cast<size_t>(n_vars), 0);
    auto key_of = [&](int v) {
        return Key{g.fill(v), g.degree(v), -depth[static_cast<size_t>(v)], v};
    };
    for (int v = 0; v < n_vars; ++v) current[static_cast<size_t>(v)] = key_of(v);
    // Keys are popped in their order whatever the heap's layout: heapified at once.
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> heap{std::greater<Key>(), std::vector<Key>(current)};
    std::vector<int> touched, nb;
    std::vector<int> stamp(static_cast<size_t>(n_vars), -1);
    out.order.reserve(static_cast<size_t>(n_vars));
    while (!heap.empty()) {
        const Key k = heap.top();
        heap.pop();
        const int v = k.var;
        if (done[static_cast<size_t>(v)] || !(current[static_cast<size_t>(v)] == k)) continue;
        g.neighbours(v, nb);
        if (static_cast<int>(nb.size()) + 1 > max_set) {
            out.complete = false;
            out.stopped_set = static_cast<int>(nb.size()) + 1;
            out.stopped_vars.push_back(v);
            out.stopped_vars.insert(out.stopped_vars.end(), nb.begin(), nb.end());
            return out;
        }
        done[static_cast<size_t>(v)] = 1;
        out.order.push_back(v);
        const bool added = g.eliminate(v, nb);
        // Keys that may have changed: the neighbours (their neighbourhoods
        // changed) and, when edges were added, the neighbours' neighbours
        // (edges appeared among their neighbours). Hubs are not expanded.
        const int step = static_cast<int>(out.order.size());
        touched.clear();
        for (int u : nb) {
            if (stamp[static_cast<size_t>(u)] != step) {
                stamp[static_cast<size_t>(u)] = step;
                touched.push_back(u);
            }
            if (!added || g.degree(u) > kExactFillDegree) continue;
            g.for_each_neighbour(u, [&](int w) {
                if (stamp[static_cast<size_t>(w)] != step) {
                    stamp[static_cast<size_t>(w)] = step;
                    touched.push_back(w);
                }
            });
        }
        for (int u : touched) {
            const Key nk = key_of(u);
            if (!(nk == current[static_cast<size_t>(u)])) {
                current[static_cast<size_t>(u)] = nk;
                heap.push(nk);
            }
        }
    }
    return out;
}

}  // namespace pedpoly::general::detail

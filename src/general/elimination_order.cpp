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

class Graph {
public:
    Graph(int n, const std::vector<std::array<int, 3>>& families) : adj_(static_cast<size_t>(n)) {
        for (const auto& f : families) {
            link(f[0], f[1]);
            link(f[0], f[2]);
            link(f[1], f[2]);
        }
        for (auto& a : adj_) {
            std::sort(a.begin(), a.end());
            a.erase(std::unique(a.begin(), a.end()), a.end());
        }
    }

    const std::vector<int>& neighbours(int v) const { return adj_[static_cast<size_t>(v)]; }

    bool adjacent(int a, int b) const {
        const auto& l = adj_[static_cast<size_t>(a)];
        return std::binary_search(l.begin(), l.end(), b);
    }

    long long fill(int v) const {
        const auto& nb = neighbours(v);
        const long long d = static_cast<long long>(nb.size());
        const long long pairs = d * (d - 1) / 2;
        if (d > kExactFillDegree) return pairs;
        long long linked = 0;
        for (size_t i = 0; i < nb.size(); ++i)
            for (size_t j = i + 1; j < nb.size(); ++j) linked += adjacent(nb[i], nb[j]) ? 1 : 0;
        return pairs - linked;
    }

    // Removes v and makes its neighbours a clique; true when edges were added.
    bool eliminate(int v) {
        std::vector<int> nb = std::move(adj_[static_cast<size_t>(v)]);
        adj_[static_cast<size_t>(v)].clear();
        bool added = false;
        std::vector<int> merged;
        for (int u : nb) {
            auto& a = adj_[static_cast<size_t>(u)];
            merged.clear();
            merged.reserve(a.size() + nb.size());
            size_t i = 0, j = 0;
            while (i < a.size() || j < nb.size()) {
                int x;
                if (j == nb.size() || (i < a.size() && a[i] < nb[j])) x = a[i++];
                else if (i == a.size() || nb[j] < a[i]) {
                    x = nb[j++];
                    if (x != u) added = true;
                } else {
                    x = a[i++];
                    ++j;
                }
                if (x != u && x != v) merged.push_back(x);
            }
            a.swap(merged);
        }
        return added;
    }

private:
    void link(int a, int b) {
        if (a == b) return;
        adj_[static_cast<size_t>(a)].push_back(b);
        adj_[static_cast<size_t>(b)].push_back(a);
    }

    std::vector<std::vector<int>> adj_;
};

}  // namespace

EliminationOrder greedy_elimination_order(int n_vars, const std::vector<std::array<int, 3>>& families,
                                          const std::vector<int>& depth, int max_set) {
    EliminationOrder out;
    Graph g(n_vars, families);
    std::vector<Key> current(static_cast<size_t>(n_vars));
    std::vector<char> done(static_cast<size_t>(n_vars), 0);
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> heap;
    auto key_of = [&](int v) {
        return Key{g.fill(v), static_cast<int>(g.neighbours(v).size()), -depth[static_cast<size_t>(v)], v};
    };
    for (int v = 0; v < n_vars; ++v) {
        current[static_cast<size_t>(v)] = key_of(v);
        heap.push(current[static_cast<size_t>(v)]);
    }
    std::vector<int> touched;
    std::vector<int> stamp(static_cast<size_t>(n_vars), -1);
    out.order.reserve(static_cast<size_t>(n_vars));
    while (!heap.empty()) {
        const Key k = heap.top();
        heap.pop();
        const int v = k.var;
        if (done[static_cast<size_t>(v)] || !(current[static_cast<size_t>(v)] == k)) continue;
        const std::vector<int> nb = g.neighbours(v);
        if (static_cast<int>(nb.size()) + 1 > max_set) {
            out.complete = false;
            out.stopped_set = static_cast<int>(nb.size()) + 1;
            out.stopped_vars.push_back(v);
            out.stopped_vars.insert(out.stopped_vars.end(), nb.begin(), nb.end());
            return out;
        }
        done[static_cast<size_t>(v)] = 1;
        out.order.push_back(v);
        const bool added = g.eliminate(v);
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
            if (!added || static_cast<int>(g.neighbours(u).size()) > kExactFillDegree) continue;
            for (int w : g.neighbours(u))
                if (stamp[static_cast<size_t>(w)] != step) {
                    stamp[static_cast<size_t>(w)] = step;
                    touched.push_back(w);
                }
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

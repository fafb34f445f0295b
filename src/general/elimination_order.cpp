#include "general/elimination_order.h"

#include <algorithm>
#include <utility>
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

// The moral graph as it is eliminated, in one pool of ints: each variable's
// neighbours are a sorted run of the pool (begin, size, capacity), so that a
// pedigree of 10^6 people costs a few flat arrays, not 10^6 small vectors.
// A run may still hold variables already eliminated (marked dead): a
// variable's elimination then costs its own neighbours' lookups, not their
// whole lists, so that a couple with 10^6 children is ordered in linear time.
// A run is compacted in place when its dead entries outnumber the live ones,
// and moved to the pool's end when fill edges outgrow it.
class Graph {
public:
    Graph(int n, const std::vector<std::array<int, 3>>& families)
        : begin_(static_cast<size_t>(n) + 1, 0), size_(static_cast<size_t>(n), 0), cap_(static_cast<size_t>(n), 0),
          degree_(static_cast<size_t>(n), 0), dead_(static_cast<size_t>(n), 0) {
        auto each_edge = [&](auto fn) {
            for (const auto& f : families)
                for (int x = 0; x < 3; ++x)
                    for (int y = x + 1; y < 3; ++y)
                        if (f[static_cast<size_t>(x)] != f[static_cast<size_t>(y)]) fn(f[static_cast<size_t>(x)], f[static_cast<size_t>(y)]);
        };
        each_edge([&](int x, int y) {
            ++begin_[static_cast<size_t>(x) + 1];
            ++begin_[static_cast<size_t>(y) + 1];
        });
        for (size_t v = 0; v < size_.size(); ++v) begin_[v + 1] += begin_[v];
        pool_.resize(begin_.back());
        each_edge([&](int x, int y) {
            pool_[begin_[static_cast<size_t>(x)] + static_cast<size_t>(size_[static_cast<size_t>(x)]++)] = y;
            pool_[begin_[static_cast<size_t>(y)] + static_cast<size_t>(size_[static_cast<size_t>(y)]++)] = x;
        });
        begin_.pop_back();
        for (size_t v = 0; v < size_.size(); ++v) {
            int* first = pool_.data() + begin_[v];
            int* last = first + size_[v];
            std::sort(first, last);
            cap_[v] = size_[v];
            size_[v] = static_cast<int>(std::unique(first, last) - first);
            degree_[v] = size_[v];
        }
    }

    int degree(int v) const { return degree_[static_cast<size_t>(v)]; }

    // The live neighbours of v, in increasing order.
    template <class Fn>
    void for_each_neighbour(int v, Fn fn) const {
        const int* l = run(v);
        for (int i = 0; i < size_[static_cast<size_t>(v)]; ++i)
            if (!dead_[static_cast<size_t>(l[i])]) fn(l[i]);
    }

    void neighbours(int v, std::vector<int>& out) const {
        out.clear();
        for_each_neighbour(v, [&](int u) { out.push_back(u); });
    }

    bool adjacent(int a, int b) const {
        const int* l = run(a);
        return std::binary_search(l, l + size_[static_cast<size_t>(a)], b);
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
        size_[static_cast<size_t>(v)] = 0;
        bool added = false;
        for (int u : nb) {
            const size_t uu = static_cast<size_t>(u);
            --degree_[uu];
            missing_.clear();
            for (int x : nb)
                if (x != u && !adjacent(u, x)) missing_.push_back(x);
            if (!missing_.empty()) {
                added = true;
                degree_[uu] += static_cast<int>(missing_.size());
                merge_missing(u);
            } else if (size_[uu] > 2 * degree_[uu] + 8) {
                compact(u);
            }
        }
        return added;
    }

private:
    const int* run(int v) const { return pool_.data() + begin_[static_cast<size_t>(v)]; }

    // u's live neighbours and the sorted missing_ (disjoint from them),
    // merged: in place when the run has room, else at the pool's end.
    void merge_missing(int u) {
        const size_t uu = static_cast<size_t>(u);
        merged_.clear();
        const int* l = run(u);
        size_t i = 0, j = 0;
        const size_t n = static_cast<size_t>(size_[uu]);
        while (i < n || j < missing_.size()) {
            if (j == missing_.size() || (i < n && l[i] < missing_[j])) {
                if (!dead_[static_cast<size_t>(l[i])]) merged_.push_back(l[i]);
                ++i;
            } else {
                merged_.push_back(missing_[j++]);
            }
        }
        if (merged_.size() > static_cast<size_t>(cap_[uu])) {
            begin_[uu] = pool_.size();
            cap_[uu] = static_cast<int>(2 * merged_.size());
            pool_.resize(pool_.size() + static_cast<size_t>(cap_[uu]));
        }
        std::copy(merged_.begin(), merged_.end(), pool_.begin() + static_cast<std::ptrdiff_t>(begin_[uu]));
        size_[uu] = static_cast<int>(merged_.size());
    }

    void compact(int u) {
        const size_t uu = static_cast<size_t>(u);
        int* l = pool_.data() + begin_[uu];
        int k = 0;
        for (int i = 0; i < size_[uu]; ++i)
            if (!dead_[static_cast<size_t>(l[i])]) l[k++] = l[i];
        size_[uu] = k;
    }

    std::vector<int> pool_;
    std::vector<size_t> begin_;
    std::vector<int> size_, cap_, degree_;
    std::vector<char> dead_;
    std::vector<int> missing_, merged_;  // scratch of eliminate()
};

// The live variables by key, smallest on top: a binary heap of variables
// with each one's place in it, so that a key that changes moves its variable
// and the heap never holds more than one entry a variable (a heap of keys
// with stale copies grew to several times the pedigree).
class KeyHeap {
public:
    explicit KeyHeap(std::vector<Key> keys) : key_(std::move(keys)), heap_(key_.size()), at_(key_.size()) {
        for (size_t i = 0; i < heap_.size(); ++i) {
            heap_[i] = static_cast<int>(i);
            at_[i] = static_cast<int>(i);
        }
        for (size_t i = heap_.size() / 2; i-- > 0;) down(i);
    }
    bool empty() const { return heap_.empty(); }
    int top() const { return heap_[0]; }
    const Key& key(int v) const { return key_[static_cast<size_t>(v)]; }
    void pop() {
        const int v = heap_[0];
        at_[static_cast<size_t>(v)] = -1;
        heap_[0] = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) {
            at_[static_cast<size_t>(heap_[0])] = 0;
            down(0);
        }
    }
    // A new key for v, while it is in the heap.
    void update(int v, const Key& k) {
        const int at = at_[static_cast<size_t>(v)];
        if (at < 0) return;
        const bool smaller = k < key_[static_cast<size_t>(v)];
        key_[static_cast<size_t>(v)] = k;
        if (smaller) up(static_cast<size_t>(at));
        else down(static_cast<size_t>(at));
    }

private:
    bool before(size_t a, size_t b) const { return key(heap_[a]) < key(heap_[b]); }
    void place(size_t i, int v) {
        heap_[i] = v;
        at_[static_cast<size_t>(v)] = static_cast<int>(i);
    }
    void up(size_t i) {
        const int v = heap_[i];
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!(key(v) < key(heap_[parent]))) break;
            place(i, heap_[parent]);
            i = parent;
        }
        place(i, v);
    }
    void down(size_t i) {
        const int v = heap_[i];
        const size_t n = heap_.size();
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && before(child + 1, child)) ++child;
            if (!(key(heap_[child]) < key(v))) break;
            place(i, heap_[child]);
            i = child;
        }
        place(i, v);
    }

    std::vector<Key> key_;   // each variable's current key
    std::vector<int> heap_;  // variables
    std::vector<int> at_;    // each variable's place in heap_, -1 once popped
};

}  // namespace

EliminationOrder greedy_elimination_order(int n_vars, const std::vector<std::array<int, 3>>& families,
                                          const std::vector<int>& depth, int max_set) {
    EliminationOrder out;
    Graph g(n_vars, families);
    auto key_of = [&](int v) {
        return Key{g.fill(v), g.degree(v), -depth[static_cast<size_t>(v)], v};
    };
    KeyHeap heap = [&] {
        std::vector<Key> keys(static_cast<size_t>(n_vars));
        for (int v = 0; v < n_vars; ++v) keys[static_cast<size_t>(v)] = key_of(v);
        return KeyHeap(std::move(keys));
    }();
    std::vector<int> touched, nb;
    std::vector<int> stamp(static_cast<size_t>(n_vars), -1);
    out.order.reserve(static_cast<size_t>(n_vars));
    while (!heap.empty()) {
        const int v = heap.top();
        g.neighbours(v, nb);
        if (static_cast<int>(nb.size()) + 1 > max_set) {
            out.complete = false;
            out.stopped_set = static_cast<int>(nb.size()) + 1;
            out.stopped_vars.push_back(v);
            out.stopped_vars.insert(out.stopped_vars.end(), nb.begin(), nb.end());
            return out;
        }
        heap.pop();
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
            if (!(nk == heap.key(u))) heap.update(u, nk);
        }
    }
    return out;
}

}  // namespace pedpoly::general::detail

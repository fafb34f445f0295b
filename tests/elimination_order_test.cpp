// The greedy elimination order against a brute-force transcription of its
// rule: at every step, every remaining variable's key (fill, degree, deeper
// generation first, index) computed afresh on the eliminated graph, the
// smallest taken. The order decides every plan, so the pooled, lazily
// pruned graph must choose exactly the same variables, including on loops
// that add fill edges and on a couple with many children.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "general/elimination_order.h"

namespace {

using Families = std::vector<std::array<int, 3>>;

// The rule itself; empty when a degree ever exceeds 48, where the fast order
// stops counting the fill exactly (a hub is eliminated last either way).
std::vector<int> brute_force_order(int n, const Families& families, const std::vector<int>& depth) {
    std::vector<std::set<int>> adj(static_cast<size_t>(n));
    for (const auto& f : families)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                if (f[static_cast<size_t>(a)] != f[static_cast<size_t>(b)]) adj[static_cast<size_t>(f[static_cast<size_t>(a)])].insert(f[static_cast<size_t>(b)]);
    std::vector<char> done(static_cast<size_t>(n), 0);
    std::vector<int> order;
    for (int step = 0; step < n; ++step) {
        std::tuple<long long, int, int, int> best{0, 0, 0, -1};
        for (int v = 0; v < n; ++v) {
            if (done[static_cast<size_t>(v)]) continue;
            const auto& nb = adj[static_cast<size_t>(v)];
            if (nb.size() > 48) return {};
            long long fill = 0;
            for (auto i = nb.begin(); i != nb.end(); ++i)
                for (auto j = std::next(i); j != nb.end(); ++j) fill += adj[static_cast<size_t>(*i)].count(*j) == 0;
            const std::tuple<long long, int, int, int> key{fill, static_cast<int>(nb.size()), -depth[static_cast<size_t>(v)], v};
            if (std::get<3>(best) < 0 || key < best) best = key;
        }
        const int v = std::get<3>(best);
        done[static_cast<size_t>(v)] = 1;
        order.push_back(v);
        const std::vector<int> nb(adj[static_cast<size_t>(v)].begin(), adj[static_cast<size_t>(v)].end());
        for (int u : nb) {
            adj[static_cast<size_t>(u)].erase(v);
            for (int w : nb)
                if (w != u) adj[static_cast<size_t>(u)].insert(w);
        }
        adj[static_cast<size_t>(v)].clear();
    }
    return order;
}

// Random pedigrees: parents drawn among earlier variables (so loops and
// several mates abound), depth one more than the deeper parent.
void random_pedigree(std::mt19937& rng, int n, double p_child, Families& families, std::vector<int>& depth) {
    families.clear();
    depth.assign(static_cast<size_t>(n), 0);
    for (int x = 2; x < n; ++x) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) > p_child) continue;
        const int f = std::uniform_int_distribution<int>(0, x - 1)(rng);
        int m = std::uniform_int_distribution<int>(0, x - 2)(rng);
        if (m >= f) ++m;
        families.push_back({x, f, m});
        depth[static_cast<size_t>(x)] = 1 + std::max(depth[static_cast<size_t>(f)], depth[static_cast<size_t>(m)]);
    }
}

TEST(EliminationOrder, ChoosesWhatTheRuleChoosesOnRandomPedigrees) {
    std::mt19937 rng(20261222);
    int compared = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 5 + trial % 60;
        const double p_child = trial % 3 == 0 ? 0.4 : 0.8;
        Families families;
        std::vector<int> depth;
        random_pedigree(rng, n, p_child, families, depth);
        const std::vector<int> expected = brute_force_order(n, families, depth);
        if (expected.empty()) continue;
        const auto got = pedpoly::general::detail::greedy_elimination_order(n, families, depth, n + 1);
        ASSERT_TRUE(got.complete) << trial;
        ASSERT_EQ(got.order, expected) << trial;
        ++compared;
    }
    EXPECT_GT(compared, 300);
}

// A couple with many children, some of whom marry each other's children
// (loops through the hub): the children go first, each with fill 0.
TEST(EliminationOrder, ACoupleWithManyChildren) {
    const int kids = 40;
    Families families;
    std::vector<int> depth(2 + kids + 10, 0);
    for (int k = 0; k < kids; ++k) {
        families.push_back({2 + k, 0, 1});
        depth[static_cast<size_t>(2 + k)] = 1;
    }
    for (int g = 0; g < 10; ++g) {  // grandchildren of two sibs: loops
        const int x = 2 + kids + g;
        families.push_back({x, 2 + 2 * g, 3 + 2 * g});
        depth[static_cast<size_t>(x)] = 2;
    }
    const int n = static_cast<int>(depth.size());
    const std::vector<int> expected = brute_force_order(n, families, depth);
    ASSERT_FALSE(expected.empty());
    const auto got = pedpoly::general::detail::greedy_elimination_order(n, families, depth, n + 1);
    EXPECT_EQ(got.order, expected);
}

}  // namespace

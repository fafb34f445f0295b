#include "driver/validation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::driver {

namespace {

struct Row {
    int id, father, mother, status;
};

int find(std::vector<int>& parent, int x) {
    while (parent[static_cast<size_t>(x)] != x) {
        parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        x = parent[static_cast<size_t>(x)];
    }
    return x;
}

// Iterative three-colour search for a cycle in the child -> parent graph.
bool has_own_ancestor(const std::vector<Row>& rows, const std::unordered_map<int, int>& index) {
    const size_t n = rows.size();
    std::vector<char> colour(n, 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<int, int>> stack;
    auto parent_index = [&](int i, int which) -> int {
        const Row& r = rows[static_cast<size_t>(i)];
        if (r.father == 0) return -1;
        auto it = index.find(which == 0 ? r.father : r.mother);
        return it == index.end() ? -1 : it->second;
    };
    for (size_t s = 0; s < n; ++s) {
        if (colour[s] != 0) continue;
        stack.emplace_back(static_cast<int>(s), 0);
        colour[s] = 1;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == 2) {
                colour[static_cast<size_t>(node)] = 2;
                stack.pop_back();
                continue;
            }
            int p = parent_index(node, next++);
            if (p < 0) continue;
            if (colour[static_cast<size_t>(p)] == 1) return true;
            if (colour[static_cast<size_t>(p)] == 0) {
                colour[static_cast<size_t>(p)] = 1;
                stack.emplace_back(p, 0);
            }
        }
    }
    return false;
}

// Generations on the longest line of descent (a founder alone is 1), or a
// value above `limit` as soon as one line exceeds it. Parents come before
// children in the iterative order, so each individual is finished once.
int longest_line(const std::vector<Row>& rows, const std::unordered_map<int, int>& index, int limit) {
    const size_t n = rows.size();
    std::vector<int> depth(n, 0);
    std::vector<int> stack;
    for (size_t s = 0; s < n; ++s) {
        if (depth[s] != 0) continue;
        stack.push_back(static_cast<int>(s));
        while (!stack.empty()) {
            const int i = stack.back();
            const Row& r = rows[static_cast<size_t>(i)];
            int need = 0, best = 0;
            if (r.father != 0) {
                for (int parent : {r.father, r.mother}) {
                    const int pi = index.at(parent);
                    if (depth[static_cast<size_t>(pi)] == 0) {
                        stack.push_back(pi);
                        ++need;
                    }
                    best = std::max(best, depth[static_cast<size_t>(pi)]);
                }
            }
            if (need > 0) continue;
            stack.pop_back();
            depth[static_cast<size_t>(i)] = best + 1;
            if (best + 1 > limit) return best + 1;
        }
    }
    int top = 0;
    for (int d : depth) top = std::max(top, d);
    return top;
}

}  // namespace

long long max_terms(int k) {
    const long long kk = k < 0 ? 0 : k;
    return (kk + 1) * (kk + 2) * (kk + 3) / 6;
}

int validate_pedigree(int n, const int* table, double allele_freq, int base, bool check_base) {
    if (n < 0 || n > INT_MAX / 5) return PEDPOLY_ERR_BAD_COUNT;
    if (n < 3) return PEDPOLY_ERR_TOO_FEW_ROWS;
    if (table == nullptr) return PEDPOLY_ERR_BAD_COUNT;
    if (!(allele_freq >= 0.0 && allele_freq <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;

    const size_t stride = static_cast<size_t>(n);
    std::vector<Row> rows(stride);
    std::unordered_map<int, int> index;
    index.reserve(stride);
    for (size_t i = 0; i < stride; ++i) {
        rows[i] = Row{table[i], table[i + stride], table[i + 2 * stride], table[i + 4 * stride]};
        if (rows[i].id == 0) return PEDPOLY_ERR_ZERO_ID;
        if (!index.emplace(rows[i].id, static_cast<int>(i)).second) return PEDPOLY_ERR_DUPLICATE_ID;
    }
    int phenotyped = 0;
    for (const Row& r : rows) {
        if (r.status < 0 || r.status > 2) return PEDPOLY_ERR_BAD_STATUS;
        if (r.status != 0) ++phenotyped;
    }
    // A zero father makes a founder whatever the mother cell holds.
    bool any_family = false;
    for (const Row& r : rows) {
        if (r.father == 0) continue;
        if (r.mother == 0) return PEDPOLY_ERR_ONE_PARENT;
        if (r.father == r.mother) return PEDPOLY_ERR_SAME_PARENTS;
        any_family = true;
    }
    for (const Row& r : rows) {
        if (r.father == 0) continue;
        if (index.count(r.father) == 0 || index.count(r.mother) == 0) return PEDPOLY_ERR_MISSING_PARENT;
    }
    if (!any_family) return PEDPOLY_ERR_NO_PARENTS;
    if (has_own_ancestor(rows, index)) return PEDPOLY_ERR_OWN_ANCESTOR;
    if (longest_line(rows, index, PEDPOLY_MAX_GENERATIONS) > PEDPOLY_MAX_GENERATIONS) return PEDPOLY_ERR_TOO_DEEP;
    if (check_base) {
        if (base <= phenotyped) return PEDPOLY_ERR_BAD_BASE;
        // (k+1) * B^2 <= 2^31 needs B <= 46340; testing that first keeps the
        // product below 2^63 (a base near INT_MAX would overflow it).
        if (base > 46340) return PEDPOLY_ERR_BAD_BASE;
        const long long b = base;
        if ((static_cast<long long>(phenotyped) + 1) * b * b > (1LL << 31)) return PEDPOLY_ERR_BAD_BASE;
    }

    // The part connected to the peeling root: the component, through parent
    // links, of the father of the first family met in input order.
    std::vector<int> uf(stride);
    std::iota(uf.begin(), uf.end(), 0);
    int root_father = 0;
    for (size_t i = 0; i < stride; ++i) {
        const Row& r = rows[i];
        if (r.father == 0) continue;
        if (root_father == 0) root_father = r.father;
        int a = find(uf, static_cast<int>(i));
        int f = find(uf, index[r.father]);
        uf[static_cast<size_t>(a)] = f;
        int m = find(uf, index[r.mother]);
        f = find(uf, f);
        uf[static_cast<size_t>(m)] = f;
    }
    const int root = find(uf, index[root_father]);
    auto in_part = [&](int id) { return find(uf, index[id]) == root; };

    // Families of the part, and the mates of each parent.
    std::map<std::pair<int, int>, int> families;
    std::unordered_map<int, std::set<int>> mates;
    long long members = 0, edges = 0;
    for (const Row& r : rows) {
        if (!in_part(r.id)) continue;
        ++members;
        if (r.father == 0) continue;
        ++edges;  // child to its family
        if (families.emplace(std::make_pair(r.father, r.mother), 0).second) {
            edges += 2;  // the family to its two parents
            mates[r.father].insert(r.mother);
            mates[r.mother].insert(r.father);
        }
    }
    for (const auto& [id, set] : mates)
        if (set.size() > 1) return PEDPOLY_ERR_TWO_MATES;
    // Individuals and families form a tree exactly when there is no loop.
    const long long nodes = members + static_cast<long long>(families.size());
    if (edges != nodes - 1) return PEDPOLY_ERR_LOOP;
    return PEDPOLY_OK;
}

}  // namespace pedpoly::driver

#include "reference_validation.h"

#include <climits>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "pedpoly.h"

namespace pedpoly::fuzz {

namespace {

// Position of the row with this id, or -1 (ids are distinct by the time it is used).
int position(const std::vector<Row>& rows, int id) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return -1;
}

struct UnionFind {
    std::vector<int> up;
    explicit UnionFind(size_t n) : up(n) { std::iota(up.begin(), up.end(), 0); }
    int root(int x) {
        while (up[static_cast<size_t>(x)] != x) x = up[static_cast<size_t>(x)];
        return x;
    }
    // False when a and b were already joined.
    bool join(int a, int b) {
        a = root(a);
        b = root(b);
        if (a == b) return false;
        up[static_cast<size_t>(a)] = b;
        return true;
    }
};

}  // namespace

ReferenceVerdict reference_validate(const std::vector<Row>& rows, double freq, int base, bool check_base) {
    ReferenceVerdict v;
    const size_t n = rows.size();
    if (n < 3) {
        v.code = PEDPOLY_ERR_TOO_FEW_ROWS;
        return v;
    }
    if (!(freq >= 0.0 && freq <= 1.0)) {
        v.code = PEDPOLY_ERR_BAD_FREQUENCY;
        return v;
    }
    for (size_t i = 0; i < n; ++i) {
        if (rows[i].id == 0) {
            v.code = PEDPOLY_ERR_ZERO_ID;
            return v;
        }
        for (size_t j = 0; j < i; ++j)
            if (rows[j].id == rows[i].id) {
                v.code = PEDPOLY_ERR_DUPLICATE_ID;
                return v;
            }
    }
    int k = 0;
    for (const Row& r : rows) {
        if (r.status != 0 && r.status != 1 && r.status != 2) {
            v.code = PEDPOLY_ERR_BAD_STATUS;
            return v;
        }
        if (r.status != 0) ++k;
    }
    // A row whose father is 0 is a founder, whatever its mother cell says.
    for (const Row& r : rows) {
        if (r.father == 0) continue;
        if (r.mother == 0) {
            v.code = PEDPOLY_ERR_ONE_PARENT;
            return v;
        }
        if (r.father == r.mother) {
            v.code = PEDPOLY_ERR_SAME_PARENTS;
            return v;
        }
    }
    bool any_family = false;
    for (const Row& r : rows) {
        if (r.father == 0) continue;
        any_family = true;
        if (position(rows, r.father) < 0 || position(rows, r.mother) < 0) {
            v.code = PEDPOLY_ERR_MISSING_PARENT;
            return v;
        }
    }
    if (!any_family) {
        v.code = PEDPOLY_ERR_NO_PARENTS;
        return v;
    }
    // Founders are resolved; then anyone whose parents are both resolved.
    // Whoever is never resolved sits on a cycle of parenthood or above one.
    {
        std::vector<char> resolved(n, 0);
        bool progress = true;
        while (progress) {
            progress = false;
            for (size_t i = 0; i < n; ++i) {
                if (resolved[i]) continue;
                const Row& r = rows[i];
                if (r.father == 0 ||
                    (resolved[static_cast<size_t>(position(rows, r.father))] &&
                     resolved[static_cast<size_t>(position(rows, r.mother))])) {
                    resolved[i] = 1;
                    progress = true;
                }
            }
        }
        for (char c : resolved)
            if (!c) {
                v.code = PEDPOLY_ERR_OWN_ANCESTOR;
                return v;
            }
    }
    if (check_base) {
        const __int128 b = base;
        if (b <= k || (static_cast<__int128>(k) + 1) * b * b > (static_cast<__int128>(1) << 31)) {
            v.code = PEDPOLY_ERR_BAD_BASE;
            return v;
        }
    }

    // The peeled part: everyone linked, through child-parent links, to the
    // father of the first row that has parents.
    UnionFind linked(n);
    int first_father = 0;
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        if (r.father == 0) continue;
        if (first_father == 0) first_father = r.father;
        linked.join(static_cast<int>(i), position(rows, r.father));
        linked.join(static_cast<int>(i), position(rows, r.mother));
    }
    const int part = linked.root(position(rows, first_father));
    std::vector<char> in_part(n, 0);
    v.all_connected = true;
    for (size_t i = 0; i < n; ++i) {
        in_part[i] = linked.root(static_cast<int>(i)) == part;
        if (!in_part[i]) v.all_connected = false;
    }

    // Mates within the part.
    std::map<int, std::set<int>> mates;
    std::map<std::pair<int, int>, int> family_node;  // (father, mother) -> node number
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        if (!in_part[i] || r.father == 0) continue;
        mates[r.father].insert(r.mother);
        mates[r.mother].insert(r.father);
        if (family_node.count({r.father, r.mother}) == 0) {
            const int node = static_cast<int>(n + family_node.size());
            family_node[{r.father, r.mother}] = node;
        }
    }
    for (const auto& entry : mates)
        if (entry.second.size() > 1) {
            v.code = PEDPOLY_ERR_TWO_MATES;
            return v;
        }

    // Individuals and families as nodes; every edge that closes a cycle is a loop.
    UnionFind graph(n + family_node.size());
    for (const auto& [pair, node] : family_node) {
        if (!graph.join(node, position(rows, pair.first)) || !graph.join(node, position(rows, pair.second))) {
            v.code = PEDPOLY_ERR_LOOP;
            return v;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        if (!in_part[i] || r.father == 0) continue;
        if (!graph.join(static_cast<int>(i), family_node[{r.father, r.mother}])) {
            v.code = PEDPOLY_ERR_LOOP;
            return v;
        }
    }
    return v;
}

}  // namespace pedpoly::fuzz

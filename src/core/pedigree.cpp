#include "core/pedigree.h"

#include <algorithm>
#include <climits>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "pedpoly.h"

namespace pedpoly::core {

namespace {

// The table's cells for one row, in host terms.
struct Cells {
    int id, father, mother, status;
};

int find(std::vector<int>& parent, int x) {
    while (parent[static_cast<size_t>(x)] != x) {
        parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        x = parent[static_cast<size_t>(x)];
    }
    return x;
}

// A row on a cycle of the child -> parent graph, or -1. Iterative three-colour
// depth-first search, so deep lines do not exhaust the stack.
int row_on_ancestry_cycle(const std::vector<int>& father, const std::vector<int>& mother) {
    const size_t n = father.size();
    std::vector<char> colour(n, 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<int, int>> stack;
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
            const int p = next++ == 0 ? father[static_cast<size_t>(node)] : mother[static_cast<size_t>(node)];
            if (p < 0) continue;
            if (colour[static_cast<size_t>(p)] == 1) return p;
            if (colour[static_cast<size_t>(p)] == 0) {
                colour[static_cast<size_t>(p)] = 1;
                stack.emplace_back(p, 0);
            }
        }
    }
    return -1;
}

// The first row whose line of descent is longer than `limit` generations (a
// founder alone is one), or -1. Needs an acyclic parent graph.
int row_too_deep(const std::vector<int>& father, const std::vector<int>& mother, int limit) {
    const size_t n = father.size();
    std::vector<int> depth(n, 0);
    std::vector<int> stack;
    for (size_t s = 0; s < n; ++s) {
        if (depth[s] != 0) continue;
        stack.push_back(static_cast<int>(s));
        while (!stack.empty()) {
            const size_t i = static_cast<size_t>(stack.back());
            const int f = father[i], m = mother[i];
            bool ready = true;
            for (int p : {f, m})
                if (p >= 0 && depth[static_cast<size_t>(p)] == 0) {
                    stack.push_back(p);
                    ready = false;
                }
            if (!ready) continue;
            stack.pop_back();
            if (depth[i] != 0) continue;
            int d = 1;
            for (int p : {f, m})
                if (p >= 0) d = std::max(d, depth[static_cast<size_t>(p)] + 1);
            depth[i] = d;
            if (d > limit) return static_cast<int>(i);
        }
    }
    return -1;
}

int fail(int code, int at, int* row) {
    if (row != nullptr) *row = at;
    return code;
}

// Every rule of a host table, in the order the codes are reported. On
// success `out` (when given) holds the validated pedigree.
int check_into(int n, const int* table, double allele_freq, const PedigreeColumns& cols, Pedigree* out,
               int* row) {
    if (row != nullptr) *row = -1;
    if (n < 0 || n > INT_MAX / 5) return fail(PEDPOLY_ERR_BAD_COUNT, -1, row);
    if (n < 3) return fail(PEDPOLY_ERR_TOO_FEW_ROWS, -1, row);
    if (table == nullptr) return fail(PEDPOLY_ERR_BAD_COUNT, -1, row);
    if (cols.n_classes < 1) return fail(PEDPOLY_ERR_BAD_ARGUMENT, -1, row);
    if (!(allele_freq >= 0.0 && allele_freq <= 1.0)) return fail(PEDPOLY_ERR_BAD_FREQUENCY, -1, row);

    const size_t N = static_cast<size_t>(n);
    std::vector<Cells> cells(N);
    std::unordered_map<int, int> row_of;
    row_of.reserve(N);
    for (size_t i = 0; i < N; ++i) {
        cells[i] = Cells{table[i], table[i + N], table[i + 2 * N], table[i + 4 * N]};
        if (cells[i].id == 0) return fail(PEDPOLY_ERR_ZERO_ID, static_cast<int>(i), row);
        if (!row_of.emplace(cells[i].id, static_cast<int>(i)).second)
            return fail(PEDPOLY_ERR_DUPLICATE_ID, static_cast<int>(i), row);
    }
    for (size_t i = 0; i < N; ++i) {
        const int at = static_cast<int>(i);
        if (cells[i].status < 0 || cells[i].status > 2) return fail(PEDPOLY_ERR_BAD_STATUS, at, row);
        if (cols.sex != nullptr && (cols.sex[i] < 0 || cols.sex[i] > 2)) return fail(PEDPOLY_ERR_BAD_SEX, at, row);
        if (cols.liability != nullptr && (cols.liability[i] < 0 || cols.liability[i] >= cols.n_classes))
            return fail(PEDPOLY_ERR_BAD_CLASS, at, row);
        if (cols.proband != nullptr &&
            (cols.proband[i] < 0 || cols.proband[i] > 1 || (cols.proband[i] == 1 && cells[i].status == 0)))
            return fail(PEDPOLY_ERR_BAD_PROBAND, at, row);
    }
    // A zero father makes a founder whatever the mother cell holds.
    bool any_family = false;
    for (size_t i = 0; i < N; ++i) {
        const Cells& c = cells[i];
        if (c.father == 0) continue;
        if (c.mother == 0) return fail(PEDPOLY_ERR_ONE_PARENT, static_cast<int>(i), row);
        if (c.father == c.mother) return fail(PEDPOLY_ERR_SAME_PARENTS, static_cast<int>(i), row);
        any_family = true;
    }
    std::vector<int> father(N, -1), mother(N, -1);
    for (size_t i = 0; i < N; ++i) {
        const Cells& c = cells[i];
        if (c.father == 0) continue;
        auto f = row_of.find(c.father), m = row_of.find(c.mother);
        if (f == row_of.end() || m == row_of.end()) return fail(PEDPOLY_ERR_MISSING_PARENT, static_cast<int>(i), row);
        father[i] = f->second;
        mother[i] = m->second;
    }
    if (!any_family) return fail(PEDPOLY_ERR_NO_PARENTS, -1, row);
    if (cols.sex != nullptr) {
        for (size_t i = 0; i < N; ++i) {
            if (father[i] >= 0 && cols.sex[father[i]] == 2) return fail(PEDPOLY_ERR_BAD_SEX, father[i], row);
            if (mother[i] >= 0 && cols.sex[mother[i]] == 1) return fail(PEDPOLY_ERR_BAD_SEX, mother[i], row);
        }
    }
    const int cyclic = row_on_ancestry_cycle(father, mother);
    if (cyclic >= 0) return fail(PEDPOLY_ERR_OWN_ANCESTOR, cyclic, row);
    const int deep = row_too_deep(father, mother, PEDPOLY_MAX_GENERATIONS);
    if (deep >= 0) return fail(PEDPOLY_ERR_TOO_DEEP, deep, row);

    // Twin groups: one genotype for every member, so they must share parents
    // (founder twins share "no parents") and any known sex.
    std::vector<int> twin_of(N);
    std::iota(twin_of.begin(), twin_of.end(), 0);
    if (cols.twin != nullptr) {
        std::unordered_map<int, int> first;  // group -> first row
        std::unordered_map<int, int> size;
        for (size_t i = 0; i < N; ++i) {
            const int g = cols.twin[i];
            if (g == 0) continue;
            auto [it, fresh] = first.emplace(g, static_cast<int>(i));
            ++size[g];
            if (fresh) continue;
            const size_t a = static_cast<size_t>(it->second);
            const bool same_sex = cols.sex == nullptr || cols.sex[a] == 0 || cols.sex[i] == 0 || cols.sex[a] == cols.sex[i];
            if (father[a] != father[i] || mother[a] != mother[i] || !same_sex)
                return fail(PEDPOLY_ERR_BAD_TWIN, static_cast<int>(i), row);
            twin_of[i] = static_cast<int>(a);
        }
        for (size_t i = 0; i < N; ++i)
            if (cols.twin[i] != 0 && size[cols.twin[i]] == 1) return fail(PEDPOLY_ERR_BAD_TWIN, static_cast<int>(i), row);
    }
    if (out == nullptr) return PEDPOLY_OK;

    // The part that counts: the component, through parent links, of the
    // father of the first family met in table order.
    Pedigree& p = *out;
    p = Pedigree{};
    p.n = n;
    std::vector<int> uf(N);
    std::iota(uf.begin(), uf.end(), 0);
    for (size_t i = 0; i < N; ++i) {
        if (father[i] < 0) continue;
        if (p.root_father < 0) p.root_father = father[i];
        uf[static_cast<size_t>(find(uf, static_cast<int>(i)))] = find(uf, father[i]);
        uf[static_cast<size_t>(find(uf, mother[i]))] = find(uf, father[i]);
    }
    const int root = find(uf, p.root_father);
    p.in_part.assign(N, 0);
    for (size_t i = 0; i < N; ++i) p.in_part[i] = find(uf, static_cast<int>(i)) == root ? 1 : 0;

    p.id.resize(N);
    p.status.resize(N);
    p.sex.assign(N, 0);
    p.liability.assign(N, 0);
    p.proband.assign(N, 0);
    p.n_classes = cols.n_classes;
    for (size_t i = 0; i < N; ++i) {
        p.id[i] = cells[i].id;
        p.status[i] = cells[i].status;
        if (cols.sex != nullptr) p.sex[i] = cols.sex[i];
        if (cols.liability != nullptr) p.liability[i] = cols.liability[i];
        if (cols.proband != nullptr) p.proband[i] = cols.proband[i];
        if (p.status[i] != 0) ++p.phenotyped;
        if (!p.in_part[i]) continue;
        if (p.status[i] != 0) ++p.phenotyped_in_part;
        p.probands += p.proband[i];
        if (twin_of[i] != static_cast<int>(i)) p.has_twins = true;
    }

    // Loops and mates of the part: individuals and families form a forest
    // exactly when there is no loop; each extra edge is one independent cycle.
    std::map<std::pair<int, int>, int> families;
    std::vector<std::set<int>> mates(N);
    long long members = 0, edges = 0;
    for (size_t i = 0; i < N; ++i) {
        if (!p.in_part[i]) continue;
        ++members;
        if (father[i] < 0) continue;
        ++edges;
        if (families.emplace(std::make_pair(father[i], mother[i]), 0).second) {
            edges += 2;
            mates[static_cast<size_t>(father[i])].insert(mother[i]);
            mates[static_cast<size_t>(mother[i])].insert(father[i]);
        }
    }
    for (const auto& m : mates) p.max_mates = std::max(p.max_mates, static_cast<int>(m.size()));
    p.loops = edges - (members + static_cast<long long>(families.size())) + 1;
    p.classic = p.loops == 0 && p.max_mates <= 1 && !p.has_twins && p.n_classes == 1;

    std::vector<int> count(N + 1, 0);
    for (size_t i = 0; i < N; ++i)
        for (int par : {father[i], mother[i]})
            if (par >= 0) ++count[static_cast<size_t>(par) + 1];
    std::partial_sum(count.begin(), count.end(), count.begin());
    p.child_begin = count;
    p.children.assign(static_cast<size_t>(count[N]), 0);
    std::vector<int> fill(count.begin(), count.end() - 1);
    for (size_t i = 0; i < N; ++i)
        for (int par : {father[i], mother[i]})
            if (par >= 0) p.children[static_cast<size_t>(fill[static_cast<size_t>(par)]++)] = static_cast<int>(i);

    p.father = std::move(father);
    p.mother = std::move(mother);
    p.twin_of = std::move(twin_of);
    p.row_of = std::move(row_of);
    return PEDPOLY_OK;
}

}  // namespace

int check(int n, const int* table, double allele_freq, const PedigreeColumns& columns, int* row) {
    return check_into(n, table, allele_freq, columns, nullptr, row);
}

int build(int n, const int* table, double allele_freq, const PedigreeColumns& columns, Pedigree& out, int* row) {
    const int code = check_into(n, table, allele_freq, columns, &out, row);
    if (code != PEDPOLY_OK) out = Pedigree{};
    return code;
}

}  // namespace pedpoly::core

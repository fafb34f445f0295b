#include "core/pedigree.h"

#include <algorithm>
#include <climits>
#include <map>
#include <new>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "core/genotype_consistency.h"
#include "pedpoly.h"

namespace pedpoly::core {

namespace {

// Host id -> row, in linear memory: a direct array when the ids are dense
// (the usual 1..n), else the (id, row) pairs sorted. Zero ids are not indexed.
class IdIndex {
public:
    // Indexes ids[0 .. n). Returns -1, or the first row (in table order) that
    // repeats an id or has id 0; *zero tells which.
    int build(const int* ids, size_t n, bool* zero) {
        *zero = false;
        long long lo = 0, hi = -1;
        size_t first_zero = n;
        for (size_t i = 0; i < n; ++i) {
            if (ids[i] == 0) {
                if (first_zero == n) first_zero = i;
                continue;
            }
            if (hi < lo) lo = hi = ids[i];
            lo = std::min<long long>(lo, ids[i]);
            hi = std::max<long long>(hi, ids[i]);
        }
        size_t first_repeat = n;
        if (hi >= lo && static_cast<unsigned long long>(hi - lo) < 2 * static_cast<unsigned long long>(n) + 16) {
            low_ = lo;
            dense_.assign(static_cast<size_t>(hi - lo + 1), -1);
            for (size_t i = 0; i < n && first_repeat == n; ++i) {
                if (ids[i] == 0) continue;
                int& slot = dense_[static_cast<size_t>(ids[i] - lo)];
                if (slot >= 0) first_repeat = i;
                else slot = static_cast<int>(i);
            }
        } else {
            sorted_.reserve(n);
            for (size_t i = 0; i < n; ++i)
                if (ids[i] != 0) sorted_.emplace_back(ids[i], static_cast<int>(i));
            std::sort(sorted_.begin(), sorted_.end());
            // A repeated id is blamed on its second occurrence.
            for (size_t j = 1; j < sorted_.size(); ++j)
                if (sorted_[j].first == sorted_[j - 1].first && (j < 2 || sorted_[j - 2].first != sorted_[j].first))
                    first_repeat = std::min(first_repeat, static_cast<size_t>(sorted_[j].second));
        }
        if (first_zero < first_repeat) {
            *zero = true;
            return static_cast<int>(first_zero);
        }
        return first_repeat < n ? static_cast<int>(first_repeat) : -1;
    }

    int row(int id) const {
        if (id == 0) return -1;
        if (!dense_.empty() || sorted_.empty()) {
            const long long at = static_cast<long long>(id) - low_;
            return at >= 0 && at < static_cast<long long>(dense_.size()) ? dense_[static_cast<size_t>(at)] : -1;
        }
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(id, INT_MIN));
        return it != sorted_.end() && it->first == id ? it->second : -1;
    }

private:
    long long low_ = 0;
    std::vector<int> dense_;
    std::vector<std::pair<int, int>> sorted_;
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

// An individual on a loop of the individual-family graph: the first edge
// (child to its family, in table order, then the family to its parents)
// that joins two nodes already connected closes a cycle through both ends.
int row_closing_a_loop(const std::vector<int>& father, const std::vector<int>& mother,
                       const std::vector<char>& in_part) {
    const size_t n = father.size();
    std::map<std::pair<int, int>, int> family_node;  // (father, mother) -> node n + k
    std::vector<int> uf(n);
    std::iota(uf.begin(), uf.end(), 0);
    auto join = [&](int a, int b) {
        const int ra = find(uf, a), rb = find(uf, b);
        if (ra == rb) return false;
        uf[static_cast<size_t>(ra)] = rb;
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        if (!in_part[i] || father[i] < 0) continue;
        auto [it, fresh] = family_node.emplace(std::make_pair(father[i], mother[i]), static_cast<int>(uf.size()));
        if (fresh) {
            uf.push_back(it->second);
            if (!join(it->second, father[i])) return father[i];
            if (!join(it->second, mother[i])) return mother[i];
        }
        if (!join(static_cast<int>(i), it->second)) return static_cast<int>(i);
    }
    return -1;
}

int fail(int code, int at, int* row) {
    if (row != nullptr) *row = at;
    return code;
}

// Every rule of a host table, in the order the codes are reported. On
// success `out` (when given) holds the validated pedigree.
// `whole_family`: a user's family that is split into parts afterwards, so
// the two rules of one peelable table (3 rows, a family) do not apply.
int check_into(int n, const int* table, double allele_freq, const PedigreeColumns& cols, Pedigree* out,
               int* row, bool whole_family, std::vector<int>* conflict) {
    if (row != nullptr) *row = -1;
    if (conflict != nullptr) conflict->clear();
    if (n < 0 || n > INT_MAX / 5) return fail(PEDPOLY_ERR_BAD_COUNT, -1, row);
    if (n < 3 && !whole_family) return fail(PEDPOLY_ERR_TOO_FEW_ROWS, -1, row);
    if (table == nullptr && n > 0) return fail(PEDPOLY_ERR_BAD_COUNT, -1, row);
    if (cols.n_classes < 1) return fail(PEDPOLY_ERR_BAD_ARGUMENT, -1, row);
    if (!(allele_freq >= 0.0 && allele_freq <= 1.0)) return fail(PEDPOLY_ERR_BAD_FREQUENCY, -1, row);

    const size_t N = static_cast<size_t>(n);
    // The table's columns, read in place.
    const int* id_cell = table;
    const int* father_cell = table + N;
    const int* mother_cell = table + 2 * N;
    const int* status_cell = table + 4 * N;
    IdIndex index;
    {
        bool zero = false;
        const int bad = index.build(id_cell, N, &zero);
        if (bad >= 0) return fail(zero ? PEDPOLY_ERR_ZERO_ID : PEDPOLY_ERR_DUPLICATE_ID, bad, row);
    }
    for (size_t i = 0; i < N; ++i) {
        const int at = static_cast<int>(i);
        if (status_cell[i] < 0 || status_cell[i] > 2) return fail(PEDPOLY_ERR_BAD_STATUS, at, row);
        if (cols.sex != nullptr && (cols.sex[i] < 0 || cols.sex[i] > 2)) return fail(PEDPOLY_ERR_BAD_SEX, at, row);
        if (cols.liability != nullptr && (cols.liability[i] < 0 || cols.liability[i] >= cols.n_classes))
            return fail(PEDPOLY_ERR_BAD_CLASS, at, row);
        if (cols.proband != nullptr &&
            (cols.proband[i] < 0 || cols.proband[i] > 1 || (cols.proband[i] == 1 && status_cell[i] == 0)))
            return fail(PEDPOLY_ERR_BAD_PROBAND, at, row);
        if (cols.genotype != nullptr && (cols.genotype[i] < 0 || cols.genotype[i] > 7))
            return fail(PEDPOLY_ERR_BAD_GENOTYPE, at, row);
    }
    // A zero father makes a founder whatever the mother cell holds.
    bool any_family = false;
    for (size_t i = 0; i < N; ++i) {
        if (father_cell[i] == 0) continue;
        if (mother_cell[i] == 0) return fail(PEDPOLY_ERR_ONE_PARENT, static_cast<int>(i), row);
        if (father_cell[i] == mother_cell[i]) return fail(PEDPOLY_ERR_SAME_PARENTS, static_cast<int>(i), row);
        any_family = true;
    }
    std::vector<int> father(N, -1), mother(N, -1);
    for (size_t i = 0; i < N; ++i) {
        if (father_cell[i] == 0) continue;
        const int f = index.row(father_cell[i]), m = index.row(mother_cell[i]);
        if (f < 0 || m < 0) return fail(PEDPOLY_ERR_MISSING_PARENT, static_cast<int>(i), row);
        father[i] = f;
        mother[i] = m;
    }
    index = IdIndex{};
    if (!any_family && !whole_family) return fail(PEDPOLY_ERR_NO_PARENTS, -1, row);
    // Parenthood fixes a sex: with a sex column, a father coded female, a
    // mother coded male, or (whatever the cell says) the father of one child
    // and the mother of another is a data error. Without one the host's
    // tables are taken as they are: the autosomal model does not depend on
    // which parent is which.
    if (cols.sex != nullptr) {
        const SexConflict conflict = sex_conflict(father, mother, cols.sex);
        if (conflict.kind != SexConflict::none) return fail(PEDPOLY_ERR_BAD_SEX, conflict.row, row);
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
        struct Group {
            int first;      // first row of the group
            int sex_row;    // first member of known sex, -1 while none
        };
        std::unordered_map<int, Group> groups;
        std::unordered_map<int, int> size;
        for (size_t i = 0; i < N; ++i) {
            const int g = cols.twin[i];
            if (g == 0) continue;
            const int sex_i = cols.sex != nullptr ? cols.sex[i] : 0;
            auto [it, fresh] = groups.emplace(g, Group{static_cast<int>(i), sex_i != 0 ? static_cast<int>(i) : -1});
            ++size[g];
            if (fresh) continue;
            Group& grp = it->second;
            const size_t a = static_cast<size_t>(grp.first);
            // Every known sex against the group's first known one, so that
            // male, unknown, female is refused too.
            const bool same_sex = sex_i == 0 || grp.sex_row < 0 || cols.sex[grp.sex_row] == sex_i;
            if (father[a] != father[i] || mother[a] != mother[i] || !same_sex)
                return fail(PEDPOLY_ERR_BAD_TWIN, static_cast<int>(i), row);
            if (grp.sex_row < 0 && sex_i != 0) grp.sex_row = static_cast<int>(i);
            twin_of[i] = static_cast<int>(a);
        }
        for (size_t i = 0; i < N; ++i)
            if (cols.twin[i] != 0 && size[cols.twin[i]] == 1) return fail(PEDPOLY_ERR_BAD_TWIN, static_cast<int>(i), row);
    }
    bool restricted = false;
    if (cols.genotype != nullptr)
        for (size_t i = 0; i < N && !restricted; ++i) restricted = cols.genotype[i] != 0 && cols.genotype[i] != 7;
    // Genotypes are checked on the built pedigree: a check alone builds one.
    Pedigree local;
    if (out == nullptr && !restricted) return PEDPOLY_OK;
    if (out == nullptr) out = &local;

    // The part that counts: the component, through parent links, of the
    // father of the first family met in table order.
    Pedigree& p = *out;
    p = Pedigree{};
    p.n = n;
    std::vector<int> uf(N);
    std::iota(uf.begin(), uf.end(), 0);
    for (size_t i = 0; i < N; ++i) {
        // Founder twins share a genotype though no parent links them.
        if (twin_of[i] != static_cast<int>(i))
            uf[static_cast<size_t>(find(uf, static_cast<int>(i)))] = find(uf, twin_of[i]);
        if (father[i] < 0) continue;
        if (p.root_father < 0) p.root_father = father[i];
        uf[static_cast<size_t>(find(uf, static_cast<int>(i)))] = find(uf, father[i]);
        uf[static_cast<size_t>(find(uf, mother[i]))] = find(uf, father[i]);
    }
    const int root = p.root_father >= 0 ? find(uf, p.root_father) : -1;  // none: a family checked whole
    p.in_part.assign(N, 0);
    for (size_t i = 0; i < N; ++i) p.in_part[i] = find(uf, static_cast<int>(i)) == root ? 1 : 0;

    p.id.assign(id_cell, id_cell + N);
    p.status.resize(N);
    p.sex.assign(N, 0);
    p.liability.assign(N, 0);
    p.proband.assign(N, 0);
    p.n_classes = cols.n_classes;
    for (size_t i = 0; i < N; ++i) {
        p.status[i] = static_cast<std::int8_t>(status_cell[i]);
        if (cols.sex != nullptr) p.sex[i] = static_cast<std::int8_t>(cols.sex[i]);
        if (cols.liability != nullptr) p.liability[i] = cols.liability[i];
        if (cols.proband != nullptr) p.proband[i] = static_cast<std::int8_t>(cols.proband[i]);
        if (p.status[i] != 0) ++p.phenotyped;
        if (!p.in_part[i]) continue;
        if (p.status[i] != 0) ++p.phenotyped_in_part;
        p.probands += p.proband[i];
        if (twin_of[i] != static_cast<int>(i)) p.has_twins = true;
    }

    // Loops and mates of the part: individuals and families form a forest
    // exactly when there is no loop; each extra edge is one independent cycle.
    // Sorted vectors instead of maps: this runs once per kavro and
    // eval_direct call, where small pedigrees dominate.
    std::vector<std::pair<int, int>> families, couples;  // (father, mother); couples unordered
    long long members = 0, edges = 0;
    for (size_t i = 0; i < N; ++i) {
        if (!p.in_part[i]) continue;
        ++members;
        if (father[i] < 0) continue;
        ++edges;  // child to its family
        families.emplace_back(father[i], mother[i]);
    }
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    edges += 2 * static_cast<long long>(families.size());  // each family to its two parents
    for (const auto& [f, m] : families) couples.emplace_back(std::min(f, m), std::max(f, m));
    std::sort(couples.begin(), couples.end());
    couples.erase(std::unique(couples.begin(), couples.end()), couples.end());
    std::vector<int> mates(N, 0);
    for (const auto& [a, b] : couples) {
        ++mates[static_cast<size_t>(a)];
        ++mates[static_cast<size_t>(b)];
    }
    for (size_t i = 0; i < N; ++i) {
        if (mates[i] > p.max_mates) {
            p.max_mates = mates[i];
            p.mates_row = mates[i] > 1 ? static_cast<int>(i) : -1;
        }
    }
    p.loops = members > 0 ? edges - (members + static_cast<long long>(families.size())) + 1 : 0;
    if (p.loops > 0) p.loop_row = row_closing_a_loop(father, mother, p.in_part);
    p.classic = p.classic_peel_applies();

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
    if (restricted) {
        p.genotype.resize(N);
        for (size_t i = 0; i < N; ++i)
            p.genotype[i] = static_cast<std::uint8_t>(cols.genotype[i] == 0 ? 7 : cols.genotype[i]);
        p.classic = false;
        std::vector<int> rows = genotype_conflict(p);
        if (!rows.empty()) {
            const int first = rows.front();
            if (conflict != nullptr) *conflict = std::move(rows);
            return fail(PEDPOLY_ERR_MENDELIAN, first, row);
        }
    }
    return PEDPOLY_OK;
}

template <class V>
std::size_t capacity_bytes(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

template <class V>
void release(V& v) {
    V().swap(v);
}

}  // namespace

int Pedigree::row(int host_id) const {
    for (size_t i = 0; i < id.size(); ++i)
        if (id[i] == host_id) return static_cast<int>(i);
    return -1;
}

std::size_t Pedigree::bytes() const {
    return capacity_bytes(id) + capacity_bytes(father) + capacity_bytes(mother) + capacity_bytes(status) +
           capacity_bytes(sex) + capacity_bytes(liability) + capacity_bytes(proband) + capacity_bytes(twin_of) +
           capacity_bytes(genotype) + capacity_bytes(in_part) + capacity_bytes(child_begin) + capacity_bytes(children);
}

void keep_only_what_the_peel_reads(Pedigree& ped) {
    release(ped.id);
    release(ped.sex);
    release(ped.child_begin);
    release(ped.children);
}

// Memory running out while checking is an answer, not an exception: callers
// are C entries.
SexConflict sex_conflict(const std::vector<int>& father, const std::vector<int>& mother, const int* sex) {
    const size_t n = father.size();
    // Each parent's role, and its first child and count of children in either.
    std::vector<char> role(n, 0);
    std::vector<int> first_as[3], count_as[3];
    for (int side = 1; side <= 2; ++side) {
        first_as[side].assign(n, -1);
        count_as[side].assign(n, 0);
    }
    for (size_t i = 0; i < n; ++i) {
        if (father[i] < 0) continue;
        for (int side = 1; side <= 2; ++side) {
            const size_t p = static_cast<size_t>(side == 1 ? father[i] : mother[i]);
            if (role[p] == 0) role[p] = static_cast<char>(sex[p] == 1 || sex[p] == 2 ? sex[p] : side);
            if (first_as[side][p] < 0) first_as[side][p] = static_cast<int>(i);
            ++count_as[side][p];
        }
    }
    auto denied = [&](size_t child, int side) {
        const size_t p = static_cast<size_t>(side == 1 ? father[child] : mother[child]);
        return role[p] != side;
    };
    SexConflict c;
    for (size_t i = 0; i < n; ++i) {
        if (father[i] < 0) continue;
        for (int side = 1; side <= 2; ++side) {
            if (!denied(i, side)) continue;
            const int p = side == 1 ? father[i] : mother[i];
            const size_t pp = static_cast<size_t>(p);
            c.denied_role = side;
            c.child = first_as[side][pp];
            if (sex[pp] != 0 && count_as[3 - side][pp] == 0) {
                c.kind = SexConflict::coded_against;
                c.row = p;
                c.children = count_as[side][pp];
            } else if (denied(i, 3 - side)) {
                c = SexConflict{};
                c.kind = SexConflict::swapped;
                c.row = static_cast<int>(i);
            } else {
                c.kind = SexConflict::both_roles;
                c.row = p;
                c.other = first_as[3 - side][pp];
            }
            return c;
        }
    }
    return c;
}

SexConflict sex_conflict(int n, const int* table, const int* sex) {
    const size_t N = n > 0 ? static_cast<size_t>(n) : 0;
    std::unordered_map<int, int> row_of;
    for (size_t i = 0; i < N; ++i) row_of.emplace(table[i], static_cast<int>(i));
    auto row = [&](int id) {
        auto it = row_of.find(id);
        return it == row_of.end() ? -1 : it->second;
    };
    std::vector<int> father(N, -1), mother(N, -1);
    for (size_t i = 0; i < N; ++i) {
        const int f = row(table[i + N]), m = row(table[i + 2 * N]);
        if (table[i + N] == 0 || f < 0 || m < 0) continue;
        father[i] = f;
        mother[i] = m;
    }
    std::vector<int> valid(N, 0);  // a sex cell out of range is its own problem
    for (size_t i = 0; i < N; ++i) valid[i] = sex != nullptr && sex[i] >= 0 && sex[i] <= 2 ? sex[i] : 0;
    return sex_conflict(father, mother, valid.data());
}

int check(int n, const int* table, double allele_freq, const PedigreeColumns& columns, int* row,
          std::vector<int>* conflict) {
    try {
        return check_into(n, table, allele_freq, columns, nullptr, row, false, conflict);
    } catch (const std::bad_alloc&) {
        return fail(PEDPOLY_ERR_NO_MEMORY, -1, row);
    }
}

int check_family(int n, const int* table, double allele_freq, const PedigreeColumns& columns, int* row,
                 std::vector<int>* conflict) {
    try {
        return check_into(n, table, allele_freq, columns, nullptr, row, true, conflict);
    } catch (const std::bad_alloc&) {
        return fail(PEDPOLY_ERR_NO_MEMORY, -1, row);
    }
}

int build(int n, const int* table, double allele_freq, const PedigreeColumns& columns, Pedigree& out, int* row,
          std::vector<int>* conflict) {
    int code;
    try {
        code = check_into(n, table, allele_freq, columns, &out, row, false, conflict);
    } catch (const std::bad_alloc&) {
        code = fail(PEDPOLY_ERR_NO_MEMORY, -1, row);
    }
    if (code != PEDPOLY_OK) out = Pedigree{};
    return code;
}

}  // namespace pedpoly::core

/*
 * Marks the probands and their ancestors, joins the marked rows through their parents' matings in
 * a union-find, and turns each connected part into either one count or a small pedigree of its
 * own. Roots are read after the last join, since a join can change them. Mating nodes are numbered
 * after the n individuals, so arrays indexed by root take the size of the union-find, not n. The
 * caller's result may be partly filled when the return code is not OK.
 */
#include "analysis/proband_groups.h"

#include <cstddef>
#include <new>
#include <unordered_map>

#include "pedpoly.h"

namespace pedpoly::analysis {

namespace {

// Union-find over individuals and matings, with a loop flag: joining two
// nodes already joined closes a cycle of the individual-mating graph.
class Components {
public:
    // Each node starts as its own root with no loop, so a node that is never joined is a part of
    // one.
    explicit Components(std::size_t n) : up_(n), loop_(n, 0) {
        for (std::size_t i = 0; i < n; ++i) up_[i] = i;
    }
    // The new node's index is the old size, so indices handed out before stay valid as the vectors
    // grow.
    std::size_t add() {
        up_.push_back(up_.size());
        loop_.push_back(0);
        return up_.size() - 1;
    }
    // The first loop finds the root, the second points every node on the way straight at it. This
    // writes to up_, so even a lookup is not const.
    std::size_t find(std::size_t a) {
        std::size_t r = a;
        while (up_[r] != r) r = up_[r];
        while (up_[a] != r) {
            const std::size_t next = up_[a];
            up_[a] = r;
            a = next;
        }
        return r;
    }
    // The root of `a` stays the root of the union. split_probands passes the mating first, so a
    // part with a mating has a mating node as its root, which its test for a lone founder relies
    // on.
    void join(std::size_t a, std::size_t b) {
        a = find(a), b = find(b);
        if (a == b) {
            loop_[a] = 1;
            return;
        }
        up_[b] = a;
        // The flag is read at the root alone, so the absorbed root's flag must be carried over
        // here.
        loop_[a] = static_cast<char>(loop_[a] | loop_[b]);
    }
    bool loop(std::size_t a) { return loop_[find(a)] != 0; }
    std::size_t size() const { return up_.size(); }

private:
    std::vector<std::size_t> up_;
    std::vector<char> loop_;
};

// One part of several probands (or a looped one) as a pedigree: `rows` of
// `ped`, in order.
int group_pedigree(const core::Pedigree& ped, const std::vector<int>& rows, std::vector<int>& local,
                   core::Pedigree& out) {
    const std::size_t n = rows.size();
    // `local` is shared by all groups and not reset between them. A row's parents are in its own
    // part, so the lookups below meet entries written here for this group.
    for (std::size_t k = 0; k < n; ++k) local[static_cast<std::size_t>(rows[k])] = static_cast<int>(k);
    // Five columns of n entries, one after another; the fourth stays 0. For rows {2, 5, 7} where 7
    // is the child of 2 and 5, table[2] = 3, table[3 + 2] = 1 and table[6 + 2] = 2.
    std::vector<int> table(5 * n, 0), twin(n, 0), liability(n, 0), sex(n, 0), genotype(n, 0);
    // Twin groups with two members or more here keep their code.
    std::unordered_map<int, int> twins_here;
    if (ped.has_twins && !ped.twin_of.empty())
        for (int r : rows) ++twins_here[ped.twin_of[static_cast<std::size_t>(r)]];
    for (std::size_t k = 0; k < n; ++k) {
        const auto r = static_cast<std::size_t>(rows[k]);
        table[k] = static_cast<int>(k) + 1;
        if (ped.father[r] >= 0) {
            table[n + k] = local[static_cast<std::size_t>(ped.father[r])] + 1;
            table[2 * n + k] = local[static_cast<std::size_t>(ped.mother[r])] + 1;
        }
        const bool proband = ped.proband[r] != 0 && (ped.in_part.empty() || ped.in_part[r]);
        table[4 * n + k] = proband ? ped.status[r] : 0;
        if (!twins_here.empty()) {
            const int first = ped.twin_of[r];
            // The added 1 keeps code 0 free for rows without a twin here.
            if (twins_here[first] >= 2) twin[k] = first + 1;
        }
        liability[k] = ped.liability.empty() ? 0 : ped.liability[r];
        if (proband) genotype[k] = ped.allowed(static_cast<int>(r));  // the probands' genotypes, as their phenotypes
        sex[k] = ped.sex.empty() ? 0 : ped.sex[r];
    }
    core::PedigreeColumns columns;
    columns.twin = twin.data();
    columns.liability = liability.data();
    columns.n_classes = ped.n_classes;
    if (!ped.genotype.empty()) columns.genotype = genotype.data();
    if (!ped.sex.empty()) columns.sex = sex.data();
    return core::build(static_cast<int>(n), table.data(), 0.5, columns, out, nullptr);
}

}  // namespace

int split_probands(const core::Pedigree& ped, ProbandSplit& out, bool closed_forms, bool founder_closed_forms) {
    try {
        out.lone.assign(static_cast<std::size_t>(ped.n_classes), {});
        out.groups.clear();
        // `lone` already has its n_classes entries here, so callers can index it by class even
        // with no proband.
        if (ped.proband.empty() || ped.probands == 0) return PEDPOLY_OK;
        const std::size_t n = static_cast<std::size_t>(ped.n);
        auto is_proband = [&](std::size_t r) {
            return ped.proband[r] != 0 && ped.status[r] != 0 && (ped.in_part.empty() || ped.in_part[r]);
        };
        // The probands and their ancestors.
        std::vector<char> keep(n, 0);
        std::vector<int> stack;
        for (std::size_t r = 0; r < n; ++r)
            if (is_proband(r)) stack.push_back(static_cast<int>(r));
        // An ancestor reached through several descendants is pushed more than once but expanded
        // once. The mother is pushed unchecked: a row has both parents or neither.
        while (!stack.empty()) {
            const auto r = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            if (keep[r]) continue;
            keep[r] = 1;
            if (ped.father[r] >= 0) {
                stack.push_back(ped.father[r]);
                stack.push_back(ped.mother[r]);
            }
        }
        // Their parts: each kept child joins its parents' mating, and each
        // parent joins it once, so a cycle shows as a join within a part.
        Components parts(n);
        std::unordered_map<long long, std::size_t> matings;
        for (std::size_t r = 0; r < n; ++r) {
            if (!keep[r] || ped.father[r] < 0) continue;
            // Unique for each pair because the mother's index is below n: with n = 10, father 3
            // and mother 7 give 37.
            const long long key = static_cast<long long>(ped.father[r]) * static_cast<long long>(n) + ped.mother[r];
            auto it = matings.find(key);
            // The parents join at the mating's first child only. Joining them again for a second
            // kept sib would flag a loop where there is none.
            if (it == matings.end()) {
                const std::size_t m = parts.add();
                it = matings.emplace(key, m).first;
                parts.join(m, static_cast<std::size_t>(ped.father[r]));
                parts.join(m, static_cast<std::size_t>(ped.mother[r]));
            }
            parts.join(it->second, r);
        }
        // Probands of each part (indexed by its root); lone ones counted at once.
        std::vector<int> probands_of(parts.size(), 0);
        for (std::size_t r = 0; r < n; ++r)
            if (is_proband(r)) ++probands_of[parts.find(r)];
        std::vector<int> group_of(parts.size(), -1);
        std::vector<std::vector<int>> group_rows;
        for (std::size_t r = 0; r < n; ++r) {
            if (!keep[r]) continue;
            const std::size_t root = parts.find(r);
            // A founder in no kept mating is the root of a part of its own.
            const bool founder_alone = ped.father[r] < 0 && root == r;
            // The ancestors of a lone proband are skipped and the proband itself is counted once.
            // With closed_forms false, only a proband founder without a kept mating gets here.
            if (probands_of[root] == 1 && !parts.loop(root) &&
                (closed_forms || (founder_closed_forms && is_proband(r) && founder_alone))) {
                if (!is_proband(r)) continue;
                const int c = ped.liability.empty() ? 0 : ped.liability[r];
                const int kind = lone_kind(ped.status[r], ped.allowed(static_cast<int>(r)));
                ++out.lone[static_cast<std::size_t>(c)][static_cast<std::size_t>(kind)];
                continue;
            }
            // Groups are numbered by their first row, and r only increases, so each group keeps
            // its rows in pedigree order.
            if (group_of[root] < 0) {
                group_of[root] = static_cast<int>(group_rows.size());
                group_rows.emplace_back();
            }
            group_rows[static_cast<std::size_t>(group_of[root])].push_back(static_cast<int>(r));
        }
        std::vector<int> local(group_rows.empty() ? 0 : n, -1);
        out.groups.resize(group_rows.size());
        for (std::size_t k = 0; k < group_rows.size(); ++k) {
            const int code = group_pedigree(ped, group_rows[k], local, out.groups[k]);
            if (code != PEDPOLY_OK) return code;
        }
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // namespace pedpoly::analysis

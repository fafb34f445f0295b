/*
 * Makes random pedigrees as GeneralRow lists and turns such lists into core::Pedigree by two
 * routes: hand_pedigree fills the fields itself, built_pedigree goes through core::build. The
 * generators number people by row position while they work, which lets them find a person as
 * rows[id - 1]; shuffling and renaming therefore come last. Throughout, father 0 marks a founder,
 * and a nonzero father means that the mother is given too. parents_first orders the rows for a
 * walk from ancestors to descendants.
 */
#include "support/general_pedigree.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "support/table_rows.h"

namespace pedpoly::testing {

namespace {

// Finds the root of x in the union-find forest, pointing each visited node at its grandparent to
// shorten later searches.
int find(std::vector<int>& uf, int x) {
    while (uf[static_cast<size_t>(x)] != x) x = uf[static_cast<size_t>(x)] = uf[static_cast<size_t>(uf[static_cast<size_t>(x)])];
    return x;
}

}  // namespace

// Works in row numbers instead of ids and does not validate the table: ids must be unique, and a
// parent id with no row makes row_of.at throw. It first joins relatives into components, then
// takes counts within one component, then lists the children of everyone.
core::Pedigree hand_pedigree(const std::vector<GeneralRow>& rows, int n_classes) {
    core::Pedigree p;
    const int n = static_cast<int>(rows.size());
    const size_t un = rows.size();
    p.n = n;
    p.n_classes = n_classes;
    std::map<int, int> row_of;
    for (int r = 0; r < n; ++r) row_of[rows[static_cast<size_t>(r)].id] = r;
    p.id.resize(un);
    p.father.assign(un, -1);
    p.mother.assign(un, -1);
    p.status.resize(un);
    p.sex.resize(un);
    p.liability.resize(un);
    p.proband.assign(un, 0);
    p.twin_of.resize(un);
    p.in_part.assign(un, 0);
    std::map<int, int> first_of_group;
    for (int r = 0; r < n; ++r) {
        const GeneralRow& g = rows[static_cast<size_t>(r)];
        const size_t u = static_cast<size_t>(r);
        p.id[u] = g.id;
        if (g.father != 0) {
            p.father[u] = row_of.at(g.father);
            p.mother[u] = row_of.at(g.mother);
        }
        p.status[u] = static_cast<std::int8_t>(g.status);
        p.sex[u] = static_cast<std::int8_t>(g.sex);
        p.liability[u] = g.liability;
        // A person without a twin points to their own row. In a group, emplace keeps the first row
        // seen, so twins in rows 2 and 5 both get 2. A label used by one person alone does not set
        // has_twins.
        p.twin_of[u] = r;
        if (g.twin != 0) {
            auto it = first_of_group.emplace(g.twin, r).first;
            p.twin_of[u] = it->second;
            if (it->second != r) p.has_twins = true;
        }
        if (g.status != 0) ++p.phenotyped;
    }
    std::vector<int> uf(un);
    std::iota(uf.begin(), uf.end(), 0);
    for (int r = 0; r < n; ++r) {
        if (p.father[static_cast<size_t>(r)] < 0) continue;
        // The first row with parents picks the component that becomes the part; the rows joined to
        // this father belong to it.
        if (p.root_father < 0) p.root_father = p.father[static_cast<size_t>(r)];
        uf[static_cast<size_t>(find(uf, r))] = find(uf, p.father[static_cast<size_t>(r)]);
        uf[static_cast<size_t>(find(uf, p.mother[static_cast<size_t>(r)]))] = find(uf, p.father[static_cast<size_t>(r)]);
    }
    std::set<std::pair<int, int>> families;
    std::map<int, std::set<int>> mates;
    long long members = 0, edges = 0;
    // With no child in the table there is no part: in_part stays 0 for everyone and loops becomes
    // 0.
    if (p.root_father >= 0) {
        const int root = find(uf, p.root_father);
        for (int r = 0; r < n; ++r) {
            const size_t u = static_cast<size_t>(r);
            if (find(uf, r) != root) continue;
            p.in_part[u] = 1;
            ++members;
            if (p.status[u] != 0) ++p.phenotyped_in_part;
            if (p.father[u] < 0) continue;
            ++edges;
            // The graph has a node for each person and each distinct couple. A child adds one edge
            // to its parents' couple, and a couple adds two edges to its members the first time it
            // is met.
            if (families.emplace(p.father[u], p.mother[u]).second) edges += 2;
            // Sets keep a couple with several children from counting as several mates.
            mates[p.father[u]].insert(p.mother[u]);
            mates[p.mother[u]].insert(p.father[u]);
        }
    }
    for (const auto& [r, s] : mates) p.max_mates = std::max(p.max_mates, static_cast<int>(s.size()));
    // Edges - nodes + 1 counts the independent cycles of a connected graph, which is why only the
    // part is counted. A trio has 3 edges and 4 nodes, giving 0; a brother and sister with a
    // child, plus their parents, have 7 edges and 7 nodes, giving 1.
    p.loops = members == 0 ? 0 : edges - (members + static_cast<long long>(families.size())) + 1;
    p.classic = p.loops == 0 && p.max_mates <= 1 && !p.has_twins && n_classes == 1;
    // Children are stored in one array, those of row r from child_begin[r] up to child_begin[r +
    // 1]. Counts go one slot late so that the running sum turns them into starts. Father 0, mother
    // 1 and child 2 give child_begin 0, 1, 2, 2 and children 2, 2: each child is listed under both
    // parents.
    p.child_begin.assign(un + 1, 0);
    for (int r = 0; r < n; ++r)
        if (p.father[static_cast<size_t>(r)] >= 0) {
            ++p.child_begin[static_cast<size_t>(p.father[static_cast<size_t>(r)]) + 1];
            ++p.child_begin[static_cast<size_t>(p.mother[static_cast<size_t>(r)]) + 1];
        }
    for (size_t r = 0; r < un; ++r) p.child_begin[r + 1] += p.child_begin[r];
    p.children.resize(static_cast<size_t>(p.child_begin.back()));
    // A separate copy of the starts serves as write cursors, leaving child_begin intact.
    std::vector<int> fill(p.child_begin.begin(), p.child_begin.end() - 1);
    for (int r = 0; r < n; ++r)
        if (p.father[static_cast<size_t>(r)] >= 0) {
            p.children[static_cast<size_t>(fill[static_cast<size_t>(p.father[static_cast<size_t>(r)])]++)] = r;
            p.children[static_cast<size_t>(fill[static_cast<size_t>(p.mother[static_cast<size_t>(r)])]++)] = r;
        }
    return p;
}

// Grows a pedigree from one couple by adding children to old or new couples. Parents are drawn
// from people already present and children are new rows, so nobody can be their own ancestor, but
// loops and several mates can arise. At least the two first founders are returned, even for a
// smaller opt.size.
std::vector<GeneralRow> random_general_pedigree(std::mt19937_64& rng, const GeneralPedigreeOptions& opt) {
    auto chance = [&](double q) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < q; };
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<GeneralRow> rows;
    int next_twin = 1;
    auto status = [&]() { return chance(opt.p_phenotyped) ? (chance(opt.p_affected) ? 2 : 1) : 0; };
    auto add = [&](int father, int mother, int sex) {
        GeneralRow r;
        r.id = static_cast<int>(rows.size()) + 1;
        r.father = father;
        r.mother = mother;
        r.sex = sex;
        r.status = status();
        r.liability = uniform(0, opt.n_classes - 1);
        rows.push_back(r);
        return r.id;
    };
    std::vector<int> males, females;
    males.push_back(add(0, 0, 1));
    females.push_back(add(0, 0, 2));
    int founders_left = std::max(0, opt.founders - 2);
    bool first = true;
    while (static_cast<int>(rows.size()) < opt.size) {
        int f, m;
        if (first) {
            f = males[0];
            m = females[0];
            first = false;
        } else {
            // Now and then a new founder marries in; otherwise two existing people.
            const bool new_father = founders_left > 0 && chance(0.35);
            // At most one of the two parents is new. While founders are left, a father marries in
            // with probability 0.35 and a mother with 0.65 * 0.5 = 0.325.
            const bool new_mother = !new_father && founders_left > 0 && chance(0.5);
            // A new founder needs a row and so does a first child. With 9 rows and size 10 this
            // stops at 9 and does not add a childless founder.
            if (static_cast<int>(rows.size()) + 2 > opt.size && (new_father || new_mother)) break;
            f = new_father ? add(0, 0, 1) : males[static_cast<size_t>(uniform(0, static_cast<int>(males.size()) - 1))];
            m = new_mother ? add(0, 0, 2) : females[static_cast<size_t>(uniform(0, static_cast<int>(females.size()) - 1))];
            if (new_father) males.push_back(f), --founders_left;
            if (new_mother) females.push_back(m), --founders_left;
        }
        const int kids = uniform(1, 3);
        for (int k = 0; k < kids && static_cast<int>(rows.size()) < opt.size; ++k) {
            const int sex = uniform(1, 2);
            const int c = add(f, m, sex);
            (sex == 1 ? males : females).push_back(c);
            // A twin comes on top of the drawn number of kids, if a row is left. It shares parents
            // and sex but draws its own status and liability.
            if (static_cast<int>(rows.size()) < opt.size && chance(opt.p_twin)) {
                const int t = add(f, m, sex);
                (sex == 1 ? males : females).push_back(t);
                rows[static_cast<size_t>(c - 1)].twin = next_twin;
                rows[static_cast<size_t>(t - 1)].twin = next_twin;
                ++next_twin;
            }
        }
    }
    if (opt.shuffle || opt.random_ids) {
        std::vector<GeneralRow> out = rows;
        if (opt.shuffle) std::shuffle(out.begin(), out.end(), rng);
        if (opt.random_ids) {
            std::map<int, int> rename;
            std::unordered_set<int> used;
            for (const GeneralRow& r : rows) {
                int id;
                // Draws again until the id is unused, so two people cannot end up sharing one.
                do id = uniform(1, 1000000); while (!used.insert(id).second);
                rename[r.id] = id;
            }
            for (GeneralRow& r : out) {
                r.id = rename[r.id];
                // Founders keep 0 as their parents; looking 0 up in rename would insert a new
                // entry.
                if (r.father != 0) r.father = rename[r.father], r.mother = rename[r.mother];
            }
        }
        return out;
    }
    return rows;
}

int built_pedigree(const std::vector<GeneralRow>& rows, int n_classes, double allele_freq, core::Pedigree& out) {
    const std::vector<int> table = general_table(rows);
    std::vector<int> twin, liability, sex, genotype;
    for (const GeneralRow& r : rows) {
        twin.push_back(r.twin);
        liability.push_back(r.liability);
        sex.push_back(r.sex);
        genotype.push_back(r.genotype);
    }
    // cols takes pointers into the vectors above, so they must be completely filled first and stay
    // alive through the build call.
    core::PedigreeColumns cols;
    cols.genotype = genotype.data();
    cols.twin = twin.data();
    cols.liability = liability.data();
    cols.sex = sex.data();
    cols.n_classes = n_classes;
    return core::build(static_cast<int>(rows.size()), table.data(), allele_freq, cols, out, nullptr);
}

std::vector<int> general_table(const std::vector<GeneralRow>& rows) { return column_major(rows); }

// Returns the same family under new ids, new twin labels and a new row order, so parents may come
// after their children.
std::vector<GeneralRow> shuffle_and_rename(std::mt19937_64& rng, const std::vector<GeneralRow>& rows) {
    std::vector<GeneralRow> out = rows;
    std::shuffle(out.begin(), out.end(), rng);
    std::map<int, int> rename;
    std::unordered_set<int> used;
    for (const GeneralRow& r : rows) {
        int id;
        do id = std::uniform_int_distribution<int>(1, 1 << 30)(rng); while (!used.insert(id).second);
        rename[r.id] = id;
    }
    std::map<int, int> twin_rename;
    int next = 1;
    for (GeneralRow& r : out) {
        r.id = rename[r.id];
        if (r.father != 0) r.father = rename[r.father], r.mother = rename[r.mother];
        if (r.twin != 0) {
            auto it = twin_rename.emplace(r.twin, 1000 + 7 * next).first;
            // True only for a label just inserted, so next moves on once per group. Labels 4, 4, 9
            // become 1007, 1007, 1014.
            if (it->second == 1000 + 7 * next) ++next;
            r.twin = it->second;
        }
    }
    return out;
}

// A loop-free pedigree of n people: couples of a descendant and a new
// founder with 1-4 children each, about half phenotyped.
std::vector<GeneralRow> random_loop_free_rows(int n, std::mt19937_64& rng) {
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    std::vector<GeneralRow> rows;
    auto add = [&](int father, int mother, int sex) {
        GeneralRow r;
        r.id = static_cast<int>(rows.size()) + 1;
        r.father = father;
        r.mother = mother;
        r.sex = sex;
        r.status = chance(0.5) ? (chance(0.35) ? 2 : 1) : 0;
        rows.push_back(r);
        return r.id;
    };
    // Holds the ids of people without a mate. Each is taken out once and paired with a new
    // founder, which rules out loops and second mates.
    std::vector<int> single{add(0, 0, 1)};
    while (static_cast<int>(rows.size()) < n && !single.empty()) {
        const std::size_t pick = rng() % single.size();
        const int x = single[pick];
        // Overwriting the pick with the last entry removes it without shifting the rest; the order
        // does not matter for a random draw.
        single[pick] = single.back();
        single.pop_back();
        // Children start with sex 0, meaning undecided. One picked to mate becomes 1 here, and
        // this is stored so that it agrees with their role as father.
        const int sex = rows[static_cast<std::size_t>(x - 1)].sex != 0 ? rows[static_cast<std::size_t>(x - 1)].sex : 1;
        rows[static_cast<std::size_t>(x - 1)].sex = sex;
        const int mate = add(0, 0, 3 - sex);
        const int kids = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < kids && static_cast<int>(rows.size()) < n; ++k)
            single.push_back(sex == 1 ? add(x, mate, 0) : add(mate, x, 0));
    }
    // Only those who never mated are still undecided, so a random sex cannot contradict a parent's
    // role.
    for (GeneralRow& r : rows)
        if (r.sex == 0) r.sex = chance(0.5) ? 1 : 2;
    return rows;
}

// Sweeps over the rows until all are placed, taking a person once both parents are in. For a child
// in row 0 and its parents in rows 1 and 2, the first sweep places 1 and 2, the second 0.
// twin_first records the twin placed first in this order, which need not be the one in the lowest
// row.
OracleOrder parents_first(const std::vector<GeneralRow>& rows) {
    OracleOrder o;
    const std::size_t n = rows.size();
    for (std::size_t i = 0; i < n; ++i) o.index[rows[i].id] = i;
    std::vector<char> placed(n, 0);
    while (o.order.size() < n) {
        bool progress = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (placed[i]) continue;
            const GeneralRow& r = rows[i];
            if (r.father != 0 && !(placed[o.index.at(r.father)] && placed[o.index.at(r.mother)])) continue;
            placed[i] = 1;
            o.order.push_back(i);
            if (r.twin != 0) o.twin_first.emplace(r.twin, i);
            progress = true;
        }
        // A sweep that places nobody means everyone left waits for another person who is also
        // left, so further sweeps would never end.
        if (!progress) throw std::runtime_error("oracle: the pedigree has a cycle");
    }
    return o;
}

}  // namespace pedpoly::testing

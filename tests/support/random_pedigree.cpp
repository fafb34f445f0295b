/*
 * Grows a pedigree in a Builder, then optionally renames the ids and shuffles the rows. While it
 * grows, ids run from 1 and a person's row sits at id minus 1, which the indexing of rows and
 * has_mate relies on, so renaming and shuffling come last. Each choice draws from the caller's
 * generator, so the same generator state repeats the same pedigree.
 */
#include "support/random_pedigree.h"

#include <algorithm>
#include <unordered_set>

namespace pedpoly::testing {

namespace {

struct Builder {
    std::mt19937_64& rng;
    const RandomPedigreeOptions& opt;
    std::vector<PedRow> rows;
    // Parallel to rows: 1 once the person belongs to a couple. grow marries only people still at
    // 0.
    std::vector<char> has_mate;
    int phenotyped = 0;

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }

    // Without max_size the limit leaves room for a last family: size 10 and max_children 4 give
    // 18.
    int cap() const { return opt.max_size > 0 ? opt.max_size : opt.size + opt.max_children + 4; }

    int status() {
        if (opt.max_phenotyped >= 0 && phenotyped >= opt.max_phenotyped) return 0;
        if (!chance(opt.p_phenotyped)) return 0;
        ++phenotyped;
        return chance(opt.p_affected) ? 2 : 1;
    }

    int add(int father, int mother) {
        PedRow r;
        r.id = static_cast<int>(rows.size()) + 1;
        r.father = father;
        r.mother = mother;
        r.aux = uniform(-5, 5);
        r.status = status();
        rows.push_back(r);
        has_mate.push_back(0);
        return r.id;
    }

    void add_children(int father, int mother, int count) {
        for (int k = 0; k < count && static_cast<int>(rows.size()) < cap(); ++k) add(father, mother);
    }

    // A mate for x (founder or with parents of its own) and their children.
    void marry(int x) {
        int mate = add(0, 0);
        has_mate[static_cast<size_t>(x - 1)] = 1;
        has_mate[static_cast<size_t>(mate - 1)] = 1;
        bool x_is_father = chance(0.5);
        int f = x_is_father ? x : mate, m = x_is_father ? mate : x;
        add_children(f, m, uniform(1, opt.max_children));
        if (chance(0.3) && static_cast<int>(rows.size()) + 2 < cap()) give_parents(mate);
    }

    // Parents (new founders) above founder x, with maybe some siblings of x.
    void give_parents(int x) {
        int f = add(0, 0), m = add(0, 0);
        has_mate[static_cast<size_t>(f - 1)] = 1;
        has_mate[static_cast<size_t>(m - 1)] = 1;
        // Taken only after both parents are added, because push_back may move the rows; it is not
        // used after add_children for the same reason.
        PedRow& r = rows[static_cast<size_t>(x - 1)];
        r.father = f;
        r.mother = m;
        add_children(f, m, uniform(0, opt.max_children - 1));
    }

    void grow() {
        int f = add(0, 0), m = add(0, 0);
        has_mate[0] = has_mate[1] = 1;
        add_children(f, m, uniform(1, opt.max_children));
        while (static_cast<int>(rows.size()) < opt.size && static_cast<int>(rows.size()) < cap()) {
            if (chance(opt.p_up)) {
                std::vector<int> founders;
                for (const PedRow& r : rows)
                    if (r.father == 0) founders.push_back(r.id);
                // When two more people do not fit, the step falls through to the marriage branch,
                // which needs the same room and ends the growth.
                if (!founders.empty() && static_cast<int>(rows.size()) + 2 <= cap()) {
                    give_parents(founders[static_cast<size_t>(uniform(0, static_cast<int>(founders.size()) - 1))]);
                    continue;
                }
            }
            std::vector<int> single;
            for (const PedRow& r : rows)
                if (!has_mate[static_cast<size_t>(r.id - 1)]) single.push_back(r.id);
            if (single.empty() || static_cast<int>(rows.size()) + 2 > cap()) break;  // a mate needs a child
            marry(single[static_cast<size_t>(uniform(0, static_cast<int>(single.size()) - 1))]);
        }
    }
};

}  // namespace

std::vector<PedRow> random_pedigree(std::mt19937_64& rng, const RandomPedigreeOptions& opt) {
    Builder b{rng, opt, {}, {}, 0};
    b.grow();
    std::vector<PedRow> rows = b.rows;
    if (opt.random_ids) {
        std::unordered_set<int> used;
        // Old id to new id. Slot 0 stays unused because 0 means no parent.
        std::vector<int> map(rows.size() + 1, 0);
        for (size_t i = 1; i < map.size(); ++i) {
            int v;
            do {
                // Redrawn until nonzero and unused, so that parent links stay unambiguous.
                v = b.uniform(-1000000, 1000000);
            } while (v == 0 || used.count(v) != 0);
            used.insert(v);
            map[i] = v;
        }
        for (PedRow& r : rows) {
            r.id = map[static_cast<size_t>(r.id)];
            if (r.father != 0) r.father = map[static_cast<size_t>(r.father)];
            if (r.mother != 0) r.mother = map[static_cast<size_t>(r.mother)];
        }
    }
    if (opt.shuffle) std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

std::vector<int> to_table(const std::vector<PedRow>& rows) {
    const size_t n = rows.size();
    std::vector<int> t(5 * n);
    // With n = 3, the mother of row 1 lands at 1 + 2 * 3 = 7.
    for (size_t i = 0; i < n; ++i) {
        t[i] = rows[i].id;
        t[i + n] = rows[i].father;
        t[i + 2 * n] = rows[i].mother;
        t[i + 3 * n] = rows[i].aux;
        t[i + 4 * n] = rows[i].status;
    }
    return t;
}

int phenotyped_count(const std::vector<PedRow>& rows) {
    int k = 0;
    for (const PedRow& r : rows) k += (r.status == 1 || r.status == 2) ? 1 : 0;
    return k;
}

}  // namespace pedpoly::testing

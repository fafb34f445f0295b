/*
 * Tests whether the rows' genotype masks can be met together by Mendelian inheritance and, if not,
 * picks out a small set of rows to blame. In a mask, bit g set means genotype g is allowed, so 7
 * is no restriction. The family structure is indexed once and then tested against one mask vector
 * after another, since the search for the blame keeps lifting restrictions and asking again. Each
 * test prunes genotypes family by family; a pedigree with loops that passes goes on to the
 * caller's decider, when there is one.
 */
#include "core/genotype_consistency.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "pedpoly.h"

namespace pedpoly::core {

namespace {

// Genotypes a child of parents with unordered genotypes a and b can have.
constexpr std::uint8_t kChildren[3][3] = {{1, 3, 2}, {3, 7, 6}, {2, 6, 4}};

// Genotypes a child can have from parents allowed `fm` and `mm`.
int children_of(int fm, int mm) {
    // Unites the results over every allowed pair of parent genotypes: children_of(1, 7) joins 1, 3
    // and 2 into 3, so a 1/1 parent rules out a 2/2 child whatever the other parent is.
    int out = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (((fm >> a) & 1) && ((mm >> b) & 1)) out |= kChildren[a][b];
    return out;
}

// Arc consistency over the nuclear families, variables being twin groups
// (their first row), for any set of row restrictions.
class Families {
public:
    explicit Families(const Pedigree& ped) : ped_(ped) {
        const int n = ped.n;
        std::map<std::pair<int, int>, int> index;
        std::vector<std::pair<int, int>> kid_of;  // (family, child variable)
        for (int r = 0; r < n; ++r) {
            const auto i = static_cast<std::size_t>(r);
            if (ped.father[i] < 0) continue;
            // The key holds twin variables, not rows, so twin fathers with the same partner give
            // one family with the children of both.
            const std::pair<int, int> key(var(ped.father[i]), var(ped.mother[i]));
            auto [it, fresh] = index.emplace(key, static_cast<int>(father_.size()));
            if (fresh) {
                father_.push_back(key.first);
                mother_.push_back(key.second);
            }
            kid_of.emplace_back(it->second, var(r));
        }
        const std::size_t nf = father_.size();
        // Puts each family's children side by side, as the offsets below need. Twin children leave
        // the same pair twice, which only repeats a check.
        std::sort(kid_of.begin(), kid_of.end());
        kid_begin_.assign(nf + 1, 0);
        // Counts go one slot late so that the running sum turns them into start offsets: families
        // of 2 and 1 children give {0, 2, 1}, then {0, 2, 3}.
        for (const auto& [f, k] : kid_of) ++kid_begin_[static_cast<std::size_t>(f) + 1];
        for (std::size_t f = 0; f < nf; ++f) kid_begin_[f + 1] += kid_begin_[f];
        for (const auto& fk : kid_of) kids_.push_back(fk.second);
        // Families of each variable, as a parent or a child.
        of_begin_.assign(static_cast<std::size_t>(n) + 1, 0);
        // Shared by the counting and the filling pass: both must visit the same members, or the
        // slots would not match the counts.
        auto each_member = [&](auto&& fn) {
            for (std::size_t f = 0; f < nf; ++f) {
                fn(father_[f], f);
                if (mother_[f] != father_[f]) fn(mother_[f], f);
                for (int k = kid_begin_[f]; k < kid_begin_[f + 1]; ++k) fn(kids_[static_cast<std::size_t>(k)], f);
            }
        };
        each_member([&](int v, std::size_t) { ++of_begin_[static_cast<std::size_t>(v) + 1]; });
        for (std::size_t v = 0; v < static_cast<std::size_t>(n); ++v) of_begin_[v + 1] += of_begin_[v];
        of_.resize(static_cast<std::size_t>(of_begin_.back()));
        std::vector<int> fill(of_begin_.begin(), of_begin_.end() - 1);
        each_member([&](int v, std::size_t f) { of_[static_cast<std::size_t>(fill[static_cast<std::size_t>(v)]++)] = static_cast<int>(f); });
    }

    int var(int r) const { return ped_.twin_of.empty() ? r : ped_.twin_of[static_cast<std::size_t>(r)]; }

    // Whether arc consistency leaves every variable a genotype.
    bool arc_consistent(const std::vector<std::uint8_t>& row_mask) {
        const std::size_t n = row_mask.size();
        dom_.assign(n, 7);
        // A twin group's masks meet in its first row, so twins with 3 and 6 leave 2. The other
        // members' own entries stay 7 and cannot fail the test below.
        for (std::size_t r = 0; r < n; ++r) dom_[static_cast<std::size_t>(var(static_cast<int>(r)))] &= row_mask[r];
        for (std::size_t r = 0; r < n; ++r)
            if (dom_[r] == 0) return false;
        const std::size_t nf = father_.size();
        queued_.assign(nf, 1);
        queue_.clear();
        for (std::size_t f = 0; f < nf; ++f) queue_.push_back(static_cast<int>(f));
        // Indexed rather than iterated, because narrow() appends to the queue while it is being
        // read. It ends because a family is queued again only after some variable has lost one of
        // its at most three genotypes.
        for (std::size_t at = 0; at < queue_.size(); ++at) {
            const auto f = static_cast<std::size_t>(queue_[at]);
            // Cleared before the work, so that a change this family makes to its own members
            // queues it again.
            queued_[f] = 0;
            const int fv = father_[f], mv = mother_[f];
            const int df = dom_[static_cast<std::size_t>(fv)], dm = dom_[static_cast<std::size_t>(mv)];
            int nf_dom = 0, nm_dom = 0, reach = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    // When both parents are one variable they must have the same genotype.
                    if (!((df >> a) & 1) || !((dm >> b) & 1) || (fv == mv && a != b)) continue;
                    const int c = kChildren[a][b];
                    bool ok = true;
                    // A pair of parent genotypes survives only if each child has an allowed
                    // genotype under it. Children can be tested one at a time because they are
                    // drawn independently given their parents.
                    for (int k = kid_begin_[f]; k < kid_begin_[f + 1] && ok; ++k)
                        ok = (dom_[static_cast<std::size_t>(kids_[static_cast<std::size_t>(k)])] & c) != 0;
                    if (!ok) continue;
                    nf_dom |= 1 << a;
                    nm_dom |= 1 << b;
                    // Only surviving pairs count. With father 3, mother 1 and a child held to 2,
                    // the pair (0, 0) fails and (1, 0) stays: the father narrows to 2 and the
                    // child may reach 3.
                    reach |= c;
                }
            if (!narrow(fv, nf_dom) || !narrow(mv, nm_dom)) return false;
            for (int k = kid_begin_[f]; k < kid_begin_[f + 1]; ++k) {
                const int kv = kids_[static_cast<std::size_t>(k)];
                if (!narrow(kv, dom_[static_cast<std::size_t>(kv)] & reach)) return false;
            }
        }
        return true;
    }

private:
    // dom[v] becomes `to` (a subset); its families are looked at again.
    bool narrow(int v, int to) {
        std::uint8_t& d = dom_[static_cast<std::size_t>(v)];
        if (to == d) return true;
        d = static_cast<std::uint8_t>(to);
        if (to == 0) return false;
        for (int i = of_begin_[static_cast<std::size_t>(v)]; i < of_begin_[static_cast<std::size_t>(v) + 1]; ++i) {
            const auto f = static_cast<std::size_t>(of_[static_cast<std::size_t>(i)]);
            // A family already waiting will read the new domain when its turn comes.
            if (queued_[f]) continue;
            queued_[f] = 1;
            queue_.push_back(static_cast<int>(f));
        }
        return true;
    }

    const Pedigree& ped_;
    std::vector<int> father_, mother_, kid_begin_, kids_, of_begin_, of_;
    // Working state of one arc_consistent() call, reset at its start; the vectors above are fixed
    // by the constructor.
    std::vector<std::uint8_t> dom_;
    std::vector<char> queued_;
    std::vector<int> queue_;
};

// Puts the cheap test first: its refusal is final even with loops, so the costlier decider sees
// only what passes. Holds a reference to the pedigree, which must outlive it.
class Decider {
public:
    Decider(const Pedigree& ped, GenotypeDecider* loops) : ped_(ped), families_(ped), loops_(loops) {}

    bool consistent(const std::vector<std::uint8_t>& row_mask) {
        if (!families_.arc_consistent(row_mask)) return false;
        if (ped_.loops == 0 || loops_ == nullptr) return true;
        // Loops: arc consistency is necessary only.
        Pedigree copy = ped_;
        // The decider reads restrictions from the pedigree itself, so the trial masks go into a
        // copy and ped_ keeps its own.
        copy.genotype = row_mask;
        return loops_->possible(copy);
    }

private:
    const Pedigree& ped_;
    Families families_;
    GenotypeDecider* loops_;
};

std::vector<int> sorted(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// A twin pair, a parent and child or a trio whose own restrictions already
// conflict: found in one scan, before the general search.
std::vector<int> local_conflict(const Pedigree& ped) {
    const int n = ped.n;
    for (int r = 0; r < n && !ped.twin_of.empty(); ++r) {
        const int t = ped.twin_of[static_cast<std::size_t>(r)];
        if (t != r && (ped.allowed(t) & ped.allowed(r)) == 0) return {t, r};
    }
    for (int r = 0; r < n; ++r) {
        const int f = ped.father[static_cast<std::size_t>(r)], m = ped.mother[static_cast<std::size_t>(r)];
        if (f < 0) continue;
        if ((children_of(ped.allowed(f), 7) & ped.allowed(r)) == 0) return sorted({f, r});
        if ((children_of(7, ped.allowed(m)) & ped.allowed(r)) == 0) return sorted({m, r});
    }
    // A second pass, so that a conflicting pair anywhere in the table is reported before a trio.
    // Parents both held to 1 with a child held to 2 pass the pair tests (3 & 2) but fail here (1 &
    // 2).
    for (int r = 0; r < n; ++r) {
        const int f = ped.father[static_cast<std::size_t>(r)], m = ped.mother[static_cast<std::size_t>(r)];
        if (f >= 0 && (children_of(ped.allowed(f), ped.allowed(m)) & ped.allowed(r)) == 0) return sorted({f, m, r});
    }
    return {};
}

}  // namespace

std::vector<int> genotype_conflict(const Pedigree& ped, GenotypeDecider* loops) {
    if (ped.genotype.empty()) return {};
    std::vector<std::uint8_t> mask = ped.genotype;
    Decider decide(ped, loops);
    if (decide.consistent(mask)) return {};
    std::vector<int> local = local_conflict(ped);
    if (!local.empty()) return local;
    // Deletion in halving blocks: drop a block of restrictions while the rest
    // still conflicts. Dropping restrictions only helps, so every row kept at
    // the end is needed: no member of the set can be left out.
    std::vector<int> set;
    // Rows with mask 7 restrict nothing and cannot be to blame.
    for (int r = 0; r < ped.n; ++r)
        if (mask[static_cast<std::size_t>(r)] != 7) set.push_back(r);
    // On entry to each step, mask restricts just the rows in set and still conflicts. Ten rows are
    // tried in blocks of 5, 2 and 1.
    for (std::size_t block = std::max<std::size_t>(1, set.size() / 2);; block /= 2) {
        for (std::size_t i = 0; i < set.size();) {
            const std::size_t end = std::min(set.size(), i + block);
            for (std::size_t j = i; j < end; ++j) mask[static_cast<std::size_t>(set[j])] = 7;
            if (!decide.consistent(mask)) {
                // The dropped rows stay at 7. i does not move, since the erase brings the next
                // block to it; the row order is kept.
                set.erase(set.begin() + static_cast<std::ptrdiff_t>(i), set.begin() + static_cast<std::ptrdiff_t>(end));
            } else {
                for (std::size_t j = i; j < end; ++j) mask[static_cast<std::size_t>(set[j])] = ped.genotype[static_cast<std::size_t>(set[j])];
                i = end;
            }
        }
        // Halving once more would give an empty block, and i would never advance.
        if (block == 1) break;
    }
    return set;
}

}  // namespace pedpoly::core

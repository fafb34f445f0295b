#include "family_split.h"

#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

#include "pedpoly.h"

namespace pedpoly::cli {

namespace {

int find(std::vector<int>& uf, int x) {
    while (uf[static_cast<size_t>(x)] != x) {
        uf[static_cast<size_t>(x)] = uf[static_cast<size_t>(uf[static_cast<size_t>(x)])];
        x = uf[static_cast<size_t>(x)];
    }
    return x;
}

struct MappedRow {
    int father = -1, mother = -1;  // row index of the parent, -1 when missing or absent
};

void split_one(const RawFamily& fam, const std::string& family_name, std::vector<Pedigree>& out) {
    const size_t n = fam.rows.size();
    std::unordered_map<std::string, int> row_of;
    for (size_t i = 0; i < n; ++i) row_of.emplace(fam.rows[i].id, static_cast<int>(i));

    // Structural problems the library would reject, found per row so that the
    // message can name the individuals.
    std::vector<int> code(n, 0);
    std::vector<std::string> detail(n);
    std::vector<MappedRow> map(n);
    for (size_t i = 0; i < n; ++i) {
        const RawRow& r = fam.rows[i];
        auto look = [&](const std::string& id) {
            auto it = row_of.find(id);
            return it == row_of.end() ? -1 : it->second;
        };
        if (!r.father.empty()) map[i].father = look(r.father);
        if (!r.mother.empty()) map[i].mother = look(r.mother);
        if ((!r.father.empty() && r.father == r.id) || (!r.mother.empty() && r.mother == r.id)) {
            code[i] = PEDPOLY_ERR_OWN_ANCESTOR;
            detail[i] = "individual '" + r.id + "' is listed as its own parent";
        } else if (r.father.empty() != r.mother.empty()) {
            code[i] = PEDPOLY_ERR_ONE_PARENT;
            detail[i] = "individual '" + r.id + "' has " + (r.father.empty() ? "a mother" : "a father") +
                        " but no " + (r.father.empty() ? "father" : "mother");
        } else if (!r.father.empty() && r.father == r.mother) {
            code[i] = PEDPOLY_ERR_SAME_PARENTS;
            detail[i] = "individual '" + r.id + "' has '" + r.father + "' as both father and mother";
        } else if (!r.father.empty() && (map[i].father < 0 || map[i].mother < 0)) {
            code[i] = PEDPOLY_ERR_MISSING_PARENT;
            const std::string& who = map[i].father < 0 ? r.father : r.mother;
            detail[i] = "individual '" + r.id + "' lists " + (map[i].father < 0 ? "father" : "mother") + " '" +
                        who + "', who is not in the family";
        }
    }

    std::vector<int> uf(n);
    std::iota(uf.begin(), uf.end(), 0);
    std::vector<char> has_link(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (int p : {map[i].father, map[i].mother}) {
            if (p < 0) continue;
            has_link[i] = has_link[static_cast<size_t>(p)] = 1;
            uf[static_cast<size_t>(find(uf, static_cast<int>(i)))] = find(uf, p);
        }
    }

    // Parts in order of their first row; every unlinked individual in one part.
    std::map<int, size_t> part_of_root;
    std::vector<std::vector<int>> parts;
    long independent_part = -1;
    for (size_t i = 0; i < n; ++i) {
        size_t part;
        if (!has_link[i]) {
            if (independent_part < 0) {
                independent_part = static_cast<long>(parts.size());
                parts.emplace_back();
            }
            part = static_cast<size_t>(independent_part);
        } else {
            auto [it, fresh] = part_of_root.emplace(find(uf, static_cast<int>(i)), parts.size());
            if (fresh) parts.emplace_back();
            part = it->second;
        }
        parts[part].push_back(static_cast<int>(i));
    }

    // Labels: the user's family name, "/2", "/3" only when the family splits
    // into several linked pedigrees; its unlinked individuals are "/unlinked".
    const size_t linked_parts = parts.size() - (independent_part >= 0 ? 1 : 0);
    size_t linked_seen = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::vector<int>& rows = parts[k];
        Pedigree ped;
        ped.family = family_name;
        if (static_cast<long>(k) == independent_part)
            ped.name = linked_parts == 0 ? family_name : family_name + "/unlinked";
        else
            ped.name = linked_parts == 1 ? family_name : family_name + "/" + std::to_string(++linked_seen);
        ped.linked = static_cast<long>(k) != independent_part;
        ped.n = static_cast<int>(rows.size());
        ped.table.assign(static_cast<size_t>(ped.n) * 5, 0);
        // Integer ids are 1 + the row within the family, so they stay unique
        // and nonzero; a parent outside the table keeps a fresh id past n.
        int next_unknown = static_cast<int>(n) + 1;
        std::unordered_map<std::string, int> unknown;
        auto parent_id = [&](int mapped, const std::string& label) {
            if (label.empty()) return 0;
            if (mapped >= 0) return mapped + 1;
            auto [it, fresh] = unknown.emplace(label, next_unknown);
            if (fresh) ++next_unknown;
            return it->second;
        };
        for (int j = 0; j < ped.n; ++j) {
            const size_t i = static_cast<size_t>(rows[static_cast<size_t>(j)]);
            const RawRow& r = fam.rows[i];
            const size_t nn = static_cast<size_t>(ped.n), jj = static_cast<size_t>(j);
            ped.table[jj] = static_cast<int>(i) + 1;
            ped.table[nn + jj] = parent_id(map[i].father, r.father);
            ped.table[2 * nn + jj] = parent_id(map[i].mother, r.mother);
            ped.table[4 * nn + jj] = r.status;
            ped.labels.push_back(r.id);
            if (r.status != 0) ++ped.phenotyped;
            if (code[i] != 0 && ped.code == 0) {
                ped.code = code[i];
                ped.detail = detail[i];
            }
        }
        out.push_back(std::move(ped));
    }
}

}  // namespace

std::vector<Pedigree> split_families(const std::vector<RawFamily>& families) {
    std::map<std::string, std::set<std::string>> files_of;
    for (const RawFamily& f : families) files_of[f.id].insert(f.file);
    std::vector<Pedigree> out;
    for (const RawFamily& f : families) {
        const std::string name = files_of[f.id].size() > 1 ? f.file + ":" + f.id : f.id;
        split_one(f, name, out);
    }
    return out;
}

std::string describe_rejection(const Pedigree& ped, int code) {
    if (code != PEDPOLY_ERR_TWO_MATES) return "";
    std::unordered_map<int, std::set<int>> mates;
    std::unordered_map<int, int> row_of;
    for (int r = 0; r < ped.n; ++r) row_of[ped.id(r)] = r;
    for (int r = 0; r < ped.n; ++r) {
        if (ped.father(r) == 0) continue;
        mates[ped.father(r)].insert(ped.mother(r));
        mates[ped.mother(r)].insert(ped.father(r));
    }
    for (int r = 0; r < ped.n; ++r) {
        auto it = mates.find(ped.id(r));
        if (it == mates.end() || it->second.size() < 2) continue;
        std::string text = "'" + ped.labels[static_cast<size_t>(r)] + "' has children with";
        int shown = 0;
        for (int m : it->second) {
            auto mr = row_of.find(m);
            if (mr == row_of.end()) continue;
            text += (shown++ ? " and '" : " '") + ped.labels[static_cast<size_t>(mr->second)] + "'";
        }
        return text;
    }
    return "";
}

}  // namespace pedpoly::cli

#include "family_split.h"

#include <map>
#include <set>
#include <unordered_map>

#include "core/connected_parts.h"
#include "core/explain.h"
#include "core/pedigree.h"
#include "pedpoly.h"

namespace pedpoly::cli {

namespace {

// A family as one host table (ids 1 + row; a parent without a row gets an id
// past the rows), with the user's words for every id.
struct FamilyTable {
    int n = 0;
    std::vector<int> table;
    std::vector<int> sex;
    core::Naming naming;
    std::vector<std::string> added;
};

FamilyTable family_table(const RawFamily& fam, const std::string& family_name) {
    FamilyTable f;
    const size_t n = fam.rows.size();
    std::unordered_map<std::string, int> id_of;
    for (size_t i = 0; i < n; ++i) {
        id_of.emplace(fam.rows[i].id, static_cast<int>(i) + 1);
        f.naming.label.push_back(fam.rows[i].id);
        f.naming.where.push_back(fam.file + ":" + std::to_string(fam.rows[i].line));
    }
    auto id = [&](const std::string& label) {
        if (label.empty()) return 0;
        auto [it, fresh] = id_of.emplace(label, static_cast<int>(f.naming.label.size()) + 1);
        if (fresh) f.naming.label.push_back(label);
        return it->second;
    };
    f.n = static_cast<int>(n);
    f.table.assign(5 * n, 0);
    for (size_t i = 0; i < n; ++i) {
        const RawRow& r = fam.rows[i];
        f.table[i] = static_cast<int>(i) + 1;
        f.table[i + n] = id(r.father);
        f.table[i + 2 * n] = id(r.mother);
        f.table[i + 4 * n] = r.status;
        f.sex.push_back(r.sex);
    }
    f.naming.family = family_name;
    return f;
}

// Adds a founder for each missing parent, or refuses the first such row.
int complete(FamilyTable& f, core::OneParent mode, int* row) {
    core::CompletedTable done;
    const int code = core::complete_one_parent(f.n, f.table.data(), mode, done, row);
    if (code != PEDPOLY_OK || done.added.empty()) return code;
    // Ids past the rows (parents without a row) move up to make room for the
    // added founders' rows, whose ids the completion chose above all others.
    const size_t old_n = static_cast<size_t>(f.n), n = static_cast<size_t>(done.n);
    std::vector<std::string> labels(f.naming.label.begin(), f.naming.label.begin() + static_cast<long>(old_n));
    std::set<std::string> taken(f.naming.label.begin(), f.naming.label.end());
    std::vector<int> new_id(f.naming.label.size() + done.added.size() + 1, 0);
    for (size_t k = 1; k <= old_n; ++k) new_id[k] = static_cast<int>(k);
    for (const core::AddedParent& a : done.added) {
        std::string label = core::added_parent_label(f.naming.label[static_cast<size_t>(a.mate_id - 1)]);
        while (!taken.insert(label).second) label += "'";
        labels.push_back(label);
        new_id[static_cast<size_t>(done.table[static_cast<size_t>(a.row)])] = static_cast<int>(labels.size());
        f.naming.where.push_back("added by pedpoly");
        f.sex.push_back(a.is_father ? 1 : 2);
        f.added.push_back("added founder '" + label + "' as the " + (a.is_father ? "father" : "mother") +
                          " of the children of '" + f.naming.label[static_cast<size_t>(a.mate_id - 1)] +
                          "' who have no " + (a.is_father ? "father" : "mother"));
    }
    for (size_t k = old_n + 1; k <= f.naming.label.size(); ++k) {
        labels.push_back(f.naming.label[k - 1]);
        new_id[k] = static_cast<int>(labels.size());
    }
    for (size_t i = 0; i < n; ++i) {
        done.table[i] = static_cast<int>(i) + 1;
        for (size_t side = 1; side <= 2; ++side) {
            int& cell = done.table[i + side * n];
            cell = new_id[static_cast<size_t>(cell)];
        }
        done.table[i + 3 * n] = 0;
    }
    f.n = done.n;
    f.table = std::move(done.table);
    f.naming.label = std::move(labels);
    return PEDPOLY_OK;
}

Pedigree rejected(const FamilyTable& f, const std::string& family_name, int code, int row) {
    Pedigree ped;
    ped.name = ped.family = family_name;
    ped.linked = true;
    ped.code = code;
    core::PedigreeColumns cols;
    cols.sex = f.sex.data();
    ped.detail = core::explain(code, row, f.n, f.table.data(), cols, 0.5, f.naming);
    return ped;
}

void split_one(const RawFamily& fam, const std::string& family_name, core::OneParent one_parent,
               std::vector<Pedigree>& out) {
    FamilyTable f = family_table(fam, family_name);
    int row = -1;
    int code = complete(f, one_parent, &row);
    core::PedigreeColumns cols;
    cols.sex = f.sex.data();
    // The frequency is the command line's, checked there.
    if (code == PEDPOLY_OK) code = core::check_family(f.n, f.table.data(), 0.5, cols, &row);
    if (code != PEDPOLY_OK) {
        out.push_back(rejected(f, family_name, code, row));
        return;
    }

    const size_t n = static_cast<size_t>(f.n);
    std::vector<int> part(n);
    core::connected_parts(f.n, f.table.data(), nullptr, part.data());
    // Parts in order of their first row; every unlinked individual in one part.
    std::map<int, size_t> index_of_part;
    std::vector<std::vector<int>> parts;
    for (size_t i = 0; i < n; ++i) {
        auto [it, fresh] = index_of_part.emplace(part[i], parts.size());
        if (fresh) parts.emplace_back();
        parts[it->second].push_back(static_cast<int>(i));
    }
    const auto independent = index_of_part.find(-1);

    for (size_t k = 0; k < parts.size(); ++k) {
        const std::vector<int>& rows = parts[k];
        Pedigree ped;
        ped.family = family_name;
        ped.name = parts.size() == 1 ? family_name : family_name + "/" + std::to_string(k + 1);
        ped.linked = independent == index_of_part.end() || independent->second != k;
        ped.n = static_cast<int>(rows.size());
        ped.table.assign(static_cast<size_t>(ped.n) * 5, 0);
        // Ids are 1 + the row within the part; parents are in the same part.
        std::unordered_map<int, int> id_in_part;
        for (int j = 0; j < ped.n; ++j) id_in_part.emplace(f.table[static_cast<size_t>(rows[static_cast<size_t>(j)])], j + 1);
        for (int j = 0; j < ped.n; ++j) {
            const size_t i = static_cast<size_t>(rows[static_cast<size_t>(j)]);
            const size_t nn = static_cast<size_t>(ped.n), jj = static_cast<size_t>(j);
            ped.table[jj] = j + 1;
            for (size_t side = 1; side <= 2; ++side) {
                const int parent = f.table[i + side * n];
                ped.table[side * nn + jj] = parent == 0 ? 0 : id_in_part.at(parent);
            }
            ped.table[4 * nn + jj] = f.table[i + 4 * n];
            ped.labels.push_back(f.naming.label[static_cast<size_t>(f.table[i] - 1)]);
            ped.where.push_back(f.naming.where[i]);
            ped.sex.push_back(f.sex[i]);
            if (ped.status(j) != 0) ++ped.phenotyped;
        }
        if (k == 0) ped.added = f.added;
        out.push_back(std::move(ped));
    }
}

}  // namespace

std::vector<Pedigree> split_families(const std::vector<RawFamily>& families, core::OneParent one_parent) {
    std::map<std::string, std::set<std::string>> files_of;
    for (const RawFamily& f : families) files_of[f.id].insert(f.file);
    std::vector<Pedigree> out;
    for (const RawFamily& f : families) {
        const std::string name = files_of[f.id].size() > 1 ? f.file + ":" + f.id : f.id;
        split_one(f, name, one_parent, out);
    }
    return out;
}

std::string explain_refusal(const Pedigree& ped, int code, double allele_freq) {
    core::Naming naming;
    naming.family = ped.name;
    naming.label = ped.labels;
    naming.where = ped.where;
    core::PedigreeColumns cols;
    if (static_cast<int>(ped.sex.size()) == ped.n) cols.sex = ped.sex.data();
    int row = -1;
    if (code == PEDPOLY_ERR_LOOP || code == PEDPOLY_ERR_TWO_MATES) {
        core::Pedigree checked;
        if (core::build(ped.n, ped.table.data(), allele_freq, cols, checked, nullptr) == PEDPOLY_OK)
            row = code == PEDPOLY_ERR_LOOP ? checked.loop_row : checked.mates_row;
    }
    return core::explain(code, row, ped.n, ped.table.data(), cols, allele_freq, naming);
}

}  // namespace pedpoly::cli

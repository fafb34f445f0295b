/*
 * Converts families of text ids into integer tables, has the library's checker complete and
 * validate them, and cuts the result into one Pedigree for each connected part. family_table
 * numbers the individuals for both split_one and family_problems, so the two hand the checker the
 * same input. split_one then renumbers the rows of each part from 1, or emits a single pedigree
 * carrying the checker's code and message. explain_refusal serves a later stage: it turns an error
 * code for a finished part back into the user's labels.
 */
#include "family_split.h"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "core/explain.h"
#include "core/pedigree.h"
#include "core/user_family.h"
#include "pedpoly.h"

namespace pedpoly::cli {

namespace {

// A family as one host table (ids 1 + row; a parent without a row gets an id
// past the rows), with the user's words for every id.
struct FamilyTable {
    std::vector<int> table;
    std::vector<int> sex, twin, proband, genotype;
    bool has_twins = false, has_probands = false, has_genotypes = false;
    core::Naming naming;
};

FamilyTable family_table(const RawFamily& fam, const std::string& family_name) {
    FamilyTable f;
    const size_t n = fam.rows.size();
    std::unordered_map<std::string, int> id_of;
    // All rows are numbered before any parent is looked up, so a parent listed below its child
    // still resolves to its own row. A repeated id resolves to its first row, because emplace
    // keeps the existing entry.
    for (size_t i = 0; i < n; ++i) {
        id_of.emplace(fam.rows[i].id, static_cast<int>(i) + 1);
        f.naming.label.push_back(fam.rows[i].id);
        f.naming.where.push_back(fam.file + ":" + std::to_string(fam.rows[i].line));
    }
    auto id = [&](const std::string& label) {
        if (label.empty()) return 0;
        // An unlisted parent takes the next number after the labels: with 3 rows the first is 4,
        // and later mentions of it return 4 again. The count comes from the label list and not the
        // map, which is shorter when an id repeats.
        auto [it, fresh] = id_of.emplace(label, static_cast<int>(f.naming.label.size()) + 1);
        if (fresh) f.naming.label.push_back(label);
        return it->second;
    };
    f.table.assign(5 * n, 0);
    for (size_t i = 0; i < n; ++i) {
        const RawRow& r = fam.rows[i];
        f.table[i] = static_cast<int>(i) + 1;
        f.table[i + n] = id(r.father);
        f.table[i + 2 * n] = id(r.mother);
        f.table[i + 4 * n] = r.status;
        f.sex.push_back(r.sex);
        f.proband.push_back(r.proband);
        f.has_probands = f.has_probands || r.proband != 0;
        f.genotype.push_back(r.genotype);
        f.has_genotypes = f.has_genotypes || r.genotype != 0;
    }
    // Twin group labels as numbers 1, 2, ... in order of first appearance.
    std::unordered_map<std::string, int> group;
    for (const RawRow& r : fam.rows) {
        if (r.twin.empty()) {
            f.twin.push_back(0);
            continue;
        }
        f.twin.push_back(group.emplace(r.twin, static_cast<int>(group.size()) + 1).first->second);
        // Keeps twin_text level with the rows: rows without a group before this one get empty
        // strings, while those after the last twin add nothing.
        f.naming.twin_text.resize(f.twin.size());
        f.naming.twin_text.back() = r.twin;
        f.has_twins = true;
    }
    f.naming.family = family_name;
    f.naming.unread = fam.unread;
    return f;
}

void split_one(const RawFamily& fam, const std::string& family_name, core::OneParent one_parent,
               std::vector<Pedigree>& out) {
    // The naming is moved into the checker below, so labels are read from f.naming afterwards.
    // Columns in which no row has a value are passed as null.
    FamilyTable input = family_table(fam, family_name);
    // The frequency is the command line's, checked there.
    const core::CheckedFamily f = core::check_user_family(
        static_cast<int>(fam.rows.size()), input.table.data(), input.sex.data(), one_parent, 0.5,
        std::move(input.naming), input.has_twins ? input.twin.data() : nullptr,
        input.has_probands ? input.proband.data() : nullptr, input.has_genotypes ? input.genotype.data() : nullptr);
    if (f.code != PEDPOLY_OK) {
        // A refused family has no rows at all (n stays 0), so its code must be looked at before
        // its table.
        Pedigree ped;
        ped.name = ped.family = family_name;
        ped.linked = true;
        ped.code = f.code;
        ped.detail = f.message;
        out.push_back(std::move(ped));
        return;
    }

    // The checker's table can be longer than the input: founders it added follow the user's rows,
    // so i < fam.rows.size() below tells the two apart.
    const size_t n = static_cast<size_t>(f.n);
    std::vector<std::string> added;
    for (size_t i = 0; i < n; ++i) {
        if (!f.added[i]) continue;
        // The children who needed this founder name the known parent.
        const bool is_father = f.sex[i] == 1;
        // Found through the first child that has this founder as a parent: for an added father the
        // match is in column 1 and the mate is read from column 2, for a mother the other way
        // round.
        std::string mate;
        for (size_t c = 0; c < n && mate.empty(); ++c)
            if (f.table[c + (is_father ? 1 : 2) * n] == f.table[i])
                mate = f.naming.label[static_cast<size_t>(f.table[c + (is_father ? 2 : 1) * n] - 1)];
        added.push_back("added founder '" + f.naming.label[static_cast<size_t>(f.table[i] - 1)] + "' as the " +
                        (is_father ? "father" : "mother") + " of the children of '" + mate + "' who have no " +
                        (is_father ? "father" : "mother"));
    }
    // Parts in order of their first row; every unlinked individual in one part.
    std::map<int, size_t> index_of_part;
    std::vector<std::vector<int>> parts;
    for (size_t i = 0; i < n; ++i) {
        auto [it, fresh] = index_of_part.emplace(f.part[i], parts.size());
        if (fresh) parts.emplace_back();
        parts[it->second].push_back(static_cast<int>(i));
    }
    const auto unlinked = index_of_part.find(-1);
    // Part -1 collects the unlinked. With f.part = 0, 0, -1, 1, -1 the parts are rows {0,1}, {2,4}
    // and {3}, and independent_part is 1; it is -1 when nobody is unlinked, which equals no k.
    const long independent_part = unlinked == index_of_part.end() ? -1 : static_cast<long>(unlinked->second);
    const std::vector<std::string> labels = core::part_labels(family_name, f.part);
    // Ages and covariates are kept only when the input has them.
    bool ages = false, tested = false;
    for (const RawRow& r : fam.rows) {
        ages = ages || !std::isnan(r.age) || !std::isnan(r.age_at_exam);
        tested = tested || r.genotype != 0;
    }
    // Taken from the first row and used for the rest, so each row must hold at least this many
    // values.
    const size_t covariates = fam.rows.empty() ? 0 : fam.rows[0].covariates.size();
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::vector<int>& rows = parts[k];
        Pedigree ped;
        ped.family = family_name;
        ped.name = labels[k];
        ped.linked = static_cast<long>(k) != independent_part;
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
            // Classes, probands and twin groups of the user's rows (added founders: none).
            ped.liability.push_back(i < fam.rows.size() ? fam.rows[i].liability : 0);
            ped.proband.push_back(i < f.proband.size() ? f.proband[i] : 0);
            ped.twin.push_back(i < f.twin.size() ? f.twin[i] : 0);
            if (tested) {
                const int g = i < fam.rows.size() ? fam.rows[i].genotype : 0;
                ped.genotype.push_back(g);
                // 0 is untested and 7 has all three low bits set; neither counts as a restriction.
                if (g != 0 && g != 7) {
                    ++ped.tested;
                    if (ped.proband.back() != 0) ++ped.tested_probands;
                }
            }
            if (ped.status(j) != 0) ++ped.phenotyped;
            if (ages) {
                const double none = std::nan("");
                ped.age.push_back(i < fam.rows.size() ? fam.rows[i].age : none);
                ped.age_at_exam.push_back(i < fam.rows.size() ? fam.rows[i].age_at_exam : none);
            }
            for (size_t c = 0; c < covariates; ++c)
                ped.covariates.push_back(i < fam.rows.size() ? fam.rows[i].covariates[c] : std::string());
        }
        // The notes are about the whole family, so only its first part carries them and they are
        // not repeated for each part.
        if (k == 0) ped.added = added;
        out.push_back(std::move(ped));
    }
}

}  // namespace

std::vector<Pedigree> split_families(const std::vector<RawFamily>& families, core::OneParent one_parent) {
    // Needs a full pass before any name is made, since the first family must know of its id in
    // later files. An id 7 in a.ped and b.ped gives a.ped:7 and b.ped:7; twice within one file it
    // stays 7.
    std::map<std::string, std::set<std::string>> files_of;
    for (const RawFamily& f : families) files_of[f.id].insert(f.file);
    std::vector<Pedigree> out;
    for (const RawFamily& f : families) {
        const std::string name = files_of[f.id].size() > 1 ? f.file + ":" + f.id : f.id;
        split_one(f, name, one_parent, out);
    }
    return out;
}

void split_family(const RawFamily& family, const std::string& name, core::OneParent one_parent,
                  std::vector<Pedigree>& out) {
    split_one(family, name, one_parent, out);
}

std::vector<std::string> family_problems(const std::vector<RawFamily>& families, core::OneParent one_parent) {
    std::map<std::string, std::set<std::string>> files_of;
    for (const RawFamily& f : families) files_of[f.id].insert(f.file);
    std::vector<std::string> out;
    for (const RawFamily& f : families) {
        const std::string name = files_of[f.id].size() > 1 ? f.file + ":" + f.id : f.id;
        FamilyTable input = family_table(f, name);
        std::vector<std::string> found = core::every_problem(
            static_cast<int>(f.rows.size()), input.table.data(), input.sex.data(), one_parent, 0.5, input.naming,
            input.has_twins ? input.twin.data() : nullptr, input.has_probands ? input.proband.data() : nullptr, 100,
            input.has_genotypes ? input.genotype.data() : nullptr);
        for (std::string& m : found) out.push_back(std::move(m));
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
    // Stays -1 when no individual can be pointed at. For a loop or a second mate the part is built
    // again, because a Pedigree does not store the row the library found at fault.
    int row = -1;
    if (code == PEDPOLY_ERR_LOOP || code == PEDPOLY_ERR_TWO_MATES) {
        core::Pedigree checked;
        if (core::build(ped.n, ped.table.data(), allele_freq, cols, checked, nullptr) == PEDPOLY_OK)
            row = code == PEDPOLY_ERR_LOOP ? checked.loop_row : checked.mates_row;
    }
    return core::explain(code, row, ped.n, ped.table.data(), cols, allele_freq, naming);
}

}  // namespace pedpoly::cli

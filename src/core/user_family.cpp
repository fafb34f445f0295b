#include "core/user_family.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <set>

#include "core/connected_parts.h"
#include "core/pedigree.h"
#include "pedpoly.h"

namespace pedpoly::core {

namespace {

CheckedFamily checked(int n, const int* table, const int* sex, OneParent one_parent, double allele_freq,
                      Naming naming, const int* twin, const int* proband) {
    CheckedFamily f;
    // A negative n gives N = 0, so the cast cannot wrap to a huge size in the range copies below.
    const std::size_t N = n > 0 ? static_cast<std::size_t>(n) : 0;
    CompletedTable done;
    f.code = complete_one_parent(n, table, one_parent, done, &f.row);
    if (f.code != PEDPOLY_OK) {
        // Explained on the table as given.
        done.n = n;
        done.table.assign(table, table + 5 * N);
    }
    f.n = done.n;
    f.table = std::move(done.table);
    if (sex != nullptr) f.sex.assign(sex, sex + N);
    else f.sex.assign(N, 0);
    f.added.assign(N, 0);
    if (twin != nullptr) f.twin.assign(twin, twin + N);
    if (proband != nullptr) f.proband.assign(proband, proband + N);
    std::set<std::string> taken(naming.label.begin(), naming.label.end());
    // Labels, sex, added flags and any twin or proband columns each grow by one entry per added
    // founder, which keeps them aligned with the completed rows.
    for (const AddedParent& a : done.added) {
        // The added ids follow every id of the table, so their labels go last.
        std::string label = added_parent_label(naming.label[static_cast<std::size_t>(a.mate_id - 1)]);
        while (!taken.insert(label).second) label += "'";
        naming.label.push_back(label);
        // Sizing the list to a.row first makes the push land at index a.row: with no places given
        // and a.row = 3, three blanks precede it.
        naming.where.resize(static_cast<std::size_t>(a.row), "");
        naming.where.push_back("added by pedpoly");
        f.sex.push_back(a.is_father ? 1 : 2);
        f.added.push_back(1);
        if (twin != nullptr) f.twin.push_back(0);
        if (proband != nullptr) f.proband.push_back(0);
    }
    PedigreeColumns cols;
    // The pointers are taken only now, since the pushes above may have moved the vectors' storage.
    cols.sex = f.sex.data();
    if (twin != nullptr) cols.twin = f.twin.data();
    if (proband != nullptr) cols.proband = f.proband.data();
    if (f.code == PEDPOLY_OK) f.code = check_family(f.n, f.table.data(), allele_freq, cols, &f.row);
    if (f.code != PEDPOLY_OK) {
        f.message = explain(f.code, f.row, f.n, f.table.data(), cols, allele_freq, naming);
    } else {
        // Parts are filled only for a family that passed; after a failure the vector stays empty.
        f.part.assign(static_cast<std::size_t>(f.n), -1);
        connected_parts(f.n, f.table.data(), nullptr, f.part.data());
    }
    f.naming = std::move(naming);
    return f;
}

// What one sex problem is about, set aside so that it is reported once: a
// sex out of range or against every role of the parent is cleared; the
// children naming a parent in the role its sex or first role denies, or
// the child whose father and mother are swapped, become founders.
void set_aside_sex_conflict(int n, std::vector<int>& t, std::vector<int>& s, std::size_t r) {
    const std::size_t N = static_cast<std::size_t>(n);
    if (s[r] < 0 || s[r] > 2) {
        s[r] = 0;
        return;
    }
    const SexConflict c = sex_conflict(n, t.data(), s.data());
    auto make_founder = [&](std::size_t child) { t[child + N] = t[child + 2 * N] = 0; };
    switch (c.kind) {
        case SexConflict::coded_against: s[r] = 0; break;
        case SexConflict::swapped: make_founder(r); break;
        case SexConflict::both_roles:
            for (std::size_t child = 0; child < N; ++child)
                if (t[child + static_cast<std::size_t>(c.denied_role) * N] == t[r] && t[child + N] != 0) make_founder(child);
            break;
        case SexConflict::none: s[r] = 0; break;
    }
}

// Whether row r's missing parent (the father when he has no row, else the
// mother) is one whose record could not be read.
bool names_unread_parent(const std::vector<int>& t, std::size_t n, std::size_t r, const Naming& naming) {
    if (naming.unread.empty()) return false;
    for (std::size_t side = 1; side <= 2; ++side) {
        const int id = t[r + side * n];
        bool has_row = false;
        for (std::size_t q = 0; q < n && !has_row; ++q) has_row = t[q] == id;
        if (has_row) continue;
        if (id < 1 || static_cast<std::size_t>(id) > naming.label.size()) return false;
        const std::string& label = naming.label[static_cast<std::size_t>(id - 1)];
        return std::find(naming.unread.begin(), naming.unread.end(), label) != naming.unread.end();
    }
    return false;
}

// A twin problem set aside: the row leaves its group, and a group left with
// one member goes too (its "only member" would be no problem of its own).
void set_aside_twin(std::vector<int>& tw, std::size_t r) {
    const int g = tw[r];
    tw[r] = 0;
    std::size_t members = 0, last = 0;
    for (std::size_t i = 0; i < tw.size(); ++i)
        if (g != 0 && tw[i] == g) ++members, last = i;
    if (members == 1) tw[last] = 0;
}

}  // namespace

CheckedFamily check_user_family(int n, const int* table, const int* sex, OneParent one_parent, double allele_freq,
                                Naming naming, const int* twin, const int* proband) {
    try {
        return checked(n, table, sex, one_parent, allele_freq, std::move(naming), twin, proband);
    } catch (const std::bad_alloc&) {
        CheckedFamily f;
        f.code = PEDPOLY_ERR_NO_MEMORY;
        // The naming was moved into the failed call, so an empty one is passed, with row -1 and no
        // table.
        f.message = explain(f.code, -1, 0, nullptr, PedigreeColumns{}, allele_freq, Naming{});
        return f;
    }
}

std::vector<std::string> every_problem(int n, const int* table, const int* sex, OneParent one_parent,
                                       double allele_freq, const Naming& naming, const int* twin,
                                       const int* proband, std::size_t max_problems) {
    std::vector<std::string> messages;
    if (n <= 0 || table == nullptr) {
        const CheckedFamily f = check_user_family(n, table, sex, one_parent, allele_freq, naming, twin, proband);
        if (f.code != PEDPOLY_OK) messages.push_back(f.message);
        return messages;
    }
    try {
        const std::size_t N = static_cast<std::size_t>(n);
        std::vector<int> t(table, table + 5 * N);
        std::vector<int> s = sex != nullptr ? std::vector<int>(sex, sex + N) : std::vector<int>(N, 0);
        std::vector<int> tw = twin != nullptr ? std::vector<int>(twin, twin + N) : std::vector<int>();
        std::vector<int> pr = proband != nullptr ? std::vector<int>(proband, proband + N) : std::vector<int>();
        int fresh_id = 0;
        for (std::size_t i = 0; i < 3 * N; ++i) fresh_id = std::max(fresh_id, t[i]);
        // Each round sets one row aside, so there are at most n + 1 rounds.
        for (std::size_t round = 0; round <= N && messages.size() < max_problems; ++round) {
            const CheckedFamily f = check_user_family(n, t.data(), s.data(), one_parent, allele_freq, naming,
                                                      tw.empty() ? nullptr : tw.data(),
                                                      pr.empty() ? nullptr : pr.data());
            if (f.code == PEDPOLY_OK) break;
            if (f.row < 0 || f.row >= n) {  // nothing to set aside, or an added founder
                messages.push_back(f.message);
                break;
            }
            const std::size_t r = static_cast<std::size_t>(f.row);
            // A parent whose record the reader left out was reported there.
            if (!(f.code == PEDPOLY_ERR_MISSING_PARENT && names_unread_parent(t, N, r, naming)))
                messages.push_back(f.message);
            switch (f.code) {
                case PEDPOLY_ERR_ZERO_ID:
                case PEDPOLY_ERR_DUPLICATE_ID: t[r] = ++fresh_id; break;
                case PEDPOLY_ERR_BAD_STATUS: t[r + 4 * N] = 0; break;
                case PEDPOLY_ERR_BAD_SEX: set_aside_sex_conflict(n, t, s, r); break;
                case PEDPOLY_ERR_BAD_TWIN:
                    if (!tw.empty()) set_aside_twin(tw, r);
                    break;
                case PEDPOLY_ERR_BAD_PROBAND:
                    if (!pr.empty()) pr[r] = 0;
                    break;
                default:  // a problem with the row's parents: the row becomes a founder
                    t[r + N] = 0;
                    t[r + 2 * N] = 0;
                    break;
            }
        }
    } catch (const std::bad_alloc&) {
        messages.push_back(explain(PEDPOLY_ERR_NO_MEMORY, -1, 0, nullptr, PedigreeColumns{}, allele_freq, Naming{}));
    }
    return messages;
}

std::vector<std::string> part_labels(const std::string& family, const std::vector<int>& part) {
    std::vector<int> order;
    for (int p : part)
        if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    const bool has_unlinked = std::find(order.begin(), order.end(), -1) != order.end();
    const std::size_t linked = order.size() - (has_unlinked ? 1 : 0);
    std::vector<std::string> out;
    std::size_t seen = 0;
    for (int p : order) {
        if (p < 0) out.push_back(linked == 0 ? family : family + "/unlinked");
        else out.push_back(linked == 1 ? family : family + "/" + std::to_string(++seen));
    }
    return out;
}

}  // namespace pedpoly::core

// Pedigrees written in tests as rows {id, father, mother, status} (sex, twin
// group, liability class and proband flag optional), and the host's
// column-major n x 5 table (id, father, mother, aux 0, status) of such rows.
#pragma once

#include <cstddef>
#include <vector>

namespace pedpoly::testing {

struct TableRow {
    int id, father, mother, status;
    int sex = 0, twin = 0, liability = 0, proband = 0;
};

// The table of any rows that have id, father, mother and status members.
template <class AnyRow>
std::vector<int> column_major(const std::vector<AnyRow>& rows) {
    const std::size_t n = rows.size();
    std::vector<int> t(5 * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = rows[i].id;
        t[i + n] = rows[i].father;
        t[i + 2 * n] = rows[i].mother;
        t[i + 4 * n] = rows[i].status;
    }
    return t;
}

// The same for rows written in place: column_major({{1, 0, 0, 1}, ...}).
inline std::vector<int> column_major(const std::vector<TableRow>& rows) { return column_major<TableRow>(rows); }

}  // namespace pedpoly::testing

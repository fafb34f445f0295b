/*
 * Finds the rows whose sex X-linked inheritance needs but nobody supplies: parenthood settles a
 * parent's sex, so only a childless row can be refused for lacking a code.
 */
#include "core/inheritance.h"

#include "pedpoly.h"

namespace pedpoly::core {

std::vector<char> mark_fathers(const Pedigree& ped) {
    std::vector<char> is_father(static_cast<std::size_t>(ped.n), 0);
    for (int r = 0; r < ped.n; ++r) {
        const int f = ped.father[static_cast<std::size_t>(r)];
        if (f >= 0) is_father[static_cast<std::size_t>(f)] = 1;
    }
    return is_father;
}

int check_inheritance(const Pedigree& ped, const Inheritance& inheritance, int* row) {
    // Stays -1 on success, so the caller can tell that no row is at fault.
    if (row != nullptr) *row = -1;
    if (!inheritance.x_linked()) return PEDPOLY_OK;
    std::vector<char> is_parent(static_cast<std::size_t>(ped.n), 0);
    for (int r = 0; r < ped.n; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (ped.father[i] < 0) continue;
        is_parent[static_cast<std::size_t>(ped.father[i])] = 1;
        is_parent[static_cast<std::size_t>(ped.mother[i])] = 1;
    }
    // Needs the finished marks: a parent may stand in the table before its children.
    for (int r = 0; r < ped.n; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (is_parent[i] || (!ped.sex.empty() && ped.sex[i] != 0)) continue;
        if (row != nullptr) *row = r;
        return PEDPOLY_ERR_UNKNOWN_SEX;
    }
    return PEDPOLY_OK;
}

}  // namespace pedpoly::core

/*
 * Completes a column-major pedigree table in two passes over its rows. The first pass collects the
 * distinct half-known parents and the largest id in use, or stops at the first such row under
 * refuse. The table is then copied with new founder rows at the end, and the second pass writes
 * their ids into the empty parent cells.
 */
#include "core/one_parent.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <map>
#include <new>
#include <utility>

#include "pedpoly.h"

namespace pedpoly::core {

int complete_one_parent(int n, const int* table, OneParent mode, CompletedTable& out, int* row) {
    if (row != nullptr) *row = -1;
    out = CompletedTable{};
    if (n < 0 || n > INT_MAX / 5) return PEDPOLY_ERR_BAD_COUNT;
    if (n > 0 && table == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        const std::size_t N = static_cast<std::size_t>(n);
        auto cell = [&](std::size_t r, std::size_t col) { return table[r + col * N]; };
        // Known parent (id, the missing side is the father) -> added founder's slot.
        std::map<std::pair<int, bool>, int> founder_of;
        std::vector<std::pair<int, bool>> order;
        long long top = 0;
        for (std::size_t i = 0; i < N; ++i) {
            // Parent cells count too, so a new id cannot match a parent who has no row.
            for (std::size_t c = 0; c < 3; ++c) top = std::max(top, static_cast<long long>(cell(i, c)));
            const int f = cell(i, 1), m = cell(i, 2);
            if ((f == 0) == (m == 0)) continue;
            if (mode == OneParent::refuse) {
                if (row != nullptr) *row = static_cast<int>(i);
                return PEDPOLY_ERR_ONE_PARENT;
            }
            // The side is part of the key: an id known as mother in one row and as father in
            // another gets two founders.
            const auto key = std::make_pair(f == 0 ? m : f, f == 0);
            if (founder_of.emplace(key, static_cast<int>(order.size())).second) order.push_back(key);
        }
        // Checked before the narrowing casts below, so new ids and the row count fit an int.
        if (top + static_cast<long long>(order.size()) > INT_MAX ||
            N + order.size() > static_cast<std::size_t>(INT_MAX / 5))
            return PEDPOLY_ERR_BAD_ARGUMENT;
        const std::size_t M = N + order.size();
        out.n = static_cast<int>(M);
        out.table.assign(5 * M, 0);
        // The column stride grows from N to M, so cells move one by one.
        for (std::size_t c = 0; c < 5; ++c)
            for (std::size_t i = 0; i < N; ++i) out.table[i + c * M] = cell(i, c);
        for (std::size_t j = 0; j < order.size(); ++j) {
            const std::size_t r = N + j;
            const bool is_father = order[j].second;
            out.table[r] = static_cast<int>(top) + 1 + static_cast<int>(j);
            out.table[r + 3 * M] = is_father ? 1 : 2;
            out.added.push_back(AddedParent{static_cast<int>(r), order[j].first, is_father});
        }
        // Reads the founder ids written above. With ids 1 to 3 and one child lacking a father,
        // that child's father cell becomes 4.
        for (std::size_t i = 0; i < N; ++i) {
            const int f = cell(i, 1), m = cell(i, 2);
            if ((f == 0) == (m == 0)) continue;
            const int j = founder_of.at(std::make_pair(f == 0 ? m : f, f == 0));
            out.table[i + (f == 0 ? 1 : 2) * M] = out.table[N + static_cast<std::size_t>(j)];
        }
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        out = CompletedTable{};
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // namespace pedpoly::core

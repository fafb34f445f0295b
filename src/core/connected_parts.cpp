/*
 * Splits a family into connected groups of rows. Parent ids and twin groups are first turned into
 * an undirected graph over row numbers, and a depth-first walk from each unreached row then labels
 * its whole group. The part array doubles as the visited mark during that walk, so no separate
 * state is needed.
 */
#include "core/connected_parts.h"

#include <climits>
#include <cstddef>
#include <new>
#include <unordered_map>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::core {

int connected_parts(int n, const int* table, const int* twin, int* part) {
    // The upper limit keeps 5 * n, the size of a five-column table, within an int.
    if (n < 0 || n > INT_MAX / 5) return PEDPOLY_ERR_BAD_COUNT;
    if (n > 0 && (table == nullptr || part == nullptr)) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        const std::size_t N = static_cast<std::size_t>(n);
        std::unordered_map<int, int> row_of;
        row_of.reserve(N);
        // emplace keeps the first row of a repeated id, so links to that id go there.
        for (std::size_t i = 0; i < N; ++i) row_of.emplace(table[i], static_cast<int>(i));
        // Undirected links as an adjacency list; the first twin of a group
        // stands for the group.
        std::vector<std::vector<int>> next(N);
        auto link = [&](int a, int b) {
            if (a == b) return;
            next[static_cast<std::size_t>(a)].push_back(b);
            next[static_cast<std::size_t>(b)].push_back(a);
        };
        std::unordered_map<int, int> first_twin;
        for (std::size_t i = 0; i < N; ++i) {
            const int r = static_cast<int>(i);
            for (std::size_t side = 1; side <= 2; ++side) {
                const int id = table[i + side * N];
                if (id == 0) continue;
                auto it = row_of.find(id);
                if (it != row_of.end()) link(r, it->second);
            }
            if (twin != nullptr && twin[i] != 0) {
                // Linking each later twin to the first is enough to join the group: rows 2, 5 and
                // 7 get links 5-2 and 7-2.
                auto [it, fresh] = first_twin.emplace(twin[i], r);
                if (!fresh) link(r, it->second);
            }
        }
        int parts = 0;
        for (std::size_t i = 0; i < N; ++i) part[i] = next[i].empty() ? -1 : -2;  // -2: linked, not yet reached
        std::vector<int> stack;
        for (std::size_t s = 0; s < N; ++s) {
            if (part[s] != -2) continue;
            part[s] = parts;
            stack.push_back(static_cast<int>(s));
            while (!stack.empty()) {
                const int r = stack.back();
                stack.pop_back();
                for (int q : next[static_cast<std::size_t>(r)])
                    if (part[q] == -2) {
                        // Marked when pushed, not when popped, so a row enters the stack once even
                        // if several neighbours reach it.
                        part[q] = parts;
                        stack.push_back(q);
                    }
            }
            ++parts;
        }
        return parts;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // namespace pedpoly::core

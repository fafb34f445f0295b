// Branch ordering: the branch individuals found above the pedigree's
// terminal, minus the terminal list's own ids, stably sorted by the length of
// their descendant walks (a nested branch is part of the enclosing one's walk,
// so it always comes first).
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "classic/navigation.h"
#include "classic/navigation_internal.h"

namespace pedpoly::classic {

namespace {

thread_local std::vector<int> t_found;

}  // namespace

void branch(PedigreeState& s, const int* terminals, int* out) {
    if (out == nullptr || !detail::table_ready(s)) return;
    const int n = s.n_ind;
    const int cap = detail::list_cap(s);

    if (t_found.size() < static_cast<size_t>(cap)) t_found.resize(static_cast<size_t>(cap));
    detail::Sink found{t_found.data(), cap, 0};
    detail::branch_search_from(s, terminals != nullptr ? terminals[0] : 0, found);
    if (found.pos == 0) return;

    // The terminal list is read up to its first zero, never past n_ind cells.
    std::unordered_set<int> excluded;
    if (terminals != nullptr)
        for (int k = 0; k < n && terminals[k] != 0; ++k) excluded.insert(terminals[k]);

    struct Kept {
        int id;
        int count;
    };
    std::vector<Kept> kept;
    kept.reserve(static_cast<size_t>(found.pos));
    for (int k = 0; k < found.pos; ++k)
        if (excluded.count(t_found[static_cast<size_t>(k)]) == 0) kept.push_back({t_found[static_cast<size_t>(k)], 0});
    for (Kept& k : kept) k.count = detail::descendant_count(s, k.id);

    // Stable ascending order by count: the rank order, ties in discovery order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.count < b.count; });
    for (size_t r = 0; r < kept.size(); ++r) out[r] = kept[r].id;
}

}  // namespace pedpoly::classic

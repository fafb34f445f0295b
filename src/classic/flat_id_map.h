// A map from host ids to ints, built once and then only read: the lookups of
// the classic peel's state. A direct array when the ids are dense (the usual
// 1..n), else the (id, value) pairs sorted; either costs a few bytes an
// entry where a hash map costs about forty.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

namespace pedpoly::classic {

class FlatIdMap {
public:
    // `pairs` in insertion order; for an id given more than once the first
    // value is kept, as a linear scan would find it. Consumes `pairs`.
    void build(std::vector<std::pair<int, int>>& pairs) {
        clear();
        if (pairs.empty()) return;
        long long lo = pairs.front().first, hi = lo;
        for (const auto& [id, v] : pairs) {
            lo = std::min<long long>(lo, id);
            hi = std::max<long long>(hi, id);
        }
        if (static_cast<unsigned long long>(hi - lo) < 2 * static_cast<unsigned long long>(pairs.size()) + 16) {
            low_ = lo;
            dense_.assign(static_cast<size_t>(hi - lo + 1), kAbsent);
            for (const auto& [id, v] : pairs) {
                int& slot = dense_[static_cast<size_t>(id - lo)];
                if (slot == kAbsent) slot = v;
            }
            std::vector<std::pair<int, int>>().swap(pairs);
            return;
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first == b.first; }),
                    pairs.end());
        pairs.shrink_to_fit();
        sorted_.swap(pairs);
    }

    // The value of id, or `absent`.
    int find(int id, int absent) const {
        if (!dense_.empty()) {
            const long long at = static_cast<long long>(id) - low_;
            if (at < 0 || at >= static_cast<long long>(dense_.size())) return absent;
            const int v = dense_[static_cast<size_t>(at)];
            return v == kAbsent ? absent : v;
        }
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                                   [](const std::pair<int, int>& a, int key) { return a.first < key; });
        return it != sorted_.end() && it->first == id ? it->second : absent;
    }

    // Bytes held (for the footprint kavro reports).
    std::size_t bytes() const { return dense_.capacity() * sizeof(int) + sorted_.capacity() * sizeof(sorted_[0]); }

    void clear() {
        std::vector<int>().swap(dense_);
        std::vector<std::pair<int, int>>().swap(sorted_);
        low_ = 0;
    }

private:
    static constexpr int kAbsent = INT_MIN;  // no stored value is INT_MIN: values are rows and indices
    long long low_ = 0;
    std::vector<int> dense_;
    std::vector<std::pair<int, int>> sorted_;
};

}  // namespace pedpoly::classic

// Helpers for the navigation tests: loading a pedigree with its nuclear table
// and branch marks, id lists with guard cells, and the two worked pedigrees.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "exports/current_pedigree.h"
#include "classic/nuclear_table.h"
#include "support/random_pedigree.h"

namespace pedpoly::testing {

struct Trio {
    int id, father, mother;
};

inline std::vector<PedRow> rows_of(std::initializer_list<Trio> trios) {
    std::vector<PedRow> rows;
    for (const Trio& t : trios) {
        PedRow r;
        r.id = t.id;
        r.father = t.father;
        r.mother = t.mother;
        rows.push_back(r);
    }
    return rows;
}

// Loads rows, builds the nuclear table and a zero-filled `visited`; undoes
// all of it on destruction.
class NavSession {
public:
    static constexpr int kGuard = 16;
    static constexpr int kSentinel = 0x5A5A5A5A;

    // `visited` gets n_ind zero cells followed by guard cells holding a sentinel.
    explicit NavSession(const std::vector<PedRow>& rows, bool with_visited = true) {
        std::vector<int> table = to_table(rows);
        exports::load_pedigree(static_cast<int>(rows.size()), table.data(), 0.1, 64);
        make_nuclear();
        if (with_visited && !rows.empty()) {
            int* v = static_cast<int*>(std::calloc(rows.size() + kGuard, sizeof(int)));
            for (size_t i = rows.size(); i < rows.size() + kGuard; ++i) v[i] = kSentinel;
            exports::state().visited = v;
        }
    }
    ~NavSession() {
        std::free(exports::state().visited);
        exports::state().visited = nullptr;
        exports::release_pedigree_nuclear();
    }
    NavSession(const NavSession&) = delete;
    NavSession& operator=(const NavSession&) = delete;

    int n() const { return exports::state().n_ind; }
    void clear_visited() const {
        if (exports::state().visited != nullptr)
            for (int i = 0; i < n(); ++i) exports::state().visited[i] = 0;
    }
    bool visited_guards_intact() const {
        if (exports::state().visited == nullptr) return true;
        for (int i = n(); i < n() + kGuard; ++i)
            if (exports::state().visited[i] != kSentinel) return false;
        return true;
    }
    // The marks in `visited`, up to its first zero cell.
    std::vector<int> marks() const {
        std::vector<int> v;
        for (int i = 0; i < n() && exports::state().visited[i] != 0; ++i) v.push_back(exports::state().visited[i]);
        return v;
    }
};

// A caller's buffer of `size` zero cells followed by guard cells holding a
// sentinel, so that a write past the list shows up.
class GuardedList {
public:
    static constexpr int kGuard = 16;
    static constexpr int kSentinel = 0x5A5A5A5A;

    explicit GuardedList(int size, int fill = 0) : size_(size > 0 ? size : 0) {
        cells_.assign(static_cast<size_t>(size_ + kGuard), kSentinel);
        for (int i = 0; i < size_; ++i) cells_[static_cast<size_t>(i)] = fill;
    }
    int* data() { return cells_.data(); }
    int size() const { return size_; }
    bool guards_intact() const {
        for (int i = size_; i < size_ + kGuard; ++i)
            if (cells_[static_cast<size_t>(i)] != kSentinel) return false;
        return true;
    }
    // The list as a reader sees it: cells up to the first zero.
    std::vector<int> ids() const {
        std::vector<int> v;
        for (int i = 0; i < size_ && cells_[static_cast<size_t>(i)] != 0; ++i) v.push_back(cells_[static_cast<size_t>(i)]);
        return v;
    }
    // True when some cell of the list proper differs from fill.
    bool touched(int fill) const {
        for (int i = 0; i < size_; ++i)
            if (cells_[static_cast<size_t>(i)] != fill) return true;
        return false;
    }
    bool has_terminator() const {
        for (int i = 0; i < size_; ++i)
            if (cells_[static_cast<size_t>(i)] == 0) return true;
        return false;
    }

private:
    int size_;
    std::vector<int> cells_;
};

// Runs a list-writing query into a fresh guarded list of `size` cells.
template <class Fn>
std::vector<int> run_list(Fn&& fn, int id, int size, bool* guards_ok = nullptr) {
    GuardedList list(size);
    fn(id, list.data());
    if (guards_ok != nullptr) *guards_ok = list.guards_intact();
    return list.ids();
}

// The 19-person pedigree used by every navigation example.
inline std::vector<PedRow> nineteen_person_pedigree() {
    return rows_of({{1, 0, 0},   {2, 0, 0},   {3, 1, 2},   {4, 1, 2},   {5, 15, 16}, {6, 3, 5},  {7, 3, 5},
                    {8, 0, 0},   {9, 8, 4},   {10, 8, 4},  {11, 0, 0},  {12, 10, 11}, {13, 0, 0}, {14, 9, 13},
                    {15, 0, 0},  {16, 0, 0},  {17, 15, 16}, {18, 0, 0}, {19, 17, 18}});
}

// Three generations with one branch individual (4).
inline std::vector<PedRow> three_generation_pedigree() {
    return rows_of({{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 0, 0}, {8, 4, 7}});
}

}  // namespace pedpoly::testing

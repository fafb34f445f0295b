// Ancestor and descendant walks. Both are preorder and mutually recursive;
// here one explicit task stack replaces the recursion, so the output is
// written straight at one append position and deep lines need no call stack.
//
// Guard: within one top-level walk an id is written at most once and only a
// freshly written id is walked from; the start id counts as already written.
// On a loop-free pedigree every id is met at most once anyway, so the lists
// are unchanged there; on a pedigree with loops the walk ends.
#include <vector>

#include "classic/navigation.h"
#include "classic/navigation_internal.h"

namespace pedpoly::classic {

namespace {

enum class Step : unsigned char {
    Ancestors,       // A(id)
    Descendants,     // D(id)
    WriteThenDown,   // write id, then D(id) when it was written
};

struct Task {
    Step step;
    int id;
};

thread_local detail::IdSet t_written;
thread_local std::vector<Task> t_tasks;
thread_local std::vector<int> t_row;

class Walker {
public:
    Walker(const PedigreeState& s, detail::Sink& sink) : s_(s), sink_(sink) {}

    void run(Step first, int id) {
        if (!detail::table_ready(s_) || id == 0 || sink_.full()) return;
        t_written.reset(s_);
        t_written.insert(id);
        t_tasks.clear();
        t_tasks.push_back({first, id});
        while (!t_tasks.empty() && !stop_) {
            const Task t = t_tasks.back();
            t_tasks.pop_back();
            switch (t.step) {
                case Step::Ancestors: ancestors(t.id); break;
                case Step::Descendants: descendants(t.id); break;
                case Step::WriteThenDown:
                    if (write(t.id) && !stop_) descendants(t.id);
                    break;
            }
        }
    }

private:
    // Writes id unless it is 0 or already written; true when it was written.
    bool write(int id) {
        if (id == 0 || !t_written.insert(id)) return false;
        sink_.put(id);
        if (sink_.full()) stop_ = true;  // nothing more can be written
        return true;
    }

    // Tasks run last-in first-out, so later steps are pushed first.
    void push_write_then_down_reversed(const std::vector<int>& ids) {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) t_tasks.push_back({Step::WriteThenDown, *it});
    }

    // Father and mother, A(father), A(mother), then each sibling and its D.
    void ancestors(int x) {
        int father = 0, mother = 0;
        detail::parents_of(s_, x, &father, &mother);
        bool walk_father = false, walk_mother = false;
        if (father != 0) {
            walk_father = write(father);
            if (stop_) return;
            walk_mother = write(mother);
            if (stop_) return;
        }
        detail::siblings_of(s_, x, &t_row);
        push_write_then_down_reversed(t_row);
        if (walk_mother) t_tasks.push_back({Step::Ancestors, mother});
        if (walk_father) t_tasks.push_back({Step::Ancestors, father});
    }

    // Mate of the first taken row and A(mate), then each child and its D.
    void descendants(int x) {
        const int r = first_taken_row(s_, x);
        if (r <= 0) return;
        const int* row = s_.nuclear[r];
        const int mate = row[0] == x ? row[1] : row[0];
        const bool walk_mate = write(mate);
        if (stop_) return;
        t_row.clear();
        detail::for_row_ids(s_, r, s_.max_row, [](int c) { t_row.push_back(c); });
        push_write_then_down_reversed(t_row);
        if (walk_mate) t_tasks.push_back({Step::Ancestors, mate});
    }

    const PedigreeState& s_;
    detail::Sink& sink_;
    bool stop_ = false;
};

}  // namespace

namespace detail {

int descendant_count(const PedigreeState& s, int id) {
    Sink counter{nullptr, list_cap(s), 0};
    Walker(s, counter).run(Step::Descendants, id);
    return counter.pos;
}

}  // namespace detail

void search_ancesters(const PedigreeState& s, int id, int* out) {
    if (out == nullptr) return;
    detail::Sink sink{out, detail::list_cap(s), 0};
    Walker(s, sink).run(Step::Ancestors, id);
}

void search_descendants(const PedigreeState& s, int id, int* out) {
    if (out == nullptr) return;
    detail::Sink sink{out, detail::list_cap(s), 0};
    Walker(s, sink).run(Step::Descendants, id);
}

void descendant(const PedigreeState& s, int id, int* out) { search_descendants(s, id, out); }

}  // namespace pedpoly::classic

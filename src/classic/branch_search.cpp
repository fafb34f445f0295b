// Branch search: climbs from a terminal and enters the branch below every
// sibling who has a family, marking each branch individual in `visited`.
//
// The climb runs on an explicit task stack in the order of the recursive
// definition (father's side, mother's side, then sibling branches in row
// order), writing straight at one append position.
//
// Marks: `visited` is written exactly as marking defines it (the id goes to
// the first zero cell, dropped when none is left). A side set holds every id
// standing before the first zero cell, so a mark test costs one lookup; it is
// rebuilt from `visited` at the start of each top-level call, because callers
// may clear or replace the table between calls.
//
// Guards, per top-level call: an individual is climbed from at most once,
// and a branch individual is entered at most once. On a loop-free pedigree
// neither happens twice anyway (marks and founders end every climb), so the
// results are unchanged there; with loops, or with marks dropped from a full
// table, they keep the search finite. A fresh top-level call starts with
// empty guard sets, so entering an already marked individual again walks its
// branch again and marks it a second time.
#include <vector>

#include "classic/navigation.h"
#include "classic/navigation_internal.h"

namespace pedpoly::classic {

namespace {

// `visited` and the set of ids it marks, kept in step.
class MarkTable {
public:
    void sync(PedigreeState& s) {
        cells_ = s.visited;
        n_ = cells_ != nullptr ? s.n_ind : 0;
        first_free_ = 0;
        marked_.reset(s);
        advance();
    }
    bool is_marked(int id) const { return marked_.contains(id); }
    void mark(int id) {
        if (id == 0 || first_free_ >= n_) return;  // writing 0 changes nothing; full: dropped
        cells_[first_free_++] = id;
        marked_.insert(id);
        advance();
    }

private:
    // Cells up to the next zero become marked as the first zero moves past them.
    void advance() {
        while (first_free_ < n_ && cells_[first_free_] != 0) marked_.insert(cells_[first_free_++]);
    }

    int* cells_ = nullptr;
    int n_ = 0;
    int first_free_ = 0;
    detail::IdSet marked_;
};

enum class Step : unsigned char {
    Climb,  // search_branch_in(id)
    Enter,  // a sibling of a climbed individual: enter its branch if it is a parent
};

struct Task {
    Step step;
    int id;
};

thread_local MarkTable t_marks;
thread_local detail::IdSet t_climbed;
thread_local detail::IdSet t_entered;
thread_local std::vector<Task> t_tasks;
thread_local std::vector<int> t_siblings;

class Search {
public:
    Search(PedigreeState& s, detail::Sink& sink) : s_(s), sink_(sink) {
        t_marks.sync(s);
        t_climbed.reset(s);
        t_entered.reset(s);
        t_tasks.clear();
    }

    void push_climb(int id) { t_tasks.push_back({Step::Climb, id}); }

    // The id a search_branch starts from is not climbed itself.
    void exclude_from_climb(int id) { t_climbed.insert(id); }

    // Marks h, then climbs from the first entry of h's terminal list.
    void enter(int h) {
        t_entered.insert(h);
        t_marks.mark(h);
        push_climb(detail::first_terminal(s_, h));
    }

    void run() {
        while (!t_tasks.empty()) {
            const Task t = t_tasks.back();
            t_tasks.pop_back();
            if (t.step == Step::Climb) {
                climb(t.id);
            } else if (detail::is_parent(s_, t.id) && !t_entered.contains(t.id)) {
                sink_.put(t.id);  // s, then the branch individuals found inside its branch
                enter(t.id);
            }
        }
    }

private:
    bool walkable(int id) const {
        return id != 0 && is_founder(s_, id) == 0 && !t_marks.is_marked(id);
    }

    void climb(int x) {
        if (!walkable(x) || !t_climbed.insert(x)) return;
        const Individual* r = record_of(s_, x);
        const int father = r != nullptr ? r->father : 0;
        const int mother = r != nullptr ? r->mother : 0;
        detail::siblings_of(s_, x, &t_siblings);
        for (auto it = t_siblings.rbegin(); it != t_siblings.rend(); ++it) t_tasks.push_back({Step::Enter, *it});
        push_climb(mother);
        push_climb(father);
    }

    PedigreeState& s_;
    detail::Sink& sink_;
};

bool ready_with(const PedigreeState& s, const int* out) { return out != nullptr && detail::table_ready(s); }

}  // namespace

namespace detail {

void branch_search_from(PedigreeState& s, int id, Sink& sink) {
    if (!table_ready(s) || id == 0) return;
    Search search(s, sink);
    search.exclude_from_climb(id);
    const Individual* r = record_of(s, id);
    if (r == nullptr) return;
    search.push_climb(r->mother);
    search.push_climb(r->father);
    search.run();
}

}  // namespace detail

void search_branch2(PedigreeState& s, int id, int* out) {
    if (!ready_with(s, out)) return;
    detail::Sink sink{out, detail::list_cap(s), 0};
    Search search(s, sink);
    search.enter(id);
    search.run();
}

void search_branch_in(PedigreeState& s, int id, int* out) {
    if (!ready_with(s, out)) return;
    detail::Sink sink{out, detail::list_cap(s), 0};
    Search search(s, sink);
    search.push_climb(id);
    search.run();
}

void search_branch(PedigreeState& s, int id, int* out) {
    if (out == nullptr) return;
    detail::Sink sink{out, detail::list_cap(s), 0};
    detail::branch_search_from(s, id, sink);
}

}  // namespace pedpoly::classic

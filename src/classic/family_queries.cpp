// Family queries on the nuclear table: terminal list, full siblings, mate,
// children and parents. All lookups go through the lookup index, which keeps
// the first match exactly as a scan of the table in order would.
#include <vector>

#include "classic/navigation.h"
#include "classic/navigation_internal.h"

namespace pedpoly::classic {

namespace {

// One individual whose taken rows are being searched, and the row in progress.
struct TerminalFrame {
    TakenRows rows;  // taken rows of the individual, table order
    size_t next_row;
    int row;        // row in progress, -1 between rows
    int cell;       // next cell of that row
    bool any_parent;
};

// Rows already processed by the current terminal search, stamped per call.
struct RowStamps {
    std::vector<uint32_t> stamp;
    uint32_t epoch = 0;
    void reset(int n_rows) {
        if (stamp.size() < static_cast<size_t>(n_rows)) stamp.resize(static_cast<size_t>(n_rows), 0);
        if (++epoch == 0) {
            std::fill(stamp.begin(), stamp.end(), 0u);
            epoch = 1;
        }
    }
    bool insert(int r) {
        if (stamp[static_cast<size_t>(r)] == epoch) return false;
        stamp[static_cast<size_t>(r)] = epoch;
        return true;
    }
};

thread_local RowStamps t_rows_done;
thread_local std::vector<TerminalFrame> t_frames;

}  // namespace

namespace detail {

// Depth-first over the taken rows of id, an explicit stack standing in for
// the recursion so that deep lines cannot exhaust the call stack. Children
// who are parents are searched in row order; a row none of whose children is
// a parent contributes its first child.
//
// Several taken rows: every row's contribution, recursive lists and a bottom
// row's first child alike, goes to the shared append position, so the list
// holds every terminal reached and its first entry is the first one found.
//
// A row already processed in this call is skipped: on a pedigree with loops
// a bottom family is then listed once, and the search always ends. On a
// loop-free pedigree no row is reached twice, so nothing changes there.
void terminal_search(const PedigreeState& s, int id, Sink& sink) {
    if (!table_ready(s) || id == 0 || sink.full()) return;
    if (s.n_nuclear <= 1) return;
    const TakenRows top = taken_rows_of(s, id);
    if (!top) return;
    const int width = s.max_row + 2;
    t_rows_done.reset(s.n_nuclear);
    std::vector<TerminalFrame>& stack = t_frames;
    stack.clear();
    stack.push_back({top, 0, -1, 0, false});
    while (!stack.empty()) {
        TerminalFrame& f = stack.back();
        if (f.row < 0) {
            if (f.next_row >= f.rows.size()) {
                stack.pop_back();
                continue;
            }
            const int r = f.rows[f.next_row++];
            if (r <= 0 || r >= s.n_nuclear || !t_rows_done.insert(r)) continue;
            f.row = r;
            f.cell = 2;
            f.any_parent = false;
        }
        const int* row = s.nuclear[f.row];
        if (f.cell < width && row[f.cell] != 0) {
            const TakenRows below = taken_rows_of(s, row[f.cell++]);
            if (below) {
                f.any_parent = true;
                stack.push_back({below, 0, -1, 0, false});  // f is not used past here
            }
            continue;
        }
        if (!f.any_parent && row[2] != 0) {
            sink.put(row[2]);
            if (sink.full()) return;
        }
        f.row = -1;
    }
}

int first_terminal(const PedigreeState& s, int id) {
    int first = 0;
    Sink sink{&first, list_cap(s) > 0 ? 1 : 0, 0};
    terminal_search(s, id, sink);
    return first;
}

}  // namespace detail

void search_terminal(const PedigreeState& s, int id, int* out) {
    if (out == nullptr) return;
    detail::Sink sink{out, detail::list_cap(s), 0};
    detail::terminal_search(s, id, sink);
}

void sibling(const PedigreeState& s, int id, int* out) {
    if (out == nullptr || !detail::table_ready(s) || id == 0) return;
    const int r = child_row_of(s, id);
    if (r <= 0) return;
    const int cap = s.max_row - 1;
    int k = 0;
    detail::for_row_ids(s, r, s.max_row, [&](int c) {
        if (c != id && k < cap) out[k++] = c;
    });
}

void search_spouse(const PedigreeState& s, int id, int* out) {
    if (out == nullptr || !detail::table_ready(s) || id == 0) return;
    const int r = first_taken_row(s, id);
    if (r <= 0) return;
    const int* row = s.nuclear[r];
    const int mate = row[0] == id ? row[1] : row[0];
    if (mate != 0) out[0] = mate;  // a missing mother leaves the cell as it was
}

void search_children(const PedigreeState& s, int id, int* out) {
    if (out == nullptr || !detail::table_ready(s) || id == 0) return;
    const int r = first_taken_row(s, id);
    if (r <= 0) return;
    int k = 0;
    detail::for_row_ids(s, r, s.max_row, [&](int c) { out[k++] = c; });
}

void search_parent(const PedigreeState& s, int id, int* out) {
    if (out == nullptr || !detail::table_ready(s) || id == 0) return;
    if (is_founder(s, id) != 0) return;
    const Individual* r = record_of(s, id);
    if (r == nullptr) return;
    out[0] = r->father;
    out[1] = r->mother;
}

}  // namespace pedpoly::classic

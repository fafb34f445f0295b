// The export layer's current pedigree: one pedigree state per thread, which
// the exported building blocks read and write because their C signatures
// carry no pedigree. Everything below forwards to the library's steps with
// that state as the explicit argument.
#include "navigation/navigation.h"
#include "polynomial/polynomial.h"
#include "state/global_state.h"
#include "state/nuclear_table.h"

namespace pedpoly {

// Each thread gets its own state, built on its first call here and destroyed when the thread ends.
// A pedigree loaded on one thread is not visible on another, so loading and the calls that rely on
// it must run on the same thread.
GlobalState& state() {
    static thread_local GlobalState s;
    return s;
}

// Passing state() first selects the overload that takes an explicit state; without that argument
// the function would call itself.
void load_pedigree(int n, const int* table, double allele_freq, int expo_base) {
    load_pedigree(state(), n, table, allele_freq, expo_base);
}
int index_of(int id) { return index_of(state(), id); }
const Individual* record_of(int id) { return record_of(state(), id); }
void release_pedigree_nuclear() { release_pedigree_nuclear(state()); }
void make_nuclear() { make_nuclear(state()); }
int is_terminal(int id) { return is_terminal(state(), id); }
int is_founder(int id) { return is_founder(state(), id); }
int child_row_of(int id) { return child_row_of(state(), id); }
TakenRows taken_rows_of(int id) { return taken_rows_of(state(), id); }
int first_taken_row(int id) { return first_taken_row(state(), id); }
int row_width() { return row_width(state()); }

namespace nav {

// The navigation namespace holds the versions that take the state, and nav repeats their names
// without it. The out pointer goes through untouched, so how the list is laid out and ended is
// decided by the callee.
void search_terminal(int id, int* out) { navigation::search_terminal(state(), id, out); }
void sibling(int id, int* out) { navigation::sibling(state(), id, out); }
void search_spouse(int id, int* out) { navigation::search_spouse(state(), id, out); }
void search_children(int id, int* out) { navigation::search_children(state(), id, out); }
void search_parent(int id, int* out) { navigation::search_parent(state(), id, out); }
void search_ancesters(int id, int* out) { navigation::search_ancesters(state(), id, out); }
void search_descendants(int id, int* out) { navigation::search_descendants(state(), id, out); }
void descendant(int id, int* out) { navigation::descendant(state(), id, out); }
void search_branch2(int id, int* out) { navigation::search_branch2(state(), id, out); }
void search_branch_in(int id, int* out) { navigation::search_branch_in(state(), id, out); }
void search_branch(int id, int* out) { navigation::search_branch(state(), id, out); }
void branch(const int* terminals, int* out) { navigation::branch(state(), terminals, out); }

}  // namespace nav

namespace poly {

// The store comes from the caller while the state is the calling thread's, so the two have to
// belong together. The free_likelihood entry ensures this by taking its store from the same state.
void free_likelihood_entries(PolynomialIndividual* store, const int* ids) {
    free_likelihood_entries(state(), store, ids);
}
void free_sibling_entries(PolynomialSibling* store, const int* ids) { free_sibling_entries(state(), store, ids); }

}  // namespace poly

}  // namespace pedpoly

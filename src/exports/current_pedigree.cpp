// Everything below forwards to the library's steps with the current pedigree
// as the explicit argument.
#include "exports/current_pedigree.h"

#include "classic/navigation.h"
#include "classic/polynomial_value.h"
#include "pedpoly_blocks.h"

namespace pedpoly::exports {

// Keeps one pedigree state per thread and hands it by reference to the classic steps, so a
// function without a pedigree argument works on what the same thread loaded before. The object is
// built at the thread's first call and lives until the thread ends. A pedigree loaded on one
// thread is not seen by another, so each thread loads its own before it navigates or peels.
// Loading again changes what every later call on that thread works on.
classic::PedigreeState& state() {
    static thread_local classic::PedigreeState s;
    return s;
}

// Nothing is checked at this level: the count, the table pointer and both numbers reach the
// classic step as given.
void load_pedigree(int n, const int* table, double allele_freq, int expo_base) {
    classic::load_pedigree(state(), n, table, allele_freq, expo_base);
}
int index_of(int id) { return classic::index_of(state(), id); }
const Individual* record_of(int id) { return classic::record_of(state(), id); }
void release_pedigree_nuclear() { classic::release_pedigree_nuclear(state()); }
void make_nuclear() { classic::make_nuclear(state()); }
int is_terminal(int id) { return classic::is_terminal(state(), id); }
int is_founder(int id) { return classic::is_founder(state(), id); }
int child_row_of(int id) { return classic::child_row_of(state(), id); }
classic::TakenRows taken_rows_of(int id) { return classic::taken_rows_of(state(), id); }
int first_taken_row(int id) { return classic::first_taken_row(state(), id); }
int row_width() { return classic::row_width(state()); }

void search_terminal(int id, int* out) { classic::search_terminal(state(), id, out); }
void sibling(int id, int* out) { classic::sibling(state(), id, out); }
void search_spouse(int id, int* out) { classic::search_spouse(state(), id, out); }
void search_children(int id, int* out) { classic::search_children(state(), id, out); }
void search_parent(int id, int* out) { classic::search_parent(state(), id, out); }
void search_ancesters(int id, int* out) { classic::search_ancesters(state(), id, out); }
void search_descendants(int id, int* out) { classic::search_descendants(state(), id, out); }
void descendant(int id, int* out) { classic::descendant(state(), id, out); }
void search_branch2(int id, int* out) { classic::search_branch2(state(), id, out); }
void search_branch_in(int id, int* out) { classic::search_branch_in(state(), id, out); }
void search_branch(int id, int* out) { classic::search_branch(state(), id, out); }
void branch(const int* terminals, int* out) { classic::branch(state(), terminals, out); }

// The lambda supplies the release of one entry and release_listed the walk over the ids. The
// current state goes in with the ids, so the pedigree they belong to must still be the loaded one
// on this thread.
void free_likelihood_entries(PolynomialIndividual* store, const int* ids) {
    classic::release_listed(state(), store, ids,
                            [](PolynomialIndividual& e) { classic::release_likelihood_entry(e); });
}
// Same walk with the sibship rule; the entry is taken by non-const reference so that the release
// can change it in place.
void free_sibling_entries(PolynomialSibling* store, const int* ids) {
    classic::release_listed(state(), store, ids, [](PolynomialSibling& e) { classic::release_sibship_entry(e); });
}

}  // namespace pedpoly::exports

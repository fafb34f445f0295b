// The export layer's current pedigree: the one per-thread pedigree state that
// the exported building blocks (make_nuclear, the navigation entries, the
// stores, AncestralLikelihood, ...) work on, as their C signatures carry no
// pedigree. Only the export layer (and tests of those building blocks) use
// it; the library's own steps take a classic::PedigreeState argument.
#pragma once

#include "classic/nuclear_table.h"
#include "classic/pedigree_state.h"
#include "pedpoly_blocks.h"

namespace pedpoly::exports {

classic::PedigreeState& state();

// The same steps as their classic::PedigreeState forms, on the current pedigree.
void load_pedigree(int n, const int* table, double allele_freq, int expo_base);
int index_of(int id);
const Individual* record_of(int id);
void release_pedigree_nuclear();
void make_nuclear();
int is_terminal(int id);
int is_founder(int id);
int child_row_of(int id);
classic::TakenRows taken_rows_of(int id);
int first_taken_row(int id);
int row_width();

void search_terminal(int id, int* out);
void sibling(int id, int* out);
void search_spouse(int id, int* out);
void search_children(int id, int* out);
void search_parent(int id, int* out);
void search_ancesters(int id, int* out);
void search_descendants(int id, int* out);
void descendant(int id, int* out);
void search_branch2(int id, int* out);
void search_branch_in(int id, int* out);
void search_branch(int id, int* out);
void branch(const int* terminals, int* out);

// Releases the computed entries of the listed ids (zero-ended), by the
// classic peel's release rules.
void free_likelihood_entries(PolynomialIndividual* store, const int* ids);
void free_sibling_entries(PolynomialSibling* store, const int* ids);

}  // namespace pedpoly::exports

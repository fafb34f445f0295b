// The export layer's current pedigree: the one per-thread pedigree state that
// the exported building blocks (make_nuclear, the navigation entries, the
// stores, AncestralLikelihood, ...) work on, as their C signatures carry no
// pedigree. Only the export layer (and tests of those building blocks) use
// it; the library's own steps take a PedigreeState argument. Defined in
// src/exports/current_pedigree.cpp.
#pragma once

#include <vector>

#include "state/nuclear_table.h"
#include "state/pedigree_state.h"

namespace pedpoly {

using GlobalState = PedigreeState;

GlobalState& state();

// The same steps as their PedigreeState forms, on the current pedigree.
void load_pedigree(int n, const int* table, double allele_freq, int expo_base);
int index_of(int id);
const Individual* record_of(int id);
void release_pedigree_nuclear();
void make_nuclear();
int is_terminal(int id);
int is_founder(int id);
int child_row_of(int id);
TakenRows taken_rows_of(int id);
int first_taken_row(int id);
int row_width();

}  // namespace pedpoly

// Navigation of the pedigree through the nuclear-family table: family
// queries, ancestor/descendant walks, the branch search and branch ordering.
// Outputs are id lists written into caller-supplied zero-filled buffers; no
// terminator is written. Every walk is guarded so that it terminates and stays
// within its buffer even on pedigrees with loops or other malformed input.
//
// Every step (namespace navigation) takes the pedigree state it reads; the
// branch search also writes its marks (`visited`) there. The forms without a
// state (namespace nav) work on the export layer's current pedigree
// (state/global_state.h) and exist for the exported building blocks; they
// are defined in src/exports/.
#pragma once

#include "state/pedigree_state.h"

namespace pedpoly::navigation {

void search_terminal(const PedigreeState& s, int id, int* out);
void sibling(const PedigreeState& s, int id, int* out);
void search_spouse(const PedigreeState& s, int id, int* out);
void search_children(const PedigreeState& s, int id, int* out);
void search_parent(const PedigreeState& s, int id, int* out);

void search_ancesters(const PedigreeState& s, int id, int* out);
void search_descendants(const PedigreeState& s, int id, int* out);
void descendant(const PedigreeState& s, int id, int* out);

void search_branch2(PedigreeState& s, int id, int* out);
void search_branch_in(PedigreeState& s, int id, int* out);
void search_branch(PedigreeState& s, int id, int* out);

void branch(PedigreeState& s, const int* terminals, int* out);

}  // namespace pedpoly::navigation

namespace pedpoly::nav {

// On the current pedigree of the export layer.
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

}  // namespace pedpoly::nav

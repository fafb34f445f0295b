// Navigation of the pedigree through the nuclear-family table: family
// queries, ancestor/descendant walks, the branch search and branch ordering.
// Outputs are id lists written into caller-supplied zero-filled buffers; no
// terminator is written. Every walk is guarded so that it terminates and stays
// within its buffer even on pedigrees with loops or other malformed input.
//
// Every step takes the pedigree state it reads; the branch search also writes
// its marks (`visited`) there. The exported building blocks' forms without a
// state are in exports/current_pedigree.h.
#pragma once

#include "classic/pedigree_state.h"

namespace pedpoly::classic {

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

}  // namespace pedpoly::classic

// Navigation of the pedigree through the nuclear-family table: family
// queries, ancestor/descendant walks, the branch search and branch ordering.
// Outputs are id lists written into caller-supplied zero-filled buffers; no
// terminator is written. Every walk is guarded so that it terminates and stays
// within its buffer even on pedigrees with loops or other malformed input.
#pragma once

namespace pedpoly::nav {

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

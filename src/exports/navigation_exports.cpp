// C entry points of the pedigree navigation. A null list pointer makes a call
// do nothing at all (no marks are written either).
#include "classic/navigation.h"
#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "exports/current_pedigree.h"

extern "C" {

// Gives the pedigree navigation its C names, passing each id and list pointer straight to the
// function of the same name in pedpoly::exports, which adds the calling thread's pedigree. That
// pedigree must have been loaded on the same thread. The full qualification matters: an
// unqualified call would name the C entry itself and recurse without end.
PEDPOLY_API void search_terminal(int id, int* out) { pedpoly::exports::search_terminal(id, out); }

PEDPOLY_API void sibling(int id, int* out) { pedpoly::exports::sibling(id, out); }

PEDPOLY_API void search_spouse(int id, int* out) { pedpoly::exports::search_spouse(id, out); }

PEDPOLY_API void search_children(int id, int* out) { pedpoly::exports::search_children(id, out); }

PEDPOLY_API void search_parent(int id, int* out) { pedpoly::exports::search_parent(id, out); }

PEDPOLY_API void search_ancesters(int id, int* out) { pedpoly::exports::search_ancesters(id, out); }

PEDPOLY_API void descendant(int id, int* out) { pedpoly::exports::descendant(id, out); }

PEDPOLY_API void search_descendants(int id, int* out) { pedpoly::exports::search_descendants(id, out); }

PEDPOLY_API void search_branch2(int id, int* out) { pedpoly::exports::search_branch2(id, out); }

PEDPOLY_API void search_branch_in(int id, int* out) { pedpoly::exports::search_branch_in(id, out); }

PEDPOLY_API void search_branch(int id, int* out) { pedpoly::exports::search_branch(id, out); }

// Takes a list where the other entries take a single id; the list is read through a const pointer
// from here on.
PEDPOLY_API void branch(int* terminals, int* out) { pedpoly::exports::branch(terminals, out); }

}  // extern "C"

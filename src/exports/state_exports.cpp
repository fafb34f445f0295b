// C entry points of the pedigree state and the nuclear-family table.
#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "exports/current_pedigree.h"
#include "classic/nuclear_table.h"

extern "C" {

PEDPOLY_API int get_id_ith(int id) { return pedpoly::exports::index_of(id); }

PEDPOLY_API void free_pedigree_nuclear(void) { pedpoly::exports::release_pedigree_nuclear(); }

PEDPOLY_API void make_nuclear(void) { pedpoly::exports::make_nuclear(); }

PEDPOLY_API int is_terminal(int id) { return pedpoly::exports::is_terminal(id); }

PEDPOLY_API int is_founder(int id) { return pedpoly::exports::is_founder(id); }

}  // extern "C"

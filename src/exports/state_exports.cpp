// C entry points of the pedigree state and the nuclear-family table.
#include "pedpoly.h"
#include "state/global_state.h"
#include "state/nuclear_table.h"

extern "C" {

PEDPOLY_API int get_id_ith(int id) { return pedpoly::index_of(id); }

PEDPOLY_API void free_pedigree_nuclear(void) { pedpoly::release_pedigree_nuclear(); }

PEDPOLY_API void make_nuclear(void) { pedpoly::make_nuclear(); }

PEDPOLY_API int is_terminal(int id) { return pedpoly::is_terminal(id); }

PEDPOLY_API int is_founder(int id) { return pedpoly::is_founder(id); }

}  // extern "C"

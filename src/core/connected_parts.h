// The parts of a user's family: individuals joined through parent-child links
// (and monozygotic twin groups). The tool and the R package split a family
// into its parts before each part is peeled on its own.
#pragma once

namespace pedpoly::core {

// part[r] receives the 0-based part of row r, numbered in order of each
// part's first row; -1 for a row linked to nobody (no parent with a row, no
// child, no twin). Parent ids that have no row link nothing; the table need
// not pass check(). `twin` may be null (see PedigreeColumns::twin). Returns
// the number of parts, or a negative PedpolyError (n < 0, null table/part).
int connected_parts(int n, const int* table, const int* twin, int* part);

}  // namespace pedpoly::core

// C entry points of the pedigree checker.
#include "core/pedigree.h"
#include "pedpoly.h"

extern "C" {

// The optional columns are left as a default-constructed PedigreeColumns, where
// pedpoly_check_columns fills them in.
PEDPOLY_API int pedpoly_check(int n, const int* table, double allele_freq, int* row) {
    return pedpoly::core::check(n, table, allele_freq, pedpoly::core::PedigreeColumns{}, row);
}

// The column pointers are stored as given, without a copy or a null test here, so the arrays must
// stay alive for the call.
PEDPOLY_API int pedpoly_check_columns(int n, const int* table, const int* sex, const int* twin, const int* liability,
                                      int n_classes, const int* proband, double allele_freq, int* row) {
    pedpoly::core::PedigreeColumns columns;
    columns.sex = sex;
    columns.twin = twin;
    columns.liability = liability;
    columns.n_classes = n_classes;
    columns.proband = proband;
    return pedpoly::core::check(n, table, allele_freq, columns, row);
}

}  // extern "C"

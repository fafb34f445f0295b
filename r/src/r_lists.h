// Named R lists the package's entries read and return.
#pragma once

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstring>
#include <vector>

namespace pedpoly::r {

// The element `name` of a named list, R_NilValue when it has none.
inline SEXP element(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

// list(names[0] = values[0], ...); the values must be protected by the caller.
inline SEXP named_list(const std::vector<const char*>& names, const std::vector<SEXP>& values) {
    const R_xlen_t n = static_cast<R_xlen_t>(names.size());
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
        SET_VECTOR_ELT(out, i, values[static_cast<size_t>(i)]);
        SET_STRING_ELT(nm, i, Rf_mkChar(names[static_cast<size_t>(i)]));
    }
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
}

}  // namespace pedpoly::r

// Registration of the package's native routines. The library's host entries
// are registered for .C with the type of every argument, so a call with a
// wrong type is refused by R instead of reaching the library; dynamic lookup
// is switched off, so only these names are callable.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "pedpoly.h"

namespace {

R_NativePrimitiveArgType kavro_types[] = {INTSXP, INTSXP, REALSXP, INTSXP, REALSXP, INTSXP, INTSXP};
R_NativePrimitiveArgType eval_types[] = {REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP};
R_NativePrimitiveArgType direct_types[] = {INTSXP, INTSXP, REALSXP, REALSXP, REALSXP, INTSXP};
R_NativePrimitiveArgType auto_types[] = {INTSXP, INTSXP,  REALSXP, REALSXP, REALSXP, INTSXP,
                                         INTSXP, INTSXP,  REALSXP, REALSXP, INTSXP};

}  // namespace

extern "C" {

// The library's typed API (analysis_entry.cpp).
SEXP pedpoly_r_error_message(SEXP code);
SEXP pedpoly_r_error_name(SEXP code);
SEXP pedpoly_r_analysis(SEXP parts, SEXP n_classes, SEXP options);
SEXP pedpoly_r_valid(SEXP ptr);
SEXP pedpoly_r_evaluate(SEXP ptr, SEXP x, SEXP want_hessian, SEXP per_part);
SEXP pedpoly_r_model(SEXP setup);
SEXP pedpoly_r_fit(SEXP ptr, SEXP setup, SEXP options);
SEXP pedpoly_r_standard_errors(SEXP ptr, SEXP setup, SEXP theta, SEXP options);
SEXP pedpoly_r_profile(SEXP ptr, SEXP fit, SEXP j, SEXP values);
SEXP pedpoly_r_profile_interval(SEXP ptr, SEXP fit, SEXP j, SEXP drop);
SEXP pedpoly_r_polynomial(SEXP part, SEXP n_classes, SEXP p, SEXP base, SEXP max_terms);
// The library's checker (check_entry.cpp).
SEXP pedpoly_r_check_family(SEXP table, SEXP sex, SEXP labels, SEXP where, SEXP status_text, SEXP family,
                          SEXP one_parent, SEXP twin, SEXP proband);
// The library's pedigree readers (read_entry.cpp).
SEXP pedpoly_r_read_pedigrees(SEXP paths, SEXP datafile, SEXP format, SEXP status);
// The library's simulator (simulate_entry.cpp).
SEXP pedpoly_r_simulate(SEXP options);
// The library's layout of one pedigree (layout_entry.cpp).
SEXP pedpoly_r_layout(SEXP father, SEXP mother, SEXP sex, SEXP status, SEXP proband, SEXP twin, SEXP added);

// The library's limits an R caller checks its arguments against.
SEXP pedpoly_r_limits() {
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 1));
    INTEGER(out)[0] = PEDPOLY_MAX_STARTS;
    SEXP names = PROTECT(Rf_mkString("max_starts"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}

static const R_CMethodDef c_methods[] = {
    {"kavro", reinterpret_cast<DL_FUNC>(&kavro), 7, kavro_types},
    {"eval_fr", reinterpret_cast<DL_FUNC>(&eval_fr), 6, eval_types},
    {"eval_grr", reinterpret_cast<DL_FUNC>(&eval_grr), 6, eval_types},
    {"eval_fr_bound", reinterpret_cast<DL_FUNC>(&eval_fr_bound), 6, eval_types},
    {"eval_direct", reinterpret_cast<DL_FUNC>(&eval_direct), 6, direct_types},
    {"eval_auto", reinterpret_cast<DL_FUNC>(&eval_auto), 11, auto_types},
    {nullptr, nullptr, 0, nullptr}};

static const R_CallMethodDef call_methods[] = {
    {"pedpoly_r_error_message", reinterpret_cast<DL_FUNC>(&pedpoly_r_error_message), 1},
    {"pedpoly_r_error_name", reinterpret_cast<DL_FUNC>(&pedpoly_r_error_name), 1},
    {"pedpoly_r_limits", reinterpret_cast<DL_FUNC>(&pedpoly_r_limits), 0},
    {"pedpoly_r_check_family", reinterpret_cast<DL_FUNC>(&pedpoly_r_check_family), 9},
    {"pedpoly_r_layout", reinterpret_cast<DL_FUNC>(&pedpoly_r_layout), 7},
    {"pedpoly_r_read_pedigrees", reinterpret_cast<DL_FUNC>(&pedpoly_r_read_pedigrees), 4},
    {"pedpoly_r_simulate", reinterpret_cast<DL_FUNC>(&pedpoly_r_simulate), 1},
    {"pedpoly_r_analysis", reinterpret_cast<DL_FUNC>(&pedpoly_r_analysis), 3},
    {"pedpoly_r_valid", reinterpret_cast<DL_FUNC>(&pedpoly_r_valid), 1},
    {"pedpoly_r_evaluate", reinterpret_cast<DL_FUNC>(&pedpoly_r_evaluate), 4},
    {"pedpoly_r_model", reinterpret_cast<DL_FUNC>(&pedpoly_r_model), 1},
    {"pedpoly_r_fit", reinterpret_cast<DL_FUNC>(&pedpoly_r_fit), 3},
    {"pedpoly_r_standard_errors", reinterpret_cast<DL_FUNC>(&pedpoly_r_standard_errors), 4},
    {"pedpoly_r_profile", reinterpret_cast<DL_FUNC>(&pedpoly_r_profile), 4},
    {"pedpoly_r_profile_interval", reinterpret_cast<DL_FUNC>(&pedpoly_r_profile_interval), 4},
    {"pedpoly_r_polynomial", reinterpret_cast<DL_FUNC>(&pedpoly_r_polynomial), 5},
    {nullptr, nullptr, 0}};

void attribute_visible R_init_pedpoly(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"

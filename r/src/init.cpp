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

// The library's objective and fitting engine (objective_entry.cpp).
SEXP pedpoly_r_objective_new(SEXP parts, SEXP conditioned, SEXP n_classes, SEXP ascertainment, SEXP threads,
                           SEXP method, SEXP freq);
SEXP pedpoly_r_objective_valid(SEXP ptr);
SEXP pedpoly_r_objective_eval(SEXP ptr, SEXP x, SEXP want_hessian, SEXP per_part);
SEXP pedpoly_r_model(SEXP setup);
SEXP pedpoly_r_fit(SEXP ptr, SEXP setup, SEXP options);
SEXP pedpoly_r_standard_errors(SEXP ptr, SEXP setup, SEXP theta);
SEXP pedpoly_r_profile(SEXP ptr, SEXP setup, SEXP theta, SEXP j, SEXP values, SEXP options);
SEXP pedpoly_r_profile_interval(SEXP ptr, SEXP setup, SEXP theta, SEXP j, SEXP drop, SEXP tolerance, SEXP options);
// Entries of check_entry.cpp.
SEXP pedpoly_r_check_family(SEXP table, SEXP sex, SEXP labels, SEXP where, SEXP status_text, SEXP family,
                          SEXP one_parent);
SEXP pedpoly_r_explain_refusal(SEXP table, SEXP labels, SEXP where, SEXP family, SEXP code, SEXP freq);
SEXP pedpoly_r_max_terms(SEXP k);
SEXP pedpoly_r_structure(SEXP table);
SEXP pedpoly_r_base_fits(SEXP k, SEXP base);
// The library's pedigree readers (read_entry.cpp).
SEXP pedpoly_r_read_pedigrees(SEXP paths, SEXP datafile, SEXP format, SEXP status);
// The library's layout of one pedigree (layout_entry.cpp).
SEXP pedpoly_r_layout(SEXP father, SEXP mother, SEXP sex, SEXP status, SEXP proband, SEXP twin, SEXP added);

// The library's message for one error code, as a character string.
SEXP pedpoly_r_error_message(SEXP code) {
    return Rf_mkString(pedpoly_strerror(Rf_asInteger(code)));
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
    {"pedpoly_r_check_family", reinterpret_cast<DL_FUNC>(&pedpoly_r_check_family), 7},
    {"pedpoly_r_explain_refusal", reinterpret_cast<DL_FUNC>(&pedpoly_r_explain_refusal), 6},
    {"pedpoly_r_max_terms", reinterpret_cast<DL_FUNC>(&pedpoly_r_max_terms), 1},
    {"pedpoly_r_structure", reinterpret_cast<DL_FUNC>(&pedpoly_r_structure), 1},
    {"pedpoly_r_base_fits", reinterpret_cast<DL_FUNC>(&pedpoly_r_base_fits), 2},
    {"pedpoly_r_layout", reinterpret_cast<DL_FUNC>(&pedpoly_r_layout), 7},
    {"pedpoly_r_read_pedigrees", reinterpret_cast<DL_FUNC>(&pedpoly_r_read_pedigrees), 4},
    {"pedpoly_r_objective_new", reinterpret_cast<DL_FUNC>(&pedpoly_r_objective_new), 7},
    {"pedpoly_r_objective_valid", reinterpret_cast<DL_FUNC>(&pedpoly_r_objective_valid), 1},
    {"pedpoly_r_objective_eval", reinterpret_cast<DL_FUNC>(&pedpoly_r_objective_eval), 4},
    {"pedpoly_r_model", reinterpret_cast<DL_FUNC>(&pedpoly_r_model), 1},
    {"pedpoly_r_fit", reinterpret_cast<DL_FUNC>(&pedpoly_r_fit), 3},
    {"pedpoly_r_standard_errors", reinterpret_cast<DL_FUNC>(&pedpoly_r_standard_errors), 3},
    {"pedpoly_r_profile", reinterpret_cast<DL_FUNC>(&pedpoly_r_profile), 6},
    {"pedpoly_r_profile_interval", reinterpret_cast<DL_FUNC>(&pedpoly_r_profile_interval), 7},
    {nullptr, nullptr, 0}};

void attribute_visible R_init_pedpoly(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"

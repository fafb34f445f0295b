// The R package's entry to the library's pedigree checker: one family
// checked and completed (a founder for each missing parent), explained in the
// library's words and split into connected parts.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <string>
#include <vector>

#include "core/explain.h"
#include "core/user_family.h"
#include "pedpoly.h"

namespace core = pedpoly::core;

namespace {

std::vector<std::string> strings(SEXP x) {
    std::vector<std::string> out;
    for (R_xlen_t i = 0; i < XLENGTH(x); ++i)
        out.push_back(STRING_ELT(x, i) == NA_STRING ? "NA" : CHAR(STRING_ELT(x, i)));
    return out;
}

// The labels of host ids, NA for 0.
SEXP character(const std::vector<int>& ids, const std::vector<std::string>& label) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(ids.size())));
    for (size_t i = 0; i < ids.size(); ++i) {
        const int id = ids[i];
        SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                       id == 0 ? NA_STRING : Rf_mkChar(label[static_cast<size_t>(id - 1)].c_str()));
    }
    UNPROTECT(1);
    return out;
}

SEXP integers(const std::vector<int>& v) {
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) INTEGER(out)[i] = v[i];
    return out;
}

SEXP named_list(const std::vector<const char*>& names, const std::vector<SEXP>& values) {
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

}  // namespace

extern "C" {

// One family. table: n x 5 integer matrix (ids by label: 1..; a parent
// without a row has an id past every row's; duplicated labels share an id),
// sex, labels (by id), where and status_text (by row), family, one_parent
// ("add" or "refuse"), twin groups and proband flags by row (NULL: none).
// Returns list(code, message, id, father, mother, sex, status, added, part,
// row): the completed family as labels, part 1.. or 0 for an individual
// linked to nobody, the 1-based row the first problem blames (NA: none), and
// the labels of the parts in order of their first row (core::part_labels).
SEXP pedpoly_r_check_family(SEXP table, SEXP sex, SEXP labels, SEXP where, SEXP status_text, SEXP family,
                          SEXP one_parent, SEXP twin, SEXP proband) {
    const int n = Rf_nrows(table);
    core::Naming naming;
    const std::string naming_family = CHAR(STRING_ELT(family, 0));
    naming.family = naming_family;
    naming.label = strings(labels);
    naming.where = strings(where);
    naming.status_text = strings(status_text);
    const bool refuse = std::string(CHAR(STRING_ELT(one_parent, 0))) == "refuse";
    // The frequency is checked by pedpoly() itself.
    const core::CheckedFamily f =
        core::check_user_family(n, INTEGER(table), INTEGER(sex), refuse ? core::OneParent::refuse : core::OneParent::add,
                                0.5, std::move(naming), Rf_isNull(twin) ? nullptr : INTEGER(twin),
                                Rf_isNull(proband) ? nullptr : INTEGER(proband));

    const size_t M = static_cast<size_t>(f.n);
    const bool ok = f.code == PEDPOLY_OK;
    auto column = [&](size_t c) {
        return ok ? std::vector<int>(f.table.begin() + static_cast<long>(c * M),
                                     f.table.begin() + static_cast<long>((c + 1) * M))
                  : std::vector<int>();
    };
    std::vector<int> part;
    for (int p : f.part) part.push_back(p + 1);  // 0: linked to nobody

    SEXP v_code = PROTECT(Rf_ScalarInteger(f.code));
    SEXP v_message = PROTECT(Rf_mkString(f.message.c_str()));
    SEXP v_id = PROTECT(character(column(0), f.naming.label));
    SEXP v_father = PROTECT(character(column(1), f.naming.label));
    SEXP v_mother = PROTECT(character(column(2), f.naming.label));
    SEXP v_sex = PROTECT(integers(ok ? f.sex : std::vector<int>()));
    SEXP v_status = PROTECT(integers(column(4)));
    SEXP v_added = PROTECT(Rf_allocVector(LGLSXP, ok ? static_cast<R_xlen_t>(M) : 0));
    for (size_t i = 0; ok && i < M; ++i) LOGICAL(v_added)[i] = f.added[i];
    SEXP v_part = PROTECT(integers(part));
    SEXP v_row = PROTECT(Rf_ScalarInteger(f.row < 0 ? NA_INTEGER : f.row + 1));
    const std::vector<std::string> part_labels = ok ? core::part_labels(naming_family, f.part) : std::vector<std::string>();
    SEXP v_labels = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(part_labels.size())));
    for (size_t i = 0; i < part_labels.size(); ++i)
        SET_STRING_ELT(v_labels, static_cast<R_xlen_t>(i), Rf_mkChar(part_labels[i].c_str()));
    SEXP out = named_list({"code", "message", "id", "father", "mother", "sex", "status", "added", "part", "row", "labels"},
                          {v_code, v_message, v_id, v_father, v_mother, v_sex, v_status, v_added, v_part, v_row, v_labels});
    UNPROTECT(11);
    return out;
}

}  // extern "C"

// The R package's entries to the library's pedigree checker: one family
// checked and completed (a founder for each missing parent), explained in the
// library's words and split into connected parts; the peel's refusals
// explained; the term bound and the base rule of packed polynomials.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <string>
#include <vector>

#include "core/explain.h"
#include "core/pedigree.h"
#include "core/user_family.h"
#include "core/term_bound.h"
#include "general/plan.h"
#include "general/plan_detail.h"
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
// ("add" or "refuse"). Returns list(code, message, id, father, mother, sex,
// status, added, part): the completed family as labels, part 1.. or 0 for
// an individual linked to nobody.
SEXP pedpoly_r_check_family(SEXP table, SEXP sex, SEXP labels, SEXP where, SEXP status_text, SEXP family,
                          SEXP one_parent) {
    const int n = Rf_nrows(table);
    core::Naming naming;
    naming.family = CHAR(STRING_ELT(family, 0));
    naming.label = strings(labels);
    naming.where = strings(where);
    naming.status_text = strings(status_text);
    const bool refuse = std::string(CHAR(STRING_ELT(one_parent, 0))) == "refuse";
    // The frequency is checked by pedpoly() itself.
    const core::CheckedFamily f =
        core::check_user_family(n, INTEGER(table), INTEGER(sex), refuse ? core::OneParent::refuse : core::OneParent::add,
                                0.5, std::move(naming));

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
    SEXP out = named_list({"code", "message", "id", "father", "mother", "sex", "status", "added", "part"},
                          {v_code, v_message, v_id, v_father, v_mother, v_sex, v_status, v_added, v_part});
    UNPROTECT(9);
    return out;
}

// The message for a code kavro or eval_direct returned on one part: table as
// given to them (ids 1..n), labels and where by row, family.
SEXP pedpoly_r_explain_refusal(SEXP table, SEXP labels, SEXP where, SEXP family, SEXP code_, SEXP freq) {
    const int n = Rf_nrows(table);
    const int code = Rf_asInteger(code_);
    core::Naming naming;
    naming.family = CHAR(STRING_ELT(family, 0));
    naming.label = strings(labels);
    naming.where = strings(where);
    std::vector<int> t(INTEGER(table), INTEGER(table) + 5 * static_cast<size_t>(n));
    std::vector<int> sex(t.begin() + 3 * n, t.begin() + 4 * n);
    core::PedigreeColumns cols;
    cols.sex = sex.data();
    int row = -1;
    if (code == PEDPOLY_ERR_LOOP || code == PEDPOLY_ERR_TWO_MATES) {
        core::Pedigree ped;
        if (core::build(n, t.data(), Rf_asReal(freq), cols, ped, nullptr) == PEDPOLY_OK)
            row = code == PEDPOLY_ERR_LOOP ? ped.loop_row : ped.mates_row;
    }
    return Rf_mkString(core::explain(code, row, n, t.data(), cols, Rf_asReal(freq), naming).c_str());
}

// Loops of a part and the largest set of individuals its peel works on
// together (the peel's cost grows as 3 to that power): c(loops, largest set),
// NA when the part is not a pedigree the peel takes.
SEXP pedpoly_r_structure(SEXP table) {
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(out)[0] = INTEGER(out)[1] = NA_INTEGER;
    try {
        const int n = Rf_nrows(table);
        std::vector<int> t(INTEGER(table), INTEGER(table) + 5 * static_cast<size_t>(n));
        core::Pedigree ped;
        if (core::build(n, t.data(), 0.5, core::PedigreeColumns{}, ped, nullptr) == PEDPOLY_OK) {
            pedpoly::general::Plan plan;
            pedpoly::general::PlanEstimate e;
            pedpoly::general::make_plan(ped, pedpoly::general::PlanBudget{}, plan, &e);
            INTEGER(out)[0] = static_cast<int>(ped.loops);
            INTEGER(out)[1] = e.largest_set;
        }
    } catch (...) {
        // Memory ran out: the structure stays unknown (NA).
    }
    UNPROTECT(1);
    return out;
}

// The most terms of the polynomial of k phenotyped individuals.
SEXP pedpoly_r_max_terms(SEXP k) { return Rf_ScalarReal(static_cast<double>(core::max_terms(Rf_asInteger(k)))); }

// Whether base B decodes the exponents of k phenotyped individuals in 32 bits.
SEXP pedpoly_r_base_fits(SEXP k, SEXP base) {
    return Rf_ScalarLogical(core::base_fits(Rf_asInteger(k), Rf_asInteger(base)) ? 1 : 0);
}

}  // extern "C"

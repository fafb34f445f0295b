// .Call entry for R's pedigree pictures: the library's layout of one
// pedigree, returned as plain vectors for base graphics to draw.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <string>
#include <vector>

#include "layout/pedigree_layout.h"

namespace {

using pedpoly::layout::LayoutError;
using pedpoly::layout::LayoutPerson;
using pedpoly::layout::PedigreeLayout;

SEXP named_list(const std::vector<std::pair<const char*, SEXP>>& items) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(items.size())));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(items.size())));
    for (size_t i = 0; i < items.size(); ++i) {
        SET_VECTOR_ELT(out, static_cast<R_xlen_t>(i), items[i].second);
        SET_STRING_ELT(names, static_cast<R_xlen_t>(i), Rf_mkChar(items[i].first));
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}

}  // namespace

extern "C" {

// father, mother: 1-based rows, 0 for none; sex, status, proband, twin
// (group, 0 for none), added (0/1): integer vectors of one length. Returns
// genotype (integer: the tested restriction, 0 untested) and carrier
// (double: a probability to print, NA none) may be NULL. Returns
// list(symbols, lines, generation, bounds), or list(error_row, error) when
// the pedigree cannot be drawn (the R side names the individual); the
// symbols' mark and carrier columns are the text the library's rules write
// under the label.
SEXP pedpoly_r_layout(SEXP father, SEXP mother, SEXP sex, SEXP status, SEXP proband, SEXP twin, SEXP added,
                      SEXP genotype, SEXP carrier) {
    const R_xlen_t n = Rf_xlength(father);
    for (SEXP v : {father, mother, sex, status, proband, twin, added})
        if (TYPEOF(v) != INTSXP || Rf_xlength(v) != n) Rf_error("pedpoly_r_layout: integer vectors of one length expected");
    if (!Rf_isNull(genotype) && (TYPEOF(genotype) != INTSXP || Rf_xlength(genotype) != n))
        Rf_error("pedpoly_r_layout: genotype must be NULL or an integer vector of the rows' length");
    if (!Rf_isNull(carrier) && (TYPEOF(carrier) != REALSXP || Rf_xlength(carrier) != n))
        Rf_error("pedpoly_r_layout: carrier must be NULL or a double vector of the rows' length");

    // The C++ part runs to completion before any R allocation, so no R
    // error can jump over a destructor.
    bool ok = false;
    LayoutError error;
    PedigreeLayout picture;
    {
        std::vector<LayoutPerson> people(static_cast<size_t>(n));
        for (R_xlen_t i = 0; i < n; ++i) {
            LayoutPerson& p = people[static_cast<size_t>(i)];
            p.father = INTEGER(father)[i] - 1;
            p.mother = INTEGER(mother)[i] - 1;
            p.sex = INTEGER(sex)[i];
            p.status = INTEGER(status)[i];
            p.proband = INTEGER(proband)[i] != 0;
            p.twin_group = INTEGER(twin)[i];
            p.added_founder = INTEGER(added)[i] != 0;
            if (!Rf_isNull(genotype)) p.genotype = INTEGER(genotype)[i];
            if (!Rf_isNull(carrier) && !ISNA(REAL(carrier)[i])) p.carrier = REAL(carrier)[i];
        }
        try {
            ok = pedpoly::layout::layout_pedigree(people, picture, &error);
        } catch (...) {
            ok = false;
            error = LayoutError{-1, "the layout ran out of memory"};
        }
    }
    if (!ok) {
        SEXP row = PROTECT(Rf_ScalarInteger(error.row + 1));
        SEXP msg = PROTECT(Rf_mkString(error.message.c_str()));
        SEXP out = named_list({{"error_row", row}, {"error", msg}});
        UNPROTECT(2);
        return out;
    }

    const R_xlen_t ns = static_cast<R_xlen_t>(picture.symbols.size());
    const char* sym_names[] = {"row", "x", "y", "sex", "status", "proband", "added", "copy", "copies"};
    std::vector<std::pair<const char*, SEXP>> sym;
    for (int k = 0; k < 9; ++k) {
        const bool real = k == 1 || k == 2;
        SEXP v = PROTECT(Rf_allocVector(real ? REALSXP : INTSXP, ns));
        for (R_xlen_t i = 0; i < ns; ++i) {
            const auto& s = picture.symbols[static_cast<size_t>(i)];
            if (real) {
                REAL(v)[i] = k == 1 ? s.x : s.y;
                continue;
            }
            const int values[] = {s.row + 1, 0, 0, s.sex, s.status, s.proband, s.added_founder, s.copy, s.copies};
            INTEGER(v)[i] = values[k];
        }
        sym.emplace_back(sym_names[k], v);
    }
    std::vector<std::string> marks, labels;
    for (const auto& sy : picture.symbols) {
        marks.emplace_back(pedpoly::layout::genotype_mark(sy.genotype));
        labels.push_back(pedpoly::layout::carrier_label(sy.carrier));
    }
    SEXP mark = PROTECT(Rf_allocVector(STRSXP, ns)), carrier_text = PROTECT(Rf_allocVector(STRSXP, ns));
    for (R_xlen_t i = 0; i < ns; ++i) {
        SET_STRING_ELT(mark, i, Rf_mkChar(marks[static_cast<size_t>(i)].c_str()));
        SET_STRING_ELT(carrier_text, i, Rf_mkChar(labels[static_cast<size_t>(i)].c_str()));
    }
    sym.emplace_back("mark", mark);
    sym.emplace_back("carrier", carrier_text);
    SEXP symbols = PROTECT(named_list(sym));

    const R_xlen_t nl = static_cast<R_xlen_t>(picture.lines.size());
    SEXP x0 = PROTECT(Rf_allocVector(REALSXP, nl)), y0 = PROTECT(Rf_allocVector(REALSXP, nl));
    SEXP x1 = PROTECT(Rf_allocVector(REALSXP, nl)), y1 = PROTECT(Rf_allocVector(REALSXP, nl));
    SEXP kind = PROTECT(Rf_allocVector(STRSXP, nl));
    for (R_xlen_t i = 0; i < nl; ++i) {
        const auto& l = picture.lines[static_cast<size_t>(i)];
        REAL(x0)[i] = l.x0;
        REAL(y0)[i] = l.y0;
        REAL(x1)[i] = l.x1;
        REAL(y1)[i] = l.y1;
        SET_STRING_ELT(kind, i, Rf_mkChar(pedpoly::layout::line_kind_name(l.kind)));
    }
    SEXP lines = PROTECT(named_list({{"x0", x0}, {"y0", y0}, {"x1", x1}, {"y1", y1}, {"kind", kind}}));

    SEXP generation = PROTECT(Rf_allocVector(INTSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) INTEGER(generation)[i] = picture.generation[static_cast<size_t>(i)];
    SEXP bounds = PROTECT(Rf_allocVector(REALSXP, 4));
    REAL(bounds)[0] = picture.min_x;
    REAL(bounds)[1] = picture.max_x;
    REAL(bounds)[2] = picture.min_y;
    REAL(bounds)[3] = picture.max_y;
    SEXP size = PROTECT(Rf_ScalarReal(pedpoly::layout::kSymbolSize));
    SEXP out = named_list(
        {{"symbols", symbols}, {"lines", lines}, {"generation", generation}, {"bounds", bounds}, {"symbol_size", size}});
    UNPROTECT(21);  // 11 symbol columns, symbols, 5 line columns, lines, generation, bounds, size
    return out;
}

}  // extern "C"

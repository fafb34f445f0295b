// The R package's entries to the library's objective and fitting engine.
//
// A pedpoly object's families are compiled once into a handle (an external
// pointer with a finaliser): the library's PedigreeSetObjective (the
// polynomial of a pedigree while its bound holds, the compiled direct peel
// otherwise, a closed form for individuals linked to nobody) over the parts
// that are conditioned on their probands, and one over the parts that are
// not. Every evaluation, fit, standard error and profile of the R layer is one
// .Call on that handle; the optimiser, its starts, the standard errors and the
// warm-started profiles are the library's (fit/engine.h), as in the tool.
//
// Under correction a family's parts without a proband are not conditioned
// (their probands' likelihood is 1); a family with no proband at all is
// refused by the R layer, naming it.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "analysis/pedigree_set_objective.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "pedpoly.h"
#include "r_guarded.h"

namespace core = pedpoly::core;
namespace analysis = pedpoly::analysis;
namespace fit = pedpoly::fit;
using pedpoly::r::guarded;

namespace {

// The parts of one set: their pedigrees or unlinked individuals (one member
// each, in part order) and, for each member, the part it is.
struct PartSet {
    std::vector<core::Pedigree> pedigrees;
    std::vector<analysis::UnlinkedIndividuals> unlinked;
    std::vector<char> is_pedigree;  // per member: 1 pedigree, 0 unlinked individuals
    std::vector<int> part;

    std::vector<analysis::SetMember> members() const {
        std::vector<analysis::SetMember> out;
        size_t p = 0, u = 0;
        for (char ped : is_pedigree) {
            analysis::SetMember m;
            if (ped) m.pedigree = &pedigrees[p++];
            else m.unlinked = &unlinked[u++];
            out.push_back(m);
        }
        return out;
    }
};

// The handle: the library objective over the parts conditioned on their
// probands and the one over the others (only the second is used without
// correction), summed.
class Handle final : public fit::Objective {
public:
    int n_classes = 1;
    int n_parts = 0;
    bool ascertained = false;
    PartSet conditioned, plain;
    analysis::PedigreeSetObjective conditioned_set, plain_set;

    int classes() const override { return n_classes; }

    int evaluate(const double* x, bool want_hessian, fit::PointResult& result) override {
        const size_t m = static_cast<size_t>(3 * n_classes + 1);
        result.loglik = 0.0;
        result.gradient.assign(m, 0.0);
        result.hessian.assign(want_hessian ? m * m : 0, 0.0);
        result.code = 0;
        result.accurate = true;
        fit::PointResult part;
        for (analysis::PedigreeSetObjective* set : {&conditioned_set, &plain_set}) {
            if (set->size() == 0) continue;
            const int code = set->evaluate(x, want_hessian, part);
            if (code != 0 && result.code == 0) result.code = code;
            result.loglik += part.loglik;
            result.accurate = result.accurate && part.accurate;
            for (size_t i = 0; i < m; ++i) result.gradient[i] += part.gradient[i];
            if (want_hessian)
                for (size_t i = 0; i < m * m; ++i) result.hessian[i] += part.hessian[i];
        }
        return result.code;
    }

    // The affection counts of both sets, for the engine's data-driven starts
    // (the same as the tool's for the same families).
    bool moments(fit::FamilyMoments* out) const override {
        fit::FamilyMoments sum, part;
        bool any = false;
        for (const analysis::PedigreeSetObjective* set : {&conditioned_set, &plain_set})
            if (set->moments(&part)) {
                sum.add(part);
                any = true;
            }
        if (any) *out = sum;
        return any;
    }
};

void finalise(SEXP ptr) {
    delete static_cast<Handle*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

Handle* handle_of(SEXP ptr) {
    if (TYPEOF(ptr) != EXTPTRSXP) Rf_error("not a pedpoly objective handle");
    Handle* h = static_cast<Handle*>(R_ExternalPtrAddr(ptr));
    if (h == nullptr) Rf_error("the pedpoly objective handle is empty (saved and reloaded?): rebuild it");
    return h;
}

SEXP list_element(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::string(CHAR(STRING_ELT(names, i))) == name) return VECTOR_ELT(list, i);
    return R_NilValue;
}

std::vector<int> int_vector(SEXP x) {
    if (Rf_isNull(x)) return {};
    std::vector<int> out(static_cast<size_t>(XLENGTH(x)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = INTEGER(x)[i];
    return out;
}

SEXP real_vector(const std::vector<double>& v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) REAL(out)[i] = v[i];
    return out;
}

SEXP int_vector_sexp(const std::vector<int>& v) {
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) INTEGER(out)[i] = v[i];
    return out;
}

SEXP real_matrix(const std::vector<double>& v, int rows, int cols, bool row_major) {
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, rows, cols));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            REAL(out)[i + static_cast<R_xlen_t>(j) * rows] =
                v.empty() ? NA_REAL : v[row_major ? static_cast<size_t>(i) * cols + j : static_cast<size_t>(j) * rows + i];
    UNPROTECT(1);
    return out;
}

SEXP strings(const std::vector<std::string>& v) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(v.size())));
    for (size_t i = 0; i < v.size(); ++i) SET_STRING_ELT(out, static_cast<R_xlen_t>(i), Rf_mkChar(v[i].c_str()));
    UNPROTECT(1);
    return out;
}

// list(name = value, ...); values are protected by the caller's count.
class ListBuilder {
public:
    void add(const char* name, SEXP value) {
        names_.push_back(name);
        values_.push_back(PROTECT(value));
    }
    SEXP finish() {
        const R_xlen_t n = static_cast<R_xlen_t>(names_.size());
        SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
        SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) {
            SET_VECTOR_ELT(out, i, values_[static_cast<size_t>(i)]);
            SET_STRING_ELT(nm, i, Rf_mkChar(names_[static_cast<size_t>(i)]));
        }
        Rf_setAttrib(out, R_NamesSymbol, nm);
        UNPROTECT(static_cast<int>(values_.size()) + 2);
        return out;
    }

private:
    std::vector<const char*> names_;
    std::vector<SEXP> values_;
};

// Adds one part to `set`: a pedigree, or (type "founders") its individuals
// linked to nobody. Returns 0 or the library's code; *why says which row.
int add_part(SEXP part, int index, int n_classes, PartSet& set, std::string* why) {
    SEXP table = list_element(part, "table");
    const int n = Rf_nrows(table);
    const int* t = INTEGER(table);
    const std::vector<int> liability = int_vector(list_element(part, "liability"));
    const std::vector<int> proband = int_vector(list_element(part, "proband"));
    const std::vector<int> twin = int_vector(list_element(part, "twin"));
    const bool founders = std::string(CHAR(STRING_ELT(list_element(part, "type"), 0))) == "founders";
    std::vector<int> cls(static_cast<size_t>(n), 0);
    for (int r = 0; r < n; ++r) cls[static_cast<size_t>(r)] = liability.empty() ? 0 : liability[static_cast<size_t>(r)] - 1;
    if (founders) {
        analysis::UnlinkedIndividuals u;
        u.status.assign(t + 4 * n, t + 5 * n);
        if (!liability.empty()) u.liability = cls;
        u.proband = proband;
        for (int c : cls)
            if (c < 0 || c >= n_classes) return PEDPOLY_ERR_BAD_CLASS;
        set.unlinked.push_back(std::move(u));
        set.is_pedigree.push_back(0);
        set.part.push_back(index);
        return 0;
    }
    core::PedigreeColumns c;
    c.sex = t + 3 * n;
    c.liability = cls.data();
    c.n_classes = n_classes;
    c.proband = proband.empty() ? nullptr : proband.data();
    c.twin = twin.empty() ? nullptr : twin.data();
    core::Pedigree ped;
    int row = -1;
    const int code = core::build(n, t, 0.5, c, ped, &row);
    if (code != 0) {
        *why = row >= 0 ? "row " + std::to_string(row + 1) : "";
        return code;
    }
    set.pedigrees.push_back(std::move(ped));
    set.is_pedigree.push_back(1);
    set.part.push_back(index);
    return 0;
}

// method: "auto" (the library's rule: the polynomial, built at `freq`, while
// its bound holds, else the compiled direct peel), "polynomial" (every
// pedigree's polynomial whatever its bound, flagged inaccurate past it) or
// "direct".
std::string build_handle(SEXP parts, SEXP conditioned, int n_classes, bool ascertained, int threads,
                         const std::string& method, double freq, Handle& h) {
    h.n_classes = n_classes;
    h.ascertained = ascertained;
    h.n_parts = static_cast<int>(XLENGTH(parts));
    for (int i = 0; i < h.n_parts; ++i) {
        const bool cond = ascertained && LOGICAL(conditioned)[i] == TRUE;
        std::string why;
        const int code = add_part(VECTOR_ELT(parts, i), i, n_classes, cond ? h.conditioned : h.plain, &why);
        if (code != 0)
            return "part " + std::to_string(i + 1) + (why.empty() ? "" : ", " + why) + ": " + pedpoly_strerror(code);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const PartSet& s = pass == 0 ? h.conditioned : h.plain;
        analysis::PedigreeSetObjective& set = pass == 0 ? h.conditioned_set : h.plain_set;
        analysis::PedigreeSetOptions o;
        o.ascertainment = pass == 0 && ascertained ? analysis::Ascertainment::proband : analysis::Ascertainment::none;
        o.threads = threads;
        if (method == "auto" || method == "polynomial") {
            o.method.method = method == "auto" ? analysis::Method::automatic : analysis::Method::polynomial;
            o.polynomial_freq = freq;
        }
        int failed = -1;
        const int code = set.build(s.members(), n_classes, o, &failed);
        if (code != 0)
            return "part " + std::to_string(failed >= 0 ? s.part[static_cast<size_t>(failed)] + 1 : 0) + ": " +
                   pedpoly_strerror(code);
    }
    return "";
}

// The model of an R list: classes = list(list(label, restriction, fixed, same_as)), estimate_freq, freq, eps.
std::string model_of(SEXP setup, fit::ModelMap& out) {
    fit::ModelSpec s;
    SEXP classes = list_element(setup, "classes");
    s.classes.clear();
    for (R_xlen_t c = 0; c < XLENGTH(classes); ++c) {
        SEXP cl = VECTOR_ELT(classes, c);
        fit::ClassModel m;
        m.label = CHAR(STRING_ELT(list_element(cl, "label"), 0));
        const std::string r = CHAR(STRING_ELT(list_element(cl, "restriction"), 0));
        if (!fit::parse_restriction(r, &m.restriction)) return "unknown model '" + r + "'";
        SEXP fixed = list_element(cl, "fixed");
        for (int g = 0; g < 3; ++g) m.fixed[static_cast<size_t>(g)] = ISNAN(REAL(fixed)[g]) ? fit::not_fixed : REAL(fixed)[g];
        m.same_as = Rf_asInteger(list_element(cl, "same_as")) - 1;
        s.classes.push_back(m);
    }
    s.estimate_freq = Rf_asLogical(list_element(setup, "estimate_freq")) == TRUE;
    s.freq = Rf_asReal(list_element(setup, "freq"));
    s.eps = Rf_asReal(list_element(setup, "eps"));
    std::string error;
    if (!fit::compile_model(s, &out, &error)) return error;
    return "";
}

fit::FitOptions options_of(SEXP opts) {
    fit::FitOptions o;
    if (Rf_isNull(opts)) return o;
    SEXP v;
    if (!Rf_isNull(v = list_element(opts, "first_starts"))) o.first_starts = Rf_asInteger(v);
    if (!Rf_isNull(v = list_element(opts, "max_starts"))) o.max_starts = Rf_asInteger(v);
    if (!Rf_isNull(v = list_element(opts, "max_iterations"))) o.max_iterations = Rf_asInteger(v);
    if (!Rf_isNull(v = list_element(opts, "tolerance"))) o.tolerance = Rf_asReal(v);
    if (!Rf_isNull(v = list_element(opts, "start_tolerance"))) o.start_tolerance = Rf_asReal(v);
    if (!Rf_isNull(v = list_element(opts, "polish_iterations"))) o.polish_iterations = Rf_asInteger(v);
    return o;
}

SEXP model_sexp(const fit::ModelMap& lm) {
    ListBuilder b;
    b.add("names", strings(lm.names));
    b.add("natural_names", strings(lm.natural_names));
    b.add("offset", real_vector(lm.offset));
    b.add("a", real_matrix(lm.a, lm.m, lm.size(), true));
    b.add("lower", real_vector(lm.lower));
    b.add("upper", real_vector(lm.upper));
    std::vector<int> stands(lm.stands_for.begin(), lm.stands_for.end());
    for (int& s : stands) s = s < 0 ? NA_INTEGER : s + 1;
    b.add("stands_for", int_vector_sexp(stands));
    std::vector<int> varies(lm.varies.begin(), lm.varies.end());
    b.add("varies", int_vector_sexp(varies));
    std::vector<std::string> rel;
    for (int i = 0; i < lm.m; ++i) rel.push_back(lm.relation(i));
    b.add("relation", strings(rel));
    return b.finish();
}

SEXP fit_sexp(const fit::FitResult& r, const fit::ModelMap& lm) {
    const int k = lm.size();
    ListBuilder b;
    b.add("theta", real_vector(r.theta));
    b.add("se", real_vector(r.se));
    b.add("at_bound", int_vector_sexp(r.at_bound));
    b.add("covariance", real_matrix(r.covariance, k, k, true));
    b.add("score", real_vector(r.score));
    b.add("x", real_vector(r.x));
    b.add("se_x", real_vector(r.se_x));
    b.add("loglik", Rf_ScalarReal(r.loglik));
    b.add("converged", Rf_ScalarLogical(r.converged));
    b.add("information_singular", Rf_ScalarLogical(r.information_singular));
    b.add("accurate", Rf_ScalarLogical(r.accurate));
    b.add("decrement", Rf_ScalarReal(r.decrement));
    b.add("score_in_se", Rf_ScalarReal(r.score_in_se));
    b.add("status", Rf_mkString(r.status.c_str()));
    b.add("code", Rf_ScalarInteger(r.code));
    b.add("message", Rf_mkString(r.code != 0 ? pedpoly_strerror(r.code) : ""));
    b.add("starts_at_best", Rf_ScalarInteger(r.starts_at_best));
    b.add("best_other", Rf_ScalarReal(r.best_other));
    b.add("evaluations", Rf_ScalarInteger(r.evaluations));
    b.add("runs", Rf_ScalarInteger(static_cast<int>(r.runs.size())));
    b.add("model", model_sexp(lm));
    return b.finish();
}

std::vector<double> doubles(SEXP x) {
    std::vector<double> out(static_cast<size_t>(XLENGTH(x)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = REAL(x)[i];
    return out;
}

}  // namespace

extern "C" {

// parts: list of list(table = n x 5 integer matrix, type, liability = 1-based
// class per row or NULL, proband = 0/1 or NULL, twin = group or NULL);
// conditioned: logical per part (used under ascertainment); n_classes;
// ascertainment: TRUE for correction on the probands; threads.
SEXP pedpoly_r_objective_new(SEXP parts, SEXP conditioned, SEXP n_classes, SEXP ascertainment, SEXP threads,
                           SEXP method, SEXP freq) {
    Handle* h = nullptr;
    guarded([&](std::string& error) -> SEXP {
        std::unique_ptr<Handle> made(new Handle());
        error = build_handle(parts, conditioned, Rf_asInteger(n_classes), Rf_asLogical(ascertainment) == TRUE,
                             Rf_asInteger(threads), CHAR(STRING_ELT(method, 0)), Rf_asReal(freq), *made);
        if (error.empty()) h = made.release();
        return R_NilValue;
    });
    SEXP ptr = PROTECT(R_MakeExternalPtr(h, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(ptr, finalise, TRUE);
    UNPROTECT(1);
    return ptr;
}

// TRUE while the handle points to a live objective (FALSE after a reload).
SEXP pedpoly_r_objective_valid(SEXP ptr) {
    return Rf_ScalarLogical(TYPEOF(ptr) == EXTPTRSXP && R_ExternalPtrAddr(ptr) != nullptr);
}

// x: the natural parameters (3 per class, then p). Returns list(loglik,
// gradient, hessian (NULL unless asked), code, accurate) and, with per_part,
// part_loglik and part_gradient (one row per part).
SEXP pedpoly_r_objective_eval(SEXP ptr, SEXP x, SEXP want_hessian, SEXP per_part) {
    Handle* h = handle_of(ptr);
    const int m = 3 * h->n_classes + 1;
    if (XLENGTH(x) != m) Rf_error("a point of %d values was expected", m);
    const bool hess = Rf_asLogical(want_hessian) == TRUE;
    const bool parts = Rf_asLogical(per_part) == TRUE;
    return guarded([&](std::string&) -> SEXP {
        fit::PointResult r;
        std::vector<double> part_ll, part_g, part_bound;
        std::vector<std::string> part_path;
        h->evaluate(REAL(x), hess, r);
        if (parts) {
            part_ll.assign(static_cast<size_t>(h->n_parts), 0.0);
            part_g.assign(static_cast<size_t>(h->n_parts) * m, 0.0);
            part_path.assign(static_cast<size_t>(h->n_parts), "");
            part_bound.assign(static_cast<size_t>(h->n_parts), NA_REAL);
            analysis::MemberValue one;
            for (int pass = 0; pass < 2; ++pass) {
                const PartSet& s = pass == 0 ? h->conditioned : h->plain;
                analysis::PedigreeSetObjective& set = pass == 0 ? h->conditioned_set : h->plain_set;
                for (size_t i = 0; i < s.part.size(); ++i) {
                    set.evaluate_member(i, REAL(x), one);
                    const size_t p = static_cast<size_t>(s.part[i]);
                    part_ll[p] = one.loglik;
                    for (int k = 0; k < m; ++k) part_g[p * m + k] = one.gradient[static_cast<size_t>(k)];
                    part_path[p] = one.used == analysis::Path::closed_form ? "analytic" : analysis::path_name(one.used);
                    if (one.used == analysis::Path::polynomial) part_bound[p] = one.bound;
                    else if (set.report(i).path == analysis::Path::polynomial) part_bound[p] = one.bound;
                }
            }
        }
        ListBuilder b;
        b.add("loglik", Rf_ScalarReal(r.loglik));
        b.add("gradient", real_vector(r.gradient));
        b.add("hessian", hess ? real_matrix(r.hessian, m, m, true) : R_NilValue);
        b.add("code", Rf_ScalarInteger(r.code));
        b.add("message", Rf_mkString(r.code != 0 ? pedpoly_strerror(r.code) : ""));
        b.add("accurate", Rf_ScalarLogical(r.accurate));
        if (parts) {
            b.add("part_loglik", real_vector(part_ll));
            b.add("part_gradient", real_matrix(part_g, h->n_parts, m, true));
            b.add("part_method", strings(part_path));
            b.add("part_bound", real_vector(part_bound));
        }
        return b.finish();
    });
}

// The compiled model alone (names, map, bounds), or an error naming the contradiction.
SEXP pedpoly_r_model(SEXP setup) {
    return guarded([&](std::string& error) -> SEXP {
        fit::ModelMap lm;
        error = model_of(setup, lm);
        return error.empty() ? model_sexp(lm) : R_NilValue;
    });
}

// The library's fit of the model `setup` (see model_of) with options.
SEXP pedpoly_r_fit(SEXP ptr, SEXP setup, SEXP options) {
    Handle* h = handle_of(ptr);
    return guarded([&](std::string& error) -> SEXP {
        fit::ModelMap lm;
        error = model_of(setup, lm);
        if (error.empty() && lm.classes != h->n_classes)
            error = "the model has " + std::to_string(lm.classes) + " classes, the data " + std::to_string(h->n_classes);
        if (!error.empty()) return R_NilValue;
        const fit::FitResult r = fit::fit(lm, *h, options_of(options));
        return fit_sexp(r, lm);
    });
}

// ln L, score and standard errors at theta (no search).
SEXP pedpoly_r_standard_errors(SEXP ptr, SEXP setup, SEXP theta) {
    Handle* h = handle_of(ptr);
    return guarded([&](std::string& error) -> SEXP {
        fit::ModelMap lm;
        error = model_of(setup, lm);
        if (!error.empty()) return R_NilValue;
        const fit::FitResult r = fit::standard_errors(lm, *h, doubles(theta));
        return fit_sexp(r, lm);
    });
}

// Profile ln L of free parameter j (1-based) at values, warm-started from the fit at theta.
SEXP pedpoly_r_profile(SEXP ptr, SEXP setup, SEXP theta, SEXP j, SEXP values, SEXP options) {
    Handle* h = handle_of(ptr);
    return guarded([&](std::string& error) -> SEXP {
        fit::ModelMap lm;
        error = model_of(setup, lm);
        if (!error.empty()) return R_NilValue;
        const fit::FitResult at = fit::standard_errors(lm, *h, doubles(theta));
        return real_vector(fit::profile_loglik(lm, *h, at, Rf_asInteger(j) - 1, doubles(values), options_of(options)));
    });
}

// Profile-likelihood interval of free parameter j (1-based): list(lower,
// upper, lower_is_bound, upper_is_bound, evaluations, code).
SEXP pedpoly_r_profile_interval(SEXP ptr, SEXP setup, SEXP theta, SEXP j, SEXP drop, SEXP tolerance,
                              SEXP options) {
    Handle* h = handle_of(ptr);
    return guarded([&](std::string& error) -> SEXP {
        fit::ModelMap lm;
        error = model_of(setup, lm);
        if (!error.empty()) return R_NilValue;
        const fit::FitResult at = fit::standard_errors(lm, *h, doubles(theta));
        const fit::ProfileInterval p = fit::profile_interval(lm, *h, at, Rf_asInteger(j) - 1, Rf_asReal(drop),
                                                             Rf_asReal(tolerance), options_of(options));
        ListBuilder b;
        b.add("lower", Rf_ScalarReal(p.lower));
        b.add("upper", Rf_ScalarReal(p.upper));
        b.add("lower_is_bound", Rf_ScalarLogical(p.lower_is_bound));
        b.add("upper_is_bound", Rf_ScalarLogical(p.upper_is_bound));
        b.add("evaluations", Rf_ScalarInteger(p.evaluations));
        b.add("code", Rf_ScalarInteger(p.code));
        return b.finish();
    });
}

}  // extern "C"

// The R package's entries to the library's typed API (pedpoly_api.h), the
// one the command-line tool computes through: an analysis of a pedpoly
// object's parts (the library's path rule, proband rule and fixed-order
// sums), its evaluation, fits, standard errors and profiles. Nothing here
// decides anything: every code the library returns goes back to R with the
// part and row it names, and R turns it into a condition.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "pedpoly.h"

namespace {

// Owns the library's analysis behind one R external pointer; destroying it frees the analysis.
// n_classes fixes the length of the point pedpoly_r_evaluate accepts, and n_parts sizes its
// per-part results, so both must agree with what was put into the analysis.
struct Analysis {
    pedpoly_analysis* analysis = nullptr;
    int n_classes = 1;
    int n_parts = 0;
    ~Analysis() { pedpoly_analysis_free(analysis); }
};

// Owns one fit result for as long as R holds the handle; the profile entries borrow the pointer
// through fit_of and must not free it.
struct Fit {
    pedpoly_fit_result* result = nullptr;
    ~Fit() { pedpoly_fit_result_free(result); }
};

// Finalizer run by R's garbage collector. Clearing the pointer after the delete leaves a null
// address, so the object cannot be deleted twice and pedpoly_r_valid then answers FALSE.
void free_analysis(SEXP ptr) {
    delete static_cast<Analysis*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

// Finalizer of a fit handle, with the same delete-then-clear order as free_analysis.
void free_fit(SEXP ptr) {
    delete static_cast<Fit*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

// Unwraps the handle or raises an R error. R restores a saved external pointer with a null
// address, which is the case the message describes. Rf_error leaves by a long jump that skips C++
// destructors, so entries call this before they build any vector or string.
Analysis* analysis_of(SEXP ptr) {
    Analysis* a = TYPEOF(ptr) == EXTPTRSXP ? static_cast<Analysis*>(R_ExternalPtrAddr(ptr)) : nullptr;
    if (a == nullptr) Rf_error("the pedpoly analysis handle is empty (saved and reloaded?): rebuild it");
    return a;
}

// Like analysis_of, for a fit handle. The result returned still belongs to the Fit, so it is valid
// only while R keeps the handle alive.
pedpoly_fit_result* fit_of(SEXP ptr) {
    Fit* f = TYPEOF(ptr) == EXTPTRSXP ? static_cast<Fit*>(R_ExternalPtrAddr(ptr)) : nullptr;
    if (f == nullptr) Rf_error("the pedpoly fit handle is empty (saved and reloaded?): rebuild it");
    return f->result;
}

// Looks a list element up by exact name, scanning from the front, so the first of two equal names
// wins. An absent name gives R_NilValue, which callers use to mean "column not given" or "keep the
// default".
SEXP element(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::string(CHAR(STRING_ELT(names, i))) == name) return VECTOR_ELT(list, i);
    return R_NilValue;
}

// Copies an R integer vector; x must really be of integer type, since INTEGER does not convert.
// NULL becomes an empty vector, which Part::or_null later turns into a null pointer for the
// library.
std::vector<int> ints(SEXP x) {
    if (Rf_isNull(x)) return {};
    std::vector<int> out(static_cast<size_t>(XLENGTH(x)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = INTEGER(x)[i];
    return out;
}

// First string of a character vector; x must have at least one element.
std::string text(SEXP x) { return CHAR(STRING_ELT(x, 0)); }

// list(name = value, ...), every value protected until finish().
class ListBuilder {
public:
    // The name is kept as a bare pointer, not copied, so it must outlive finish(); the callers
    // pass string literals. The value goes on R's protection stack at once, which makes it fine to
    // pass a freshly allocated, unprotected object.
    void add(const char* name, SEXP value) {
        names_.push_back(name);
        values_.push_back(PROTECT(value));
    }
    // Call it exactly once, on every path that used add(). It pops one protection per value plus
    // two for out and nm, and the stack is last-in first-out, so anything protected after the
    // first add() must already be released, or finish() would pop the wrong objects. The list
    // returned is itself unprotected.
    SEXP finish() {
        const R_xlen_t n = static_cast<R_xlen_t>(names_.size());
        SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
        SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
        // Rf_mkChar allocates and may trigger a collection, so out, nm and the values all have to
        // be protected during this loop.
        for (R_xlen_t i = 0; i < n; ++i) {
            SET_VECTOR_ELT(out, i, values_[static_cast<size_t>(i)]);
            SET_STRING_ELT(nm, i, Rf_mkChar(names_[static_cast<size_t>(i)]));
        }
        Rf_setAttrib(out, R_NamesSymbol, nm);
        UNPROTECT(static_cast<int>(values_.size()) + 2);
        return out;
    }

private:
    // Parallel vectors: names_[i] belongs to values_[i], and the size of values_ is also the
    // number of protections still to be released.
    std::vector<const char*> names_;
    std::vector<SEXP> values_;
};

// The result is unprotected. No R allocation happens between creating and filling it, so it needs
// no protection here; the caller must protect it before allocating again, as ListBuilder::add
// does.
SEXP reals(const std::vector<double>& v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) REAL(out)[i] = v[i];
    return out;
}

// Integer twin of reals, with the same duty on the caller to protect the result.
SEXP integers(const std::vector<int>& v) {
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) INTEGER(out)[i] = v[i];
    return out;
}

// Unlike reals and integers, this one protects its result while filling it, because each Rf_mkChar
// allocates.
SEXP strings(const std::vector<std::string>& v) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(v.size())));
    for (size_t i = 0; i < v.size(); ++i) SET_STRING_ELT(out, static_cast<R_xlen_t>(i), Rf_mkChar(v[i].c_str()));
    UNPROTECT(1);
    return out;
}

// A row-major rows x cols array as an R matrix.
SEXP matrix(const std::vector<double>& v, int rows, int cols) {
    // R stores matrices by column, so the indices are transposed during the copy. With 2 rows and
    // 3 columns, row 0 column 1 is v[1] in the input and lands at position 0 + 1 * 2 = 2 in the
    // output. v must hold rows * cols values.
    SEXP out = Rf_allocMatrix(REALSXP, rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) REAL(out)[i + static_cast<R_xlen_t>(j) * rows] = v[static_cast<size_t>(i) * cols + j];
    return out;
}

// 1-based for R, NA for -1.
int r_index(int i) { return i < 0 ? NA_INTEGER : i + 1; }

// A name other than "polynomial" or "direct" selects the automatic choice without an error, so
// misspellings have to be caught before this point.
pedpoly_method method_of(const std::string& m) {
    if (m == "polynomial") return PEDPOLY_METHOD_POLYNOMIAL;
    if (m == "direct") return PEDPOLY_METHOD_DIRECT;
    return PEDPOLY_METHOD_AUTO;
}

// One part of a pedpoly object as the library's rows: its table (id,
// father, mother, sex, status) and optional columns, classes 0-based.
struct Part {
    // Number of rows, and also the stride between the columns of table.
    int n = 0;
    // Borrowed from the R object, not copied: a Part must not outlive the SEXP it was built from.
    const int* table = nullptr;
    bool unlinked = false;
    std::vector<int> liability, proband, twin;

    // Expects an integer matrix in the element "table". The optional columns are copied instead of
    // borrowed, because the liability classes are shifted from R's 1-based numbers to 0-based ones
    // and the caller's R vector must stay unchanged. The implicit column order of the table is
    // what columns() relies on.
    Part(SEXP part) {
        SEXP t = element(part, "table");
        n = Rf_nrows(t);
        table = INTEGER(t);
        unlinked = text(element(part, "type")) == "founders";
        liability = ints(element(part, "liability"));
        for (int& c : liability) c -= 1;
        proband = ints(element(part, "proband"));
        twin = ints(element(part, "twin"));
    }
    // Status is the fifth column of a column-major matrix: with n = 3 it starts at element 12.
    const int* status() const { return table + 4 * n; }
    // An empty vector stands for a column that was not given, and is handed on as a null pointer.
    // The pointer returned dies with the vector.
    static const int* or_null(const std::vector<int>& v) { return v.empty() ? nullptr : v.data(); }
    // Builds the library's view of the rows without copying: each pointer leads into the R table
    // or into this Part's vectors, so the Part must stay alive while the struct is used. The
    // struct is value-initialised, which leaves the fields not set here at zero or null.
    pedpoly_pedigree_columns columns(int n_classes) const {
        pedpoly_pedigree_columns c{};
        c.n = n;
        c.id = table;
        c.father = table + n;
        c.mother = table + 2 * n;
        c.sex = table + 3 * n;
        c.status = status();
        c.liability = or_null(liability);
        c.n_classes = n_classes;
        c.proband = or_null(proband);
        c.twin = or_null(twin);
        return c;
    }
};

// Adds one part: a pedigree or its individuals linked to nobody. *row: the
// row to blame, -1 for none.
int add_part(pedpoly_analysis* a, SEXP part, int n_classes, int* row) {
    // A local Part, so the pointers passed below are good only until this function returns. For
    // unlinked individuals only status, liability and proband are passed on; their ids, parents,
    // sexes and twin column are ignored.
    const Part p(part);
    if (p.unlinked)
        return pedpoly_analysis_add_unlinked(a, p.n, p.status(), Part::or_null(p.liability), Part::or_null(p.proband),
                                             row);
    const pedpoly_pedigree_columns c = p.columns(n_classes);
    return pedpoly_analysis_add_columns(a, &c, row);
}

// The interrupt check handed to the fitting engine: R's pending interrupt,
// caught at a top level so that no jump crosses the library's frames.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
// R_ToplevelExec returns FALSE when the function it ran was left by a jump, here a pending
// interrupt. That becomes 1, the request to stop, and 0 lets the work go on.
int interrupted(void*) { return R_ToplevelExec(check_interrupt, nullptr) ? 0 : 1; }

// Starts from the library's defaults and overrides just the settings present in the list, so a
// missing or NULL element keeps its default.
pedpoly_fit_options fit_options(SEXP list) {
    pedpoly_fit_options o;
    pedpoly_fit_options_default(&o);
    SEXP v;
    if (!Rf_isNull(v = element(list, "first_starts"))) o.first_starts = Rf_asInteger(v);
    if (!Rf_isNull(v = element(list, "max_starts"))) o.max_starts = Rf_asInteger(v);
    if (!Rf_isNull(v = element(list, "max_iterations"))) o.max_iterations = Rf_asInteger(v);
    if (!Rf_isNull(v = element(list, "tolerance"))) o.tolerance = Rf_asReal(v);
    if (!Rf_isNull(v = element(list, "accept_tolerance"))) o.accept_tolerance = Rf_asReal(v);
    // Set outside the list's control, so every fit run with these options can be stopped from the
    // R console.
    o.interrupt = interrupted;
    return o;
}

// The model of setup = list(classes = list(list(label, restriction, fixed[3],
// same_as: 0 or the 1-based class)), estimate_freq, freq, eps). *why: the
// library's reason when it does not compile.
int make_model(SEXP setup, pedpoly_model** out, std::string* why) {
    // Each step runs only while code is still PEDPOLY_OK, so the first failure is the one
    // returned. *out may already hold a model when a later step fails, which is why the callers
    // free it on failure too. *why is written by the final check alone and stays empty when an
    // earlier step fails.
    SEXP classes = element(setup, "classes");
    const int n = static_cast<int>(XLENGTH(classes));
    int code = pedpoly_model_create(n, out);
    for (int c = 0; c < n && code == PEDPOLY_OK; ++c) {
        SEXP cl = VECTOR_ELT(classes, c);
        code = pedpoly_model_set_label(*out, c, CHAR(STRING_ELT(element(cl, "label"), 0)));
        if (code == PEDPOLY_OK)
            code = pedpoly_model_set_restriction(*out, c, static_cast<pedpoly_restriction>(Rf_asInteger(element(cl, "restriction"))));
        SEXP fixed = element(cl, "fixed");
        // A NaN or NA entry in fixed means that penetrance is not fixed, so only real numbers are
        // passed on.
        for (int g = 0; g < 3 && code == PEDPOLY_OK; ++g)
            if (!ISNAN(REAL(fixed)[g])) code = pedpoly_model_fix_penetrance(*out, c, g, REAL(fixed)[g]);
        // same_as counts classes from 1 and uses 0 for "not tied": a value of 2 ties class c to
        // the library's class 1.
        const int tie = Rf_asInteger(element(cl, "same_as"));
        if (code == PEDPOLY_OK && tie > 0) code = pedpoly_model_tie(*out, c, tie - 1);
    }
    if (code == PEDPOLY_OK)
        code = pedpoly_model_set_frequency(*out, Rf_asLogical(element(setup, "estimate_freq")) == TRUE ? 1 : 0,
                                           Rf_asReal(element(setup, "freq")));
    if (code == PEDPOLY_OK) code = pedpoly_model_set_margin(*out, Rf_asReal(element(setup, "eps")));
    if (code == PEDPOLY_OK) {
        // The message is copied into the string whether or not the check succeeds; the callers use
        // it only on failure.
        char message[1024] = {0};
        code = pedpoly_model_check(*out, message, sizeof message);
        *why = message;
    }
    return code;
}

// What a compiled model means: names, the map x = offset + A theta, the box.
SEXP model_sexp(const pedpoly_model* model) {
    // k is the number of fitted parameters (theta) and m the number of natural values (x). The
    // map's matrix is therefore m by k, stored by row, and the box limits have k entries.
    int k = 0, m = 0;
    pedpoly_model_size(model, &k, &m);
    std::vector<double> offset(static_cast<size_t>(m)), a(static_cast<size_t>(m) * k), lower(static_cast<size_t>(k)),
        upper(static_cast<size_t>(k));
    pedpoly_model_map(model, offset.data(), a.data(), lower.data(), upper.data());
    std::vector<std::string> names, natural, relation;
    std::vector<int> varies;
    for (int j = 0; j < k; ++j) {
        const char* s = "";
        // The third argument picks the naming: 0 for the k parameters here, 1 for the m natural
        // values in the next loop. Each name is copied into a std::string at once, so nothing here
        // depends on how long the library keeps its text.
        pedpoly_model_name(model, j, 0, &s);
        names.push_back(s);
    }
    for (int i = 0; i < m; ++i) {
        const char* s = "";
        int fixed = 0;
        pedpoly_model_name(model, i, 1, &s);
        natural.push_back(s);
        pedpoly_model_relation(model, i, &s, &fixed);
        relation.push_back(s);
        // The library reports "fixed"; R receives the opposite flag, 1 for a value that varies.
        varies.push_back(fixed ? 0 : 1);
    }
    ListBuilder b;
    b.add("names", strings(names));
    b.add("natural_names", strings(natural));
    b.add("offset", reals(offset));
    b.add("a", matrix(a, m, k));
    b.add("lower", reals(lower));
    b.add("upper", reals(upper));
    b.add("relation", strings(relation));
    b.add("varies", integers(varies));
    return b.finish();
}

// Everything a fit result says, and the result itself (for profiles).
SEXP fit_sexp(pedpoly_fit_result* r) {
    // Takes ownership of r: it ends up in the handle, whose finalizer frees it, so the caller must
    // not free it or use it for anything else afterwards. The sizes are read first because every
    // buffer below is filled through a bare pointer and must already have its full length.
    int k = 0, m = 0;
    pedpoly_fit_result_size(r, &k, &m);
    const size_t K = static_cast<size_t>(k), M = static_cast<size_t>(m);
    std::vector<double> theta(K), se(K), cov(K * K), score(K), x(M), se_x(M);
    std::vector<int> at_bound(K), natural_at_bound(M);
    int singular = 0, converged = 0, evaluations = 0, code = 0, starts_at_best = 0, accurate = 1, info_singular = 0;
    double loglik = 0, decrement = 0, best_other = 0, score_in_se = 0;
    const char* status = "";
    pedpoly_fit_result_estimates(r, theta.data(), se.data(), at_bound.data());
    pedpoly_fit_result_covariance(r, cov.data(), &singular);
    pedpoly_fit_result_natural(r, x.data(), se_x.data());
    pedpoly_fit_result_summary(r, &loglik, &converged, &evaluations, &code);
    pedpoly_fit_result_score(r, score.data(), &decrement);
    pedpoly_fit_result_status(r, &status);
    pedpoly_fit_result_quality(r, &starts_at_best, &best_other, &score_in_se, &accurate, &info_singular);
    // Only the at-bound flag is wanted for each natural value, so the two text and fixed outputs
    // are passed as null.
    for (int i = 0; i < m; ++i) pedpoly_fit_result_relation(r, i, nullptr, nullptr, &natural_at_bound[static_cast<size_t>(i)]);
    ListBuilder b;
    b.add("theta", reals(theta));
    b.add("se", reals(se));
    b.add("at_bound", integers(at_bound));
    b.add("covariance", matrix(cov, k, k));
    b.add("singular", Rf_ScalarLogical(singular));
    b.add("x", reals(x));
    b.add("se_x", reals(se_x));
    b.add("natural_at_bound", integers(natural_at_bound));
    b.add("loglik", Rf_ScalarReal(loglik));
    b.add("converged", Rf_ScalarLogical(converged));
    b.add("evaluations", Rf_ScalarInteger(evaluations));
    b.add("code", Rf_ScalarInteger(code));
    b.add("score", reals(score));
    b.add("decrement", Rf_ScalarReal(decrement));
    b.add("status", Rf_mkString(status));
    b.add("starts_at_best", Rf_ScalarInteger(starts_at_best));
    b.add("best_other", Rf_ScalarReal(best_other));
    b.add("score_in_se", Rf_ScalarReal(score_in_se));
    b.add("accurate", Rf_ScalarLogical(accurate));
    b.add("information_singular", Rf_ScalarLogical(info_singular));
    Fit* holder = new Fit();
    holder->result = r;
    SEXP ptr = PROTECT(R_MakeExternalPtr(holder, R_NilValue, R_NilValue));
    // TRUE asks R to run the finalizer at the end of the session as well, not only at a
    // collection.
    R_RegisterCFinalizerEx(ptr, free_fit, TRUE);
    // The pointer sits on top of the values b has protected, so it must be popped before b.add
    // protects it again; otherwise finish() would release the wrong entries. No R allocation falls
    // between the two steps.
    UNPROTECT(1);
    b.add("handle", ptr);
    return b.finish();
}

// A failure reply with the same "code" element that a full fit list has, so R can test that
// element first in either case.
SEXP code_only(int code) {
    ListBuilder b;
    b.add("code", Rf_ScalarInteger(code));
    return b.finish();
}

}  // namespace

extern "C" {

// The library's words for a code, and its name.
SEXP pedpoly_r_error_message(SEXP code) { return Rf_mkString(pedpoly_strerror(Rf_asInteger(code))); }
SEXP pedpoly_r_error_name(SEXP code) { return Rf_mkString(pedpoly_error_name(Rf_asInteger(code))); }

// An analysis of parts (see add_part; each with its 0-based `family`)
// under options (method, ascertainment, estimate_freq, freq, threads,
// max_terms, auto_max_phenotyped). Returns list(handle, code, part, row,
// codes) with part and row 1-based (NA: none) and every part's code, and
// the plan of every part when all compiled.
SEXP pedpoly_r_analysis(SEXP parts, SEXP n_classes_, SEXP options) {
    const int n_classes = Rf_asInteger(n_classes_);
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.method = method_of(text(element(options, "method")));
    o.ascertainment = text(element(options, "ascertainment")) == "proband" ? PEDPOLY_ASCERTAINMENT_PROBAND
                                                                           : PEDPOLY_ASCERTAINMENT_NONE;
    // Comparing with TRUE makes an NA count as "do not estimate", since NA is a separate integer
    // value in R's logicals.
    o.estimate_freq = Rf_asLogical(element(options, "estimate_freq")) == TRUE ? 1 : 0;
    o.freq = Rf_asReal(element(options, "freq"));
    o.threads = Rf_asInteger(element(options, "threads"));
    const double max_terms = Rf_asReal(element(options, "max_terms"));
    // Converting a double beyond the range of long long is undefined, and R passes Inf for "no
    // limit". 9e18 lies just below 2^63 (about 9.22e18), so larger values become LLONG_MAX while
    // 1e6 converts to 1000000.
    o.max_terms = max_terms >= 9e18 ? LLONG_MAX : static_cast<long long>(max_terms);
    const double max_phenotyped = Rf_asReal(element(options, "auto_max_phenotyped"));
    // The same guard for int: Inf or anything from INT_MAX upwards becomes INT_MAX.
    o.auto_max_phenotyped = max_phenotyped >= INT_MAX ? INT_MAX : static_cast<int>(max_phenotyped);
    o.interrupt = interrupted;
    // The holder gets its R pointer and finalizer before the analysis is created inside it, so R
    // owns the object from then on, even when a later step fails.
    Analysis* holder = new Analysis();
    holder->n_classes = n_classes;
    SEXP ptr = PROTECT(R_MakeExternalPtr(holder, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(ptr, free_analysis, TRUE);
    ListBuilder b;
    int code = pedpoly_analysis_create(n_classes, &o, &holder->analysis);
    // Both are 0-based, with -1 for "none". row is written only while a part is being added; a
    // failure in the preparation below names the part but leaves the row NA.
    int failed = -1, row = -1;
    const int n = static_cast<int>(XLENGTH(parts));
    // Stops at the first part that cannot be added, since later parts would otherwise get
    // different indices in the analysis than in the R list.
    for (int i = 0; i < n && code == PEDPOLY_OK; ++i) {
        code = add_part(holder->analysis, VECTOR_ELT(parts, i), n_classes, &row);
        if (code == PEDPOLY_OK)
            code = pedpoly_analysis_set_family(holder->analysis, i,
                                               static_cast<long long>(Rf_asInteger(element(VECTOR_ELT(parts, i), "family"))));
        else failed = i;
        holder->n_parts = i + 1;
    }
    // Starts as all PEDPOLY_OK. When adding fails, only the failing part's entry is changed, so
    // the parts after it still read PEDPOLY_OK although they were never tried.
    std::vector<int> codes(static_cast<size_t>(n), PEDPOLY_OK);
    if (code == PEDPOLY_OK && n > 0) {
        code = pedpoly_analysis_prepare_each(holder->analysis, codes.data());
        // Every part has its own code after the preparation; the first one that is not OK is
        // reported as the failing part.
        for (int i = 0; i < n && failed < 0; ++i)
            if (codes[static_cast<size_t>(i)] != PEDPOLY_OK) failed = i;
    } else if (code == PEDPOLY_OK) {
        code = PEDPOLY_ERR_BAD_ARGUMENT;  // no part at all
    } else if (failed >= 0) {
        codes[static_cast<size_t>(failed)] = code;
    }
    b.add("handle", ptr);
    b.add("code", Rf_ScalarInteger(code));
    b.add("part", Rf_ScalarInteger(r_index(failed)));
    b.add("row", Rf_ScalarInteger(r_index(row)));
    b.add("codes", integers(codes));
    if (code == PEDPOLY_OK) {
        std::vector<std::string> method, reason;
        std::vector<double> terms, term_bound, loops, work;
        std::vector<int> largest, conditioned;
        for (int i = 0; i < n; ++i) {
            pedpoly_pedigree_plan plan{};
            pedpoly_pedigree_info info{};
            pedpoly_analysis_plan(holder->analysis, i, &plan);
            pedpoly_analysis_describe(holder->analysis, i, &info);
            method.push_back(pedpoly_method_name(plan.method));
            reason.push_back(plan.reason);
            terms.push_back(plan.terms);
            // R has no 64-bit integer type, so the count travels as a double, exact up to 2^53.
            term_bound.push_back(static_cast<double>(plan.term_bound));
            loops.push_back(static_cast<double>(info.loops));
            work.push_back(plan.work);
            largest.push_back(plan.largest_set);
            conditioned.push_back(plan.conditioned);
        }
        // A second builder may be nested because it is finished before b protects anything more,
        // which keeps the protection stack in order.
        ListBuilder p;
        p.add("method", strings(method));
        p.add("reason", strings(reason));
        p.add("terms", reals(terms));
        p.add("term_bound", reals(term_bound));
        p.add("loops", reals(loops));
        p.add("work", reals(work));
        p.add("largest_set", integers(largest));
        p.add("conditioned", integers(conditioned));
        b.add("plan", p.finish());
    }
    SEXP out = b.finish();
    // Releases ptr, the one protection made before b; finish() has already released b's own.
    UNPROTECT(1);
    return out;
}

// TRUE while the handle holds a live analysis (FALSE after a reload).
SEXP pedpoly_r_valid(SEXP ptr) {
    return Rf_ScalarLogical(TYPEOF(ptr) == EXTPTRSXP && R_ExternalPtrAddr(ptr) != nullptr);
}

// Total ln L (and gradient, Hessian) at x, and with per_part each part's
// value, gradient, method and bound. On PEDPOLY_ERR_IMPOSSIBLE `part` is the
// part and `unexplained` its rows no genotype explains (1-based).
SEXP pedpoly_r_evaluate(SEXP ptr, SEXP x_, SEXP want_hessian, SEXP per_part) {
    Analysis* a = analysis_of(ptr);
    // Three values per class plus one: a two-class analysis expects 7. The length is checked
    // before the vectors below exist, because Rf_error would skip their destructors.
    const int m = 3 * a->n_classes + 1;
    if (XLENGTH(x_) != m) Rf_error("a point of %d values was expected", m);
    const double* x = REAL(x_);
    const bool hess = Rf_asLogical(want_hessian) == TRUE;
    // h stays empty when no Hessian is wanted, and the library then gets a null pointer instead of
    // a buffer.
    std::vector<double> g(static_cast<size_t>(m)), h(hess ? static_cast<size_t>(m) * m : 0);
    double loglik = 0;
    int accurate = 1, failed = -1;
    const int code = pedpoly_analysis_evaluate(a->analysis, x, &loglik, g.data(), hess ? h.data() : nullptr, &accurate,
                                               &failed);
    ListBuilder b;
    b.add("code", Rf_ScalarInteger(code));
    b.add("part", Rf_ScalarInteger(r_index(failed)));
    // An impossible pedigree still goes on, so that the rows at fault can be reported; any other
    // failure returns just the code and the part.
    if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return b.finish();
    b.add("loglik", Rf_ScalarReal(loglik));
    b.add("gradient", reals(g));
    b.add("hessian", hess ? matrix(h, m, m) : R_NilValue);
    b.add("accurate", Rf_ScalarLogical(accurate));
    if (code == PEDPOLY_ERR_IMPOSSIBLE && failed >= 0) {
        int n_rows = 0;
        // Asked twice: first with a null buffer of size 0 to learn the number of rows, then with a
        // buffer of that length. The 0-based rows are shifted by one for R.
        pedpoly_analysis_unexplained(a->analysis, failed, x, nullptr, 0, &n_rows);
        std::vector<int> rows(static_cast<size_t>(n_rows));
        pedpoly_analysis_unexplained(a->analysis, failed, x, rows.data(), n_rows, &n_rows);
        for (int& r : rows) r += 1;
        b.add("unexplained", integers(rows));
    }
    if (Rf_asLogical(per_part) == TRUE) {
        const size_t n = static_cast<size_t>(a->n_parts);
        std::vector<double> ll(n), pg(n * static_cast<size_t>(m)), bound(n);
        std::vector<std::string> method(n);
        std::vector<int> part_code(n);
        // Each part keeps its own code, so one failing part does not stop the others. Gradients
        // are written side by side, part i starting at i * m: with m = 7, part 2 fills entries 14
        // to 20.
        for (size_t i = 0; i < n; ++i) {
            pedpoly_pedigree_value v{};
            part_code[i] = pedpoly_analysis_evaluate_pedigree(a->analysis, static_cast<int>(i), x, &v,
                                                              pg.data() + i * static_cast<size_t>(m), nullptr);
            ll[i] = v.loglik;
            method[i] = pedpoly_method_name(v.method);
            // Only the polynomial method's bound is passed on; parts computed otherwise show NA.
            bound[i] = v.method == PEDPOLY_METHOD_POLYNOMIAL ? v.bound : NA_REAL;
        }
        b.add("part_loglik", reals(ll));
        b.add("part_gradient", matrix(pg, static_cast<int>(n), m));
        b.add("part_method", strings(method));
        b.add("part_bound", reals(bound));
        b.add("part_code", integers(part_code));
    }
    return b.finish();
}

// The compiled model alone, or list(code, message) when it does not compile.
SEXP pedpoly_r_model(SEXP setup) {
    pedpoly_model* model = nullptr;
    std::string why;
    const int code = make_model(setup, &model, &why);
    SEXP out;
    if (code != PEDPOLY_OK) {
        ListBuilder b;
        b.add("code", Rf_ScalarInteger(code));
        b.add("message", Rf_mkString(why.c_str()));
        out = b.finish();
    } else {
        out = model_sexp(model);
    }
    // Freed after both branches: a model that was created but then failed a later step needs
    // releasing just as a compiled one does.
    pedpoly_model_free(model);
    return out;
}

// The library's fit of `setup` (see make_model) on the analysis, with options;
// list(code) when the library refused to start it.
SEXP pedpoly_r_fit(SEXP ptr, SEXP setup, SEXP options) {
    Analysis* a = analysis_of(ptr);
    pedpoly_model* model = nullptr;
    std::string why;
    // The text in why is not returned here; pedpoly_r_model on the same setup gives the message.
    int code = make_model(setup, &model, &why);
    pedpoly_fit_result* result = nullptr;
    const pedpoly_fit_options o = fit_options(options);
    if (code == PEDPOLY_OK) code = pedpoly_fit(a->analysis, model, &o, &result);
    // Freed whether or not the fit ran; from here on only result is used, and fit_sexp takes it
    // over.
    pedpoly_model_free(model);
    if (code != PEDPOLY_OK) return code_only(code);
    return fit_sexp(result);
}

// ln L, score and standard errors at theta (no search).
SEXP pedpoly_r_standard_errors(SEXP ptr, SEXP setup, SEXP theta, SEXP options) {
    Analysis* a = analysis_of(ptr);
    pedpoly_model* model = nullptr;
    std::string why;
    int code = make_model(setup, &model, &why);
    pedpoly_fit_result* result = nullptr;
    // The length of theta goes along with the pointer, so the library can compare it with the
    // model's number of parameters.
    if (code == PEDPOLY_OK)
        code = pedpoly_standard_errors(a->analysis, model, REAL(theta), static_cast<int>(XLENGTH(theta)), &result);
    pedpoly_model_free(model);
    if (code != PEDPOLY_OK) return code_only(code);
    (void)options;
    return fit_sexp(result);
}

// Profile ln L of parameter j (1-based) at values.
SEXP pedpoly_r_profile(SEXP ptr, SEXP fit, SEXP j, SEXP values) {
    Analysis* a = analysis_of(ptr);
    pedpoly_fit_result* r = fit_of(fit);
    // Filled with NA beforehand, so a value the library does not write shows as missing in R and
    // not as 0.
    std::vector<double> out(static_cast<size_t>(XLENGTH(values)), NA_REAL);
    const int code = pedpoly_profile_loglik(a->analysis, r, Rf_asInteger(j) - 1, REAL(values),
                                            static_cast<int>(XLENGTH(values)), out.data());
    ListBuilder b;
    b.add("code", Rf_ScalarInteger(code));
    b.add("loglik", reals(out));
    return b.finish();
}

// Profile-likelihood interval of parameter j (1-based) where ln L is `drop` below its maximum.
SEXP pedpoly_r_profile_interval(SEXP ptr, SEXP fit, SEXP j, SEXP drop) {
    Analysis* a = analysis_of(ptr);
    pedpoly_fit_result* r = fit_of(fit);
    // NA until the library sets them, so a failed call gives no misleading limits. As an example
    // of drop, 1.92 is half the 95% point of the chi-square distribution with one degree of
    // freedom and corresponds to the usual 95% interval.
    double lower = NA_REAL, upper = NA_REAL;
    int lower_is_bound = 0, upper_is_bound = 0;
    const int code = pedpoly_profile_interval(a->analysis, r, Rf_asInteger(j) - 1, Rf_asReal(drop), &lower, &upper,
                                              &lower_is_bound, &upper_is_bound);
    ListBuilder b;
    b.add("code", Rf_ScalarInteger(code));
    b.add("lower", Rf_ScalarReal(lower));
    b.add("upper", Rf_ScalarReal(upper));
    b.add("lower_is_bound", Rf_ScalarLogical(lower_is_bound));
    b.add("upper_is_bound", Rf_ScalarLogical(upper_is_bound));
    return b.finish();
}

// The likelihood polynomial of one part (see add_part) at p, its terms
// packed with `base` (0: the phenotyped count plus one). Returns list(code,
// row, base, coef, expo, classes); expo has `classes` packed exponents a term.
SEXP pedpoly_r_polynomial(SEXP part, SEXP n_classes_, SEXP p, SEXP base_, SEXP max_terms) {
    const int n_classes = Rf_asInteger(n_classes_);
    const Part in(part);
    // fmin caps the limit below 2^63 so that the conversion is defined for Inf; it also returns
    // the other operand for a NaN, so an NA limit acts as 9e18.
    const long long limit = static_cast<long long>(std::fmin(Rf_asReal(max_terms), 9e18));
    pedpoly_polynomial* poly = nullptr;
    int row = -1, code = PEDPOLY_OK, phenotyped = 0;
    // Counts the rows with a nonzero status, which are the phenotyped ones; the default base is
    // derived from this count.
    for (int r = 0; r < in.n; ++r) phenotyped += in.status()[r] != 0;
    if (in.unlinked) {
        code = pedpoly_polynomial_create_unlinked_classes(in.n, in.status(), Part::or_null(in.liability), n_classes,
                                                          Rf_asReal(p), limit, &poly);
    } else {
        // The polynomial is of all phenotypes: no probands.
        pedpoly_pedigree_columns c = in.columns(n_classes);
        // c points into in, so dropping the proband column here changes only this view, not the
        // part.
        c.proband = nullptr;
        pedpoly_pedigree* ped = nullptr;
        code = pedpoly_pedigree_create(&c, &ped, &row);
        if (code == PEDPOLY_OK) code = pedpoly_polynomial_create(ped, Rf_asReal(p), limit, &poly);
        pedpoly_pedigree_free(ped);
    }
    int terms = 0, classes = 1;
    // With base B a packed exponent is a + b*B + c*B*B, so each of a, b and c must stay below B.
    // Five phenotyped individuals give the default base 6, and exponents 2, 1, 2 pack to 2 + 6 +
    // 72 = 80.
    const int base = Rf_asInteger(base_) > 0 ? Rf_asInteger(base_) : phenotyped + 1;
    std::vector<double> coef;
    std::vector<int> expo;
    // The sizes have to be known before the buffers are made: coef holds one value a term, expo
    // one a term and class.
    if (code == PEDPOLY_OK) code = pedpoly_polynomial_size(poly, &terms, nullptr);
    if (code == PEDPOLY_OK) code = pedpoly_polynomial_classes(poly, &classes);
    if (code == PEDPOLY_OK) {
        coef.resize(static_cast<size_t>(terms));
        expo.resize(static_cast<size_t>(terms) * classes);
        code = pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), terms);
    }
    pedpoly_polynomial_free(poly);
    ListBuilder b;
    b.add("code", Rf_ScalarInteger(code));
    b.add("row", Rf_ScalarInteger(r_index(row)));
    b.add("base", Rf_ScalarInteger(base));
    // On failure R gets empty vectors, never partly filled buffers.
    b.add("coef", reals(code == PEDPOLY_OK ? coef : std::vector<double>()));
    b.add("expo", integers(code == PEDPOLY_OK ? expo : std::vector<int>()));
    b.add("classes", Rf_ScalarInteger(classes));
    return b.finish();
}

}  // extern "C"

// The R package's entry to the library's simulator (pedpoly_simulate), the
// one the tool's `pedpoly simulate` draws with. Nothing is decided here: the
// options go to the library as given, and its rows and reason come back.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "io/incidence_file.h"
#include "io/problems.h"
#include "pedpoly.h"
#include "r_guarded.h"

namespace {

// Returns the first match in list order. An absent name and an element that is NULL both give
// R_NilValue, so an omitted option looks like one set to NULL.
SEXP element(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::string(CHAR(STRING_ELT(names, i))) == name) return VECTOR_ELT(list, i);
    return R_NilValue;
}

// NULL becomes an empty vector, which the entry takes as "not given" for optional settings. Other
// input must be stored as double, since REAL does not convert integers.
std::vector<double> reals_of(SEXP x) {
    std::vector<double> out;
    if (!Rf_isNull(x))
        for (R_xlen_t i = 0; i < XLENGTH(x); ++i) out.push_back(REAL(x)[i]);
    return out;
}

// A value of R's double as an int option: out-of-range values stay out of
// range (the library refuses them with its words) rather than wrapping.
int int_option(double v) {
    // Written as a negation so that NaN and NA, which fail the comparison, also give -1. Both
    // bounds come before the cast because converting a double that does not fit an int is
    // undefined. So 3e9 gives 1000000000 and 2.7 gives 2.
    if (!(v >= -1e9)) return -1;
    if (v > 1e9) return 1000000000;
    return static_cast<int>(v);
}

// The caller must have protected the values, because the allocations here can start a collection.
// The length comes from names, so values needs an entry for each name.
SEXP named(const std::vector<const char*>& names, const std::vector<SEXP>& values) {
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

// A refusal goes back to R as an ordinary list instead of stopping through Rf_error, so the R
// caller can read the code.
SEXP failure(int code, const std::string& message) {
    SEXP c = PROTECT(Rf_ScalarInteger(code));
    SEXP m = PROTECT(Rf_mkString(message.c_str()));
    SEXP out = named({"code", "message"}, {c, m});
    UNPROTECT(2);
    return out;
}

// Owns the library's handle: the destructor frees it when the body returns or throws, including
// the refusal for too many rows.
struct Simulation {
    pedpoly_simulation* s = nullptr;
    ~Simulation() { pedpoly_simulation_free(s); }
};

}  // namespace

extern "C" {

// options: list(families, freq, pen (classes x 3 or NULL), seed, size (2),
// missing, nuclear, class_shares, tau (3 or NULL), onset ("weibull", "incidence" or NULL),
// shape, incidence (list(file) or list(from, rate, to) or NULL),
// param_names, param, censor_ages (2)). Returns list(code, message) on a
// refusal, else list(code = 0, rows = list(family, id, father, mother, sex,
// status, genotype, liability, age, covariates), labels, classes, ages,
// covariates).
SEXP pedpoly_r_simulate(SEXP options) {
    return pedpoly::r::guarded([&](std::string&) -> SEXP {
        pedpoly_simulation_options o;
        // Defaults come first because the optional blocks below overwrite only what was given:
        // with tau NULL, for example, o.tau keeps the library's default.
        pedpoly_simulation_options_default(&o);
        o.families = int_option(Rf_asReal(element(options, "families")));
        o.freq = Rf_asReal(element(options, "freq"));
        const std::vector<double> size = reals_of(element(options, "size"));
        o.min_size = int_option(size[0]);
        o.max_size = int_option(size[1]);
        o.missing = Rf_asReal(element(options, "missing"));
        o.nuclear_share = Rf_asReal(element(options, "nuclear"));
        o.seed = static_cast<unsigned long long>(Rf_asReal(element(options, "seed")));
        // R's matrix is column-major: the library's pen is one class after another.
        std::vector<double> pen;
        SEXP p = element(options, "pen");
        if (!Rf_isNull(p)) {
            const int classes = Rf_nrows(p);
            // With 2 classes, c = 0 and g = 1 is read from R's index 0 + 1 * 2 = 2 and pushed at
            // position 1.
            for (int c = 0; c < classes; ++c)
                for (int g = 0; g < 3; ++g) pen.push_back(REAL(p)[c + static_cast<R_xlen_t>(g) * classes]);
            o.n_classes = classes;
            // Taken once pen is full, since push_back may move the buffer. The vector sits outside
            // this block so that it lives until pedpoly_simulate.
            o.pen = pen.data();
        }
        const std::vector<double> shares = reals_of(element(options, "class_shares"));
        if (!shares.empty()) {
            // Must follow the pen block, which sets n_classes: a pen of 3 rows with 2 shares is
            // refused here. Without a pen the shares are compared with the default count.
            if (static_cast<int>(shares.size()) != o.n_classes)
                return failure(PEDPOLY_ERR_BAD_ARGUMENT, "the class shares must be one a liability class (" +
                                                             std::to_string(o.n_classes) + "), not " +
                                                             std::to_string(shares.size()));
            o.class_share = shares.data();
        }
        const std::vector<double> tau = reals_of(element(options, "tau"));
        if (!tau.empty()) {
            if (tau.size() != 3) return failure(PEDPOLY_ERR_BAD_ARGUMENT, "'tau' must be three transmission probabilities");
            o.tau = tau.data();
        }

        // setup and the vectors after it are declared outside the onset block because o and setup
        // hold bare pointers to them when pedpoly_simulate runs.
        pedpoly_onset_setup setup;
        pedpoly_onset_setup_default(&setup);
        std::vector<std::string> names;
        std::vector<const char*> name_pointers;
        std::vector<double> values, from, to, rate;
        SEXP onset = element(options, "onset");
        if (!Rf_isNull(onset)) {
            const std::string curve = CHAR(STRING_ELT(onset, 0));
            // Any text other than "incidence" selects the Weibull curve.
            setup.curve = curve == "incidence" ? PEDPOLY_CURVE_INCIDENCE : PEDPOLY_CURVE_WEIBULL;
            setup.shape_per_genotype = std::string(CHAR(STRING_ELT(element(options, "shape"), 0))) == "genotype";
            SEXP table = element(options, "incidence");
            if (!Rf_isNull(table)) {
                // A file takes precedence: when it is given, from, rate and to in the same list
                // are not looked at.
                SEXP file = element(table, "file");
                if (!Rf_isNull(file)) {
                    pedpoly::io::Problems problems;
                    pedpoly::io::IncidenceRows rows;
                    if (!pedpoly::io::read_incidence_file(CHAR(STRING_ELT(file, 0)), &rows, problems)) {
                        std::string text;
                        for (const std::string& line : problems.report()) text += (text.empty() ? "" : "\n") + line;
                        return failure(PEDPOLY_ERR_BAD_ARGUMENT, text);
                    }
                    // Copied out because rows ends with this block, while setup points at the
                    // bands until the draw.
                    from = rows.from;
                    to = rows.to;
                    rate = rows.rate;
                } else {
                    from = reals_of(element(table, "from"));
                    rate = reals_of(element(table, "rate"));
                    to = reals_of(element(table, "to"));
                    // The to column may be left out: 3 from, 3 rate and no to passes, while 3 from
                    // with 2 to is refused. One n_bands describes all the arrays, so their lengths
                    // must agree.
                    if (rate.size() != from.size() || (!to.empty() && to.size() != from.size()))
                        return failure(PEDPOLY_ERR_BAD_ARGUMENT, "the incidence table's columns differ in length");
                }
                setup.n_bands = static_cast<int>(from.size());
                setup.band_from = from.data();
                setup.band_to = to.empty() ? nullptr : to.data();
                setup.band_rate = rate.data();
            }
            SEXP pn = element(options, "param_names");
            for (R_xlen_t i = 0; i < XLENGTH(pn); ++i) names.emplace_back(CHAR(STRING_ELT(pn, i)));
            // A separate loop, run once names is complete: adding to names can move its strings
            // and leave earlier c_str pointers dangling.
            for (const std::string& n : names) name_pointers.push_back(n.c_str());
            values = reals_of(element(options, "param"));
            const std::vector<double> censor = reals_of(element(options, "censor_ages"));
            o.onset = &setup;
            // The count comes from the values alone, so param_names must supply a name for each,
            // in the same order.
            o.n_values = static_cast<int>(values.size());
            o.value_names = name_pointers.data();
            o.values = values.data();
            o.censor_min = censor[0];
            o.censor_max = censor[1];
        }

        Simulation sim;
        char message[2048] = {0};
        const int code = pedpoly_simulate(&o, &sim.s, message, sizeof message);
        // The library's message is preferred; pedpoly_strerror supplies the text when the buffer
        // was left empty.
        if (code != PEDPOLY_OK) return failure(code, message[0] != 0 ? message : pedpoly_strerror(code));
        pedpoly_simulation_info info{};
        pedpoly_simulation_describe(sim.s, &info);
        // Dividing tests the size of the covariate block without a product that could overflow,
        // and the + 1 avoids a zero divisor when there are no covariates. The check comes before
        // the first PROTECT, so this return has nothing to unprotect.
        if (info.rows > R_XLEN_T_MAX / (info.n_covariates + 1) || info.rows > INT32_MAX)
            return failure(PEDPOLY_ERR_BAD_ARGUMENT, "too many people for an R data frame");
        const R_xlen_t n = static_cast<R_xlen_t>(info.rows);
        const int k = info.n_covariates;
        SEXP family = PROTECT(Rf_allocVector(INTSXP, n)), id = PROTECT(Rf_allocVector(INTSXP, n)),
             father = PROTECT(Rf_allocVector(INTSXP, n)), mother = PROTECT(Rf_allocVector(INTSXP, n)),
             sex = PROTECT(Rf_allocVector(INTSXP, n)), status = PROTECT(Rf_allocVector(INTSXP, n)),
             genotype = PROTECT(Rf_allocVector(INTSXP, n)), liability = PROTECT(Rf_allocVector(INTSXP, n)),
             age = PROTECT(Rf_allocVector(REALSXP, n)), covariates = PROTECT(Rf_allocVector(REALSXP, n * k));
        pedpoly_simulation_rows(sim.s, INTEGER(family), INTEGER(id), INTEGER(father), INTEGER(mother), INTEGER(sex),
                                INTEGER(status), INTEGER(genotype), INTEGER(liability), REAL(age), REAL(covariates));
        // R tells NA from NaN by bit pattern, so a NaN age is rewritten to show as NA.
        for (R_xlen_t i = 0; i < n; ++i)
            if (std::isnan(REAL(age)[i])) REAL(age)[i] = NA_REAL;
        SEXP rows = PROTECT(named({"family", "id", "father", "mother", "sex", "status", "genotype", "liability", "age",
                                   "covariates"},
                                  {family, id, father, mother, sex, status, genotype, liability, age, covariates}));
        SEXP labels = PROTECT(Rf_allocVector(STRSXP, info.families));
        char label[64];
        for (int f = 0; f < info.families; ++f) {
            pedpoly_simulation_family_label(sim.s, f, label, sizeof label);
            // Rf_mkChar copies the text, so one buffer can serve all the labels.
            SET_STRING_ELT(labels, f, Rf_mkChar(label));
        }
        SEXP cov_names = PROTECT(Rf_allocVector(STRSXP, k));
        for (int j = 0; j < k; ++j) {
            // Starts as a valid string so that Rf_mkChar has something to read if the call leaves
            // it unset.
            const char* name = "";
            pedpoly_simulation_covariate(sim.s, j, &name);
            SET_STRING_ELT(cov_names, j, Rf_mkChar(name));
        }
        SEXP code0 = PROTECT(Rf_ScalarInteger(0)), classes = PROTECT(Rf_ScalarInteger(info.n_classes)),
             ages = PROTECT(Rf_ScalarLogical(info.ages));
        SEXP out = named({"code", "rows", "labels", "classes", "ages", "covariates"},
                         {code0, rows, labels, classes, ages, cov_names});
        // The 16 are ten columns, rows, labels, cov_names and three scalars; adding another
        // PROTECT changes the count. out needs none, since nothing is allocated between building
        // and returning it.
        UNPROTECT(16);
        return out;
    });
}

}  // extern "C"

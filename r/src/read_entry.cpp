// The R package's entry to the library's pedigree readers (io/): PLINK,
// LINKAGE before and after makeped (with a LINKAGE data file: the affection
// locus, its liability classes and penetrances), CSV. The tool reads through
// the same code, so the two accept and refuse the same files with the same
// messages.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <new>
#include <string>
#include <vector>

#include "io/input_files.h"
#include "io/linkage_datafile.h"
#include "io/pedigree_file.h"
#include "io/problems.h"
#include "r_guarded.h"

namespace io = pedpoly::io;

namespace {

// Compares against the library's own format_name for each format, so no spelling is repeated here.
// On no match *out keeps its earlier value and read_all turns the false into an error.
bool format_of(const std::string& name, io::PedigreeFormat* out) {
    for (io::PedigreeFormat f : {io::PedigreeFormat::detect, io::PedigreeFormat::plink, io::PedigreeFormat::linkage_pre,
                                 io::PedigreeFormat::linkage_post, io::PedigreeFormat::csv}) {
        if (name == io::format_name(f)) {
            *out = f;
            return true;
        }
    }
    return false;
}

// The match is exact: "01" selects zero_one, while "1" or "PLINK" returns false and leaves *out as
// it was.
bool coding_of(const std::string& name, io::StatusCoding* out) {
    if (name == "auto") *out = io::StatusCoding::detect;
    else if (name == "plink") *out = io::StatusCoding::plink;
    else if (name == "01") *out = io::StatusCoding::zero_one;
    else if (name == "logical") *out = io::StatusCoding::logical;
    else return false;
    return true;
}

std::string joined(const io::Problems& problems) {
    std::string out;
    for (const std::string& line : problems.report()) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// The vector is protected because each Rf_mkChar can allocate and so start a collection. It goes
// back unprotected, so the caller must store it in a protected object before the next allocation,
// as result does.
SEXP column(const std::vector<std::string>& v) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(v.size())));
    for (size_t i = 0; i < v.size(); ++i) SET_STRING_ELT(out, static_cast<R_xlen_t>(i), Rf_mkChar(v[i].c_str()));
    UNPROTECT(1);
    return out;
}

// Needs no PROTECT: nothing allocates between creating the vector and returning it.
SEXP column(const std::vector<int>& v) {
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) INTEGER(out)[i] = v[i];
    return out;
}

// Parallel columns: index i in every vector describes the same person, so read_all must push once
// to each vector per row.
struct Table {
    std::vector<std::string> famid, id, father, mother, twin;
    std::vector<int> sex, status, liability, proband, line;
    std::vector<std::string> file;
};

// Reads every file into t (and the data file into data): false with the
// readers' problems in *error.
bool read_all(SEXP paths, SEXP datafile, SEXP format, SEXP status, Table& t, io::LinkageData& data, bool& have_data,
              std::vector<std::string>& notes, std::string& error) {
    io::Problems problems;
    io::ReadOptions options;
    if (!format_of(CHAR(STRING_ELT(format, 0)), &options.format)) error = "unknown format";
    if (!coding_of(CHAR(STRING_ELT(status, 0)), &options.status)) error = "unknown status coding";
    const std::string dpath = CHAR(STRING_ELT(datafile, 0));
    // A bad format or coding skips all reading; if both are bad, the second message replaces the
    // first.
    if (error.empty() && !dpath.empty()) {
        if (!io::read_linkage_data_file(dpath, data, problems)) error = joined(problems);
        else {
            have_data = true;
            // Only a pointer is kept, so data must outlive the reading below; it belongs to the
            // caller.
            options.linkage = &data;
        }
    }
    std::vector<std::string> files;
    for (R_xlen_t i = 0; i < XLENGTH(paths); ++i) files.push_back(CHAR(STRING_ELT(paths, i)));
    std::vector<io::Family> families;
    std::vector<int> classes;  // the library's rule: the labels present, at most PEDPOLY_MAX_CLASSES
    // The order matters: classes are numbered only once the families have been read. The last test
    // also fails a run in which both calls returned true but a problem was recorded.
    if (error.empty() && (!io::read_pedigree_files(files, options, families, problems) ||
                          !io::number_liability_classes(families, &classes, problems) || problems.count() > 0))
        error = joined(problems);
    notes = problems.notes();
    if (error.empty()) {
        for (const io::Family& f : families) {
            for (const io::Row& r : f.rows) {
                t.famid.push_back(f.id);
                t.id.push_back(r.id);
                t.father.push_back(r.father);
                t.mother.push_back(r.mother);
                t.sex.push_back(r.sex);
                t.status.push_back(r.status);
                // Labels count from 1 and the vector from 0, so label 3 takes classes[2]. A label
                // of 0 or below, or any label when classes is empty, passes through unchanged.
                t.liability.push_back(r.liability > 0 && !classes.empty()
                                          ? classes[static_cast<size_t>(r.liability - 1)]
                                          : r.liability);
                t.proband.push_back(r.proband);
                t.twin.push_back(r.twin);
                t.line.push_back(static_cast<int>(r.line));
                t.file.push_back(f.file);
            }
        }
    }
    return error.empty();
}

// The R list: rows (a list of columns), freq, penetrance, notes.
SEXP result(const Table& t, const io::LinkageData& data, bool have_data, const std::vector<std::string>& notes) {
    // The order must match the slot numbers below: names[9] is "file" and slot 9 receives t.file.
    // A new column needs both, and the count 11 raised in three places.
    const char* names[] = {"famid", "id", "father", "mother", "sex", "status", "liability", "proband", "twin", "file", "line"};
    SEXP rows = PROTECT(Rf_allocVector(VECSXP, 11));
    SET_VECTOR_ELT(rows, 0, column(t.famid));
    SET_VECTOR_ELT(rows, 1, column(t.id));
    SET_VECTOR_ELT(rows, 2, column(t.father));
    SET_VECTOR_ELT(rows, 3, column(t.mother));
    SET_VECTOR_ELT(rows, 4, column(t.sex));
    SET_VECTOR_ELT(rows, 5, column(t.status));
    SET_VECTOR_ELT(rows, 6, column(t.liability));
    SET_VECTOR_ELT(rows, 7, column(t.proband));
    SET_VECTOR_ELT(rows, 8, column(t.twin));
    SET_VECTOR_ELT(rows, 9, column(t.file));
    SET_VECTOR_ELT(rows, 10, column(t.line));
    SEXP rn = PROTECT(Rf_allocVector(STRSXP, 11));
    for (int i = 0; i < 11; ++i) SET_STRING_ELT(rn, i, Rf_mkChar(names[i]));
    Rf_setAttrib(rows, R_NamesSymbol, rn);

    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(out, 0, rows);
    // Without a data file freq is NA and the penetrance matrix has 0 rows and 3 columns, so the
    // list keeps its shape.
    SET_VECTOR_ELT(out, 1, have_data ? Rf_ScalarReal(data.freq()) : Rf_ScalarReal(NA_REAL));
    const int nc = have_data ? data.liability_classes() : 0;
    SEXP pen = PROTECT(Rf_allocMatrix(REALSXP, nc, 3));
    // R stores a matrix column by column: with nc = 2, c = 0 and g = 1 land at 0 + 1 * 2 = 2.
    for (int c = 0; c < nc; ++c)
        for (int g = 0; g < 3; ++g) REAL(pen)[c + g * nc] = data.penetrance[static_cast<size_t>(c)][static_cast<size_t>(g)];
    SET_VECTOR_ELT(out, 2, pen);
    SET_VECTOR_ELT(out, 3, column(notes));
    SEXP on = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(on, 0, Rf_mkChar("rows"));
    SET_STRING_ELT(on, 1, Rf_mkChar("freq"));
    SET_STRING_ELT(on, 2, Rf_mkChar("penetrance"));
    SET_STRING_ELT(on, 3, Rf_mkChar("notes"));
    Rf_setAttrib(out, R_NamesSymbol, on);
    // Balances rows, rn, out, pen and on; the columns need no PROTECT because each is stored in a
    // protected list at once.
    UNPROTECT(5);
    return out;
}

}  // namespace

extern "C" {

// paths: pedigree files; datafile: "" or a LINKAGE data file; format and
// status coding by name. Returns list(rows = list of columns, freq,
// penetrance (classes x 3), notes, format) or stops with the readers' problems.
SEXP pedpoly_r_read_pedigrees(SEXP paths, SEXP datafile, SEXP format, SEXP status) {
    return pedpoly::r::guarded([&](std::string& error) -> SEXP {
        Table t;
        io::LinkageData data;
        bool have_data = false;
        std::vector<std::string> notes;
        // R never sees this nil: error is set, so guarded stops with it after t, data and notes
        // are destroyed.
        if (!read_all(paths, datafile, format, status, t, data, have_data, notes, error)) return R_NilValue;
        return result(t, data, have_data, notes);
    });
}

}  // extern "C"

// The host entries, in the host's all-addresses convention (R's .C): each
// reads its cells, calls the library once and writes the answer back. Missing
// cells are answered with an error code or NaN rather than dereferenced.
#include <limits>
#include <new>
#include <stdexcept>

#include "analysis/auto_evaluator.h"
#include "analysis/direct_evaluator.h"
#include "core/error_messages.h"
#include "analysis/kavro.h"
#include "evaluation/evaluation.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

namespace {

// Turns calls whose arguments are all addresses into library calls that take values. An entry
// tests the cells it reads itself, makes one library call and stores the answer. Entries that take
// a pedigree table report through an integer code and run under without_exceptions, while those
// that evaluate a given polynomial report a missing cell as NaN in their output.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using pedpoly::exports::without_exceptions;

}  // namespace

extern "C" {

PEDPOLY_API void kavro(int* n, int* table, double* allele_freq, int* base, double* coef_out,
                       int* expo_out, int* n_term_out) {
    // Without this cell there is nowhere to report, so nothing is computed and the coefficient and
    // exponent arrays stay untouched.
    if (n_term_out == nullptr) return;
    // Only the pointers dereferenced here are tested; table, coef_out and expo_out are passed on
    // as they are.
    if (n == nullptr || allele_freq == nullptr || base == nullptr) {
        *n_term_out = PEDPOLY_ERR_BAD_COUNT;
        return;
    }
    *n_term_out = without_exceptions([&] {
        // The returned int lands in the one cell n_term_out, which therefore also carries the
        // memory error code.
        return pedpoly::analysis::likelihood_polynomial(*n, table, *allele_freq, *base, coef_out, expo_out);
    });
}

PEDPOLY_API void eval_direct(int* n, int* table, double* allele_freq, double* pen, double* out,
                             int* code) {
    // Starting from the error code means a missing cell is reported without any library call;
    // otherwise the call's result replaces it.
    int c = PEDPOLY_ERR_BAD_COUNT;
    if (n != nullptr && allele_freq != nullptr && pen != nullptr && out != nullptr)
        c = without_exceptions([&] { return pedpoly::analysis::direct_evaluation(*n, table, *allele_freq, pen, out); });
    // The code cell is optional: when it is null the evaluation has still run, but its status is
    // lost.
    if (code != nullptr) *code = c;
}

PEDPOLY_API void eval_auto(int* n, int* table, double* allele_freq, double* pen, double* coef, int* expo,
                           int* base, int* n_term, double* tolerance, double* out, int* method) {
    int m = PEDPOLY_ERR_BAD_COUNT;
    if (n != nullptr && allele_freq != nullptr && pen != nullptr && out != nullptr) {
        // Only a missing cell selects 1e-8; a tolerance that is present is passed on unchanged,
        // even if it is zero or negative.
        const double tol = tolerance != nullptr ? *tolerance : 1e-8;
        m = without_exceptions([&] {
            // A null base or n_term is passed as 0, and coef and expo may be null too, so a caller
            // can leave out the polynomial without being turned away here.
            return pedpoly::analysis::auto_evaluation(*n, table, *allele_freq, pen, coef, expo,
                                                    base != nullptr ? *base : 0, n_term != nullptr ? *n_term : 0, tol,
                                                    out);
        });
    }
    if (method != nullptr) *method = m;
}

PEDPOLY_API const char* pedpoly_strerror(int code) { return pedpoly::core::error_message(code); }
PEDPOLY_API const char* pedpoly_error_name(int code) { return pedpoly::core::error_name(code); }


PEDPOLY_API void eval_fr(double* pen, double* coef, int* expo, int* base, int* n_term,
                         double* out) {
    if (out == nullptr) return;
    // Just these two are dereferenced here; pen, coef and expo go on to the evaluator untested.
    if (base == nullptr || n_term == nullptr) {
        out[0] = kNaN;
        return;
    }
    out[0] = pedpoly::evaluation::log_likelihood(pen, coef, expo, *base, *n_term);
}

PEDPOLY_API void eval_grr(double* pen, double* coef, int* expo, int* base, int* n_term,
                          double* out) {
    if (out == nullptr) return;
    if (base == nullptr || n_term == nullptr) {
        // The answer has three cells, so all three become NaN and the caller must provide room for
        // three doubles.
        out[0] = out[1] = out[2] = kNaN;
        return;
    }
    pedpoly::evaluation::score(pen, coef, expo, *base, *n_term, out);
}

PEDPOLY_API void eval_fr_bound(double* pen, double* coef, int* expo, int* base, int* n_term,
                               double* out) {
    if (out == nullptr) return;
    if (base == nullptr || n_term == nullptr) {
        // Two cells are filled here, so out needs room for two doubles.
        out[0] = out[1] = kNaN;
        return;
    }
    pedpoly::evaluation::log_likelihood_with_bound(pen, coef, expo, *base, *n_term, out);
}

}  // extern "C"

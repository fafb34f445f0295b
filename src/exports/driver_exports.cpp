// C entry points of the drivers: the host's kavro, the direct evaluator and
// the error messages.
#include "driver/auto_evaluator.h"
#include "driver/direct_evaluator.h"
#include "driver/error_messages.h"
#include "driver/kavro.h"
#include "pedpoly.h"

#include <new>
#include <stdexcept>

namespace {

// Nothing may unwind into the host: the only exceptions the library's C++
// containers raise are for memory (bad_alloc, and length_error for sizes
// beyond what can be allocated), so both become PEDPOLY_ERR_NO_MEMORY.
template <class Body>
int without_exceptions(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    } catch (const std::length_error&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // namespace

extern "C" {

PEDPOLY_API void kavro(int* n, int* table, double* allele_freq, int* base, double* coef_out,
                       int* expo_out, int* n_term_out) {
    if (n_term_out == nullptr) return;
    if (n == nullptr || allele_freq == nullptr || base == nullptr) {
        *n_term_out = PEDPOLY_ERR_BAD_COUNT;
        return;
    }
    *n_term_out = without_exceptions([&] {
        return pedpoly::driver::likelihood_polynomial(*n, table, *allele_freq, *base, coef_out, expo_out);
    });
}

PEDPOLY_API void eval_direct(int* n, int* table, double* allele_freq, double* pen, double* out,
                             int* code) {
    int c = PEDPOLY_ERR_BAD_COUNT;
    if (n != nullptr && allele_freq != nullptr && pen != nullptr && out != nullptr)
        c = without_exceptions([&] { return pedpoly::driver::direct_evaluation(*n, table, *allele_freq, pen, out); });
    if (code != nullptr) *code = c;
}

PEDPOLY_API void eval_auto(int* n, int* table, double* allele_freq, double* pen, double* coef, int* expo,
                           int* base, int* n_term, double* tolerance, double* out, int* method) {
    int m = PEDPOLY_ERR_BAD_COUNT;
    if (n != nullptr && allele_freq != nullptr && pen != nullptr && out != nullptr) {
        const double tol = tolerance != nullptr ? *tolerance : 1e-8;
        m = without_exceptions([&] {
            return pedpoly::driver::auto_evaluation(*n, table, *allele_freq, pen, coef, expo,
                                                    base != nullptr ? *base : 0, n_term != nullptr ? *n_term : 0, tol,
                                                    out);
        });
    }
    if (method != nullptr) *method = m;
}

PEDPOLY_API const char* pedpoly_strerror(int code) { return pedpoly::driver::error_message(code); }

}  // extern "C"

// One way for the package's entries to stop with a message: the C++ work
// runs in a body whose objects are all destroyed before Rf_error, which
// jumps out without unwinding the C++ stack.
#pragma once

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

namespace pedpoly::r {

// Runs body(error) and returns its result; when it sets `error` or throws,
// stops with that message once every C++ object of the body is destroyed
// (Rf_error does not unwind the C++ stack).
template <class Body>
SEXP guarded(Body&& body) {
    char message[8192] = {0};
    SEXP out = R_NilValue;
    {
        std::string error;
        try {
            out = body(error);
        } catch (const std::bad_alloc&) {
            error = "memory ran out";
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) std::snprintf(message, sizeof message, "%s", error.c_str());
    }
    if (message[0] != 0) Rf_error("%s", message);
    return out;
}

}  // namespace pedpoly::r

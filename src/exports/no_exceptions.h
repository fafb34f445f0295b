// Nothing may unwind into a C host: the only exceptions the library's C++
// containers raise are for memory (bad_alloc, and length_error for sizes
// beyond what can be allocated), so both become PEDPOLY_ERR_NO_MEMORY. Every
// C entry that runs C++ code goes through this.
#pragma once

#include <new>
#include <stdexcept>

#include "pedpoly.h"

namespace pedpoly::exports {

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

}  // namespace pedpoly::exports

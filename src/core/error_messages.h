#pragma once

namespace pedpoly::core {

// One-line English message for a PedpolyError code.
const char* error_message(int code);
// Its name in pedpoly.h ("PEDPOLY_ERR_LOOP").
const char* error_name(int code);

}  // namespace pedpoly::core

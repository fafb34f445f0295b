#pragma once

namespace pedpoly::core {

// One-line English message for a PedpolyError code.
const char* error_message(int code);

}  // namespace pedpoly::core

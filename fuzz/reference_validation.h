// An independent statement of which pedigree tables kavro and eval_direct
// accept and which error code each refused table gets, written plainly
// (quadratic scans, a resolve-founders-first ancestry test, a union-find cycle
// test on the individual/family graph) so that it shares no code with the
// library's checks.
#pragma once

#include <vector>

#include "kavro_input.h"

namespace pedpoly::fuzz {

struct ReferenceVerdict {
    int code = 0;             // 0 or the PedpolyError code expected
    bool all_connected = false;  // every row is linked to the peeled part (meaningful when code == 0)
};

// check_base: kavro's check of the base (eval_direct has no base).
ReferenceVerdict reference_validate(const std::vector<Row>& rows, double freq, int base, bool check_base);

}  // namespace pedpoly::fuzz

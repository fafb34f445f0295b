// Incidence table files: one age band a line, the band's first age and
// yearly rate ("from,rate"), or its first and last ages and rate
// ("from,to,rate"), separated by commas or blanks; '#' starts a comment.
// A header line may name the columns (from / age / start, to / end, and
// rate for a rate per person-year or rate_per_100000 / per_100000 for a
// registry's rate per 100,000 person-years). An empty `to`, "inf" or "NA"
// leaves a band open. Bands given by their first age alone end where the
// next begins. What a table must be (bands from age 0 without gaps, rates
// from 0) is the onset model's rule (onset::IncidenceTable), whose
// refusals the caller reports at the line of the band they blame.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "io/problems.h"

namespace pedpoly::io {

struct IncidenceRows {
    std::vector<double> from, to, rate;  // one a band; to is +inf for an open band; rate per person-year
    std::vector<long> lines;             // the line of each band
};

// Reads `in` (named `name` in messages) into *out; false with problems added.
bool read_incidence_rows(std::istream& in, const std::string& name, IncidenceRows* out, Problems& problems);
// The same from a file ("-": standard input).
bool read_incidence_file(const std::string& path, IncidenceRows* out, Problems& problems);

}  // namespace pedpoly::io

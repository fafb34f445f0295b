// A population (or non-carrier) incidence table: age bands with a yearly
// rate each, the hazard constant within a band. The bands are contiguous
// from age 0 (a band of rate 0 says there is no incidence there) and the
// last one is open-ended, so the cumulative hazard is defined at every age
// and the curves built on it are proper (they reach 1).
//
// The hazard is right-continuous: at a band's first age it is that band's
// rate, which is the rate an onset at that exact age is given.
#pragma once

#include <string>
#include <vector>

namespace pedpoly::onset {

// A number for messages: %.6g.
std::string number_text(double v);

struct Band {
    double from = 0.0;  // first age of the band
    double rate = 0.0;  // yearly rate (per person-year), >= 0
};

class IncidenceTable {
public:
    // Bands ordered by age: each band runs from its `from` to the next
    // band's, the last one to infinity. Fails with *bad (may be null) the
    // 0-based band to blame and *error saying why: no band, a first band
    // that does not start at 0, a band not after the one before, a rate that
    // is negative or not a number, or a table whose rates are all 0.
    static bool make(std::vector<Band> bands, IncidenceTable* out, int* bad, std::string* error);
    // Bands given with both ends ([from, to)): the same checks, and a band
    // that does not start where the one before ends is a gap (or an
    // overlap). The last band is open-ended whatever its end (infinite or
    // not): its rate holds at every later age.
    static bool make_closed(const std::vector<double>& from, const std::vector<double>& to,
                            const std::vector<double>& rate, IncidenceTable* out, int* bad, std::string* error);

    const std::vector<Band>& bands() const { return bands_; }
    // The band holding age t >= 0 (the last one from its first age on).
    int band_of(double t) const;
    double hazard(double t) const;
    // The cumulative hazard from 0 to t (t >= 0; +inf stays +inf).
    double cumulative(double t) const;
    // The smallest age whose cumulative hazard reaches h >= 0; +inf when no
    // age does (the last band has rate 0).
    double age_at_cumulative(double h) const;

private:
    std::vector<Band> bands_;
    std::vector<double> start_;  // cumulative hazard at each band's first age
};

}  // namespace pedpoly::onset

/*
 * Builds a hazard that is constant within each age band and evaluates it in both directions. make
 * checks the bands and stores the cumulative hazard at each band's start; cumulative and
 * age_at_cumulative then need arithmetic within one band only. make_closed checks the bands' ends
 * against each other and hands the starts to make. The lookups index the bands without testing for
 * an empty table, so they need one filled by a successful make.
 */
#include "onset/incidence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pedpoly::onset {

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

namespace {

std::string age_text(double v) { return number_text(v); }

// Returns false in every case, so that a check can record its reason and leave in one statement.
bool fail(int band, const std::string& why, int* bad, std::string* error) {
    if (bad != nullptr) *bad = band;
    if (error != nullptr) *error = why;
    return false;
}

}  // namespace

// Leaves *out untouched on failure. A start at 0 and strictly rising ages together ensure that the
// bands cover every age without overlap.
bool IncidenceTable::make(std::vector<Band> bands, IncidenceTable* out, int* bad, std::string* error) {
    if (bands.empty()) return fail(-1, "the incidence table has no band", bad, error);
    bool any_rate = false;
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        const int at = static_cast<int>(i);
        if (!std::isfinite(b.from)) return fail(at, "the band's first age is not a finite number", bad, error);
        if (i == 0 && b.from != 0.0)
            return fail(at, "the first band starts at age " + age_text(b.from) +
                                ", not 0: the table must cover every age (give a band from 0 with rate 0 "
                                "where there is no incidence)", bad, error);
        if (i > 0 && !(b.from > bands[i - 1].from))
            return fail(at, "the band starting at age " + age_text(b.from) + " does not come after the band "
                            "starting at " + age_text(bands[i - 1].from), bad, error);
        // The negated comparison also catches NaN, for which rate < 0 would be false.
        if (!(b.rate >= 0.0) || !std::isfinite(b.rate))
            return fail(at, "the rate " + age_text(b.rate) + " of the band starting at age " + age_text(b.from) +
                                " is not a nonnegative number", bad, error);
        any_rate = any_rate || b.rate > 0.0;
    }
    if (!any_rate) return fail(-1, "every rate of the incidence table is 0: nobody would ever be affected", bad, error);
    IncidenceTable t;
    t.bands_ = std::move(bands);
    // Bands from 0, 40 and 60 with rates 0, 0.001 and 0.002 get the starts 0, 0 and 0.02.
    t.start_.assign(t.bands_.size(), 0.0);
    for (size_t i = 1; i < t.bands_.size(); ++i)
        t.start_[i] = t.start_[i - 1] + t.bands_[i - 1].rate * (t.bands_[i].from - t.bands_[i - 1].from);
    *out = std::move(t);
    return true;
}

bool IncidenceTable::make_closed(const std::vector<double>& from, const std::vector<double>& to,
                                 const std::vector<double>& rate, IncidenceTable* out, int* bad, std::string* error) {
    if (from.size() != to.size() || from.size() != rate.size())
        return fail(-1, "the incidence table's columns have different lengths", bad, error);
    std::vector<Band> bands(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        const int at = static_cast<int>(i);
        const bool last = i + 1 == from.size();
        if (!last && !std::isfinite(to[i]))
            return fail(at, "only the last band may be open-ended (the band starting at age " + age_text(from[i]) +
                                " has no end)", bad, error);
        // Refuses a NaN end too, including that of the last band, which the test above lets
        // through.
        if (!(to[i] > from[i]))
            return fail(at, "the band from age " + age_text(from[i]) + " to " + age_text(to[i]) + " is empty", bad,
                        error);
        // The ages must be equal as doubles. The later of the two bands is the one blamed.
        if (!last && from[i + 1] != to[i])
            return fail(at + 1, std::string(from[i + 1] > to[i] ? "a gap" : "an overlap") + " between the band ending at age " +
                                    age_text(to[i]) + " and the band starting at " + age_text(from[i + 1]),
                        bad, error);
        bands[i] = Band{from[i], rate[i]};
    }
    return make(std::move(bands), out, bad, error);
}

// Finds the first band that starts after t and steps back one. At exactly 40, with bands from 0,
// 40 and 60, that is the band from 40, which makes the hazard right-continuous.
int IncidenceTable::band_of(double t) const {
    const auto it = std::upper_bound(bands_.begin(), bands_.end(), t,
                                     [](double v, const Band& b) { return v < b.from; });
    return std::max(0, static_cast<int>(it - bands_.begin()) - 1);
}

double IncidenceTable::hazard(double t) const { return bands_[static_cast<size_t>(band_of(t))].rate; }

double IncidenceTable::cumulative(double t) const {
    // Infinity is handled apart, because a last rate of 0 times infinity would be NaN.
    if (t == HUGE_VAL) return bands_.back().rate > 0.0 ? HUGE_VAL : start_.back();
    const size_t i = static_cast<size_t>(band_of(t));
    // With the rates 0, 0.001 and 0.002 from ages 0, 40 and 60, age 70 gives 0.02 + 0.002 * 10 =
    // 0.04.
    return start_[i] + bands_[i].rate * (t - bands_[i].from);
}

// The strict comparison in the search stops at the earliest band that reaches h, so flat bands
// after it are not crossed and the smallest age comes out.
double IncidenceTable::age_at_cumulative(double h) const {
    // The last band whose start is below h, then within it.
    size_t i = 0;
    while (i + 1 < bands_.size() && start_[i + 1] < h) ++i;
    if (h <= start_[i]) return bands_[i].from;
    // Reached with rate 0 only in the last band: in an earlier one the next start is at least h,
    // which is above this start, so the rate is positive.
    if (bands_[i].rate == 0.0) return HUGE_VAL;
    return bands_[i].from + (h - start_[i]) / bands_[i].rate;
}

}  // namespace pedpoly::onset

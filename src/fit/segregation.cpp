/*
 * Fits up to eight hypotheses about one locus to the same objective, tests the smaller ones
 * against the largest one fitted and puts the outcome into words. segregation_table() compiles the
 * rows the objective can support before any fit runs, fits nested models before the larger ones
 * that start from them, and refits a larger model that ended too low. AIC, the tests and the
 * reading follow, each using what the earlier steps left in the shared table, so the steps cannot
 * be reordered. The p-values come from chi_square_upper(), which rests on the incomplete gamma
 * function in gamma_q().
 */
#include "fit/segregation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pedpoly::fit {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// These values index hypotheses, table.rows and maps alike, so n_rows must stay last and a new row
// needs its entry at the same position in hypotheses.
enum Row { sporadic, environmental, dominant, recessive, additive, codominant, het, general, n_rows };

struct Hypothesis {
    const char* name;
    const char* description;
    Restriction restriction;
    Transmission transmission;
};

const Hypothesis hypotheses[n_rows] = {
    {"sporadic", "no major gene", Restriction::sporadic, Transmission::mendelian},
    {"environmental", "no transmission, penetrances free", Restriction::free, Transmission::none},
    {"dominant", "Mendelian, pen1 = pen2", Restriction::dominant, Transmission::mendelian},
    {"recessive", "Mendelian, pen0 = pen1", Restriction::recessive, Transmission::mendelian},
    {"additive", "Mendelian, pen1 = (pen0 + pen2)/2", Restriction::additive, Transmission::mendelian},
    {"codominant", "Mendelian, penetrances free", Restriction::free, Transmission::mendelian},
    {"het", "tau0 = 0, tau2 = 1, tau1 free", Restriction::free, Transmission::het},
    {"general", "penetrances and tau free", Restriction::free, Transmission::free},
};

// Whether hypothesis big contains hypothesis small as a special case.
bool nests(int big, int small) {
    // Strict nesting: a model does not contain itself, which keeps a row from being tested or
    // refitted against itself.
    if (big == small) return false;
    switch (big) {
        case general: return true;
        case het: return small == sporadic || small == dominant || small == recessive || small == additive || small == codominant;
        case codominant: return small == sporadic || small == dominant || small == recessive || small == additive;
        case environmental: return small == sporadic;
        default: return false;
    }
}

std::string number(const char* format, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string p_text(double p) {
    // The negated comparison also catches zero, which an extreme statistic can underflow to. NaN
    // would land here too, but verdict() returns before calling with one.
    if (!(p >= 1e-300)) return "p < 1e-300";
    return "p = " + number(p < 1e-3 ? "%.2g" : "%.3f", p);
}

// Regularised upper incomplete gamma Q(a, x) (series below a + 1, the
// continued fraction above).
double gamma_q(double a, double x) {
    if (x <= 0.0) return 1.0;
    const double lg = std::lgamma(a);
    if (x < a + 1.0) {
        // Sums x^n / (a (a+1) ... (a+n)), which scaled gives the lower function P; the result is 1
        // - P, held at 0 against rounding. For a = 1, x = 1 the terms 1, 1/2, 1/6, ... add up to
        // 1.718, times exp(-1) is 0.632, so Q = 0.368.
        double sum = 1.0 / a, term = sum;
        for (int n = 1; n < 10000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-17) break;
        }
        return std::max(0.0, 1.0 - sum * std::exp(-x + a * std::log(x) - lg));
    }
    // Lentz's continued fraction.
    const double tiny = 1e-300;
    // c and d carry the ratios of successive numerators and denominators, and h the product of
    // their corrections. Raising either to tiny avoids a division by zero. For a = 1, x = 3 the
    // first an is 0 and delta is 1, so h stays 1/3 and the result is exp(-3) = 0.0498.
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-17) break;
    }
    return std::exp(-x + a * std::log(x) - lg) * h;
}

}  // namespace

// Halves both arguments for gamma_q(): df = 2, x = 6 becomes Q(1, 3) = 0.0498. The test of x comes
// first, so x = 0 gives 1 even with df = 0, as the mixture for a single tested parameter needs.
double chi_square_upper(double x, int df) {
    if (!(x > 0.0)) return 1.0;
    if (df <= 0) return 0.0;
    return gamma_q(0.5 * df, 0.5 * x);
}

const char* p_value_rule_text(PValueRule rule) {
    switch (rule) {
        case PValueRule::none: return "";
        case PValueRule::chi_square: return "chi-square";
        case PValueRule::chi_bar: return "chi-bar-square 1/2:1/2";
        case PValueRule::conservative: return "chi-square (conservative)";
    }
    return "";
}

bool segregation_table(const ModelSpec& base, Objective& objective, const SegregationOptions& options,
                       SegregationTable* out, std::string* error) {
    const core::ParameterLayout layout = layout_of(objective);
    SegregationTable table;
    // Sized once and not resized later, because the fits and tests below hold references into
    // rows.
    table.rows.resize(n_rows);
    for (int h = 0; h < n_rows; ++h) {
        HypothesisRow& row = table.rows[static_cast<size_t>(h)];
        row.name = hypotheses[h].name;
        row.description = hypotheses[h].description;
        row.spec = base;
        row.spec.transmission = hypotheses[h].transmission;
        for (ClassModel& c : row.spec.classes) {
            c.restriction = hypotheses[h].restriction;
            c.fixed = {not_fixed, not_fixed, not_fixed};
        }
        // A row that is never tested keeps this NaN; the default of 0 would read as a rejection.
        row.p = nan;
    }
    std::vector<ModelMap> maps(n_rows);
    for (int h = 0; h < n_rows; ++h) {
        HypothesisRow& row = table.rows[static_cast<size_t>(h)];
        // Without tau in x these rows cannot be expressed. Leaving fitted false makes the fits,
        // refits, AIC and tests below pass over them.
        if (row.spec.transmission != Transmission::mendelian && !layout.transmission) continue;
        std::string why;
        if (!compile_model(row.spec, layout, &maps[static_cast<size_t>(h)], &why)) {
            *error = "the " + row.name + " hypothesis: " + why;
            return false;
        }
        // Set before the fit itself: from here on it means that the row compiled and is to be
        // fitted.
        row.fitted = true;
    }

    // Each fit starts from the estimates of the models it nests.
    auto fit_row = [&](int h, const std::vector<int>& from) {
        HypothesisRow& row = table.rows[static_cast<size_t>(h)];
        // Once one fit reports an error the remaining calls do nothing, so table.code keeps the
        // first failure.
        if (!row.fitted || table.code != 0) return;
        FitOptions o = options.fit;
        for (int s : from) {
            const HypothesisRow& small = table.rows[static_cast<size_t>(s)];
            if (small.fitted && small.fit.x.size() == static_cast<size_t>(layout.size()) && std::isfinite(small.loglik))
                o.natural_starts.push_back(small.fit.x);
        }
        // With tau, the data's own starts run too (from several
        // transmissions): the nested models' estimates all have tau at one
        // corner or another, and the optimum may be far from each.
        if (row.spec.transmission != Transmission::mendelian) {
            // Raising first_starts by the number of natural starts leaves the configured count for
            // the others. If the caller gave no natural starts and all three nested fits are
            // usable, the general row adds 3. max_starts must not fall below the new count.
            o.first_starts += static_cast<int>(o.natural_starts.size());
            o.max_starts = std::max(o.max_starts, o.first_starts);
        }
        row.fit = fit(maps[static_cast<size_t>(h)], objective, o);
        row.loglik = row.fit.loglik;
        if (row.fit.code != 0) table.code = row.fit.code;
    };
    // fit_row() reads the finished rows named in its list, so every model must come after those it
    // starts from.
    fit_row(sporadic, {});
    fit_row(dominant, {});
    fit_row(recessive, {});
    fit_row(additive, {});
    fit_row(codominant, {dominant, recessive, additive});
    fit_row(environmental, {codominant});
    fit_row(het, {codominant});
    fit_row(general, {codominant, het, environmental});
    // An objective's error still returns true: the caller has to look at table.code. The table
    // then holds the fits made so far, without AIC, tests or reading.
    if (table.code != 0) {
        *out = std::move(table);
        return true;
    }
    // A larger model that ends below one it nests has missed its optimum:
    // again from the smaller one's estimate.
    for (int big : {codominant, environmental, het, general}) {
        // Taken by reference and visited with codominant first, so an estimate improved here is
        // what het and general are compared with afterwards.
        HypothesisRow& b = table.rows[static_cast<size_t>(big)];
        if (!b.fitted) continue;
        for (int small = 0; small < n_rows; ++small) {
            const HypothesisRow& s = table.rows[static_cast<size_t>(small)];
            if (!nests(big, small) || !s.fitted || !std::isfinite(s.loglik)) continue;
            // Shortfalls within rounding are accepted: at ln L = -5000 the allowance is 5e-6.
            if (std::isfinite(b.loglik) && b.loglik >= s.loglik - 1e-9 * std::max(1.0, std::fabs(s.loglik))) continue;
            FitOptions o = options.fit;
            // Replaces the caller's natural starts instead of adding to them, so the nested
            // estimate is the only one given.
            o.natural_starts = {s.fit.x};
            o.first_starts = 1;
            FitResult again = fit(maps[static_cast<size_t>(big)], objective, o);
            if (again.code != 0) {
                table.code = again.code;
                break;
            }
            // The second fit is kept only when it is higher, so a refit cannot lower a row's
            // likelihood.
            if (!std::isfinite(b.loglik) || again.loglik > b.loglik) {
                b.fit = std::move(again);
                b.loglik = b.fit.loglik;
            }
        }
    }
    for (HypothesisRow& row : table.rows) {
        if (!row.fitted) continue;
        row.parameters = row.fit.map.size();
        row.aic = -2.0 * row.loglik + 2.0 * row.parameters;
    }

    // Tests against the general model, or the codominant one without tau.
    const int top = table.rows[general].fitted ? general : codominant;
    const HypothesisRow& big = table.rows[static_cast<size_t>(top)];
    for (int h = 0; h < n_rows; ++h) {
        HypothesisRow& row = table.rows[static_cast<size_t>(h)];
        if (!row.fitted || h == top || !nests(top, h)) continue;
        row.against = top;
        row.df = big.parameters - row.parameters;
        const double gap = big.loglik - row.loglik;
        const double rounding = 1e-9 * std::max(1.0, std::fabs(row.loglik));
        // With ln L = -5000 a gap of -1e-6 is within rounding and becomes chi-square 0 with p = 1,
        // while a gap of -0.01 is reported as chi-square -0.02 with p NaN and the rule left at
        // none.
        if (!std::isfinite(gap) || gap < -rounding) {
            row.chisq = std::isfinite(gap) ? 2.0 * gap : nan;
            row.p = nan;  // the larger fit ended below this one: no test
            continue;
        }
        row.chisq = std::max(0.0, 2.0 * gap);
        // The larger model's parameters this row restricts: those whose
        // natural parameter is not one of the row's own.
        for (size_t j = 0; j < big.fit.map.stands_for.size(); ++j) {
            // stands_for and at_bound share the index j over the larger model's free parameters.
            // If that model's stand for naturals 0, 1, 2, 3 and the row's for 0, 1, 3, only
            // natural 2 is restricted, and it counts when its estimate lies on a bound.
            const int natural = big.fit.map.stands_for[j];
            const std::vector<int>& own = row.fit.map.stands_for;
            const bool restricted = std::find(own.begin(), own.end(), natural) == own.end();
            if (restricted && j < big.fit.at_bound.size() && big.fit.at_bound[j] != 0) ++row.tested_on_bound;
        }
        if (row.tested_on_bound == 1) {
            // For df = 1 the first half is a point mass at 0 and adds nothing once chisq is
            // positive: chisq = 2.71 gives 0.5 * 0 + 0.5 * 0.10 = 0.05.
            row.rule = PValueRule::chi_bar;
            row.p = 0.5 * chi_square_upper(row.chisq, row.df - 1) + 0.5 * chi_square_upper(row.chisq, row.df);
        } else {
            row.rule = row.tested_on_bound == 0 ? PValueRule::chi_square : PValueRule::conservative;
            row.p = chi_square_upper(row.chisq, row.df);
        }
    }

    // The classic reading.
    auto verdict = [&](int h) {
        const HypothesisRow& row = table.rows[static_cast<size_t>(h)];
        std::string text;
        // Must precede the NaN test, since an unfitted row has p NaN as well and would be
        // described as a fit that ended too low.
        if (!row.fitted) return std::string("not tested (the likelihood has no transmission parameters)");
        if (std::isnan(row.p))
            return "no test: the " + big.name + " fit ended below the " + row.name + " fit (ln L " +
                   number("%.4f", big.loglik) + " against " + number("%.4f", row.loglik) + ")";
        // The comparison is strict, so a p-value equal to the level is not rejected.
        text = std::string(row.p < options.level ? "rejected" : "not rejected") + " at " +
               number("%g", options.level) + " (chi-square " + number("%.2f", row.chisq) + " on " +
               std::to_string(row.df) + " df, " + p_text(row.p) +
               (row.rule == PValueRule::chi_bar ? ", chi-bar-square" : row.rule == PValueRule::conservative
                                                                           ? ", conservative"
                                                                           : "") +
               ")";
        // The statistic depends on both fits, so a failure to converge in either one qualifies the
        // verdict.
        for (int w : {h, top})
            if (!table.rows[static_cast<size_t>(w)].fit.converged)
                text += "; the " + table.rows[static_cast<size_t>(w)].name + " fit did not converge (" +
                        table.rows[static_cast<size_t>(w)].fit.status + ")";
        return text;
    };
    const std::string against = " against " + big.name + "): ";
    if (top == general) {
        table.reading.push_back("Mendelian transmission (codominant" + against + verdict(codominant));
        table.reading.push_back("no transmission (environmental" + against + verdict(environmental));
    } else {
        // The general row is unfitted on this branch, so verdict() gives its "not tested" text.
        table.reading.push_back("Mendelian transmission: " + verdict(general));
    }
    table.reading.push_back("no major gene (sporadic" + against + verdict(sporadic));
    int best = -1;
    for (int h : {dominant, recessive, additive, codominant}) {
        const HypothesisRow& row = table.rows[static_cast<size_t>(h)];
        if (!row.fitted || !std::isfinite(row.aic)) continue;
        // On a tie the earlier model in the list stays. For example, ln L = -100 with 3 parameters
        // (AIC 206) beats -99.5 with 4 (AIC 207).
        if (best < 0 || row.aic < table.rows[static_cast<size_t>(best)].aic) best = h;
    }
    if (best >= 0)
        table.reading.push_back("most parsimonious Mendelian model by AIC: " + table.rows[static_cast<size_t>(best)].name +
                                " (AIC " + number("%.2f", table.rows[static_cast<size_t>(best)].aic) + ")");
    *out = std::move(table);
    return true;
}

}  // namespace pedpoly::fit

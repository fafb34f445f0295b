/*
 * Copies a fit out of the library's C result object into plain vectors and strings, and widens it
 * with profile-likelihood intervals on request. summarise_fit asks for the sizes k and m first,
 * because they fix the length of the buffers that later calls fill. add_profile_intervals must
 * come after it, as it reads k and m from the same summary; it takes the cut-off from
 * profile_drop, gets one interval per estimated parameter and maps it to the natural ones.
 */
#include "fit_summary.h"

#include <cmath>
#include <utility>

namespace pedpoly::cli {

double profile_drop(double level) {
    // z with P(|Z| > z) = 1 - level, by bisection on erfc.
    double lo = 0.0, hi = 40.0;
    // erfc falls as z grows, so a tail still above 1 - level moves lo up. The cap of 200 ends the
    // search where lo stays 0, as for level 0, since the relative test cannot be met there.
    for (int it = 0; it < 200 && hi - lo > 1e-15 * hi; ++it) {
        const double mid = 0.5 * (lo + hi);
        (std::erfc(mid / std::sqrt(2.0)) > 1.0 - level ? lo : hi) = mid;
    }
    const double z = 0.5 * (lo + hi);
    return 0.5 * z * z;
}

int add_profile_intervals(FitSummary& f, pedpoly_analysis* analysis, const pedpoly_fit_result* result,
                          const pedpoly_model* model, double level) {
    const size_t k = static_cast<size_t>(f.k), m = static_cast<size_t>(f.m);
    std::vector<double> offset(m), a(m * k);
    int code = pedpoly_model_map(model, offset.data(), a.data(), nullptr, nullptr);
    if (code != PEDPOLY_OK) return code;
    const double drop = profile_drop(level);
    std::vector<ProfileInterval> theta(k);
    for (size_t j = 0; j < k; ++j) {
        int lower_bound = 0, upper_bound = 0;
        ProfileInterval& t = theta[j];
        code = pedpoly_profile_interval(analysis, result, static_cast<int>(j), drop, &t.lower, &t.upper, &lower_bound,
                                        &upper_bound);
        if (code != PEDPOLY_OK) return code;
        t.available = true;
        t.lower_at_bound = lower_bound != 0;
        t.upper_at_bound = upper_bound != 0;
    }
    // f is first written here, after the last library call, so an error return leaves the summary
    // as it was.
    f.level = level;
    f.profile.assign(m, ProfileInterval{});
    for (size_t i = 0; i < m; ++i) {
        size_t uses = 0, j_used = 0;
        for (size_t j = 0; j < k; ++j)
            if (a[i * k + j] != 0.0) ++uses, j_used = j;
        // Fixed parameters have no use and 0.5*pen0 + 0.5*pen2 has two; both stay unavailable.
        if (uses != 1) continue;
        const ProfileInterval& t = theta[j_used];
        const double slope = a[i * k + j_used];
        ProfileInterval& x = f.profile[i];
        x.available = true;
        x.lower = offset[i] + slope * t.lower;
        x.upper = offset[i] + slope * t.upper;
        x.lower_at_bound = t.lower_at_bound;
        x.upper_at_bound = t.upper_at_bound;
        // With offset 1, slope -0.5 and theta in [0.2, 0.6], the ends come out as 0.9 and 0.7;
        // swapping restores the order and keeps each flag with its end.
        if (slope < 0) {
            std::swap(x.lower, x.upper);
            std::swap(x.lower_at_bound, x.upper_at_bound);
        }
    }
    return PEDPOLY_OK;
}

FitSummary summarise_fit(const pedpoly_fit_result* r) {
    FitSummary f;
    pedpoly_fit_result_size(r, &f.k, &f.m);
    const size_t k = static_cast<size_t>(f.k), m = static_cast<size_t>(f.m);
    const char* text = nullptr;
    for (int j = 0; j < f.k; ++j) {
        pedpoly_fit_result_name(r, j, 0, &text);
        f.names.emplace_back(text);
    }
    f.theta.resize(k), f.se.resize(k), f.at_bound.resize(k);
    pedpoly_fit_result_estimates(r, f.theta.data(), f.se.data(), f.at_bound.data());
    f.fixed.resize(m), f.natural_at_bound.resize(m);
    for (int i = 0; i < f.m; ++i) {
        int fixed = 0, at_bound = 0;
        pedpoly_fit_result_name(r, i, 1, &text);
        f.natural_names.emplace_back(text);
        pedpoly_fit_result_relation(r, i, &text, &fixed, &at_bound);
        f.relations.emplace_back(text);
        f.fixed[static_cast<size_t>(i)] = static_cast<char>(fixed);
        f.natural_at_bound[static_cast<size_t>(i)] = static_cast<char>(at_bound);
    }
    // Tau follows p when the likelihood has it.
    const bool tau = f.m >= 4 && f.natural_names.back() == "tau2";
    // m = 7 is either two classes and p, or one class, p and three taus, so the count needs the
    // last name: (7 - 1) / 3 = 2 against (7 - 4) / 3 = 1.
    f.classes = (f.m - (tau ? 4 : 1)) / 3;
    f.freq_index = 3 * f.classes;
    f.x.resize(m), f.se_x.resize(m);
    pedpoly_fit_result_natural(r, f.x.data(), f.se_x.data());
    int singular = 0, converged = 0, accurate = 1, no_covariance = 0;
    f.covariance.resize(k * k);
    pedpoly_fit_result_covariance(r, f.covariance.data(), &no_covariance);
    if (no_covariance) f.covariance.clear();
    pedpoly_fit_result_summary(r, &f.loglik, &converged, &f.evaluations, &f.code);
    pedpoly_fit_result_quality(r, &f.starts_at_best, &f.best_other, &f.score_in_se, &accurate, &singular);
    f.converged = converged != 0;
    f.accurate = accurate != 0;
    f.information_singular = singular != 0;
    pedpoly_fit_result_status(r, &text);
    f.status = text;
    int n_starts = 0;
    pedpoly_fit_result_runs(r, nullptr, &n_starts);
    for (int s = 0; s < n_starts; ++s) {
        FitRun run;
        run.start.resize(k), run.end.resize(k);
        pedpoly_fit_result_run(r, s, run.start.data(), run.end.data(), &run.loglik, &run.evaluations, &text);
        run.status = text;
        f.runs.push_back(std::move(run));
    }
    return f;
}

}  // namespace pedpoly::cli

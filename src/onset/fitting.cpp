/*
 * Supplies the bounds of an onset model's parameters and the points where its fit starts.
 * start_points first describes all persons by one pooled curve, through pooled_weibull or through
 * the ratio of observed to expected onsets. It then takes sets of three penetrances from the
 * family moments and solves each genotype's curve for the parameter that gives the wanted risk at
 * the median age. Everything is indexed in the order of Model::parameters, and a start point
 * carries the allele frequency as one more entry at the end.
 */
#include "onset/fitting.h"

#include <algorithm>
#include <cmath>

namespace pedpoly::onset {

namespace {

// The pooled Weibull curve (ln scale, ln shape) of every person, by Newton's
// method from the median age and shape 2.
struct Pooled {
    double a = 0.0, b = std::log(2.0);
};

// Climbs the log likelihood in (a, b) and accepts a step only if the likelihood does not fall, so
// the result is never worse than the starting curve. If the likelihood is not finite at the start,
// the start itself is returned.
Pooled pooled_weibull(const Model& model, const std::vector<Person>& persons, double median) {
    Pooled best;
    best.a = std::log(std::max(median, 1.0)) + 0.5;
    // A phi with every genotype's curve at (a, b) and no covariate effect.
    std::vector<double> phi(static_cast<size_t>(model.size()), 0.0);
    // Writes a and b into every scale and shape of phi, so shared and per-genotype shapes, and
    // every class, give the same curve. g receives the gradient, h the second derivatives in the
    // order aa, ab, bb.
    auto loglik = [&](double a, double b, double* g, double* h) {
        for (const Parameter& p : model.parameters())
            if (p.kind == Parameter::Kind::scale || p.kind == Parameter::Kind::shape) {
                // The index comes from the parameter's address inside the vector, so the loop
                // variable must stay a reference; a copy would have an unrelated address.
                const size_t i = static_cast<size_t>(&p - model.parameters().data());
                phi[i] = p.kind == Parameter::Kind::scale ? a : b;
            }
        double f = 0.0;
        g[0] = g[1] = h[0] = h[1] = h[2] = 0.0;
        for (const Person& person : persons) {
            LogFactor lf;
            // Genotype 0 stands for all three, since their curves are equal here. Channels 0 and 1
            // of a Weibull factor are ln scale and ln shape, which are a and b.
            model.log_factor(person, 0, phi.data(), 0.0, &lf);
            if (lf.channels == 0) continue;
            f += lf.value;
            g[0] += lf.d[0];
            g[1] += lf.d[1];
            h[0] += lf.h[0][0];
            h[1] += lf.h[0][1];
            h[2] += lf.h[1][1];
        }
        return f;
    };
    double g[2], h[3];
    double f = loglik(best.a, best.b, g, h);
    for (int it = 0; it < 50 && std::isfinite(f); ++it) {
        // Newton's step where the Hessian is negative definite, else the gradient's.
        const double det = h[0] * h[2] - h[1] * h[1];
        double da = 0.0, db = 0.0;
        // These two signs are the test for a negative definite 2 x 2 matrix. With h = {-2, 0, -4}
        // and g = {1, 2}, det is 8 and the step is (0.5, 0.5).
        if (h[0] < 0.0 && det > 0.0) {
            da = -(h[2] * g[0] - h[1] * g[1]) / det;
            db = -(h[0] * g[1] - h[1] * g[0]) / det;
        } else {
            const double n = std::max(1.0, std::sqrt(g[0] * g[0] + g[1] * g[1]));
            da = 0.1 * g[0] / n;
            db = 0.1 * g[1] / n;
        }
        const double len = std::sqrt(da * da + db * db);
        // A full step moves the logs by at most 1 in length. `len` keeps the length before the
        // cut, and the convergence test below reads that one.
        if (len > 1.0) da /= len, db /= len;
        bool moved = false;
        // Halves the step up to 14 tries, from 1 down to 2^-13.
        for (double t = 1.0; t > 1e-4; t *= 0.5) {
            double g2[2], h2[3];
            const double a = best.a + t * da, b = std::clamp(best.b + t * db, std::log(0.2), std::log(20.0));
            const double f2 = loglik(a, b, g2, h2);
            // A NaN likelihood compares false and so refuses the step. The derivatives are copied
            // along with the point, because the next step must start from those of the accepted
            // point.
            if (f2 >= f) {
                best.a = a;
                best.b = b;
                f = f2;
                std::copy(g2, g2 + 2, g);
                std::copy(h2, h2 + 3, h);
                moved = true;
                break;
            }
        }
        if (!moved || len < 1e-8) break;
    }
    return best;
}

}  // namespace

fit::PersonParameters fit_parameters(const Model& model, double eps) {
    fit::PersonParameters pp;
    for (const Parameter& p : model.parameters()) {
        pp.names.push_back(p.name);
        double lo = -15.0, hi = 15.0;
        switch (p.kind) {
            case Parameter::Kind::scale: lo = std::log(0.1), hi = std::log(1e5); break;
            case Parameter::Kind::shape: lo = std::log(0.05), hi = std::log(50.0); break;
            // The logit of eps, and by symmetry its negative is the logit of 1 - eps: eps = 0.001
            // gives about -6.907 and 6.907. hi reads the lo assigned just before it.
            case Parameter::Kind::pen: lo = std::log(eps) - std::log1p(-eps), hi = -lo; break;
            case Parameter::Kind::log_hr:
            case Parameter::Kind::beta: break;
        }
        pp.lower.push_back(lo);
        pp.upper.push_back(hi);
    }
    // Three entries a class, in class and then genotype order. An index of -1 marks a genotype
    // without a parameter of its own.
    for (int c = 0; c < model.classes(); ++c)
        pp.curves.push_back({model.curve_of(c, 0), model.curve_of(c, 1), model.curve_of(c, 2)});
    if (model.curve() == Curve::weibull && model.shape() == Shape::genotype)
        pp.additive_refusal = "the additive model of Weibull curves needs a shared shape (each allele 2 then "
                              "multiplies the hazard by the same factor at every age)";
    return pp;
}

// Gives one point for each distinct set of penetrances. The result is empty when an incidence
// table has no cumulative hazard yet at the median age.
std::vector<std::vector<double>> start_points(const Model& model, const std::vector<Person>& persons,
                                              const fit::FamilyMoments& moments, double p) {
    std::vector<double> times;
    long long onsets = 0;
    double expected = 0.0;  // incidence: the table's cumulative hazard over everyone's follow-up
    for (const Person& person : persons) {
        if (person.kind == Observation::onset || person.kind == Observation::censored ||
            person.kind == Observation::affected_by)
            times.push_back(person.time);
        if (person.kind == Observation::onset || person.kind == Observation::affected_by) ++onsets;
        if (model.curve() == Curve::incidence && person.time > 0.0) expected += model.spec().table->cumulative(person.time);
    }
    std::sort(times.begin(), times.end());
    // Takes the upper of the two middle ages when their number is even. The floor of 1 keeps
    // ln(median) from going below 0.
    const double median = times.empty() ? 50.0 : std::max(times[times.size() / 2], 1.0);

    // The pooled curve's risk at the median age, and the penetrances of the moments.
    std::vector<double> pooled_phi(static_cast<size_t>(model.size()), 0.0);
    Pooled w;
    double pooled_hr = 0.0;
    if (model.curve() == Curve::weibull) {
        w = pooled_weibull(model, persons, median);
    } else if (model.curve() == Curve::incidence) {
        // Observed over expected onsets: 12 onsets where the table predicts 4 give ln 3. The floor
        // of 0.5 keeps the logarithm finite when there is no onset.
        pooled_hr = expected > 0.0 ? std::log(std::max(static_cast<double>(onsets), 0.5) / expected) : 0.0;
    }
    const double risk_at_median =
        model.curve() == Curve::weibull     ? -std::expm1(-std::exp(std::exp(w.b) * (std::log(median) - w.a)))
        : model.curve() == Curve::incidence ? -std::expm1(-model.spec().table->cumulative(median) * std::exp(pooled_hr))
                                            : 0.0;
    std::vector<std::vector<double>> pens = fit::moment_starts(moments, 1, p);
    // Without usable moments, tries one risk that falls from genotype 0 to 2 and one that rises.
    if (pens.empty()) pens = {{0.1, 0.3, 0.6, p}, {0.6, 0.3, 0.1, p}};
    // The added 0.5 and 1 keep the prevalence strictly between 0 and 1, so the division by k is
    // defined: 3 affected of 9 give 0.35.
    const double k = (static_cast<double>(moments.affected) + 0.5) / (static_cast<double>(moments.phenotyped) + 1.0);
    std::vector<std::vector<double>> out;
    for (const std::vector<double>& pen : pens) {
        std::vector<double> x(static_cast<size_t>(model.size()) + 1, 0.0);
        // Genotype g's risk at the median age, in the ratio of its penetrance to the prevalence.
        auto risk = [&](int g) {
            // With penetrance 0.6, prevalence 0.4 and a pooled risk of 0.2 at the median age, the
            // genotype's risk is 0.3. The clamp keeps H positive and finite, so its logarithm
            // exists.
            const double r = model.ages() ? pen[static_cast<size_t>(g)] * risk_at_median / k : pen[static_cast<size_t>(g)];
            return std::clamp(r, 1e-4, 0.999);
        };
        bool ok = true;
        for (int c = 0; c < model.classes(); ++c)
            for (int g = 0; g < 3; ++g) {
                const std::vector<int> curve = model.curve_of(c, g);
                const double H = -std::log1p(-risk(g));
                switch (model.curve()) {
                    case Curve::weibull: {
                        // Through (median, risk) with the pooled shape.
                        const double shape = std::exp(w.b);
                        // Solves H = (median / scale)^shape for ln scale. Median 50, risk 0.5 and
                        // shape 2 give H = 0.693 and a scale of about 60.
                        x[static_cast<size_t>(curve[0])] = std::log(median) - std::log(H) / shape;
                        x[static_cast<size_t>(curve[1])] = w.b;
                        break;
                    }
                    case Curve::incidence: {
                        const double base = model.spec().table->cumulative(median);
                        // A table that is still flat at the median age cannot give any risk there,
                        // so the whole point is dropped.
                        if (!(base > 0.0)) ok = false;
                        // 1/1 is the table: the others' ratios to 1/1's risk.
                        const double H0 = -std::log1p(-risk(0));
                        // The table's own hazard cancels from the ratio, and genotype 0 has no
                        // parameter to set.
                        if (curve[0] >= 0 && base > 0.0) x[static_cast<size_t>(curve[0])] = std::log(H / H0);
                        break;
                    }
                    case Curve::penetrance: {
                        const double r = risk(g);
                        x[static_cast<size_t>(curve[0])] = std::log(r) - std::log1p(-r);
                        break;
                    }
                }
            }
        x.back() = p;
        // Different penetrances can clamp to the same risks, hence the search for an equal point.
        if (ok && std::find(out.begin(), out.end(), x) == out.end()) out.push_back(std::move(x));
    }
    return out;
}

}  // namespace pedpoly::onset

/*
 * Turns the restrictions, fixed values and shared classes of a model into an affine map from a few
 * free parameters to all natural ones, and applies that map. compile_model writes every condition
 * as a linear equation, row-reduces the system, and reads the map off the result: a column without
 * a pivot becomes a free parameter, a column with one becomes an offset plus a row of
 * coefficients. Names and box bounds are then derived from those coefficients. The LinearModel
 * methods carry points forward through the map and derivatives back through its transpose, and
 * tied_classes compares its rows to find classes that coincide.
 */
#include "fit/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pedpoly::fit {

namespace {

// One linear constraint on the natural parameters: a . x = rhs.
struct Constraint {
    // One coefficient per natural parameter, m in all, zero where the constraint does not involve
    // it.
    std::vector<double> a;
    double rhs;
};

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Absolute threshold below which a coefficient or a leftover right-hand side of the elimination
// counts as rounding error and is taken as zero.
constexpr double tiny = 1e-12;

}  // namespace

const char* restriction_name(Restriction r) {
    switch (r) {
        case Restriction::free: return "free";
        case Restriction::dominant: return "dominant";
        case Restriction::recessive: return "recessive";
        case Restriction::additive: return "additive";
    }
    return "?";
}

// Compares with the strings of restriction_name, so the two cannot drift apart; *out is left
// untouched when nothing matches.
bool parse_restriction(const std::string& name, Restriction* out) {
    for (Restriction r : {Restriction::free, Restriction::dominant, Restriction::recessive, Restriction::additive}) {
        if (name == restriction_name(r)) {
            *out = r;
            return true;
        }
    }
    return false;
}

void LinearModel::natural(const double* theta, double* x) const {
    const size_t k = lower.size();
    for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
        double v = offset[i];
        for (size_t j = 0; j < k; ++j) v += a[i * k + j] * theta[j];
        x[i] = v;
    }
}

void LinearModel::chain_gradient(const double* g, double* out) const {
    const size_t k = lower.size();
    for (size_t j = 0; j < k; ++j) {
        double v = 0.0;
        // Zero coefficients are skipped rather than multiplied, so an infinite or NaN g[i] of a
        // natural parameter that theta_j does not move cannot turn the sum into NaN.
        for (size_t i = 0; i < static_cast<size_t>(m); ++i)
            if (a[i * k + j] != 0.0) v += a[i * k + j] * g[i];
        out[j] = v;
    }
}

void LinearModel::chain_hessian(const double* h, double* out) const {
    const size_t k = lower.size(), mm = static_cast<size_t>(m);
    // Forming H A first and then A'(H A) costs about m*m*k + m*k*k operations, against m*m*k*k for
    // the double sum done entry by entry.
    std::vector<double> ha(mm * k, 0.0);  // H A
    for (size_t i = 0; i < mm; ++i)
        for (size_t l = 0; l < mm; ++l) {
            const double hil = h[i * mm + l];
            if (hil == 0.0) continue;
            for (size_t j = 0; j < k; ++j) ha[i * k + j] += hil * a[l * k + j];
        }
    for (size_t r = 0; r < k; ++r)
        for (size_t j = 0; j < k; ++j) {
            double v = 0.0;
            for (size_t i = 0; i < mm; ++i)
                if (a[i * k + r] != 0.0) v += a[i * k + r] * ha[i * k + j];
            out[r * k + j] = v;
        }
    // The two triangles are summed in different orders and may differ in the last bits, so each
    // pair is replaced by its mean.
    for (size_t r = 0; r < k; ++r)  // exact symmetry
        for (size_t j = 0; j < r; ++j) out[r * k + j] = out[j * k + r] = 0.5 * (out[r * k + j] + out[j * k + r]);
}

std::string LinearModel::relation(int i) const {
    const size_t ii = static_cast<size_t>(i), k = lower.size();
    if (!varies[ii]) return "fixed";
    // Terms "c*name" joined with their signs, the constant first.
    std::vector<std::pair<double, std::string>> terms;
    if (offset[ii] != 0.0) terms.emplace_back(offset[ii], "");
    for (size_t j = 0; j < k; ++j)
        if (a[ii * k + j] != 0.0) terms.emplace_back(a[ii * k + j], natural_names[static_cast<size_t>(stands_for[j])]);
    std::string text;
    for (size_t t = 0; t < terms.size(); ++t) {
        const auto& [c, name] = terms[t];
        const double mag = std::fabs(c);
        // An empty name marks the constant, which must print its number even when that is 1; a
        // coefficient of magnitude 1 prints as the bare name. The sign is added below, as a prefix
        // on the first term and as the joining operator on later ones.
        const std::string item = name.empty() ? number(mag) : mag == 1.0 ? name : number(mag) + "*" + name;
        if (t == 0) text = (c < 0 ? "-" : "") + item;
        else text += (c < 0 ? " - " : " + ") + item;
    }
    return text;
}

// Works on a local LinearModel and moves it to *out only at the end, so a failed compile leaves
// *out as it was; *error is written only on failure.
bool compile_model(const ModelSpec& setup, LinearModel* out, std::string* error) {
    const size_t nc = setup.classes.size();
    if (nc == 0) {
        *error = "a model needs at least one class";
        return false;
    }
    // Written as a negated range test so that NaN is refused too; the other range checks here use
    // the same form.
    if (!(setup.eps > 0.0 && setup.eps < 0.1)) {
        *error = "eps must be in (0, 0.1)";
        return false;
    }
    const size_t m = 3 * nc + 1, ip = m - 1;
    LinearModel lm;
    lm.classes = static_cast<int>(nc);
    lm.m = static_cast<int>(m);
    // The names are built before the constraints because the error messages below cite them.
    for (size_t c = 0; c < nc; ++c)
        for (int g = 0; g < 3; ++g)
            lm.natural_names.push_back((nc > 1 ? setup.classes[c].label + "." : std::string()) + "pen" +
                                       std::to_string(g));
    lm.natural_names.push_back("freq");

    // The constraints: restrictions, fixed values, shared classes, a fixed p.
    std::vector<Constraint> rows;
    auto add = [&](std::vector<std::pair<size_t, double>> terms, double rhs) {
        Constraint r{std::vector<double>(m, 0.0), rhs};
        for (const auto& [i, v] : terms) r.a[i] += v;
        rows.push_back(std::move(r));
    };
    for (size_t c = 0; c < nc; ++c) {
        const ClassModel& cm = setup.classes[c];
        const size_t b = 3 * c;
        const std::string who = nc > 1 ? " of class " + cm.label : std::string();
        switch (cm.restriction) {
            case Restriction::free: break;
            case Restriction::dominant: add({{b + 1, 1}, {b + 2, -1}}, 0); break;
            case Restriction::recessive: add({{b + 0, 1}, {b + 1, -1}}, 0); break;
            case Restriction::additive: add({{b + 0, -1}, {b + 1, 2}, {b + 2, -1}}, 0); break;
        }
        for (size_t g = 0; g < 3; ++g) {
            const double v = cm.fixed[g];
            // NaN means "not fixed" and has to be tested first, since it would fail the range
            // check that follows.
            if (std::isnan(v)) continue;
            if (!(v >= 0.0 && v <= 1.0)) {
                *error = "the fixed value " + number(v) + " of " + lm.natural_names[b + g] + " is outside [0, 1]";
                return false;
            }
            add({{b + g, 1}}, v);
        }
        if (cm.same_as >= 0) {
            if (static_cast<size_t>(cm.same_as) >= nc || static_cast<size_t>(cm.same_as) == c) {
                *error = "class " + cm.label + " shares the penetrances of a class that does not exist";
                return false;
            }
            // Three equations tie the classes genotype by genotype. Two classes that name each
            // other only produce redundant rows, which the elimination reduces to 0 = 0.
            const size_t o = 3 * static_cast<size_t>(cm.same_as);
            for (size_t g = 0; g < 3; ++g) add({{b + g, 1}, {o + g, -1}}, 0);
        } else if (cm.same_as < -1) {
            *error = "class " + cm.label + " shares the penetrances of a class that does not exist" + who;
            return false;
        }
    }
    if (!setup.estimate_freq) {
        if (!(setup.freq >= 0.0 && setup.freq <= 1.0)) {
            *error = "the allele frequency " + number(setup.freq) + " is outside [0, 1]";
            return false;
        }
        add({{ip, 1}}, setup.freq);
    }

    // Reduced row echelon form. Pivots (the parameters that follow others)
    // are taken first in the classes that share another's penetrances, so
    // that the shared class keeps the free parameters, and inside a class on
    // pen1, then pen2, then pen0, so that the additive model keeps pen0 and
    // pen2 free and the dominant one names its parameter "pen1=pen2".
    std::vector<size_t> order;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t c = 0; c < nc; ++c)
            if ((setup.classes[c].same_as >= 0) == (pass == 0))
                for (size_t g : {size_t{1}, size_t{2}, size_t{0}}) order.push_back(3 * c + g);
    // The frequency appears in no penetrance constraint, so it gets a pivot only when it is fixed.
    order.push_back(ip);
    std::vector<int> pivot_row(m, -1);
    size_t r = 0;
    for (size_t col : order) {
        size_t best = r;
        for (size_t q = r; q < rows.size(); ++q)
            if (std::fabs(rows[q].a[col]) > std::fabs(rows[best].a[col])) best = q;
        // Once all rows are used, best equals rows.size(), so the size test must come before the
        // element is read. A column without a usable pivot is left free.
        if (best >= rows.size() || std::fabs(rows[best].a[col]) < tiny) continue;
        std::swap(rows[r], rows[best]);
        const double d = rows[r].a[col];
        for (double& v : rows[r].a) v /= d;
        rows[r].rhs /= d;
        rows[r].a[col] = 1.0;
        // Rows above the pivot are cleared as well as those below, so that each finished row holds
        // its own pivot and free columns only, and can be solved without back substitution.
        for (size_t q = 0; q < rows.size(); ++q) {
            if (q == r || rows[q].a[col] == 0.0) continue;
            // Copied because the loop below overwrites this very entry.
            const double f = rows[q].a[col];
            for (size_t l = 0; l < m; ++l) {
                rows[q].a[l] -= f * rows[r].a[l];
                // Residue is set to exactly zero because the later steps test coefficients with ==
                // 0.0 to decide what depends on what.
                if (std::fabs(rows[q].a[l]) < tiny) rows[q].a[l] = 0.0;
            }
            rows[q].rhs -= f * rows[r].rhs;
        }
        pivot_row[col] = static_cast<int>(r);
        ++r;
    }
    // Rows left without a pivot read 0 = rhs. A dominant model with pen1 = 0.3 and pen2 = 0.4 ends
    // with 0 = 0.1 and is refused; repeated but consistent conditions end with 0 = 0 and pass.
    for (size_t q = r; q < rows.size(); ++q) {
        if (std::fabs(rows[q].rhs) > tiny) {
            if (nc == 1)
                *error = std::string("the fixed values contradict the ") + restriction_name(setup.classes[0].restriction) +
                         " model";
            else
                *error = "the fixed values contradict the restrictions and shared penetrances of the classes";
            return false;
        }
    }

    // The free parameters are the natural ones without a pivot, in order.
    for (size_t i = 0; i < m; ++i)
        if (pivot_row[i] < 0) lm.stands_for.push_back(static_cast<int>(i));
    const size_t k = lm.stands_for.size();
    lm.offset.assign(m, 0.0);
    lm.a.assign(m * k, 0.0);
    // Each free parameter is its own natural parameter: offset 0 and a unit row. With everything
    // fixed k is 0 and the map is the offset alone.
    for (size_t j = 0; j < k; ++j) lm.a[static_cast<size_t>(lm.stands_for[j]) * k + j] = 1.0;
    for (size_t i = 0; i < m; ++i) {
        if (pivot_row[i] < 0) continue;
        const Constraint& row = rows[static_cast<size_t>(pivot_row[i])];
        lm.offset[i] = row.rhs;
        // Moving the free terms to the right-hand side flips their sign. The additive row -0.5
        // pen0 + pen1 - 0.5 pen2 = 0 gives pen1 the coefficients 0.5 and 0.5.
        for (size_t j = 0; j < k; ++j) lm.a[i * k + j] = -row.a[static_cast<size_t>(lm.stands_for[j])];
    }
    lm.varies.assign(m, 0);
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < k; ++j)
            if (lm.a[i * k + j] != 0.0) lm.varies[i] = 1;

    // Names: the natural parameters equal to theta_j itself, joined by "=".
    lm.names.assign(k, "");
    for (size_t j = 0; j < k; ++j) {
        for (size_t i = 0; i < m; ++i) {
            bool same = lm.offset[i] == 0.0 && lm.a[i * k + j] == 1.0;
            for (size_t l = 0; l < k && same; ++l)
                if (l != j && lm.a[i * k + l] != 0.0) same = false;
            if (same) lm.names[j] += (lm.names[j].empty() ? "" : "=") + lm.natural_names[i];
        }
    }

    // Bounds: theta_j is a natural parameter itself; one that follows a
    // single parameter linearly narrows its range; one that follows several
    // must be their weighted mean (the additive model), which stays inside
    // whenever they do.
    lm.lower.assign(k, setup.eps);
    lm.upper.assign(k, 1.0 - setup.eps);
    for (size_t i = 0; i < m; ++i) {
        std::vector<size_t> on;
        for (size_t j = 0; j < k; ++j)
            if (lm.a[i * k + j] != 0.0) on.push_back(j);
        if (on.empty()) {
            const double v = lm.offset[i];
            // A value that is fixed, directly or by implication, may be exactly 0 or 1; eps
            // applies only to what varies. An additive model with pen0 = 0.2 and pen1 = 0.7
            // implies pen2 = 1.2 and fails here.
            if (!(v >= 0.0 && v <= 1.0)) {
                *error = lm.natural_names[i] + " would be " + number(v) + ", outside [0, 1]";
                return false;
            }
            continue;
        }
        if (on.size() > 1) {
            double sum = 0.0;
            // Zero offset, positive weights and a sum of 1 make x_i a weighted mean, so the bounds
            // of its parameters already contain it and need no narrowing.
            bool convex = std::fabs(lm.offset[i]) < tiny;
            for (size_t j : on) {
                convex = convex && lm.a[i * k + j] > 0.0;
                sum += lm.a[i * k + j];
            }
            if (!convex || std::fabs(sum - 1.0) > 1e-9) {
                *error = "the fixed values make " + lm.natural_names[i] +
                         " depend on several parameters in a way whose range is not a box";
                return false;
            }
            continue;
        }
        const size_t j = on[0];
        const double c = lm.a[i * k + j], o = lm.offset[i];
        // Solves eps <= o + c*theta <= 1 - eps for theta; a negative c reverses the ends, hence
        // the swap. An additive model with pen1 fixed at 0.3 has pen2 = 0.6 - pen0, so pen0 is
        // limited to [eps, 0.6 - eps].
        double lo = (setup.eps - o) / c, hi = (1.0 - setup.eps - o) / c;
        if (lo > hi) std::swap(lo, hi);
        lm.lower[j] = std::max(lm.lower[j], lo);
        lm.upper[j] = std::min(lm.upper[j], hi);
    }
    for (size_t j = 0; j < k; ++j) {
        // The range must have positive width. An additive model with pen1 fixed at 0 gives pen2 =
        // -pen0, which puts the upper bound at -eps, below the lower one.
        if (!(lm.lower[j] < lm.upper[j])) {
            *error = "the fixed values leave no admissible value of " + lm.names[j];
            return false;
        }
    }
    *out = std::move(lm);
    return true;
}

int tied_classes(const LinearModel& lm, std::vector<int>* out) {
    const int k = lm.size();
    // Compares exactly, without a tolerance: classes merge only if their values are identical at
    // every theta. Classes with all three penetrances fixed at the same numbers therefore merge
    // too, even without same_as.
    auto same_row = [&](int i, int j) {
        if (lm.offset[static_cast<size_t>(i)] != lm.offset[static_cast<size_t>(j)]) return false;
        for (int t = 0; t < k; ++t)
            if (lm.a_at(i, t) != lm.a_at(j, t)) return false;
        return true;
    };
    std::vector<int> first;  // the first class of each objective class
    out->assign(static_cast<size_t>(lm.classes), -1);
    for (int c = 0; c < lm.classes; ++c) {
        // The search stops at the first match, when the entry is no longer -1. With three classes
        // of which the third equals the first, *out becomes 0, 1, 0 and the result is 2.
        for (size_t merged = 0; merged < first.size() && (*out)[static_cast<size_t>(c)] < 0; ++merged) {
            const int d = first[merged];
            if (same_row(3 * c, 3 * d) && same_row(3 * c + 1, 3 * d + 1) && same_row(3 * c + 2, 3 * d + 2))
                (*out)[static_cast<size_t>(c)] = static_cast<int>(merged);
        }
        if ((*out)[static_cast<size_t>(c)] < 0) {
            (*out)[static_cast<size_t>(c)] = static_cast<int>(first.size());
            first.push_back(c);
        }
    }
    return static_cast<int>(first.size());
}

}  // namespace pedpoly::fit

#include "fit/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pedpoly::fit {

namespace {

// One linear constraint on the natural parameters: a . x = rhs.
struct Constraint {
    std::vector<double> a;
    double rhs;
};

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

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
        for (size_t i = 0; i < static_cast<size_t>(m); ++i)
            if (a[i * k + j] != 0.0) v += a[i * k + j] * g[i];
        out[j] = v;
    }
}

void LinearModel::chain_hessian(const double* h, double* out) const {
    const size_t k = lower.size(), mm = static_cast<size_t>(m);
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
        const std::string item = name.empty() ? number(mag) : mag == 1.0 ? name : number(mag) + "*" + name;
        if (t == 0) text = (c < 0 ? "-" : "") + item;
        else text += (c < 0 ? " - " : " + ") + item;
    }
    return text;
}

namespace {

// What the reduction takes: the natural parameters, their constraints, the
// order in which they are taken as pivots (the parameters that follow
// others), and the box each must stay in while it varies.
struct Constraints {
    std::vector<std::string> names;
    std::vector<Constraint> rows;
    std::vector<size_t> order;
    std::vector<double> lower, upper;  // natural box
    std::vector<char> unit;            // a fixed value must be in [0, 1] (penetrances, p)
    std::string contradiction;         // says what contradicts when the rows do

    void add(std::vector<std::pair<size_t, double>> terms, double rhs) {
        Constraint r{std::vector<double>(names.size(), 0.0), rhs};
        for (const auto& [i, v] : terms) r.a[i] += v;
        rows.push_back(std::move(r));
    }
};

// Reduced row echelon form of the constraints; the natural parameters
// without a pivot are the free ones, in order.
bool reduce(Constraints& cs, LinearModel& lm, std::string* error) {
    const size_t m = cs.names.size();
    std::vector<Constraint>& rows = cs.rows;
    std::vector<int> pivot_row(m, -1);
    size_t r = 0;
    for (size_t col : cs.order) {
        size_t best = r;
        for (size_t q = r; q < rows.size(); ++q)
            if (std::fabs(rows[q].a[col]) > std::fabs(rows[best].a[col])) best = q;
        if (best >= rows.size() || std::fabs(rows[best].a[col]) < tiny) continue;
        std::swap(rows[r], rows[best]);
        const double d = rows[r].a[col];
        for (double& v : rows[r].a) v /= d;
        rows[r].rhs /= d;
        rows[r].a[col] = 1.0;
        for (size_t q = 0; q < rows.size(); ++q) {
            if (q == r || rows[q].a[col] == 0.0) continue;
            const double f = rows[q].a[col];
            for (size_t l = 0; l < m; ++l) {
                rows[q].a[l] -= f * rows[r].a[l];
                if (std::fabs(rows[q].a[l]) < tiny) rows[q].a[l] = 0.0;
            }
            rows[q].rhs -= f * rows[r].rhs;
        }
        pivot_row[col] = static_cast<int>(r);
        ++r;
    }
    for (size_t q = r; q < rows.size(); ++q) {
        if (std::fabs(rows[q].rhs) > tiny) {
            *error = cs.contradiction;
            return false;
        }
    }

    lm.m = static_cast<int>(m);
    lm.natural_names = cs.names;
    for (size_t i = 0; i < m; ++i)
        if (pivot_row[i] < 0) lm.stands_for.push_back(static_cast<int>(i));
    const size_t k = lm.stands_for.size();
    lm.offset.assign(m, 0.0);
    lm.a.assign(m * k, 0.0);
    for (size_t j = 0; j < k; ++j) lm.a[static_cast<size_t>(lm.stands_for[j]) * k + j] = 1.0;
    for (size_t i = 0; i < m; ++i) {
        if (pivot_row[i] < 0) continue;
        const Constraint& row = rows[static_cast<size_t>(pivot_row[i])];
        lm.offset[i] = row.rhs;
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
    lm.lower.assign(k, 0.0);
    lm.upper.assign(k, 0.0);
    for (size_t j = 0; j < k; ++j) {
        lm.lower[j] = cs.lower[static_cast<size_t>(lm.stands_for[j])];
        lm.upper[j] = cs.upper[static_cast<size_t>(lm.stands_for[j])];
    }
    for (size_t i = 0; i < m; ++i) {
        std::vector<size_t> on;
        for (size_t j = 0; j < k; ++j)
            if (lm.a[i * k + j] != 0.0) on.push_back(j);
        if (on.empty()) {
            const double v = lm.offset[i];
            if (cs.unit[i] && !(v >= 0.0 && v <= 1.0)) {
                *error = lm.natural_names[i] + " would be " + number(v) + ", outside [0, 1]";
                return false;
            }
            continue;
        }
        if (on.size() > 1) {
            double sum = 0.0;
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
        double lo = (cs.lower[i] - o) / c, hi = (cs.upper[i] - o) / c;
        if (lo > hi) std::swap(lo, hi);
        lm.lower[j] = std::max(lm.lower[j], lo);
        lm.upper[j] = std::min(lm.upper[j], hi);
    }
    for (size_t j = 0; j < k; ++j) {
        if (!(lm.lower[j] < lm.upper[j])) {
            *error = "the fixed values leave no admissible value of " + lm.names[j];
            return false;
        }
    }
    return true;
}

// The constraints of a per-person model: each class's restriction ties its
// genotypes' curves component by component, a class that shares another's
// takes all its curve components, fixed values are values of phi.
bool person_constraints(const ModelSpec& setup, Constraints& cs, std::string* error) {
    const PersonParameters& pp = setup.person;
    const size_t nc = setup.classes.size(), P = pp.names.size();
    if (pp.curves.size() != nc) {
        *error = "the model has " + std::to_string(nc) + " classes and its curves " + std::to_string(pp.curves.size());
        return false;
    }
    if (pp.lower.size() != P || pp.upper.size() != P) {
        *error = "the per-person parameters' boxes do not match their names";
        return false;
    }
    for (size_t i = 0; i < P; ++i) {
        cs.names.push_back(pp.names[i]);
        cs.lower.push_back(pp.lower[i]);
        cs.upper.push_back(pp.upper[i]);
        cs.unit.push_back(0);
    }
    cs.names.push_back("freq");
    cs.lower.push_back(setup.eps);
    cs.upper.push_back(1.0 - setup.eps);
    cs.unit.push_back(1);
    // A component fixed at 0 (hr of 1/1) is index -1: it drops out of a term.
    auto term = [](int i, double v) { return std::pair<size_t, double>{static_cast<size_t>(i), v}; };
    auto tie = [&](int i, int j) {  // x_i = x_j
        if (i == j) return;
        std::vector<std::pair<size_t, double>> t;
        if (i >= 0) t.push_back(term(i, 1.0));
        if (j >= 0) t.push_back(term(j, -1.0));
        if (!t.empty()) cs.add(t, 0.0);
    };
    for (size_t c = 0; c < nc; ++c) {
        const ClassModel& cm = setup.classes[c];
        const std::vector<int>&g0 = pp.curves[c][0], &g1 = pp.curves[c][1], &g2 = pp.curves[c][2];
        switch (cm.restriction) {
            case Restriction::free: break;
            case Restriction::dominant:
                for (size_t q = 0; q < g1.size(); ++q) tie(g1[q], g2[q]);
                break;
            case Restriction::recessive:
                for (size_t q = 0; q < g1.size(); ++q) tie(g0[q], g1[q]);
                break;
            case Restriction::additive:
                if (!pp.additive_refusal.empty()) {
                    *error = pp.additive_refusal;
                    return false;
                }
                for (size_t q = 0; q < g1.size(); ++q) {
                    if (g0[q] == g1[q] && g1[q] == g2[q]) continue;  // a shared component
                    std::vector<std::pair<size_t, double>> t;
                    if (g0[q] >= 0) t.push_back(term(g0[q], -1.0));
                    t.push_back(term(g1[q], 2.0));
                    t.push_back(term(g2[q], -1.0));
                    cs.add(t, 0.0);
                }
                break;
        }
        if (cm.same_as >= 0) {
            if (static_cast<size_t>(cm.same_as) >= nc || static_cast<size_t>(cm.same_as) == c) {
                *error = "class " + cm.label + " shares the curves of a class that does not exist";
                return false;
            }
            for (size_t g = 0; g < 3; ++g) {
                const std::vector<int>&mine = pp.curves[c][g], &theirs = pp.curves[static_cast<size_t>(cm.same_as)][g];
                for (size_t q = 0; q < mine.size() && q < theirs.size(); ++q) tie(mine[q], theirs[q]);
            }
        } else if (cm.same_as < -1) {
            *error = "class " + cm.label + " shares the curves of a class that does not exist";
            return false;
        }
    }
    for (const auto& [i, v] : setup.fixed_phi) {
        if (i < 0 || static_cast<size_t>(i) >= P || !std::isfinite(v)) {
            *error = "a fixed value of a parameter the model does not have, or not a number";
            return false;
        }
        cs.add({term(i, 1.0)}, v);
    }
    if (!setup.estimate_freq) {
        if (!(setup.freq >= 0.0 && setup.freq <= 1.0)) {
            *error = "the allele frequency " + number(setup.freq) + " is outside [0, 1]";
            return false;
        }
        cs.add({{P, 1.0}}, setup.freq);
    }
    // Pivots: first the classes that share another's, inside a class
    // genotype 1/2's components, then 2/2's, then 1/1's (so that dominant
    // curves are named "scale1=scale2", the additive keeps 1/1 and 2/2 free),
    // then the coefficients and p.
    std::vector<char> placed(P + 1, 0);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t c = 0; c < nc; ++c)
            if ((setup.classes[c].same_as >= 0) == (pass == 0))
                for (size_t g : {size_t{1}, size_t{2}, size_t{0}})
                    for (int i : pp.curves[c][g])
                        if (i >= 0 && !placed[static_cast<size_t>(i)]) {
                            placed[static_cast<size_t>(i)] = 1;
                            cs.order.push_back(static_cast<size_t>(i));
                        }
    for (size_t i = 0; i <= P; ++i)
        if (!placed[i]) cs.order.push_back(i);
    cs.contradiction = "the fixed values contradict the restrictions and shared curves of the classes";
    return true;
}

}  // namespace

bool compile_model(const ModelSpec& setup, LinearModel* out, std::string* error) {
    const size_t nc = setup.classes.size();
    if (nc == 0) {
        *error = "a model needs at least one class";
        return false;
    }
    if (!(setup.eps > 0.0 && setup.eps < 0.1)) {
        *error = "eps must be in (0, 0.1)";
        return false;
    }
    LinearModel lm;
    lm.classes = static_cast<int>(nc);
    Constraints cs;
    if (setup.person_model) {
        if (!person_constraints(setup, cs, error)) return false;
        lm.person_model = true;
        if (!reduce(cs, lm, error)) return false;
        // The starts, in theta, where they fit the model.
        for (const std::vector<double>& x : setup.starts)
            if (x.size() == cs.names.size()) lm.starts.push_back(x);
        *out = std::move(lm);
        return true;
    }
    const size_t m = 3 * nc + 1, ip = m - 1;
    for (size_t c = 0; c < nc; ++c)
        for (int g = 0; g < 3; ++g)
            cs.names.push_back((nc > 1 ? setup.classes[c].label + "." : std::string()) + "pen" + std::to_string(g));
    cs.names.push_back("freq");
    cs.lower.assign(m, setup.eps);
    cs.upper.assign(m, 1.0 - setup.eps);
    cs.unit.assign(m, 1);

    // The constraints: restrictions, fixed values, shared classes, a fixed p.
    for (size_t c = 0; c < nc; ++c) {
        const ClassModel& cm = setup.classes[c];
        const size_t b = 3 * c;
        const std::string who = nc > 1 ? " of class " + cm.label : std::string();
        switch (cm.restriction) {
            case Restriction::free: break;
            case Restriction::dominant: cs.add({{b + 1, 1}, {b + 2, -1}}, 0); break;
            case Restriction::recessive: cs.add({{b + 0, 1}, {b + 1, -1}}, 0); break;
            case Restriction::additive: cs.add({{b + 0, -1}, {b + 1, 2}, {b + 2, -1}}, 0); break;
        }
        for (size_t g = 0; g < 3; ++g) {
            const double v = cm.fixed[g];
            if (std::isnan(v)) continue;
            if (!(v >= 0.0 && v <= 1.0)) {
                *error = "the fixed value " + number(v) + " of " + cs.names[b + g] + " is outside [0, 1]";
                return false;
            }
            cs.add({{b + g, 1}}, v);
        }
        if (cm.same_as >= 0) {
            if (static_cast<size_t>(cm.same_as) >= nc || static_cast<size_t>(cm.same_as) == c) {
                *error = "class " + cm.label + " shares the penetrances of a class that does not exist";
                return false;
            }
            const size_t o = 3 * static_cast<size_t>(cm.same_as);
            for (size_t g = 0; g < 3; ++g) cs.add({{b + g, 1}, {o + g, -1}}, 0);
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
        cs.add({{ip, 1}}, setup.freq);
    }

    // Pivots (the parameters that follow others) are taken first in the
    // classes that share another class's penetrances, so that the shared
    // class keeps the free parameters, and inside a class on pen1, then
    // pen2, then pen0, so that the additive model keeps pen0 and pen2 free
    // and the dominant one names its parameter "pen1=pen2".
    for (int pass = 0; pass < 2; ++pass)
        for (size_t c = 0; c < nc; ++c)
            if ((setup.classes[c].same_as >= 0) == (pass == 0))
                for (size_t g : {size_t{1}, size_t{2}, size_t{0}}) cs.order.push_back(3 * c + g);
    cs.order.push_back(ip);
    cs.contradiction = nc == 1 ? std::string("the fixed values contradict the ") +
                                     restriction_name(setup.classes[0].restriction) + " model"
                               : "the fixed values contradict the restrictions and shared penetrances of the classes";
    if (!reduce(cs, lm, error)) return false;
    *out = std::move(lm);
    return true;
}

int tied_classes(const LinearModel& lm, std::vector<int>* out) {
    const int k = lm.size();
    if (lm.person_model) {  // per-person factors: a class costs nothing of its own
        out->resize(static_cast<size_t>(lm.classes));
        for (int c = 0; c < lm.classes; ++c) (*out)[static_cast<size_t>(c)] = c;
        return lm.classes;
    }
    auto same_row = [&](int i, int j) {
        if (lm.offset[static_cast<size_t>(i)] != lm.offset[static_cast<size_t>(j)]) return false;
        for (int t = 0; t < k; ++t)
            if (lm.a_at(i, t) != lm.a_at(j, t)) return false;
        return true;
    };
    std::vector<int> first;  // the first class of each objective class
    out->assign(static_cast<size_t>(lm.classes), -1);
    for (int c = 0; c < lm.classes; ++c) {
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

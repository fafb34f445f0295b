/*
 * Compiles a model specification into a map from the free parameters theta to the natural
 * parameters x, and evaluates that map with its derivatives. Restrictions, fixed values and shared
 * classes become linear constraints; compile_model reduces them to x = offset + A u, derives a box
 * for the entries left free, and lets a given prevalence determine one entry of its class. With p
 * fixed that entry is substituted away and the map stays affine; with p estimated,
 * ModelMap::expand recomputes it at each point for the other evaluation methods. Columns of A hold
 * theta first, then the solved entries, and the evaluation code relies on that order.
 */
#include "fit/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pedpoly::fit {

namespace {

// One linear constraint on the natural parameters: a . x = rhs.
struct Constraint {
    // Dense, with one coefficient per natural parameter in the order of Constraints::names. Rows
    // built before the tau parameters exist are widened later by transmission_constraints, so the
    // length keeps matching the number of names.
    std::vector<double> a;
    double rhs;
};

// Six significant digits, for messages and relation() texts. The longest form, such as
// -1.23457e+308, fits easily in the 32 bytes.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// An absolute tolerance, suited to coefficients and probabilities of order one. It decides when a
// pivot or a leftover coefficient counts as zero, when a leftover right-hand side counts as a
// contradiction, and how far inside its reachable range a prevalence must lie.
constexpr double tiny = 1e-12;

// Hardy-Weinberg weights of the genotypes at p, and their first and second
// derivatives in p.
std::array<double, 3> weights(double p) { return {p * p, 2.0 * p * (1.0 - p), (1.0 - p) * (1.0 - p)}; }
// The entries sum to zero at every p, because the weights sum to one. At p = 0.1 the weights are
// 0.01, 0.18 and 0.81 and these derivatives are 0.2, 1.6 and -1.8.
std::array<double, 3> weights_dp(double p) { return {2.0 * p, 2.0 - 4.0 * p, -2.0 * (1.0 - p)}; }
constexpr std::array<double, 3> weights_dpp{2.0, -4.0, 2.0};

// An affine map being compiled: x = o + A u, u of width w.
struct Affine {
    size_t m = 0, w = 0;
    std::vector<double> o, a;  // m, m x w
    // Row-major: row i is a natural parameter, column j an entry of u. The ModelMap arrays are
    // laid out the same way, so the compiled matrix is copied over unchanged.
    double at(size_t i, size_t j) const { return a[i * w + j]; }
};

// What the reduction takes: the natural parameters, their constraints, the
// order in which they are taken as pivots (the parameters that follow
// others), and the box each must stay in while it varies.
struct Constraints {
    std::vector<std::string> names;
    std::vector<Constraint> rows;
    std::vector<size_t> order;
    // For a row that follows other parameters these limits are not applied directly; box_bounds
    // carries them back to the entry the row follows.
    std::vector<double> lower, upper;  // natural box
    std::vector<char> unit;            // a fixed value must be in [0, 1] (penetrances, p, tau)
    // Set by the function that builds the constraints, since reduce() sees only numbers and could
    // not say which kind of model the values conflict with.
    std::string contradiction;         // says what contradicts when the rows do

    // The names must be complete for the block being constrained, because the row gets its length
    // from them. Coefficients given twice for one index add up, so a term that meets its own
    // negative cancels to zero.
    void add(std::vector<std::pair<size_t, double>> terms, double rhs) {
        Constraint r{std::vector<double>(names.size(), 0.0), rhs};
        for (const auto& [i, v] : terms) r.a[i] += v;
        rows.push_back(std::move(r));
    }
};

// Box bounds of u from the rows that follow it: a row that follows one
// entry linearly narrows that entry's range; one that follows several must
// be their weighted mean (the additive model), which stays inside whenever
// they do, or, with allow_checked, is checked at every point instead.
// The box starts as each entry's own natural range (stands_for); a
// natural parameter that follows nothing must be in [0, 1] where it is a
// probability (Constraints::unit).
bool box_bounds(const Affine& f, const Constraints& cs, const std::vector<int>& stands_for, bool allow_checked,
                std::vector<double>* lower, std::vector<double>* upper, std::vector<char>* checked, std::string* error) {
    const size_t k = f.w;
    const std::vector<std::string>& natural_names = cs.names;
    lower->assign(k, 0.0);
    upper->assign(k, 1.0);
    // Without these limits a free entry that no other row follows would get [0, 1], which is wrong
    // for per-person parameters, whose boxes come from the specification.
    for (size_t j = 0; j < k; ++j) {
        (*lower)[j] = cs.lower[static_cast<size_t>(stands_for[j])];
        (*upper)[j] = cs.upper[static_cast<size_t>(stands_for[j])];
    }
    checked->assign(f.m, 0);
    for (size_t i = 0; i < f.m; ++i) {
        std::vector<size_t> on;
        for (size_t j = 0; j < k; ++j)
            if (f.at(i, j) != 0.0) on.push_back(j);
        // A constant row is judged against [0, 1] and not against its natural box, so a penetrance
        // may be fixed at exactly 0 or 1 although varying ones stay within eps of the ends.
        // Per-person parameters have unit 0 and their fixed values are not compared with their box
        // here.
        if (on.empty()) {
            const double v = f.o[i];
            // Written as a negated conjunction so that a NaN value also ends in the error.
            if (cs.unit[i] && !(v >= 0.0 && v <= 1.0)) {
                *error = natural_names[i] + " would be " + number(v) + ", outside [0, 1]";
                return false;
            }
            continue;
        }
        if (on.size() > 1) {
            double sum = 0.0;
            // A weighted mean needs no offset, positive coefficients and a sum of one. The
            // additive pen1 = 0.5 pen0 + 0.5 pen2 passes, while pen2 = 0.6 - pen0 - pen1 does not,
            // and its range cuts a corner off the box.
            bool convex = std::fabs(f.o[i]) < tiny;
            for (size_t j : on) {
                convex = convex && f.at(i, j) > 0.0;
                sum += f.at(i, j);
            }
            if (convex && std::fabs(sum - 1.0) <= 1e-9) continue;
            if (allow_checked) {
                (*checked)[i] = 1;
                continue;
            }
            *error = "the fixed values make " + natural_names[i] +
                     " depend on several parameters in a way whose range is not a box";
            return false;
        }
        // Solves the row's limits for its one entry. If the additive model has pen1 fixed at 0.3,
        // pen2 = 0.6 - pen0, so o = 0.6 and c = -1; the limits eps and 1 - eps give 0.6 - eps and
        // eps - 0.4, and after the swap the upper bound of pen0 falls to 0.6 - eps.
        const size_t j = on[0];
        const double c = f.at(i, j), o = f.o[i];
        double lo = (cs.lower[i] - o) / c, hi = (cs.upper[i] - o) / c;
        // A negative coefficient reverses the interval. The intersection below may come out empty;
        // that is not reported here, and compile_model tests lower < upper at its end.
        if (lo > hi) std::swap(lo, hi);
        (*lower)[j] = std::max((*lower)[j], lo);
        (*upper)[j] = std::min((*upper)[j], hi);
    }
    return true;
}

// sum_g w_g x_{3c+g} as an affine function of u at a fixed p: constant and
// coefficients.
void prevalence_form(const Affine& f, size_t c, const std::array<double, 3>& w, double* constant,
                     std::vector<double>* coef) {
    *constant = 0.0;
    // Row 3c + g is genotype g of class c, so this form holds for models with three penetrances a
    // class. The result is linear in u for the given weights; its dependence on p sits entirely in
    // w, which is why callers rebuild it for each p.
    coef->assign(f.w, 0.0);
    for (size_t g = 0; g < 3; ++g) {
        *constant += w[g] * f.o[3 * c + g];
        for (size_t j = 0; j < f.w; ++j) (*coef)[j] += w[g] * f.at(3 * c + g, j);
    }
}

// Lowest and highest value of constant + coef . u over the box.
std::pair<double, double> range_over_box(double constant, const std::vector<double>& coef,
                                         const std::vector<double>& lower, const std::vector<double>& upper) {
    double lo = constant, hi = constant;
    // The entries vary independently over a box, so the extremes of the sum are the sums of the
    // extremes. Taking min and max of both products handles negative coefficients: -2 times [0.1,
    // 0.4] adds -0.8 to the low end and -0.2 to the high end.
    for (size_t j = 0; j < coef.size(); ++j) {
        const double a = coef[j] * lower[j], b = coef[j] * upper[j];
        lo += std::min(a, b);
        hi += std::max(a, b);
    }
    return {lo, hi};
}

// Empty for a one-class model, so that messages do not name a class the user never had to
// distinguish.
std::string class_words(const ModelSpec& setup, size_t c) {
    return setup.classes.size() > 1 ? " of class " + setup.classes[c].label : std::string();
}

}  // namespace

namespace {

constexpr std::array<std::pair<Restriction, const char*>, 5> restriction_names{{{Restriction::free, "free"},
                                                                             {Restriction::dominant, "dominant"},
                                                                             {Restriction::recessive, "recessive"},
                                                                             {Restriction::additive, "additive"},
                                                                             {Restriction::sporadic, "sporadic"}}};
constexpr std::array<std::pair<Transmission, const char*>, 5> transmission_names{{{Transmission::mendelian, "mendelian"},
                                                                                {Transmission::none, "none"},
                                                                                {Transmission::equal, "equal"},
                                                                                {Transmission::free, "free"},
                                                                                {Transmission::het, "het"}}};

template <class Enum, size_t N>
const char* name_in(const std::array<std::pair<Enum, const char*>, N>& table, Enum e) {
    for (const auto& [value, name] : table)
        if (value == e) return name;
    // Reached when the enum holds a value outside the table, for instance one added to the type
    // without a name here.
    return "?";
}

// Exact, case-sensitive comparison. On failure *out keeps its previous value, so the caller has to
// look at the return value.
template <class Enum, size_t N>
bool parse_in(const std::array<std::pair<Enum, const char*>, N>& table, const std::string& text, Enum* out) {
    for (const auto& [value, name] : table)
        if (text == name) {
            *out = value;
            return true;
        }
    return false;
}

}  // namespace

const char* restriction_name(Restriction r) { return name_in(restriction_names, r); }
bool parse_restriction(const std::string& name, Restriction* out) { return parse_in(restriction_names, name, out); }
const char* transmission_name(Transmission t) { return name_in(transmission_names, t); }
bool parse_transmission(const std::string& name, Transmission* out) { return parse_in(transmission_names, name, out); }

// Goes by the restriction alone: classes whose fixed values happen to make the three penetrances
// equal do not count. An empty class list gives false. A true result makes the compiler pin p and
// the tau parameters and mark them as not entering.
bool without_major_gene(const ModelSpec& setup) {
    if (setup.classes.empty()) return false;
    for (const ClassModel& c : setup.classes)
        if (c.restriction != Restriction::sporadic) return false;
    return true;
}

// ---- Evaluating the map -----------------------------------------------------

void ModelMap::expand(const double* theta, double* u, double* grad, double* hess) const {
    // u must have room for w values: theta is copied to the front and the solved entries go to
    // their columns behind it. When grad is given, hess must be given too, with k values and k * k
    // values per solved entry.
    const size_t k = lower.size(), w = width();
    for (size_t j = 0; j < k; ++j) u[j] = theta[j];
    const size_t ip = static_cast<size_t>(layout.freq());
    for (size_t s = 0; s < solved.size(); ++s) {
        const Solved& sv = solved[s];
        const size_t col = static_cast<size_t>(sv.column), b = 3 * static_cast<size_t>(sv.cls);
        // Summing over the theta columns suffices for p, because compile_model refuses to solve
        // for an entry that p depends on. Otherwise p would be needed to find the very entry that
        // determines it.
        double p = offset[ip];
        for (size_t j = 0; j < k; ++j) p += a[ip * w + j] * theta[j];
        const std::array<double, 3> wt = weights(p), wp = weights_dp(p);
        // r_g: the class's pen_g without the solved entry; c_g its coefficient.
        double n = sv.prevalence, d = 0.0, np = 0.0, dp = 0.0, npp = 0.0, dpp = 0.0;
        for (size_t g = 0; g < 3; ++g) {
            double r = offset[b + g];
            for (size_t j = 0; j < k; ++j) r += a[(b + g) * w + j] * theta[j];
            const double c = a[(b + g) * w + col];
            n -= wt[g] * r;
            d += wt[g] * c;
            np -= wp[g] * r;
            dp += wp[g] * c;
            npp -= weights_dpp[g] * r;
            dpp += weights_dpp[g] * c;
        }
        const double value = n / d;
        u[col] = value;
        // Plain evaluation stops here; natural() passes null for both arrays and pays nothing for
        // derivatives.
        if (grad == nullptr) continue;
        double* gs = grad + s * k;
        double* hs = hess + s * k * k;
        // d value / dp, and the second derivative in p.
        const double fp = (np * d - n * dp) / (d * d);
        // The quotient rule applied twice to n / d, with theta held still. The suffixes p and pp
        // on n and d are their first and second derivatives in p, gathered in the loop above.
        const double fpp = npp / d - 2.0 * np * dp / (d * d) - n * dpp / (d * d) + 2.0 * n * dp * dp / (d * d * d);
        std::vector<double> v(k, 0.0);
        for (size_t l = 0; l < k; ++l) {
            // At a fixed p the value is linear in theta_l with slope ul / d.
            double ul = 0.0, ulp = 0.0;
            // Only n depends on theta_l at a fixed p, with derivative -sum w_g a_gl; d holds the
            // coefficients of the solved entry and is free of theta. ulp is the same sum with the
            // derivative weights.
            for (size_t g = 0; g < 3; ++g) {
                const double al = a[(b + g) * w + l];
                ul -= wt[g] * al;
                ulp -= wp[g] * al;
            }
            const double bl = a[ip * w + l];
            // Total derivative: the direct effect of theta_l plus its effect through p. bl is
            // non-zero only where theta_l moves p.
            gs[l] = ul / d + fp * bl;
            // The slope ul / d differentiated in p, which gives the mixed second derivative in
            // theta_l and p.
            v[l] = (ulp * d - ul * dp) / (d * d);
        }
        for (size_t l = 0; l < k; ++l)
            for (size_t q = 0; q < k; ++q) {
                const double bl = a[ip * w + l], bq = a[ip * w + q];
                // There is no pure theta-theta term because the value is linear in theta at a
                // fixed p, and no second derivative of p because p is affine in theta. What
                // remains are the two mixed terms and the curvature in p.
                hs[l * k + q] = v[l] * bq + bl * v[q] + fpp * bl * bq;
            }
    }
}

void ModelMap::natural(const double* theta, double* x) const {
    const size_t k = lower.size();
    // Without solved entries the matrix has exactly k columns, so theta can be used as u directly
    // and the stride is k instead of w.
    if (solved.empty()) {
        for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
            double v = offset[i];
            for (size_t j = 0; j < k; ++j) v += a[i * k + j] * theta[j];
            x[i] = v;
        }
        return;
    }
    const size_t w = width();
    std::vector<double> u(w);
    expand(theta, u.data(), nullptr, nullptr);
    for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
        double v = offset[i];
        for (size_t j = 0; j < w; ++j) v += a[i * w + j] * u[j];
        x[i] = v;
    }
}

void ModelMap::jacobian(const double* theta, double* jac) const {
    const size_t k = lower.size(), w = width(), mm = static_cast<size_t>(m);
    // Starts with the direct effect of theta, taken from the first k columns of each row. The
    // output stride is k while the stride of a is w, so the copy also drops the solved columns.
    for (size_t i = 0; i < mm; ++i)
        for (size_t j = 0; j < k; ++j) jac[i * k + j] = a[i * w + j];
    if (solved.empty()) return;
    std::vector<double> u(w), grad(solved.size() * k), hess(solved.size() * k * k);
    expand(theta, u.data(), grad.data(), hess.data());
    for (size_t s = 0; s < solved.size(); ++s) {
        const size_t col = static_cast<size_t>(solved[s].column);
        // Chain rule through the solved entry: a row that uses it with coefficient c gains c times
        // the entry's gradient. Rows that do not use it are already complete.
        for (size_t i = 0; i < mm; ++i) {
            const double c = a[i * w + col];
            if (c == 0.0) continue;
            for (size_t j = 0; j < k; ++j) jac[i * k + j] += c * grad[s * k + j];
        }
    }
}

void ModelMap::chain_gradient(const double* theta, const double* g, double* out) const {
    const size_t k = lower.size(), mm = static_cast<size_t>(m);
    std::vector<double> jac;
    // For a purely affine map the matrix itself is the Jacobian and theta is not read. This
    // shortcut needs w == k, which holds exactly when nothing is solved.
    const double* j_of = a.data();
    if (!solved.empty()) {
        jac.resize(mm * k);
        jacobian(theta, jac.data());
        j_of = jac.data();
    }
    for (size_t j = 0; j < k; ++j) {
        double v = 0.0;
        // Computes J^T g. Passing over zero entries saves work and also keeps an infinite or NaN
        // g[i] out of out[j] when theta_j does not move x_i, since zero times infinity would be
        // NaN.
        for (size_t i = 0; i < mm; ++i)
            if (j_of[i * k + j] != 0.0) v += j_of[i * k + j] * g[i];
        out[j] = v;
    }
}

void ModelMap::chain_hessian(const double* theta, const double* g, const double* h, double* out) const {
    const size_t k = lower.size(), mm = static_cast<size_t>(m);
    std::vector<double> jac;
    const double* j_of = a.data();
    if (!solved.empty()) {
        jac.resize(mm * k);
        jacobian(theta, jac.data());
        j_of = jac.data();
    }
    // J^T H J is formed in two steps, H J first and then J^T times that, which avoids a fourfold
    // loop. h is m x m and out is k x k, both row-major.
    std::vector<double> ha(mm * k, 0.0);  // H J
    for (size_t i = 0; i < mm; ++i)
        for (size_t l = 0; l < mm; ++l) {
            const double hil = h[i * mm + l];
            if (hil == 0.0) continue;
            for (size_t j = 0; j < k; ++j) ha[i * k + j] += hil * j_of[l * k + j];
        }
    for (size_t r = 0; r < k; ++r)
        for (size_t j = 0; j < k; ++j) {
            double v = 0.0;
            for (size_t i = 0; i < mm; ++i)
                if (j_of[i * k + r] != 0.0) v += j_of[i * k + r] * ha[i * k + j];
            out[r * k + j] = v;
        }
    if (!solved.empty()) {
        // The map's curvature: each solved entry's Hessian times the score it drives.
        const size_t w = width();
        std::vector<double> u(w), grad(solved.size() * k), hess(solved.size() * k * k);
        expand(theta, u.data(), grad.data(), hess.data());
        for (size_t s = 0; s < solved.size(); ++s) {
            const size_t col = static_cast<size_t>(solved[s].column);
            // The derivative of the objective with respect to the solved entry, summed over the
            // natural parameters that use it. For an affine map this term vanishes, so g matters
            // here only when entries are solved.
            double drive = 0.0;
            for (size_t i = 0; i < mm; ++i) drive += a[i * w + col] * g[i];
            if (drive == 0.0) continue;
            for (size_t q = 0; q < k * k; ++q) out[q] += drive * hess[s * k * k + q];
        }
    }
    // The two triangles are summed in different orders and can differ by rounding. Averaging them
    // gives callers a matrix equal to its transpose bit for bit.
    for (size_t r = 0; r < k; ++r)  // exact symmetry
        for (size_t j = 0; j < r; ++j) out[r * k + j] = out[j * k + r] = 0.5 * (out[r * k + j] + out[j * k + r]);
}

// Tests the rows that the box on theta cannot guarantee: penetrances that follow several
// parameters or a solved entry. The others are skipped because their limits are already built into
// lower and upper.
bool ModelMap::inside(const double* x, int* row) const {
    for (size_t i = 0; i < checked.size(); ++i) {
        if (!checked[i]) continue;
        // The small allowance keeps a point that sits on the limit from failing through rounding.
        // The negated form rejects NaN as well.
        if (!(x[i] >= eps - 1e-12 && x[i] <= 1.0 - eps + 1e-12)) {
            if (row != nullptr) *row = static_cast<int>(i);
            return false;
        }
    }
    return true;
}

// Reads each parameter from the natural parameter it stands for and clamps it into its box. The
// other entries of x are ignored, so an x that breaks the model's relations is replaced by the
// nearby point those entries define. The clamp relies on lower < upper, which compile_model
// ensures.
std::vector<double> ModelMap::theta_of(const double* x) const {
    std::vector<double> theta(lower.size());
    for (size_t j = 0; j < theta.size(); ++j)
        theta[j] = std::clamp(x[static_cast<size_t>(stands_for[j])], lower[j], upper[j]);
    return theta;
}

// The tests go from the strongest statement to the weakest: a parameter that plays no part, then a
// constant, then one held by a prevalence, and last a formula. Additive pen1 reads "0.5*pen0 +
// 0.5*pen2", and tau1 under the none transmission reads "1 - freq".
std::string ModelMap::relation(int i) const {
    const size_t ii = static_cast<size_t>(i), k = lower.size(), w = width();
    if (!enters.empty() && !enters[ii]) return "not applicable";
    if (!varies[ii]) return "fixed";
    if (!prevalence_of.empty() && !std::isnan(prevalence_of[ii])) return "from the prevalence " + number(prevalence_of[ii]);
    // Terms "c*name" joined with their signs, the constant first.
    std::vector<std::pair<double, std::string>> terms;
    if (offset[ii] != 0.0) terms.emplace_back(offset[ii], "");
    // Looping over theta alone is enough, because rows that use a solved entry carry a prevalence
    // and have already returned.
    for (size_t j = 0; j < k; ++j)
        if (a[ii * w + j] != 0.0)
            terms.emplace_back(a[ii * w + j], names[j] == "tau" ? names[j] : natural_names[static_cast<size_t>(stands_for[j])]);
    std::string text;
    for (size_t t = 0; t < terms.size(); ++t) {
        const auto& [c, name] = terms[t];
        const double mag = std::fabs(c);
        // An empty name marks the constant, which prints its magnitude even when that is 1; a
        // named term with coefficient 1 or -1 prints the bare name. The sign is added below, as a
        // prefix on the first term and as an operator afterwards.
        const std::string item = name.empty() ? number(mag) : mag == 1.0 ? name : number(mag) + "*" + name;
        if (t == 0) text = (c < 0 ? "-" : "") + item;
        else text += (c < 0 ? " - " : " + ") + item;
    }
    return text;
}

// ---- Compiling ------------------------------------------------------------

core::ParameterLayout layout_of(const ModelSpec& setup) {
    // Mendelian transmission has constant tau values, so the layout leaves them out. A caller may
    // still pass compile_model a layout that includes them, in which case they are pinned to their
    // Mendelian values.
    const bool tau = setup.transmission != Transmission::mendelian;
    if (setup.person_model) return core::ParameterLayout{static_cast<int>(setup.person.names.size()), tau};
    return core::ParameterLayout::fixed_penetrances(static_cast<int>(setup.classes.size()), tau);
}

bool compile_model(const ModelSpec& setup, ModelMap* out, std::string* error) {
    return compile_model(setup, layout_of(setup), out, error);
}

namespace {

// The natural parameters and constraints of fixed penetrances, 3 a class.
bool penetrance_constraints(const ModelSpec& setup, Constraints& cs, std::string* error) {
    // The natural order is pen0, pen1, pen2 class by class, then p. transmission_constraints
    // depends on p being the last name at the moment it runs.
    const size_t nc = setup.classes.size(), m = 3 * nc + 1, ip = m - 1;
    for (size_t c = 0; c < nc; ++c)
        for (int g = 0; g < 3; ++g)
            cs.names.push_back((nc > 1 ? setup.classes[c].label + "." : std::string()) + "pen" + std::to_string(g));
    cs.names.push_back("freq");
    cs.lower.assign(m, setup.eps);
    cs.upper.assign(m, 1.0 - setup.eps);
    cs.unit.assign(m, 1);
    // Restrictions, fixed values, shared classes, a fixed p.
    for (size_t c = 0; c < nc; ++c) {
        const ClassModel& cm = setup.classes[c];
        const size_t b = 3 * c;
        const std::string who = class_words(setup, c);
        // Each restriction is written as rows that sum to zero. Additive is 2 pen1 - pen0 - pen2 =
        // 0, which makes pen1 the midpoint; sporadic needs two rows to make three values equal.
        switch (cm.restriction) {
            case Restriction::free: break;
            case Restriction::dominant: cs.add({{b + 1, 1}, {b + 2, -1}}, 0); break;
            case Restriction::recessive: cs.add({{b + 0, 1}, {b + 1, -1}}, 0); break;
            case Restriction::additive: cs.add({{b + 0, -1}, {b + 1, 2}, {b + 2, -1}}, 0); break;
            case Restriction::sporadic:
                cs.add({{b + 0, 1}, {b + 1, -1}}, 0);
                cs.add({{b + 1, 1}, {b + 2, -1}}, 0);
                break;
        }
        for (size_t g = 0; g < 3; ++g) {
            const double v = cm.fixed[g];
            // NaN marks a penetrance that is not fixed, so it is tested before the range check,
            // which would reject it.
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
            // Three equalities tie the class to the other one genotype by genotype. Both classes
            // keep their own restriction rows too; where they say the same, the extra rows reduce
            // to zero and do no harm.
            const size_t o = 3 * static_cast<size_t>(cm.same_as);
            for (size_t g = 0; g < 3; ++g) cs.add({{b + g, 1}, {o + g, -1}}, 0);
        } else if (cm.same_as < -1) {
            *error = "class " + cm.label + " shares the penetrances of a class that does not exist" + who;
            return false;
        }
        // The ends are excluded, since a prevalence of 0 or 1 would force penetrances onto the
        // limits. NaN means that no prevalence was given.
        if (!std::isnan(cm.prevalence) && !(cm.prevalence > 0.0 && cm.prevalence < 1.0)) {
            *error = "the prevalence " + number(cm.prevalence) + who + " is outside (0, 1)";
            return false;
        }
    }
    // When every class is sporadic the genotype does not affect the penetrance, so p is held at
    // the given value even if estimation was requested.
    if (!setup.estimate_freq || without_major_gene(setup)) {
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
    // and the dominant one names its parameter "pen1=pen2"; p last.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t c = 0; c < nc; ++c)
            if ((setup.classes[c].same_as >= 0) == (pass == 0))
                for (size_t g : {size_t{1}, size_t{2}, size_t{0}}) cs.order.push_back(3 * c + g);
    // With p last, a relation that involves another parameter makes that one follow p. Only a row
    // left with p alone, the one that fixes it, gives p a pivot. For two classes where the second
    // shares the first, the order is 4, 5, 3, 1, 2, 0, 6.
    cs.order.push_back(ip);
    cs.contradiction = nc == 1 ? std::string("the fixed values contradict the ") +
                                     restriction_name(setup.classes[0].restriction) + " model"
                               : "the fixed values contradict the restrictions and shared penetrances of the classes";
    return true;
}

// tau0, tau1, tau2 after p, each in [0, 1], as the transmission model ties
// them (Mendelian values where no class has a major gene); they are taken as
// pivots tau1, tau2, tau0 just before p, so that tau follows p under `none`
// and tau0 stands for the three under `equal`.
void transmission_constraints(const ModelSpec& setup, Constraints& cs) {
    // Must run after the block's constraints are built and before reduce(): it takes p's position
    // from the end of the names and extends the existing rows.
    const size_t ip = cs.names.size() - 1, t0 = ip + 1;
    for (int g = 0; g < 3; ++g) {
        cs.names.push_back("tau" + std::to_string(g));
        cs.lower.push_back(0.0);
        cs.upper.push_back(1.0);
        cs.unit.push_back(1);
        for (Constraint& r : cs.rows) r.a.push_back(0.0);
    }
    const Transmission t = without_major_gene(setup) ? Transmission::mendelian : setup.transmission;
    switch (t) {
        case Transmission::mendelian:
            // Gives 0, 0.5 and 1 for tau0, tau1 and tau2.
            for (size_t g = 0; g < 3; ++g) cs.add({{t0 + g, 1}}, 0.5 * static_cast<double>(g));
            break;
        case Transmission::none:
            // tau_g + p = 1 for the three genotypes, so the transmitted probability is 1 - p
            // whatever the parent's genotype. If p is fixed the three become constants.
            for (size_t g = 0; g < 3; ++g) cs.add({{t0 + g, 1}, {ip, 1}}, 1.0);
            break;
        case Transmission::equal:
            cs.add({{t0, 1}, {t0 + 1, -1}}, 0);
            cs.add({{t0 + 1, 1}, {t0 + 2, -1}}, 0);
            break;
        case Transmission::free: break;
        case Transmission::het:
            // The two homozygotes keep their Mendelian values and tau1 alone is left free.
            cs.add({{t0, 1}}, 0.0);
            cs.add({{t0 + 2, 1}}, 1.0);
            break;
    }
    // Placing tau ahead of p is what makes tau the follower. After p, the first tau_g + p = 1 row
    // would be spent on p, and a tau would become the free parameter in its place.
    const auto at_p = std::find(cs.order.begin(), cs.order.end(), ip);
    cs.order.insert(at_p, {t0 + 1, t0 + 2, t0});
}

// Reduced row echelon form of the constraints: the natural parameters
// without a pivot are the free ones, in order (*stands_for), and the others
// follow them, x = f.o + f.a u.
bool reduce(Constraints& cs, Affine* f, std::vector<int>* stands_for, std::string* error) {
    const size_t m = cs.names.size();
    std::vector<Constraint>& rows = cs.rows;
    std::vector<int> pivot_row(m, -1);
    size_t r = 0;
    // Gauss-Jordan elimination with the columns visited in the given order. A column without a
    // usable row stays free, so the order alone decides which parameters follow and which remain.
    // r counts the pivots placed so far, and rows below it are finished.
    for (size_t col : cs.order) {
        size_t best = r;
        for (size_t q = r; q < rows.size(); ++q)
            if (std::fabs(rows[q].a[col]) > std::fabs(rows[best].a[col])) best = q;
        // The first test protects the second: once the rows are used up, best equals rows.size()
        // and must not index them.
        if (best >= rows.size() || std::fabs(rows[best].a[col]) < tiny) continue;
        std::swap(rows[r], rows[best]);
        const double d = rows[r].a[col];
        for (double& v : rows[r].a) v /= d;
        rows[r].rhs /= d;
        rows[r].a[col] = 1.0;
        for (size_t q = 0; q < rows.size(); ++q) {
            if (q == r || rows[q].a[col] == 0.0) continue;
            const double g = rows[q].a[col];
            for (size_t l = 0; l < m; ++l) {
                rows[q].a[l] -= g * rows[r].a[l];
                // Rounding residue is set to exact zero because later code compares coefficients
                // with 0.0 to decide what a row depends on. A leftover of 1e-17 would otherwise
                // count as a dependence.
                if (std::fabs(rows[q].a[l]) < tiny) rows[q].a[l] = 0.0;
            }
            rows[q].rhs -= g * rows[r].rhs;
        }
        pivot_row[col] = static_cast<int>(r);
        ++r;
    }
    // The rows left over have no coefficients, so they say 0 = rhs. A repeated constraint gives 0
    // = 0 and passes. Dominant with pen1 fixed at 0.2 and pen2 at 0.3 leaves 0 = 0.1 and is
    // refused.
    for (size_t q = r; q < rows.size(); ++q) {
        if (std::fabs(rows[q].rhs) > tiny) {
            *error = cs.contradiction;
            return false;
        }
    }
    stands_for->clear();
    for (size_t i = 0; i < m; ++i)
        if (pivot_row[i] < 0) stands_for->push_back(static_cast<int>(i));
    f->m = m;
    f->w = stands_for->size();
    f->o.assign(m, 0.0);
    f->a.assign(m * f->w, 0.0);
    for (size_t j = 0; j < f->w; ++j) f->a[static_cast<size_t>((*stands_for)[j]) * f->w + j] = 1.0;
    for (size_t i = 0; i < m; ++i) {
        if (pivot_row[i] < 0) continue;
        const Constraint& row = rows[static_cast<size_t>(pivot_row[i])];
        f->o[i] = row.rhs;
        // A pivot row reads x_i + sum a_j x_j = rhs over the free parameters, so moving the sum to
        // the other side flips the signs. Other pivot columns are zero in this row and need no
        // term.
        for (size_t j = 0; j < f->w; ++j) f->a[i * f->w + j] = -row.a[static_cast<size_t>((*stands_for)[j])];
    }
    return true;
}

// The constraints of a per-person model: each class's restriction ties its
// genotypes' curves component by component, a class that shares another's
// takes all its curve components, fixed values are values of phi.
bool person_constraints(const ModelSpec& setup, Constraints& cs, std::string* error) {
    const PersonParameters& pp = setup.person;
    const size_t nc = setup.classes.size(), P = pp.names.size();
    // These sizes are checked before use because the loops below index curves by class and the
    // boxes by parameter without further tests.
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
        // Zero because these parameters need not be probabilities; p, added next, gets 1.
        cs.unit.push_back(0);
    }
    cs.names.push_back("freq");
    cs.lower.push_back(setup.eps);
    cs.upper.push_back(1.0 - setup.eps);
    cs.unit.push_back(1);
    // A component fixed at 0 (hr of 1/1) is index -1: it drops out of a term.
    auto term = [](int i, double v) { return std::pair<size_t, double>{static_cast<size_t>(i), v}; };
    auto tie = [&](int i, int j) {  // x_i = x_j
        // The two genotypes already use the same parameter, so there is nothing to constrain. If
        // one index is -1 the remaining term pins the other component to 0.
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
            case Restriction::sporadic:
                for (size_t q = 0; q < g1.size(); ++q) {
                    tie(g0[q], g1[q]);
                    tie(g1[q], g2[q]);
                }
                break;
            case Restriction::additive:
                if (!pp.additive_refusal.empty()) {
                    *error = pp.additive_refusal;
                    return false;
                }
                for (size_t q = 0; q < g1.size(); ++q) {
                    // With one parameter for the three genotypes the row would read 2x - x - x = 0
                    // and say nothing.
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
        // The index comes from the specification and is checked before it is turned into a column.
        // The value has to be finite but is not compared with the parameter's box.
        if (i < 0 || static_cast<size_t>(i) >= P || !std::isfinite(v)) {
            *error = "a fixed value of a parameter the model does not have, or not a number";
            return false;
        }
        cs.add({term(i, 1.0)}, v);
    }
    if (!setup.estimate_freq || without_major_gene(setup)) {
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
    // Genotypes and classes may refer to the same component, so placed keeps an index from
    // entering the order twice.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t c = 0; c < nc; ++c)
            if ((setup.classes[c].same_as >= 0) == (pass == 0))
                for (size_t g : {size_t{1}, size_t{2}, size_t{0}})
                    for (int i : pp.curves[c][g])
                        if (i >= 0 && !placed[static_cast<size_t>(i)]) {
                            placed[static_cast<size_t>(i)] = 1;
                            cs.order.push_back(static_cast<size_t>(i));
                        }
    // Picks up what no curve refers to. Index P is p, so it comes after the remaining parameters.
    for (size_t i = 0; i <= P; ++i)
        if (!placed[i]) cs.order.push_back(i);
    cs.contradiction = "the fixed values contradict the restrictions and shared curves of the classes";
    return true;
}

}  // namespace

bool compile_model(const ModelSpec& setup, const core::ParameterLayout& layout, ModelMap* out, std::string* error,
                   const std::vector<int>* solve_for) {
    const size_t nc = setup.classes.size();
    if (nc == 0) {
        *error = "a model needs at least one class";
        return false;
    }
    // The bound keeps the interval from eps to 1 - eps wide and non-empty, and the negated form
    // also refuses NaN.
    if (!(setup.eps > 0.0 && setup.eps < 0.1)) {
        *error = "eps must be in (0, 0.1)";
        return false;
    }
    const size_t block = setup.person_model ? setup.person.names.size() : 3 * nc;
    // The layout may come from a likelihood built separately. A different block size would shift p
    // and tau to the wrong positions in x.
    if (static_cast<size_t>(layout.penetrance) != block) {
        *error = "the model has " + std::to_string(block) + " penetrance parameters, the likelihood " +
                 std::to_string(layout.penetrance);
        return false;
    }
    const bool no_gene = without_major_gene(setup);
    // Without a major gene the choice of transmission has no effect, so a layout without tau is
    // accepted then.
    if (setup.transmission != Transmission::mendelian && !layout.transmission && !no_gene) {
        *error = std::string("the transmission model ") + transmission_name(setup.transmission) +
                 " needs a likelihood with transmission parameters";
        return false;
    }
    Constraints cs;
    if (setup.person_model ? !person_constraints(setup, cs, error) : !penetrance_constraints(setup, cs, error))
        return false;
    if (layout.transmission) transmission_constraints(setup, cs);
    const size_t m = static_cast<size_t>(layout.size()), ip = static_cast<size_t>(layout.freq());
    // Everything is assembled in a local map that is moved to *out at the end, so a failed compile
    // leaves the caller's map untouched.
    ModelMap lm;
    lm.layout = layout;
    lm.classes = static_cast<int>(nc);
    lm.m = static_cast<int>(m);
    lm.eps = setup.eps;
    lm.spec = setup;
    lm.person_model = setup.person_model;
    // Holds, by class, the natural penetrance that a prevalence should determine; -1 leaves the
    // choice to the code below. A short list is padded with -1.
    lm.solve_for = solve_for != nullptr ? *solve_for : std::vector<int>(nc, -1);
    lm.solve_for.resize(nc, -1);
    lm.natural_names = cs.names;
    // A per-person model's starts, with Mendelian tau and with none where tau is in x.
    for (const std::vector<double>& x : setup.starts) {
        // A start must cover the block and p. Starts of another length are skipped silently
        // instead of failing the compile.
        if (x.size() != ip + 1) continue;
        if (!layout.transmission) {
            lm.starts.push_back(x);
            continue;
        }
        for (int none = 0; none < 2; ++none) {
            std::vector<double> y = x;
            for (int g = 0; g < 3; ++g) y.push_back(none ? 1.0 - x[ip] : 0.5 * g);
            lm.starts.push_back(std::move(y));
        }
    }

    std::vector<int> stands_for;
    Affine f;
    if (!reduce(cs, &f, &stands_for, error)) return false;
    // Names: the natural parameters equal to theta_j itself, joined by "="
    // ("tau" for the one of the equal transmission model).
    std::vector<std::string> names(f.w, "");
    for (size_t j = 0; j < f.w; ++j) {
        for (size_t i = 0; i < m; ++i) {
            // Exact comparison is enough here because equalities reduce to a coefficient of 1 and
            // an offset of 0. Under the dominant model the entry that stands for pen2 also equals
            // pen1, giving the name "pen1=pen2".
            bool same = f.o[i] == 0.0 && f.at(i, j) == 1.0;
            for (size_t l = 0; l < f.w && same; ++l)
                if (l != j && f.at(i, l) != 0.0) same = false;
            if (same) names[j] += (names[j].empty() ? "" : "=") + lm.natural_names[i];
        }
        if (layout.transmission && names[j] == "tau0=tau1=tau2") names[j] = "tau";
    }
    std::vector<double> lower, upper;
    std::vector<char> checked;
    // Checked rows are not allowed at this stage: before prevalences are applied, a row that
    // follows several entries without being their weighted mean stops the compile.
    if (!box_bounds(f, cs, stands_for, false, &lower, &upper, &checked, error)) return false;
    if (setup.person_model)
        for (const ClassModel& c : setup.classes)
            if (!std::isnan(c.prevalence)) {
                *error = "a prevalence needs penetrances of their own, which a per-person model does not have";
                return false;
            }

    // Prevalences: each solves for one entry of u (a penetrance's
    // parameter) in its class. Classes that share penetrances share the
    // constraint, which must then be the same.
    struct Pending {
        size_t cls;
        double prevalence;
        size_t column;
    };
    std::vector<Pending> pending;
    std::vector<int> constrained_by(nc, -1);  // the class whose constraint holds class c's penetrances
    // Decides between the two treatments of prevalences: with p constant the weights are numbers,
    // otherwise they change with theta. The constraints built above leave p either fixed or an
    // entry of its own.
    const bool p_moves = [&] {
        for (size_t j = 0; j < f.w; ++j)
            if (f.at(ip, j) != 0.0) return true;
        return false;
    }();
    // The values p can take: fixed, or its parameter's box.
    double p_lo = f.o[ip], p_hi = f.o[ip];
    for (size_t j = 0; j < f.w; ++j)
        if (f.at(ip, j) != 0.0) {
            const double u0 = f.o[ip] + f.at(ip, j) * lower[j], u1 = f.o[ip] + f.at(ip, j) * upper[j];
            p_lo = std::min(u0, u1);
            p_hi = std::max(u0, u1);
        }
    // A representative p for comparing candidates: the given frequency if it is finite, else 0.5,
    // moved into the range p can take.
    const double p_ref = std::clamp(std::isfinite(setup.freq) ? setup.freq : 0.5, p_lo, p_hi);
    // Compares the compiled rows, not same_as, so classes that became equal through fixed values
    // are recognised too.
    auto same_rows = [&](size_t c, size_t d) {
        for (size_t g = 0; g < 3; ++g) {
            if (f.o[3 * c + g] != f.o[3 * d + g]) return false;
            for (size_t j = 0; j < f.w; ++j)
                if (f.at(3 * c + g, j) != f.at(3 * d + g, j)) return false;
        }
        return true;
    };
    for (size_t c = 0; c < nc; ++c) {
        const double K = setup.classes[c].prevalence;
        if (std::isnan(K)) continue;
        const std::string who = class_words(setup, c);
        bool shared = false;
        for (const Pending& q : pending) {
            // One equation can determine one entry, so classes with equal rows share a single
            // solved entry. A second, different prevalence for the same penetrances could not
            // hold.
            if (!same_rows(c, q.cls)) continue;
            if (q.prevalence != K) {
                *error = "class " + setup.classes[c].label + " shares the penetrances of class " +
                         setup.classes[q.cls].label + " but not its prevalence";
                return false;
            }
            constrained_by[c] = static_cast<int>(q.cls);
            shared = true;
        }
        if (shared) continue;
        // The entry to solve for: the one asked, else the one whose
        // penetrances weigh most at p.
        std::vector<size_t> candidates;
        // An entry qualifies if it drives at least one penetrance of the class and does not drive
        // p, which the solution needs as an input.
        for (size_t j = 0; j < f.w; ++j) {
            bool in_class = false, elsewhere = false;
            for (size_t g = 0; g < 3; ++g) in_class = in_class || f.at(3 * c + g, j) != 0.0;
            elsewhere = f.at(ip, j) != 0.0;
            if (in_class && !elsewhere) candidates.push_back(j);
        }
        auto denominator = [&](size_t j, double p) {
            const std::array<double, 3> w = weights(p);
            double d = 0.0;
            for (size_t g = 0; g < 3; ++g) d += w[g] * f.at(3 * c + g, j);
            return d;
        };
        // Usable: a coefficient that keeps its sign wherever p can be.
        auto usable = [&](size_t j) {
            bool pos = false, neg = false;
            for (size_t g = 0; g < 3; ++g) {
                pos = pos || f.at(3 * c + g, j) > 0.0;
                neg = neg || f.at(3 * c + g, j) < 0.0;
            }
            // With coefficients of one sign and p strictly between 0 and 1 the weighted sum cannot
            // reach zero. With mixed signs it could vanish at some p, so such an entry is accepted
            // only for a constant p and a divisor clearly away from zero.
            if (pos != neg) return true;
            return !p_moves && std::fabs(denominator(j, p_ref)) > 1e-9;
        };
        int chosen = -1;
        const int asked = lm.solve_for[c];
        if (asked >= 0) {
            // The entry that natural penetrance `asked` stands for or follows alone.
            const size_t s = static_cast<size_t>(asked);
            // A class that shares another's penetrances may name the entry under either class's
            // index, since both follow the same parameter.
            if (s / 3 != c && !(setup.classes[c].same_as >= 0 && s / 3 == static_cast<size_t>(setup.classes[c].same_as))) {
                *error = "the prevalence" + who + " cannot solve for " + lm.natural_names[s];
                return false;
            }
            int only = -1, count = 0;
            for (size_t j = 0; j < f.w; ++j)
                if (f.at(s, j) != 0.0) {
                    only = static_cast<int>(j);
                    ++count;
                }
            // The requested penetrance has to depend on a single entry, else it would be unclear
            // what to solve for. Asking for pen1 in a dominant model selects the common entry of
            // pen1 and pen2.
            if (count == 1 && std::find(candidates.begin(), candidates.end(), static_cast<size_t>(only)) != candidates.end() &&
                usable(static_cast<size_t>(only)))
                chosen = only;
            if (chosen < 0) {
                *error = "the prevalence" + who + " cannot solve for " + lm.natural_names[s];
                return false;
            }
        } else {
            // The largest divisor makes the solved value least sensitive to the other penetrances.
            // At p = 0.1 a free model picks pen2, with weight 0.81, and a dominant one picks the
            // pen1=pen2 entry, with 0.18 + 0.81 = 0.99. Ties keep the first column.
            double best = 0.0;
            for (size_t j : candidates) {
                if (!usable(j)) continue;
                const double d = std::fabs(denominator(j, p_ref));
                if (chosen < 0 || d > best) {
                    best = d;
                    chosen = static_cast<int>(j);
                }
            }
        }
        // Can the class's penetrances meet K at all (at some p)?
        std::vector<double> coef;
        double constant = 0.0, reach_lo = 1.0, reach_hi = 0.0;
        // A constant p needs one evaluation. Otherwise the range is sampled at 201 evenly spaced
        // values of p including both ends, and the reachable interval is the span of the sampled
        // ranges.
        const int grid = p_moves ? 200 : 0;
        for (int t = 0; t <= grid; ++t) {
            const double p = grid == 0 ? p_lo : p_lo + (p_hi - p_lo) * t / grid;
            prevalence_form(f, c, weights(p), &constant, &coef);
            const auto [lo, hi] = range_over_box(constant, coef, lower, upper);
            reach_lo = std::min(reach_lo, lo);
            reach_hi = std::max(reach_hi, hi);
        }
        // K must lie strictly inside the reachable range. Fixed penetrances 0.9, 0.5 and 0.1 at p
        // = 0.1 give 0.009 + 0.09 + 0.081 = 0.18 as both ends, so a fully fixed class is refused
        // here with that number in the message.
        if (!(K > reach_lo + tiny && K < reach_hi - tiny)) {
            *error = "the prevalence " + number(K) + who + " is impossible: " +
                     (chosen < 0 && reach_hi - reach_lo <= tiny
                          ? "its penetrances are fixed and give " + number(reach_lo)
                          : "its penetrances can give only " + number(reach_lo) + " to " + number(reach_hi)) +
                     (p_moves ? std::string(" at any allele frequency") : " at p = " + number(p_lo));
            return false;
        }
        // The range has room for K, yet no entry qualified, for example because the coefficients
        // change sign while p is estimated.
        if (chosen < 0) {
            *error = "the prevalence" + who + " has no penetrance to solve for";
            return false;
        }
        pending.push_back(Pending{c, K, static_cast<size_t>(chosen)});
        constrained_by[c] = static_cast<int>(c);
    }

    // A feasible anchor: the centre of the box, moved in each constrained
    // class along the line to the corner of the lowest or highest
    // prevalence until the class meets its own; with p estimated, at a p
    // where the class can meet it.
    std::vector<double> anchor(f.w);
    for (size_t j = 0; j < f.w; ++j) anchor[j] = 0.5 * (lower[j] + upper[j]);
    if (!pending.empty() && p_moves) {
        size_t jp = 0;
        for (size_t j = 0; j < f.w; ++j)
            if (f.at(ip, j) != 0.0) jp = j;
        // The p with the most room for every class's prevalence.
        double best_room = -1.0, best_p = anchor[jp];
        for (int t = 0; t <= 200; ++t) {
            // Walks outward from the middle of p's box, alternating sides: t = 2 gives the
            // fraction 0.505 and t = 3 gives 0.495. Together with the strict comparison below,
            // equal room goes to the p nearest the centre.
            const double u = lower[jp] + (upper[jp] - lower[jp]) * (0.5 + (t % 2 == 0 ? 1 : -1) * (t / 2) / 200.0);
            if (u < lower[jp] || u > upper[jp]) continue;
            const double p = f.o[ip] + f.at(ip, jp) * u;
            double room = 1.0;
            for (const Pending& q : pending) {
                std::vector<double> coef;
                double constant = 0.0;
                prevalence_form(f, q.cls, weights(p), &constant, &coef);
                const auto [lo, hi] = range_over_box(constant, coef, lower, upper);
                // Room is the distance from K to the nearer end relative to the width of the
                // range, and the tightest class counts. A range of 0.02 to 0.42 with K = 0.12
                // gives 0.1 / 0.4 = 0.25. The floor on the width avoids a division by zero.
                room = std::min(room, std::min(q.prevalence - lo, hi - q.prevalence) / std::max(hi - lo, tiny));
            }
            if (room > best_room) {
                best_room = room;
                best_p = u;
            }
        }
        anchor[jp] = best_p;
    }
    // Taken once, after p's entry is settled. The loop below leaves entries that move p alone, so
    // this value stays valid for each class it treats.
    const double p_anchor = [&] {
        double p = f.o[ip];
        for (size_t j = 0; j < f.w; ++j) p += f.at(ip, j) * anchor[j];
        return p;
    }();
    for (const Pending& q : pending) {
        std::vector<double> coef;
        double constant = 0.0;
        prevalence_form(f, q.cls, weights(p_anchor), &constant, &coef);
        double at = constant;
        for (size_t j = 0; j < f.w; ++j) at += coef[j] * anchor[j];
        std::vector<double> corner = anchor;
        for (size_t j = 0; j < f.w; ++j) {
            if (coef[j] == 0.0 || f.at(ip, j) != 0.0) continue;
            // Chooses the end that moves the prevalence toward K: the upper bound when K is higher
            // and the coefficient positive, or when both are reversed.
            corner[j] = (coef[j] > 0.0) == (q.prevalence > at) ? upper[j] : lower[j];
        }
        double end = constant;
        for (size_t j = 0; j < f.w; ++j) end += coef[j] * corner[j];
        // The prevalence is linear along the line, so one step lands on K. With 0.3 at the anchor,
        // 0.05 at the corner and K = 0.1, t = -0.2 / -0.25 = 0.8. If the corner changes nothing,
        // the anchor stays.
        const double t = end != at ? std::clamp((q.prevalence - at) / (end - at), 0.0, 1.0) : 0.0;
        for (size_t j = 0; j < f.w; ++j) anchor[j] += t * (corner[j] - anchor[j]);
    }

    // Solve: at a fixed p each constraint is linear and its entry is
    // substituted into the map (which stays affine); with p estimated the
    // entries move to the end of u and are solved at each point.
    std::vector<char> solved_column(f.w, 0);
    for (const Pending& q : pending) solved_column[q.column] = 1;
    std::vector<size_t> keep;  // the columns that stay parameters, in order
    for (size_t j = 0; j < f.w; ++j)
        if (!solved_column[j]) keep.push_back(j);
    Affine g;  // the final map
    g.m = m;
    g.o = f.o;
    std::vector<int> final_stands_for;
    std::vector<std::string> final_names;
    std::vector<double> final_lower, final_upper, final_anchor;
    for (size_t j : keep) {
        final_stands_for.push_back(stands_for[j]);
        final_names.push_back(names[j]);
        final_lower.push_back(lower[j]);
        final_upper.push_back(upper[j]);
        final_anchor.push_back(anchor[j]);
    }
    std::vector<ModelMap::Solved> solved;
    std::vector<char> final_checked(m, 0);
    std::vector<double> prevalence_of(m, not_fixed);
    // Marks the rows that a solved entry drives, so that relation() can report the prevalence in
    // place of a formula.
    for (const Pending& q : pending)
        for (size_t i = 0; i < m; ++i)
            if (f.at(i, q.column) != 0.0) prevalence_of[i] = q.prevalence;
    if (!p_moves) {
        // Substitute u_j = (K - constant - sum_{l != j} coef_l u_l) / coef_j.
        Affine h = f;
        // Works on h, not f, so a later class sees the substitutions already made. constant and
        // coef are taken before the rows change, which keeps the row loop from reading
        // half-updated values.
        for (const Pending& q : pending) {
            std::vector<double> coef;
            double constant = 0.0;
            prevalence_form(h, q.cls, weights(p_lo), &constant, &coef);
            const size_t j = q.column;
            const double d = coef[j];
            for (size_t i = 0; i < m; ++i) {
                const double aij = h.at(i, j);
                if (aij == 0.0) continue;
                // With p = 0.1, K = 0.1 and pen2 solved in a free model, pen2 becomes 0.1 / 0.81 =
                // 0.1235 minus 0.0123 pen0 minus 0.2222 pen1.
                h.o[i] += aij * (q.prevalence - constant) / d;
                for (size_t l = 0; l < h.w; ++l)
                    if (l != j) {
                        h.a[i * h.w + l] -= aij * coef[l] / d;
                        if (std::fabs(h.a[i * h.w + l]) < tiny) h.a[i * h.w + l] = 0.0;
                    }
                h.a[i * h.w + j] = 0.0;
            }
        }
        g.w = keep.size();
        g.o = h.o;
        g.a.assign(m * g.w, 0.0);
        // The solved columns are zero by now, so leaving them out loses nothing. The solved list
        // stays empty in this branch and the result is evaluated as a plain affine map.
        for (size_t i = 0; i < m; ++i)
            for (size_t t = 0; t < keep.size(); ++t) g.a[i * g.w + t] = h.at(i, keep[t]);
        if (!pending.empty()) {
            // The box again, on the substituted map; several followed
            // parameters are checked at each point.
            std::vector<double> lo, hi;
            // Substitution can tighten the box. For a dominant model with p = 0.1 and K = 0.005,
            // pen1 = pen2 = (0.005 - 0.01 pen0) / 0.99 must be at least eps, which holds pen0
            // below 0.5. Entries clear of the solved one get the same limits as before.
            if (!box_bounds(g, cs, final_stands_for, true, &lo, &hi, &final_checked,
                            error))
                return false;
            final_lower = lo;
            final_upper = hi;
        }
    } else {
        // Kept columns come first so that theta lines up with the start of u, as expand() expects;
        // the solved columns follow in the order of pending.
        g.w = keep.size() + pending.size();
        g.a.assign(m * g.w, 0.0);
        for (size_t i = 0; i < m; ++i) {
            for (size_t t = 0; t < keep.size(); ++t) g.a[i * g.w + t] = f.at(i, keep[t]);
            for (size_t s = 0; s < pending.size(); ++s) {
                g.a[i * g.w + keep.size() + s] = f.at(i, pending[s].column);
                // A solved entry has no box of its own, so the penetrances it drives have to be
                // tested by inside() at each point.
                if (f.at(i, pending[s].column) != 0.0) final_checked[i] = 1;
            }
        }
        for (size_t s = 0; s < pending.size(); ++s)
            solved.push_back(ModelMap::Solved{static_cast<int>(pending[s].cls), static_cast<int>(keep.size() + s),
                                              stands_for[pending[s].column], pending[s].prevalence});
    }
    for (size_t j = 0; j < final_lower.size(); ++j) {
        // Strict, so an interval shrunk to a single value is refused as well as an empty one. The
        // clamp below also depends on the ends being in order.
        if (!(final_lower[j] < final_upper[j])) {
            *error = "the fixed values leave no admissible value of " + final_names[j];
            return false;
        }
        final_anchor[j] = std::clamp(final_anchor[j], final_lower[j], final_upper[j]);
    }
    // Records the choice actually made, so that resolved() can tell which penetrance is solved
    // now. Classes that share another's constraint keep the entry they had.
    for (size_t c = 0; c < nc; ++c) {
        if (constrained_by[c] != static_cast<int>(c)) continue;
        for (const Pending& q : pending)
            if (q.cls == c) lm.solve_for[c] = stands_for[q.column];
    }

    lm.offset = g.o;
    lm.a = g.a;
    lm.lower = final_lower;
    lm.upper = final_upper;
    lm.names = final_names;
    lm.stands_for = final_stands_for;
    lm.solved = solved;
    lm.anchor = final_anchor;
    lm.checked = final_checked;
    lm.prevalence_of = prevalence_of;
    const size_t w = g.w;
    lm.varies.assign(m, 0);
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < w; ++j)
            if (lm.a[i * w + j] != 0.0) lm.varies[i] = 1;
    lm.enters.assign(m, 1);
    // Covers p and, where present, the tau parameters, which have no effect without a major gene.
    if (no_gene)
        for (size_t i = ip; i < m; ++i) lm.enters[i] = 0;
    *out = std::move(lm);
    return true;
}

// Recompiles the model so that the prevalence determines a different penetrance and the one at
// index wall gets a box of its own. A non-negative keep names a parameter that must remain free.
// Returns false, with *out unchanged, when no alternative works.
bool resolved(const ModelMap& map, int wall, int keep, const double* x, ModelMap* out) {
    if (wall < 0 || wall >= map.layout.penetrance) return false;
    // The class whose prevalence holds the wall's penetrance.
    const size_t wc = static_cast<size_t>(wall) / 3;
    size_t c = wc;
    // A class without its own prevalence may be held by that of the class it shares, and the
    // solved entry is then chosen there.
    if (std::isnan(map.spec.classes[c].prevalence) && map.spec.classes[c].same_as >= 0)
        c = static_cast<size_t>(map.spec.classes[c].same_as);
    if (c >= map.spec.classes.size() || std::isnan(map.spec.classes[c].prevalence)) return false;
    // Candidates: the class's other penetrances, farthest inside first.
    std::vector<std::pair<double, int>> candidates;
    for (int g = 0; g < 3; ++g) {
        const int s = static_cast<int>(3 * c) + g;
        if (s == wall || s == keep || s == map.solve_for[c]) continue;
        const double v = x[static_cast<size_t>(s)];
        // The negated distance to the nearer limit makes an ascending sort put the roomiest first.
        // Ignoring eps, a penetrance of 0.3 has room 0.3 and comes before one of 0.95 with room
        // 0.05. A solved value far from its limits can absorb more change.
        candidates.emplace_back(-std::min(v - map.eps, 1.0 - map.eps - v), s);
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [room, s] : candidates) {
        // A fresh copy for each attempt, so that a failed candidate leaves no trace and the other
        // classes keep their solved entries.
        std::vector<int> solve_for = map.solve_for;
        solve_for[c] = s;
        ModelMap next;
        std::string error;
        // A refusal here means that this candidate does not work, so its message is dropped and
        // the next one is tried.
        if (!compile_model(map.spec, map.layout, &next, &error, &solve_for)) continue;
        // The wall's penetrance must now have a box of its own.
        if (next.checked[static_cast<size_t>(wall)]) continue;
        if (keep >= 0 && std::find(next.stands_for.begin(), next.stands_for.end(), keep) == next.stands_for.end())
            continue;
        *out = std::move(next);
        return true;
    }
    return false;
}

// Groups classes whose three penetrance rows are identical, writes the group of each class to *out
// and returns the number of groups. If the third of three classes shares the first, *out is 0, 1,
// 0 and the result is 2.
int tied_classes(const ModelMap& lm, std::vector<int>* out) {
    if (lm.person_model) {  // per-person factors: a class costs nothing of its own
        out->resize(static_cast<size_t>(lm.classes));
        for (int c = 0; c < lm.classes; ++c) (*out)[static_cast<size_t>(c)] = c;
        return lm.classes;
    }
    // The full row width including the solved columns. Comparing theta columns alone could merge
    // classes that differ only in which solved entry they use.
    const int k = lm.size() + static_cast<int>(lm.solved.size());
    auto same_row = [&](int i, int j) {
        if (lm.offset[static_cast<size_t>(i)] != lm.offset[static_cast<size_t>(j)]) return false;
        for (int t = 0; t < k; ++t)
            if (lm.a[static_cast<size_t>(i * k + t)] != lm.a[static_cast<size_t>(j * k + t)]) return false;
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
            // Groups are numbered in order of first appearance, and later classes are compared
            // with this representative alone, which suffices because exact equality carries over.
            first.push_back(c);
        }
    }
    return static_cast<int>(first.size());
}

}  // namespace pedpoly::fit

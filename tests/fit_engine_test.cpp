// The fitting engine: models compiled to affine maps, the projected Newton
// optimiser on objectives whose optimum and information are known in closed
// form (inside, on a bound, in a corner, flat, impossible regions, several
// optima), warm-started refits and profiles, and real pedigrees against the
// figures of the NLopt fitter the tool used before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "fit/engine.h"
#include "fit/model.h"
#include "fit/moment_start.h"
#include "fit/small_matrix.h"
#include "pedpoly.h"
#include "support/fam_objective.h"

namespace pedpoly::fit {
namespace {

constexpr double eps = 1e-6;
const double nan = std::numeric_limits<double>::quiet_NaN();

// ln L = sum over natural parameters x_i of a_i ln x_i + u_i ln(1 - x_i):
// independent binomial samples, one per penetrance of each class and one for
// p. Its maximum is x_i = a_i / (a_i + u_i) and its information diagonal.
struct Binomial : Objective {
    int n_classes = 1;
    std::vector<double> a, u;  // m each
    int calls = 0;
    std::function<int(const double* x)> veto;  // a code to return at x instead of a value; may be empty
    double shift = 0.0;                         // added to ln L

    Binomial(int classes, std::vector<double> affected, std::vector<double> unaffected)
        : n_classes(classes), a(std::move(affected)), u(std::move(unaffected)) {}
    int classes() const override { return n_classes; }
    int evaluate(const double* x, bool want_hessian, PointResult& r) override {
        ++calls;
        const size_t m = a.size();
        r.gradient.assign(m, 0.0);
        r.hessian.assign(want_hessian ? m * m : 0, 0.0);
        r.code = veto ? veto(x) : 0;
        if (r.code != 0) return r.code;
        r.loglik = shift;
        for (size_t i = 0; i < m; ++i) {
            if (a[i] == 0 && u[i] == 0) continue;
            r.loglik += (a[i] > 0 ? a[i] * std::log(x[i]) : 0.0) + (u[i] > 0 ? u[i] * std::log(1 - x[i]) : 0.0);
            r.gradient[i] = a[i] / x[i] - u[i] / (1 - x[i]);
            if (want_hessian) r.hessian[i * m + i] = -a[i] / (x[i] * x[i]) - u[i] / ((1 - x[i]) * (1 - x[i]));
        }
        return 0;
    }
};

// One class, the three penetrances from these counts, p fixed (no data on it).
Binomial one_class(std::array<double, 3> affected, std::array<double, 3> unaffected) {
    return Binomial(1, {affected[0], affected[1], affected[2], 0}, {unaffected[0], unaffected[1], unaffected[2], 0});
}

ModelMap compiled(const ModelSpec& setup) {
    ModelMap lm;
    std::string error;
    EXPECT_TRUE(compile_model(setup, &lm, &error)) << error;
    return lm;
}

ModelSpec single(Restriction r = Restriction::free, std::array<double, 3> fixed = {not_fixed, not_fixed, not_fixed}) {
    ModelSpec s;
    s.classes[0].restriction = r;
    s.classes[0].fixed = fixed;
    s.freq = 0.3;
    return s;
}

double binomial_se(double affected, double total) {
    const double q = affected / total;
    return std::sqrt(q * (1 - q) / total);
}

// ---- Models --------------------------------------------------------------

struct NamesCase {
    const char* what;
    ModelSpec setup;
    std::vector<std::string> names;
};

ModelSpec two_classes(Restriction a, Restriction b, int b_same_as, bool freq) {
    ModelSpec s;
    s.classes = {ClassModel{"boys", a, {not_fixed, not_fixed, not_fixed}, -1},
                 ClassModel{"girls", b, {not_fixed, not_fixed, not_fixed}, b_same_as}};
    s.estimate_freq = freq;
    return s;
}

TEST(FitModel, ParameterNames) {
    ModelSpec fixed_girl = two_classes(Restriction::free, Restriction::recessive, -1, false);
    fixed_girl.classes[1].fixed[2] = 0.9;
    const NamesCase cases[] = {
        {"one class", single(), {"pen0", "pen1", "pen2"}},
        {"dominant", single(Restriction::dominant), {"pen0", "pen1=pen2"}},
        {"recessive", single(Restriction::recessive), {"pen0=pen1", "pen2"}},
        {"additive", single(Restriction::additive), {"pen0", "pen2"}},
        {"two classes and p", two_classes(Restriction::free, Restriction::dominant, -1, true),
         {"boys.pen0", "boys.pen1", "boys.pen2", "girls.pen0", "girls.pen1=girls.pen2", "freq"}},
        {"girls share the boys' penetrances", two_classes(Restriction::free, Restriction::free, 0, false),
         {"boys.pen0=girls.pen0", "boys.pen1=girls.pen1", "boys.pen2=girls.pen2"}},
        {"a shared class passes its restriction on", two_classes(Restriction::free, Restriction::dominant, 0, false),
         {"boys.pen0=girls.pen0", "boys.pen1=boys.pen2=girls.pen1=girls.pen2"}},
        {"recessive girls with pen2 fixed", fixed_girl,
         {"boys.pen0", "boys.pen1", "boys.pen2", "girls.pen0=girls.pen1"}},
    };
    for (const NamesCase& c : cases) {
        const ModelMap lm = compiled(c.setup);
        EXPECT_EQ(lm.names, c.names) << c.what;
        EXPECT_EQ(lm.m, 3 * static_cast<int>(c.setup.classes.size()) + 1) << c.what;
    }
}

TEST(FitModel, MapKeepsRestrictionsTiesAndBounds) {
    // Girls dominant and shared with the boys, p estimated: x follows theta
    // exactly, the restriction holds in both classes, and every corner of the
    // box stays inside [eps, 1 - eps].
    const ModelMap lm = compiled(two_classes(Restriction::free, Restriction::dominant, 0, true));
    ASSERT_EQ(lm.size(), 3);
    const double theta[3] = {0.1, 0.7, 0.4};
    std::vector<double> x(7);
    lm.natural(theta, x.data());
    EXPECT_EQ(x, (std::vector<double>{0.1, 0.7, 0.7, 0.1, 0.7, 0.7, 0.4}));
    for (int corner = 0; corner < 8; ++corner) {
        double t[3];
        for (int j = 0; j < 3; ++j) t[j] = (corner >> j) & 1 ? lm.upper[static_cast<size_t>(j)] : lm.lower[static_cast<size_t>(j)];
        lm.natural(t, x.data());
        for (double v : x) {
            EXPECT_GE(v, eps - 1e-15);
            EXPECT_LE(v, 1 - eps + 1e-15);
        }
    }
    // Chain rule: the gradient in theta sums the natural scores it drives.
    const double g[7] = {1, 2, 3, 4, 5, 6, 7};
    double gt[3];
    lm.chain_gradient(theta, g, gt);
    EXPECT_EQ(gt[0], 1 + 4);
    EXPECT_EQ(gt[1], 2 + 3 + 5 + 6);
    EXPECT_EQ(gt[2], 7);
    // A'HA with H = I counts how many natural parameters follow each theta.
    std::vector<double> h(49, 0.0), ht(9);
    for (int i = 0; i < 7; ++i) h[static_cast<size_t>(i * 8)] = 1.0;
    lm.chain_hessian(theta, g, h.data(), ht.data());
    EXPECT_EQ(ht, (std::vector<double>{2, 0, 0, 0, 4, 0, 0, 0, 1}));
    // A fixed p is an offset, not a parameter.
    const ModelMap fixed_p = compiled(single());
    lm.natural(theta, x.data());
    std::vector<double> y(4);
    fixed_p.natural(theta, y.data());
    EXPECT_EQ(y[3], 0.3);
    EXPECT_EQ(fixed_p.relation(3), "fixed");
}

// One class: each restriction with fixed values, as the map from the free
// parameters to the penetrances, the penetrances that stop varying, and how
// each follows theta.
struct MapCase {
    const char* what;
    Restriction restriction;
    std::array<double, 3> fixed;
    std::vector<std::string> names;        // of theta
    std::vector<double> theta;             // a point in them
    std::array<double, 3> pen;             // the penetrances it gives
    std::array<char, 3> varies;
    std::array<const char*, 3> relations;  // of pen0, pen1, pen2
};

TEST(FitModel, MapsParametersToPenetrances) {
    const double no = not_fixed;
    const MapCase cases[] = {
        {"free", Restriction::free, {no, no, no}, {"pen0", "pen1", "pen2"}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3},
         {1, 1, 1}, {"pen0", "pen1", "pen2"}},
        {"dominant", Restriction::dominant, {no, no, no}, {"pen0", "pen1=pen2"}, {0.1, 0.6}, {0.1, 0.6, 0.6},
         {1, 1, 1}, {"pen0", "pen2", "pen2"}},
        {"recessive", Restriction::recessive, {no, no, no}, {"pen0=pen1", "pen2"}, {0.1, 0.6}, {0.1, 0.1, 0.6},
         {1, 1, 1}, {"pen0", "pen0", "pen2"}},
        {"additive", Restriction::additive, {no, no, no}, {"pen0", "pen2"}, {0.1, 0.5}, {0.1, 0.3, 0.5},
         {1, 1, 1}, {"pen0", "0.5*pen0 + 0.5*pen2", "pen2"}},
        {"free, pen0 fixed", Restriction::free, {0.01, no, no}, {"pen1", "pen2"}, {0.4, 0.9}, {0.01, 0.4, 0.9},
         {0, 1, 1}, {"fixed", "pen1", "pen2"}},
        {"dominant, pen2 fixed fixes pen1", Restriction::dominant, {no, no, 0.7}, {"pen0"}, {0.2}, {0.2, 0.7, 0.7},
         {1, 0, 0}, {"pen0", "fixed", "fixed"}},
        {"recessive, pen0 fixed", Restriction::recessive, {0.05, no, no}, {"pen2"}, {0.8}, {0.05, 0.05, 0.8},
         {0, 0, 1}, {"fixed", "fixed", "pen2"}},
        {"additive, pen1 fixed ties pen2 to pen0", Restriction::additive, {no, 0.4, no}, {"pen0"}, {0.1},
         {0.1, 0.4, 0.7}, {1, 0, 1}, {"pen0", "fixed", "0.8 - pen0"}},
        {"additive, pen0 and pen2 fixed", Restriction::additive, {0.2, no, 0.6}, {}, {}, {0.2, 0.4, 0.6},
         {0, 0, 0}, {"fixed", "fixed", "fixed"}},
        {"everything fixed", Restriction::free, {0.0, 0.5, 1.0}, {}, {}, {0.0, 0.5, 1.0}, {0, 0, 0},
         {"fixed", "fixed", "fixed"}},
        {"dominant, consistent double fix", Restriction::dominant, {no, 0.3, 0.3}, {"pen0"}, {0.1}, {0.1, 0.3, 0.3},
         {1, 0, 0}, {"pen0", "fixed", "fixed"}},
    };
    for (const MapCase& c : cases) {
        const ModelMap lm = compiled(single(c.restriction, c.fixed));
        ASSERT_EQ(lm.names, c.names) << c.what;
        std::vector<double> x(4);
        lm.natural(c.theta.data(), x.data());
        for (int i = 0; i < 3; ++i) {
            const auto k = static_cast<size_t>(i);
            EXPECT_NEAR(x[k], c.pen[k], 1e-15) << c.what << " pen" << i;
            EXPECT_EQ(lm.varies[k], c.varies[k]) << c.what << " pen" << i;
            EXPECT_EQ(lm.relation(i), c.relations[k]) << c.what << " pen" << i;
        }
        // Every corner of the box keeps the penetrances that vary inside
        // [eps, 1 - eps]; fixed ones may sit anywhere in [0, 1].
        const int k = lm.size();
        for (int corner = 0; k > 0 && corner < (1 << k); ++corner) {
            std::vector<double> t(static_cast<size_t>(k));
            for (int j = 0; j < k; ++j)
                t[static_cast<size_t>(j)] = (corner >> j) & 1 ? lm.upper[static_cast<size_t>(j)] : lm.lower[static_cast<size_t>(j)];
            lm.natural(t.data(), x.data());
            for (size_t i = 0; i < 3; ++i) {
                if (!lm.varies[i]) continue;
                EXPECT_GE(x[i], eps - 1e-15) << c.what;
                EXPECT_LE(x[i], 1 - eps + 1e-15) << c.what;
            }
        }
    }
}

TEST(FitModel, AdditiveWithPen1FixedNarrowsTheRangeOfPen0) {
    // pen2 = 0.4 - pen0 must stay >= eps, so pen0 <= 0.4 - eps.
    const ModelMap lm = compiled(single(Restriction::additive, {not_fixed, 0.2, not_fixed}));
    ASSERT_EQ(lm.size(), 1);
    EXPECT_DOUBLE_EQ(lm.lower[0], eps);
    EXPECT_NEAR(lm.upper[0], 0.4 - eps, 1e-15);
    EXPECT_EQ(lm.relation(2), "0.4 - pen0");
}

TEST(FitModel, RestrictionNames) {
    for (Restriction r : {Restriction::free, Restriction::dominant, Restriction::recessive, Restriction::additive}) {
        Restriction back = Restriction::free;
        ASSERT_TRUE(parse_restriction(restriction_name(r), &back)) << restriction_name(r);
        EXPECT_EQ(back, r);
    }
    Restriction untouched = Restriction::dominant;
    EXPECT_FALSE(parse_restriction("codominant", &untouched));
    EXPECT_EQ(untouched, Restriction::dominant);
}

TEST(FitModel, ContradictionsAndBadValuesAreRefused) {
    struct Bad {
        ModelSpec setup;
        const char* error;
    };
    ModelSpec tie_clash = two_classes(Restriction::free, Restriction::free, 0, false);
    tie_clash.classes[0].fixed[0] = 0.1;
    tie_clash.classes[1].fixed[0] = 0.2;
    ModelSpec bad_tie = two_classes(Restriction::free, Restriction::free, 5, false);
    ModelSpec bad_p = single();
    bad_p.freq = 1.5;
    const Bad cases[] = {
        {single(Restriction::dominant, {not_fixed, 0.3, 0.4}), "the fixed values contradict the dominant model"},
        {single(Restriction::recessive, {0.1, 0.2, not_fixed}), "the fixed values contradict the recessive model"},
        {single(Restriction::additive, {0.1, 0.2, 0.4}), "the fixed values contradict the additive model"},
        {single(Restriction::additive, {0.9, 0.1, not_fixed}), "pen2 would be -0.7, outside [0, 1]"},
        {single(Restriction::additive, {not_fixed, 0.0, not_fixed}), "the fixed values leave no admissible value of pen0"},
        {single(Restriction::free, {1.2, not_fixed, not_fixed}), "the fixed value 1.2 of pen0 is outside [0, 1]"},
        {tie_clash, "the fixed values contradict the restrictions and shared penetrances of the classes"},
        {bad_tie, "class girls shares the penetrances of a class that does not exist"},
        {bad_p, "the allele frequency 1.5 is outside [0, 1]"},
    };
    for (const Bad& c : cases) {
        ModelMap lm;
        std::string error;
        EXPECT_FALSE(compile_model(c.setup, &lm, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// ---- The optimiser on known optima -------------------------------------

TEST(FitEngine, InteriorOptimumWithBinomialErrors) {
    Binomial b = one_class({5, 60, 90}, {95, 140, 30});
    const FitResult r = fit(compiled(single()), b);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_FALSE(r.information_singular);
    EXPECT_LE(r.decrement, 1e-16);
    const double n[3] = {100, 200, 120};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.theta[i], b.a[i] / n[i], 1e-9);
        EXPECT_NEAR(r.se[i], binomial_se(b.a[i], n[i]), 1e-8);
        EXPECT_EQ(r.se_x[i], r.se[i]);
        EXPECT_EQ(r.at_bound[i], 0);
    }
    EXPECT_TRUE(std::isnan(r.se_x[3])) << "a fixed p has no standard error";
    EXPECT_EQ(r.runs.size(), 4u) << "three starts that agree, then the polish";
    EXPECT_EQ(r.starts_at_best, 3);
    EXPECT_LT(r.evaluations, 60) << "Newton needs few points";
}

TEST(FitEngine, RestrictedModelsPool) {
    Binomial b = one_class({5, 60, 90}, {95, 140, 30});
    const FitResult dom = fit(compiled(single(Restriction::dominant)), b);
    EXPECT_TRUE(dom.converged);
    EXPECT_NEAR(dom.x[1], 150.0 / 320.0, 1e-9);
    EXPECT_EQ(dom.x[1], dom.x[2]);
    EXPECT_NEAR(dom.se_x[2], binomial_se(150, 320), 1e-8);
    const FitResult add = fit(compiled(single(Restriction::additive)), b);
    EXPECT_TRUE(add.converged);
    EXPECT_NEAR(add.x[1], 0.5 * (add.x[0] + add.x[2]), 1e-15);
    // Stationary along (1, 1/2, 0) and (0, 1/2, 1), and the delta method for pen1.
    PointResult at;
    b.evaluate(add.x.data(), false, at);
    EXPECT_NEAR(at.gradient[0] + 0.5 * at.gradient[1], 0, 1e-6);
    EXPECT_NEAR(at.gradient[2] + 0.5 * at.gradient[1], 0, 1e-6);
    const auto& c = add.covariance;
    EXPECT_NEAR(add.se_x[1], 0.5 * std::sqrt(c[0] + c[3] + 2 * c[1]), 1e-12);
}

TEST(FitEngine, FixedValuesAreKeptExactly) {
    Binomial b = one_class({5, 60, 90}, {95, 140, 30});
    const FitResult r = fit(compiled(single(Restriction::free, {0.2, not_fixed, not_fixed})), b);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_EQ(r.x[0], 0.2);
    EXPECT_TRUE(std::isnan(r.se_x[0])) << "a fixed value has no standard error";
    EXPECT_NEAR(r.x[1], 0.3, 1e-9);
    EXPECT_NEAR(r.x[2], 0.75, 1e-9);
    const FitResult all = fit(compiled(single(Restriction::free, {0.1, 0.2, 0.3})), b);
    EXPECT_TRUE(all.converged) << all.status;
    EXPECT_EQ(std::vector<double>(all.x.begin(), all.x.begin() + 3), (std::vector<double>{0.1, 0.2, 0.3}));
}

TEST(FitEngine, OptimaOnBoundsAndCorners) {
    struct Case {
        const char* what;
        std::array<double, 3> a, u;
        std::array<int, 3> bound;  // expected at_bound
    };
    const Case cases[] = {
        {"pen0 on its lower bound", {0, 60, 90}, {100, 140, 30}, {-1, 0, 0}},
        {"pen2 on its upper bound", {5, 60, 90}, {95, 140, 0}, {0, 0, 1}},
        {"a corner", {0, 60, 90}, {100, 140, 0}, {-1, 0, 1}},
        {"all three at bounds", {0, 50, 0}, {10, 0, 10}, {-1, 1, -1}},
    };
    for (const Case& c : cases) {
        Binomial b = one_class(c.a, c.u);
        const FitResult r = fit(compiled(single()), b);
        EXPECT_TRUE(r.converged) << c.what << ": " << r.status;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.at_bound[i], c.bound[i]) << c.what << " pen" << i;
            if (c.bound[i] != 0) {
                EXPECT_EQ(r.theta[i], c.bound[i] < 0 ? eps : 1 - eps) << c.what;
                EXPECT_TRUE(std::isnan(r.se[i])) << c.what << ": no standard error at a bound";
                EXPECT_TRUE(std::isnan(r.se_x[i])) << c.what;
            } else {
                const double n = c.a[i] + c.u[i];
                EXPECT_NEAR(r.theta[i], c.a[i] / n, 1e-9) << c.what;
                EXPECT_NEAR(r.se[i], binomial_se(c.a[i], n), 1e-8) << c.what;
            }
        }
        EXPECT_FALSE(r.information_singular) << c.what;
    }
}

TEST(FitEngine, FlatDirectionIsFlaggedSingular) {
    // ln L depends on pen0 + pen1 only.
    struct Flat : Objective {
        int classes() const override { return 1; }
        int evaluate(const double* x, bool want_hessian, PointResult& r) override {
            const double s = 0.5 * (x[0] + x[1]);
            r.loglik = 30 * std::log(s) + 70 * std::log(1 - s) + 20 * std::log(x[2]) + 20 * std::log(1 - x[2]);
            const double gs = 0.5 * (30 / s - 70 / (1 - s)), hs = 0.25 * (-30 / (s * s) - 70 / ((1 - s) * (1 - s)));
            r.gradient = {gs, gs, 20 / x[2] - 20 / (1 - x[2]), 0};
            r.hessian.assign(want_hessian ? 16 : 0, 0.0);
            if (want_hessian) {
                r.hessian[0] = r.hessian[1] = r.hessian[4] = r.hessian[5] = hs;
                r.hessian[10] = -20 / (x[2] * x[2]) - 20 / ((1 - x[2]) * (1 - x[2]));
            }
            return r.code = 0;
        }
    } flat;
    const FitResult r = fit(compiled(single()), flat);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_NEAR(r.x[0] + r.x[1], 0.6, 1e-8);
    EXPECT_NEAR(r.x[2], 0.5, 1e-8);
    EXPECT_TRUE(r.information_singular);
    EXPECT_EQ(r.information, "the information is singular: ln L is flat along pen0, pen1");
    EXPECT_NE(r.status.find("flat along pen0, pen1"), std::string::npos) << r.status;
    EXPECT_TRUE(r.covariance.empty());
    for (double s : r.se) EXPECT_TRUE(std::isnan(s));
}

TEST(FitEngine, StepsBackFromImpossibleRegions) {
    // L = 0 wherever pen0 or pen1 > 0.6 or pen0 + pen2 > 1.6: the mirrored
    // ramp (0.8, 0.5, 0.2) begins there and Newton's first steps from the
    // others may overshoot into it.
    Binomial b = one_class({1, 55, 80}, {99, 45, 20});  // optimum (0.01, 0.55, 0.8)
    int vetoed = 0;
    b.veto = [&](const double* x) {
        const bool impossible = x[0] > 0.6 || x[1] > 0.6 || x[0] + x[2] > 1.6;
        vetoed += impossible;
        return impossible ? PEDPOLY_ERR_IMPOSSIBLE : 0;
    };
    const FitResult r = fit(compiled(single()), b);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_GT(vetoed, 0);
    EXPECT_NEAR(r.x[0], 0.01, 1e-9);
    EXPECT_NEAR(r.x[1], 0.55, 1e-9);
    EXPECT_NEAR(r.x[2], 0.8, 1e-9);
    for (const StartRun& run : r.runs) EXPECT_TRUE(run.converged) << run.status;
}

TEST(FitEngine, ImpossibleEverywhereOrErrorsNeverConverge) {
    Binomial nowhere = one_class({5, 60, 90}, {95, 140, 30});
    nowhere.veto = [](const double*) { return PEDPOLY_ERR_IMPOSSIBLE; };
    const FitResult none = fit(compiled(single()), nowhere);
    EXPECT_FALSE(none.converged);
    EXPECT_FALSE(std::isfinite(none.loglik));

    Binomial broken = one_class({5, 60, 90}, {95, 140, 30});
    broken.veto = [](const double*) { return PEDPOLY_ERR_NO_MEMORY; };
    const FitResult stop = fit(compiled(single()), broken);
    EXPECT_FALSE(stop.converged);
    EXPECT_EQ(stop.code, PEDPOLY_ERR_NO_MEMORY);
    EXPECT_EQ(broken.calls, 1) << "an error other than L = 0 stops the fit at once";

    // A log-probability above 0 is an inaccurate evaluation, never an optimum.
    Binomial above = one_class({5, 60, 90}, {95, 140, 30});
    above.shift = 1000.0;
    const FitResult r = fit(compiled(single()), above);
    EXPECT_FALSE(r.converged);
    EXPECT_NE(r.status.find("above 0"), std::string::npos) << r.status;
}

TEST(FitEngine, FurtherStartsOnlyWhenTheFirstDisagree) {
    // Two humps in pen0: a local one at 0.5 (where the centre start lands)
    // and a higher one at 0.9.
    struct Humps : Objective {
        int classes() const override { return 1; }
        int evaluate(const double* x, bool want_hessian, PointResult& r) override {
            const double t = x[0];
            const double g1 = std::exp(-200 * (t - 0.5) * (t - 0.5)), g2 = 3 * std::exp(-200 * (t - 0.9) * (t - 0.9));
            const double h = g1 + g2 + 1e-3;
            const double d1 = -400 * (t - 0.5) * g1 - 400 * (t - 0.9) * g2;
            const double d2 = (-400 + 160000 * (t - 0.5) * (t - 0.5)) * g1 + (-400 + 160000 * (t - 0.9) * (t - 0.9)) * g2;
            r.loglik = std::log(h);
            r.gradient.assign(4, 0.0);
            r.gradient[0] = d1 / h;
            r.hessian.assign(want_hessian ? 16 : 0, 0.0);
            if (want_hessian) r.hessian[0] = d2 / h - (d1 / h) * (d1 / h);
            for (size_t k = 1; k < 3; ++k) {
                r.loglik += 10 * std::log(x[k]) + 10 * std::log(1 - x[k]);
                r.gradient[k] = 10 / x[k] - 10 / (1 - x[k]);
                if (want_hessian) r.hessian[k * 5] = -10 / (x[k] * x[k]) - 10 / ((1 - x[k]) * (1 - x[k]));
            }
            return r.code = 0;
        }
    } humps;
    const ModelMap lm = compiled(single());
    FitOptions one;
    one.first_starts = 1;
    EXPECT_NEAR(fit(lm, humps, one).x[0], 0.5, 1e-6) << "the centre alone stays local";
    const FitResult r = fit(lm, humps);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.x[0], 0.9, 1e-6);
    EXPECT_GT(r.runs.size(), 4u) << "the first three disagree, so more run";
    EXPECT_GE(r.starts_at_best, 2);
    EXPECT_LT(r.starts_at_best, static_cast<int>(r.runs.size()) - 1);
    EXPECT_LT(r.best_other, r.loglik - 0.1);
}

TEST(FitEngine, TwoClassesSharedClassesAndAnEstimatedFrequency) {
    // Boys (a, u) and girls (a, u) per penetrance, then counts for p.
    const std::vector<double> a = {5, 60, 90, 15, 40, 70, 30}, u = {95, 140, 30, 85, 60, 50, 70};
    Binomial b(2, a, u);
    const FitResult apart = fit(compiled(two_classes(Restriction::free, Restriction::free, -1, true)), b);
    EXPECT_TRUE(apart.converged) << apart.status;
    ASSERT_EQ(apart.theta.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(apart.theta[i], a[i] / (a[i] + u[i]), 1e-9) << i;
        EXPECT_NEAR(apart.se[i], binomial_se(a[i], a[i] + u[i]), 1e-8) << i;
    }
    const FitResult shared = fit(compiled(two_classes(Restriction::free, Restriction::free, 0, true)), b);
    EXPECT_TRUE(shared.converged);
    ASSERT_EQ(shared.theta.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        const double pooled = (a[i] + a[i + 3]) / (a[i] + u[i] + a[i + 3] + u[i + 3]);
        EXPECT_NEAR(shared.x[i], pooled, 1e-9);
        EXPECT_EQ(shared.x[i + 3], shared.x[i]);
        EXPECT_EQ(shared.se_x[i + 3], shared.se_x[i]);
    }
    EXPECT_NEAR(shared.x[6], 0.3, 1e-9);
    EXPECT_NEAR(shared.se[3], binomial_se(30, 100), 1e-8);
}

TEST(FitEngine, WarmStartedRefitsAndProfiles) {
    // The binomial is separable: holding pen1 leaves the others at their
    // maxima, and the profile is the pen1 term alone plus a constant.
    Binomial b = one_class({5, 60, 90}, {95, 140, 30});
    const ModelMap lm = compiled(single());
    const FitResult best = fit(lm, b);
    const FitResult held = refit_with_fixed(lm, b, 1, 0.4, best.theta);
    EXPECT_TRUE(held.converged) << held.status;
    EXPECT_EQ(held.theta[1], 0.4);
    EXPECT_NEAR(held.theta[0], 0.05, 1e-9);
    EXPECT_NEAR(held.theta[2], 0.75, 1e-9);
    EXPECT_TRUE(std::isnan(held.se[1]));
    EXPECT_NEAR(held.se[0], binomial_se(5, 100), 1e-8);
    EXPECT_LT(held.evaluations, 8) << "a warm start needs few points";

    const std::vector<double> values = {0.1, 0.25, 0.3, 0.35, 0.6};
    const std::vector<double> prof = profile_loglik(lm, b, best, 1, values);
    ASSERT_EQ(prof.size(), values.size());
    const double rest = best.loglik - (60 * std::log(0.3) + 140 * std::log(0.7));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(prof[i], rest + 60 * std::log(values[i]) + 140 * std::log(1 - values[i]), 1e-8) << values[i];
    EXPECT_EQ(refit_with_fixed(lm, b, 1, 1.5, best.theta).code, PEDPOLY_ERR_BAD_ARGUMENT);
}

TEST(FitEngine, ErrorsAtAGivenPointAndTheAccuracyFlag) {
    // standard_errors() at the estimate repeats the fit's errors from one point.
    Binomial b = one_class({5, 60, 90}, {95, 140, 30});
    const ModelMap lm = compiled(single());
    const FitResult best = fit(lm, b);
    const int before = b.calls;
    const FitResult at = standard_errors(lm, b, best.theta);
    EXPECT_EQ(b.calls - before, 1);
    EXPECT_EQ(at.loglik, best.loglik);
    EXPECT_EQ(at.se, best.se);
    EXPECT_TRUE(at.converged);
    // Away from the optimum the decrement says it is not one.
    EXPECT_FALSE(standard_errors(lm, b, {0.2, 0.2, 0.2}).converged);

    // An objective that cannot meet its tolerance at the estimate is reported as such.
    struct Rough : Binomial {
        using Binomial::Binomial;
        int evaluate(const double* x, bool want_hessian, PointResult& r) override {
            Binomial::evaluate(x, want_hessian, r);
            r.accurate = x[1] < 0.25;
            return r.code;
        }
    } rough(1, {5, 60, 90, 0}, {95, 140, 30, 0});
    const FitResult r = fit(lm, rough);
    EXPECT_FALSE(r.accurate);
    EXPECT_NE(r.status.find("accuracy"), std::string::npos) << r.status;
    EXPECT_TRUE(fit(lm, b).accurate);
}

TEST(FitEngine, ProfileIntervals) {
    // Separable binomial: the profile of pen1 is 60 ln v + 140 ln(1 - v) plus
    // a constant, so each end solves that drop exactly.
    Binomial b = one_class({0, 60, 90}, {100, 140, 30});
    const ModelMap lm = compiled(single());
    const FitResult best = fit(lm, b);
    auto drop_of = [](double v) { return 60 * std::log(v / 0.3) + 140 * std::log((1 - v) / 0.7); };
    const ProfileInterval ci = profile_interval(lm, b, best, 1);
    EXPECT_EQ(ci.code, 0);
    EXPECT_FALSE(ci.lower_is_bound || ci.upper_is_bound);
    EXPECT_LT(ci.lower, 0.3);
    EXPECT_GT(ci.upper, 0.3);
    EXPECT_NEAR(drop_of(ci.lower), -1.920729, 1e-5);
    EXPECT_NEAR(drop_of(ci.upper), -1.920729, 1e-5);
    EXPECT_NEAR(ci.upper - ci.lower, 2 * 1.959964 * binomial_se(60, 200), 0.01) << "close to Wald's here";
    // pen0 has its maximum on the lower bound: that end is the bound.
    const ProfileInterval at0 = profile_interval(lm, b, best, 0);
    EXPECT_TRUE(at0.lower_is_bound);
    EXPECT_EQ(at0.lower, eps);
    EXPECT_NEAR(100 * std::log((1 - at0.upper) / (1 - eps)), -1.920729, 1e-5);
    EXPECT_EQ(profile_interval(lm, b, best, 7).code, PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_LT(ci.evaluations, 150) << "warm starts keep each refit to a few points";
}

TEST(FitEngine, NothingFree) {
    Binomial b = one_class({5, 60, 90}, {95, 140, 30});
    const FitResult r = fit(compiled(single(Restriction::free, {0.1, 0.2, 0.3})), b);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_TRUE(r.theta.empty());
    EXPECT_EQ(r.x, (std::vector<double>{0.1, 0.2, 0.3, 0.3}));
    EXPECT_EQ(r.evaluations, 1);
}

TEST(FitEngine, StartingPointsAreDistinctAndInsideTheCube) {
    for (size_t k = 1; k <= 10; ++k) {
        const auto starts = unit_starts(k, 12);
        ASSERT_EQ(starts.size(), 12u);
        // Off the diagonal first (equal penetrances are a stationary point): a ramp up, then its mirror.
        if (k > 1) {
            EXPECT_EQ(starts[0].front(), 0.2);
            EXPECT_EQ(starts[0].back(), 0.8);
            EXPECT_NE(starts[0][0], starts[0][1]);
        }
        for (size_t j = 0; j < k; ++j) EXPECT_DOUBLE_EQ(starts[1][j], 1.0 - starts[0][j]);
        const std::vector<double> centre(k, 0.5);
        if (k <= 3) {
            EXPECT_NE(std::find(starts.begin(), starts.end(), centre), starts.end()) << "the centre, after the corners";
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            for (double v : starts[i]) {
                EXPECT_GT(v, 0.0);
                EXPECT_LT(v, 1.0);
            }
            for (size_t j = 0; j < i; ++j) EXPECT_NE(starts[i], starts[j]) << k << ": " << i << " " << j;
        }
    }
}

TEST(FitEngine, SmallMatrixInverse) {
    std::vector<double> inv;
    ASSERT_TRUE(invert_spd({4, 2, 2, 3}, 2, 1e-12, &inv));
    EXPECT_NEAR(inv[0], 3.0 / 8, 1e-15);
    EXPECT_NEAR(inv[1], -2.0 / 8, 1e-15);
    EXPECT_NEAR(inv[3], 4.0 / 8, 1e-15);
    EXPECT_FALSE(invert_spd({1, 2, 2, 1}, 2, 1e-12, &inv));
    EXPECT_FALSE(invert_spd({1, 1, 1, 1 + 1e-14}, 2, 1e-10, &inv)) << "nearly singular";
}


// ---- Data-driven starts ---------------------------------------------------

// Expected pair counts of a one-locus model, by enumerating genotypes (an
// oracle independent of the variance decomposition the starts use).
FamilyMoments expected_moments(const std::array<double, 3>& pen, double p, double scale) {
    const double q = 1 - p, w[3] = {p * p, 2 * p * q, q * q};
    auto transmit2 = [](int g) { return g / 2.0; };  // chance a parent of genotype g passes allele 2
    auto child = [&](int gf, int gm, int g) {
        const double a = transmit2(gf), b = transmit2(gm);
        const double t[3] = {(1 - a) * (1 - b), a * (1 - b) + (1 - a) * b, a * b};
        return t[g];
    };
    double k = 0, pc = 0, sib = 0;
    for (int g = 0; g < 3; ++g) k += w[g] * pen[g];
    for (int gf = 0; gf < 3; ++gf)
        for (int gm = 0; gm < 3; ++gm) {
            double one = 0;
            for (int g = 0; g < 3; ++g) {
                pc += w[gf] * w[gm] * child(gf, gm, g) * pen[gf] * pen[g];
                one += child(gf, gm, g) * pen[g];
            }
            sib += w[gf] * w[gm] * one * one;
        }
    FamilyMoments m;
    m.phenotyped = m.parent_child = m.sibs = static_cast<long long>(scale);
    m.affected = std::llround(k * scale);
    m.parent_child_affected = std::llround(pc * scale);
    m.sibs_affected = std::llround(sib * scale);
    return m;
}

TEST(FitStarts, MomentsGiveBackTheModelTheyCameFrom) {
    struct Case {
        std::array<double, 3> pen;
        double p;
    };
    // Additive and partly dominant, allele 2 raising the risk: given back.
    const Case cases[] = {{{0.1, 0.4, 0.7}, 0.5}, {{0.05, 0.5, 0.7}, 0.6}, {{0.05, 0.6, 0.9}, 0.5}};
    for (const Case& c : cases) {
        const FamilyMoments m = expected_moments(c.pen, c.p, 1e12);
        const auto starts = moment_starts(m, 2, c.p);
        const bool additive = c.pen[1] == 0.4;
        ASSERT_EQ(starts.size(), additive ? 2u : 4u) << "both risk alleles; both signs of the dominance when there is some";
        ASSERT_EQ(starts[0].size(), 7u) << "3 per class, then p";
        EXPECT_EQ(starts[0][6], c.p);
        for (int g = 0; g < 3; ++g) {
            EXPECT_NEAR(starts[0][g], c.pen[g], 1e-4) << c.pen[0] << "," << c.pen[1] << "," << c.pen[2] << " g" << g;
            EXPECT_EQ(starts[0][3 + g], starts[0][g]) << "every class the same";
        }
        // The other way round: allele 1 raises the risk.
        EXPECT_GT(starts[1][0], starts[1][2]);
    }
    // The heterozygote below the homozygotes' mean: the moments do not tell
    // the sign of the dominance, so the first start has the same moments
    // with the heterozygote above it, and the third is the model itself.
    const std::array<double, 3> recessive{0.3, 0.4, 0.9};
    const FamilyMoments m = expected_moments(recessive, 0.5, 1e12);
    const auto starts = moment_starts(m, 1, 0.5);
    ASSERT_EQ(starts.size(), 4u);
    const FamilyMoments back = expected_moments({starts[0][0], starts[0][1], starts[0][2]}, 0.5, 1e12);
    EXPECT_NEAR(back.affected * 1e-12, m.affected * 1e-12, 1e-9);
    EXPECT_NEAR(back.parent_child_affected * 1e-12, m.parent_child_affected * 1e-12, 1e-9);
    EXPECT_NEAR(back.sibs_affected * 1e-12, m.sibs_affected * 1e-12, 1e-9);
    EXPECT_GT(starts[0][1], 0.5 * (starts[0][0] + starts[0][2]));
    for (int g = 0; g < 3; ++g) EXPECT_NEAR(starts[2][g], recessive[g], 1e-4) << g;
    EXPECT_GT(starts[3][0], starts[3][2]);
}

TEST(FitStarts, NoFamilialCovarianceStillStartsOffTheDiagonal) {
    // Equal penetrances are a stationary point: the start keeps some effect.
    const auto starts = moment_starts(expected_moments({0.3, 0.3, 0.3}, 0.5, 1e9), 1, 0.5);
    ASSERT_EQ(starts.size(), 2u) << "no dominance variance: one sign of it";
    EXPECT_LT(starts[0][0], starts[0][2]);
    EXPECT_GT(starts[1][0], starts[1][2]);
    // Nobody phenotyped, or p on its bound: no start.
    EXPECT_TRUE(moment_starts(FamilyMoments{}, 1, 0.5).empty());
    EXPECT_TRUE(moment_starts(expected_moments({0.1, 0.4, 0.7}, 0.5, 1e6), 1, 1.0).empty());
}

TEST(FitStarts, PairsAreCountedFromTheParentsRows) {
    // Rows: father 0 (affected), mother 1 (unaffected), children 2, 3, 4
    // (affected, affected, unknown), a child 5 of 2 and an outside mother 6
    // (unknown status), 5 affected.
    const int father[] = {-1, -1, 0, 0, 0, 2, -1};
    const int mother[] = {-1, -1, 1, 1, 1, 6, -1};
    const int status[] = {2, 1, 2, 2, 0, 2, 0};
    FamilyMoments m;
    m.add_pedigree(7, father, mother, status, nullptr);
    EXPECT_EQ(m.phenotyped, 5);
    EXPECT_EQ(m.affected, 4);
    EXPECT_EQ(m.parent_child, 5) << "2 and 3 with both parents, 5 with its father";
    EXPECT_EQ(m.parent_child_affected, 3);
    EXPECT_EQ(m.sibs, 1) << "4 has no status";
    EXPECT_EQ(m.sibs_affected, 1);
    // Probands left out (under correction): row 2.
    const int proband[] = {0, 0, 1, 0, 0, 0, 0};
    FamilyMoments without;
    without.add_pedigree(7, father, mother, status, proband);
    EXPECT_EQ(without.phenotyped, 4);
    EXPECT_EQ(without.parent_child, 2);
    EXPECT_EQ(without.sibs, 0);
    without.add(m);
    EXPECT_EQ(without.phenotyped, 9);
}

TEST(FitStarts, TheObjectivesStartsRunFirst) {
    // A concave objective that also offers its affection counts.
    struct Counted : Binomial {
        explicit Counted(const Binomial& b) : Binomial(b) {}
        FamilyMoments counts;
        bool moments(FamilyMoments* out) const override {
            *out = counts;
            return true;
        }
    };
    Counted b(one_class({5, 60, 90}, {95, 140, 30}));
    b.counts = expected_moments({0.05, 0.3, 0.75}, 0.3, 1e9);
    const ModelMap lm = compiled(single());  // p fixed at 0.3
    const FitResult r = fit(lm, b);
    EXPECT_TRUE(r.converged) << r.status;
    const auto starts = moment_starts(b.counts, 1, 0.3);
    ASSERT_GE(r.runs.size(), 3u);
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(r.runs[i].start[j], starts[i][j]) << i << " " << j;
    EXPECT_EQ(r.runs.size(), 4u) << "three first starts that agree, then the polish";
    // Without them, the ramps off the diagonal come first.
    Binomial plain = one_class({5, 60, 90}, {95, 140, 30});
    const FitResult q = fit(lm, plain);
    EXPECT_NE(q.runs[0].start[0], q.runs[0].start[2]);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(q.x[i], r.x[i], 1e-12);
}

// ---- Real pedigrees ------------------------------------------------------

std::string source_dir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/..";
}

// The bundled example at p = 0.6, against the NLopt fitter the tool used
// before this engine (pedpoly fit examples/simulated_families.fam --freq 0.6,
// L-BFGS from 9 starts with a polish; 167 points).
TEST(FitEngineOnPedigrees, BundledExampleMatchesThePreviousFitter) {
    const std::vector<testing::FamPedigree> peds =
        testing::parse_fam(testing::read_file(source_dir() + "/examples/simulated_families.fam"));
    ASSERT_EQ(peds.size(), 400u);
    // The Hessian from differences of the score, and from the fused
    // polynomial pass (analytic; direct peels where a bound fails).
    testing::FamObjective differenced(peds, 0.6);
    testing::PolynomialObjective analytic(peds, 0.6);
    ModelSpec setup = single();
    setup.freq = 0.6;
    const double old_loglik = -3925.373197408642;
    const double old_pen[3] = {0.05413858015740904, 0.4113855692731362, 0.8367027384528769};
    const double old_se[3] = {0.016398618451874885, 0.023436621981776436, 0.03758232981583991};
    for (Objective* objective : {static_cast<Objective*>(&differenced), static_cast<Objective*>(&analytic)}) {
        const char* which = objective == &differenced ? "differenced" : "analytic";
        const FitResult r = fit(compiled(setup), *objective);
        EXPECT_TRUE(r.converged) << which << ": " << r.status;
        EXPECT_NEAR(r.loglik, old_loglik, 1e-6) << which;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(r.x[i], old_pen[i], 1e-3 * old_se[i]) << which << " pen" << i;
            EXPECT_NEAR(r.se[i], old_se[i], 1e-4 * old_se[i]) << which << " pen" << i;
        }
        // This data set has a second, lower optimum with pen2 on its lower bound.
        EXPECT_GT(r.runs.size(), 4u) << which;
        EXPECT_NEAR(r.best_other, -3929.414148, 1e-5) << which;
        EXPECT_LT(r.evaluations, 80) << which;
    }
}

// Two families whose maximum lies on pen2 = 1 (simulated: pedpoly simulate
// --families 2 --freq 0.6 --pen 0.1,0.5,0.9 --seed 131 --size 10-20). The
// previous fitter reached ln L -24.935137561043963 at pen2 = 1 - 1e-6 but
// gave no standard errors at all.
const char* two_families = R"(FAM1 1 17 18 1 1
FAM1 2 0 0 2 1
FAM1 3 1 2 1 2
FAM1 4 0 0 2 2
FAM1 5 3 4 1 1
FAM1 6 3 4 1 1
FAM1 7 3 4 1 2
FAM1 8 0 0 2 1
FAM1 9 5 8 2 1
FAM1 10 5 8 2 2
FAM1 11 5 8 1 2
FAM1 12 5 8 2 1
FAM1 13 0 0 2 2
FAM1 14 7 13 2 2
FAM1 15 7 13 1 2
FAM1 16 7 13 2 2
FAM1 17 0 0 1 2
FAM1 18 0 0 2 1
FAM2 1 0 0 1 2
FAM2 2 0 0 2 2
FAM2 3 1 2 2 1
FAM2 4 1 2 1 2
FAM2 5 1 2 1 1
FAM2 6 0 0 2 1
FAM2 7 5 6 2 1
FAM2 8 5 6 2 1
FAM2 9 13 14 1 1
FAM2 10 9 8 1 1
FAM2 11 9 8 2 1
FAM2 12 9 8 1 1
FAM2 13 0 0 1 1
FAM2 14 0 0 2 1
FAM2 15 13 14 2 1
FAM2 16 13 14 1 2
FAM2 17 0 0 1 1
FAM2 18 17 3 2 2
FAM2 19 17 3 1 1
FAM2 20 1 2 1 2
)";

TEST(FitEngineOnPedigrees, TwoFamiliesReachTheBoundOfPen2) {
    testing::FamObjective objective(testing::parse_fam(two_families), 0.6);
    ModelSpec setup = single();
    setup.freq = 0.6;
    const ModelMap lm = compiled(setup);
    const FitResult r = fit(lm, objective);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_EQ(r.at_bound[2], 1);
    EXPECT_EQ(r.x[2], 1 - eps);
    EXPECT_TRUE(std::isnan(r.se_x[2]));
    EXPECT_NEAR(r.loglik, -24.935137561043963, 1e-6);
    EXPECT_GE(r.loglik, -24.935137561043963 - 1e-9);
    EXPECT_NEAR(r.x[0], 0.13305206196419347, 1e-4);
    EXPECT_NEAR(r.x[1], 0.4319940616944815, 1e-4);
    EXPECT_TRUE(std::isfinite(r.se_x[0]) && std::isfinite(r.se_x[1])) << "pen0 and pen1 keep their errors";
    // Its profile interval ends on the bound, and pen0's is a proper one.
    const ProfileInterval ci2 = profile_interval(lm, objective, r, 2);
    EXPECT_TRUE(ci2.upper_is_bound);
    EXPECT_LT(ci2.lower, 0.99);
    const ProfileInterval ci0 = profile_interval(lm, objective, r, 0);
    EXPECT_EQ(ci0.code, 0);
    EXPECT_LT(ci0.lower, r.x[0]);
    EXPECT_GT(ci0.upper, r.x[0]);
    // The profile of pen2 still rises towards the bound.
    const std::vector<double> values = {0.8, 0.9, 0.99, 0.999};
    const std::vector<double> prof = profile_loglik(lm, objective, r, 2, values);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_LT(prof[i], r.loglik) << values[i];
        if (i > 0) {
            EXPECT_GT(prof[i], prof[i - 1]) << values[i];
        }
    }
}

}  // namespace
}  // namespace pedpoly::fit

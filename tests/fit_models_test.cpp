// The models of a segregation analysis as the engine fits them: sporadic
// classes (p and tau do not enter), a prevalence per class (the map then
// follows it, rationally in p when p is estimated), transmission models on
// a layout with tau; the map's derivatives against differences, fits
// against brute-force maxima and the Lagrange condition, a prevalence
// solved for another penetrance when the first comes to rest against its
// range, and a saddle left instead of reported as converged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "fit/engine.h"
#include "fit/model.h"
#include "pedpoly.h"

namespace pedpoly::fit {
namespace {

constexpr double eps = 1e-6;

// ln L = sum_i a_i ln x_i + u_i ln(1 - x_i) over the natural parameters
// (independent binomial counts), on a layout with or without tau.
struct Counts : Objective {
    core::ParameterLayout shape;
    std::vector<double> a, u;
    Counts(int classes, bool transmission, std::vector<double> affected, std::vector<double> unaffected)
        : shape(core::ParameterLayout::fixed_penetrances(classes, transmission)),
          a(std::move(affected)),
          u(std::move(unaffected)) {}
    int classes() const override { return shape.penetrance / 3; }
    int params() const override { return shape.size(); }
    int evaluate(const double* x, bool want_hessian, PointResult& r) override {
        const size_t m = a.size();
        r.gradient.assign(m, 0.0);
        r.hessian.assign(want_hessian ? m * m : 0, 0.0);
        r.loglik = 0.0;
        r.code = 0;
        for (size_t i = 0; i < m; ++i) {
            if (a[i] == 0 && u[i] == 0) continue;
            r.loglik += (a[i] > 0 ? a[i] * std::log(x[i]) : 0.0) + (u[i] > 0 ? u[i] * std::log(1 - x[i]) : 0.0);
            // Terms without counts stay out, so that 0 and 1 are values.
            if (a[i] > 0) {
                r.gradient[i] += a[i] / x[i];
                if (want_hessian) r.hessian[i * m + i] -= a[i] / (x[i] * x[i]);
            }
            if (u[i] > 0) {
                r.gradient[i] -= u[i] / (1 - x[i]);
                if (want_hessian) r.hessian[i * m + i] -= u[i] / ((1 - x[i]) * (1 - x[i]));
            }
        }
        return 0;
    }
    double at(const std::vector<double>& x) {
        PointResult r;
        evaluate(x.data(), false, r);
        return r.loglik;
    }
};

ModelSpec spec(Restriction r, double freq = 0.9, bool estimate = false, double prevalence = not_fixed) {
    ModelSpec s;
    s.classes[0].restriction = r;
    s.classes[0].prevalence = prevalence;
    s.freq = freq;
    s.estimate_freq = estimate;
    return s;
}

ModelMap compiled(const ModelSpec& s, bool transmission = false) {
    ModelMap map;
    std::string error;
    EXPECT_TRUE(compile_model(s, core::ParameterLayout::fixed_penetrances(static_cast<int>(s.classes.size()), transmission),
                              &map, &error))
        << error;
    return map;
}

double prevalence_at(const std::vector<double>& x, int cls, double p) {
    const double w[3] = {p * p, 2 * p * (1 - p), (1 - p) * (1 - p)};
    return w[0] * x[static_cast<size_t>(3 * cls)] + w[1] * x[static_cast<size_t>(3 * cls + 1)] +
           w[2] * x[static_cast<size_t>(3 * cls + 2)];
}

std::vector<double> natural(const ModelMap& map, const std::vector<double>& theta) {
    std::vector<double> x(static_cast<size_t>(map.m));
    map.natural(theta.data(), x.data());
    return x;
}

TEST(SegregationModels, NamesRelationsAndWhatEnters) {
    struct Case {
        const char* what;
        ModelSpec setup;
        bool tau;
        std::vector<std::string> names;
        std::vector<std::string> relations;  // of every natural parameter
    };
    ModelSpec none = spec(Restriction::free, 0.9, true);
    none.transmission = Transmission::none;
    ModelSpec equal = spec(Restriction::free);
    equal.transmission = Transmission::equal;
    ModelSpec general = spec(Restriction::free);
    general.transmission = Transmission::free;
    ModelSpec het = spec(Restriction::dominant);
    het.transmission = Transmission::het;
    ModelSpec sporadic_free_tau = spec(Restriction::sporadic, 0.9, true);
    sporadic_free_tau.transmission = Transmission::free;
    const Case cases[] = {
        {"sporadic, p asked for", spec(Restriction::sporadic, 0.9, true), false, {"pen0=pen1=pen2"},
         {"pen0", "pen0", "pen0", "not applicable"}},
        {"sporadic with free transmission", sporadic_free_tau, true, {"pen0=pen1=pen2"},
         {"pen0", "pen0", "pen0", "not applicable", "not applicable", "not applicable", "not applicable"}},
        {"Mendelian on a layout with tau", spec(Restriction::free), true, {"pen0", "pen1", "pen2"},
         {"pen0", "pen1", "pen2", "fixed", "fixed", "fixed", "fixed"}},
        {"no transmission, p estimated", none, true, {"pen0", "pen1", "pen2", "freq"},
         {"pen0", "pen1", "pen2", "freq", "1 - freq", "1 - freq", "1 - freq"}},
        {"equal transmission", equal, true, {"pen0", "pen1", "pen2", "tau"},
         {"pen0", "pen1", "pen2", "fixed", "tau", "tau", "tau"}},
        {"general transmission", general, true, {"pen0", "pen1", "pen2", "tau0", "tau1", "tau2"},
         {"pen0", "pen1", "pen2", "fixed", "tau0", "tau1", "tau2"}},
        {"het transmission, dominant", het, true, {"pen0", "pen1=pen2", "tau1"},
         {"pen0", "pen2", "pen2", "fixed", "fixed", "tau1", "fixed"}},
        {"additive with a prevalence, p fixed", spec(Restriction::additive, 0.9, false, 0.05), false, {"pen2"},
         {"from the prevalence 0.05", "from the prevalence 0.05", "pen2", "fixed"}},
        {"free with a prevalence, p estimated", spec(Restriction::free, 0.9, true, 0.05), false, {"pen1", "pen2", "freq"},
         {"from the prevalence 0.05", "pen1", "pen2", "freq"}},
    };
    for (const Case& c : cases) {
        const ModelMap map = compiled(c.setup, c.tau);
        EXPECT_EQ(map.names, c.names) << c.what;
        std::vector<std::string> relations;
        for (int i = 0; i < map.m; ++i) relations.push_back(map.relation(i));
        EXPECT_EQ(relations, c.relations) << c.what;
    }
    // Tau keeps [0, 1], its Mendelian values being its ends; p and the
    // penetrances keep eps from them.
    const ModelMap g = compiled(general, true);
    EXPECT_EQ(g.lower, (std::vector<double>{eps, eps, eps, 0, 0, 0}));
    EXPECT_EQ(g.upper, (std::vector<double>{1 - eps, 1 - eps, 1 - eps, 1, 1, 1}));
    EXPECT_EQ(natural(g, {0.1, 0.2, 0.3, 0, 0.5, 1}), (std::vector<double>{0.1, 0.2, 0.3, 0.9, 0, 0.5, 1}));
}

TEST(SegregationModels, PrevalenceHoldsAtEveryPointOfTheBox) {
    // p fixed: the map stays affine and its box keeps the solved penetrance
    // inside where it follows one parameter; p estimated: the solved one
    // follows p rationally. Either way x meets K wherever it is inside.
    struct Case {
        const char* what;
        ModelSpec setup;
        bool affine;
    };
    ModelSpec two = spec(Restriction::free, 0.7, true, 0.1);
    two.classes.push_back(two.classes[0]);
    two.classes[0].label = "a";
    two.classes[1].label = "b";
    two.classes[1].restriction = Restriction::recessive;
    two.classes[1].prevalence = 0.2;
    const Case cases[] = {
        {"dominant, p fixed", spec(Restriction::dominant, 0.8, false, 0.05), true},
        {"additive, p fixed", spec(Restriction::additive, 0.8, false, 0.05), true},
        {"free, p fixed", spec(Restriction::free, 0.8, false, 0.05), true},
        {"sporadic, p fixed", spec(Restriction::sporadic, 0.8, false, 0.05), true},
        {"dominant, p estimated", spec(Restriction::dominant, 0.8, true, 0.05), false},
        {"free, p estimated", spec(Restriction::free, 0.8, true, 0.3), false},
        {"two classes, p estimated", two, false},
    };
    for (const Case& c : cases) {
        const ModelMap map = compiled(c.setup);
        EXPECT_EQ(map.affine(), c.affine) << c.what;
        const size_t k = static_cast<size_t>(map.size());
        int inside = 0;
        for (int t = 0; t < 200; ++t) {
            std::vector<double> theta(k);
            for (size_t j = 0; j < k; ++j) {
                const double u = std::fmod(0.137 + 0.618034 * (t + 1) * (j + 1), 1.0);
                theta[j] = map.lower[j] + u * (map.upper[j] - map.lower[j]);
            }
            const std::vector<double> x = natural(map, theta);
            if (!map.inside(x.data())) continue;
            ++inside;
            const double p = x[static_cast<size_t>(map.layout.freq())];
            for (size_t cls = 0; cls < c.setup.classes.size(); ++cls)
                EXPECT_NEAR(prevalence_at(x, static_cast<int>(cls), p), c.setup.classes[cls].prevalence, 1e-12) << c.what;
            for (int i = 0; i < map.layout.penetrance; ++i) {
                EXPECT_GE(x[static_cast<size_t>(i)], eps - 1e-12) << c.what;
                EXPECT_LE(x[static_cast<size_t>(i)], 1 - eps + 1e-12) << c.what;
            }
        }
        EXPECT_GT(inside, 10) << c.what;
        EXPECT_TRUE(map.inside(natural(map, map.anchor).data())) << c.what << ": the anchor is a point of the model";
    }
}

TEST(SegregationModels, MapDerivativesMatchDifferences) {
    // F(x) = sum c_i x_i + d_i x_i^2 through the map: the chained gradient
    // and Hessian (J'HJ plus the map's curvature) against central
    // differences of F(x(theta)).
    ModelSpec two = spec(Restriction::free, 0.6, true, 0.15);
    two.classes.push_back(two.classes[0]);
    two.classes[0].label = "a";
    two.classes[1].label = "b";
    two.classes[1].restriction = Restriction::dominant;
    two.classes[1].prevalence = 0.25;
    const ModelSpec cases[] = {spec(Restriction::free, 0.6, true, 0.2), spec(Restriction::additive, 0.4, true, 0.1),
                               spec(Restriction::dominant, 0.7, true, 0.05), two};
    for (const ModelSpec& s : cases) {
        const ModelMap map = compiled(s);
        ASSERT_FALSE(map.affine());
        const size_t k = static_cast<size_t>(map.size()), m = static_cast<size_t>(map.m);
        std::vector<double> c(m), d(m);
        for (size_t i = 0; i < m; ++i) {
            c[i] = 0.3 + 0.7 * static_cast<double>(i);
            d[i] = -1.0 + 0.5 * static_cast<double>(i % 3);
        }
        auto F = [&](const std::vector<double>& theta) {
            const std::vector<double> x = natural(map, theta);
            double f = 0.0;
            for (size_t i = 0; i < m; ++i) f += c[i] * x[i] + d[i] * x[i] * x[i];
            return f;
        };
        const std::vector<double> theta = map.anchor;
        const std::vector<double> x = natural(map, theta);
        std::vector<double> g(m), h(m * m, 0.0), gt(k), ht(k * k);
        for (size_t i = 0; i < m; ++i) {
            g[i] = c[i] + 2 * d[i] * x[i];
            h[i * m + i] = 2 * d[i];
        }
        map.chain_gradient(theta.data(), g.data(), gt.data());
        map.chain_hessian(theta.data(), g.data(), h.data(), ht.data());
        const double step = 1e-4;
        for (size_t j = 0; j < k; ++j) {
            std::vector<double> up = theta, down = theta;
            up[j] += step;
            down[j] -= step;
            EXPECT_NEAR(gt[j], (F(up) - F(down)) / (2 * step), 1e-6) << s.classes[0].prevalence << " theta" << j;
            for (size_t l = 0; l < k; ++l) {
                std::vector<double> uu = up, ud = up, du = down, dd = down;
                uu[l] += step;
                ud[l] -= step;
                du[l] += step;
                dd[l] -= step;
                const double fd = (F(uu) - F(ud) - F(du) + F(dd)) / (4 * step * step);
                EXPECT_NEAR(ht[j * k + l], fd, 1e-4 * std::max(1.0, std::fabs(fd))) << "theta" << j << ",theta" << l;
            }
        }
    }
}

TEST(SegregationModels, BadPrevalencesTransmissionsAndNamesAreRefused) {
    struct Bad {
        ModelSpec setup;
        bool tau;
        const char* error;
    };
    ModelSpec all_fixed = spec(Restriction::free, 0.9, false, 0.1);
    all_fixed.classes[0].fixed = {0.5, 0.5, 0.5};
    ModelSpec high_fixed = spec(Restriction::free, 0.9, false, 0.2);
    high_fixed.classes[0].fixed = {0.5, 0.5, not_fixed};
    ModelSpec tied = spec(Restriction::free, 0.9, false, 0.1);
    tied.classes.push_back(tied.classes[0]);
    tied.classes[0].label = "a";
    tied.classes[1].label = "b";
    tied.classes[1].same_as = 0;
    tied.classes[1].prevalence = 0.2;
    ModelSpec no_tau = spec(Restriction::free);
    no_tau.transmission = Transmission::free;
    const Bad cases[] = {
        {spec(Restriction::free, 0.9, false, 0.0), false, "the prevalence 0 is outside (0, 1)"},
        {spec(Restriction::free, 0.9, false, 1.0), false, "the prevalence 1 is outside (0, 1)"},
        {spec(Restriction::free, 0.9, true, -0.2), false, "the prevalence -0.2 is outside (0, 1)"},
        {all_fixed, false, "the prevalence 0.1 is impossible: its penetrances are fixed and give 0.5 at p = 0.9"},
        {high_fixed, false, "the prevalence 0.2 is impossible: its penetrances can give only 0.495 to 0.505 at p = 0.9"},
        {tied, false, "class b shares the penetrances of class a but not its prevalence"},
        {no_tau, false, "the transmission model free needs a likelihood with transmission parameters"},
    };
    for (const Bad& c : cases) {
        ModelMap map;
        std::string error;
        EXPECT_FALSE(compile_model(c.setup, core::ParameterLayout::fixed_penetrances(
                                                static_cast<int>(c.setup.classes.size()), c.tau),
                                   &map, &error))
            << c.error;
        EXPECT_EQ(error, c.error);
    }
    Transmission t;
    EXPECT_FALSE(parse_transmission("mendel", &t));
    EXPECT_TRUE(parse_transmission("het", &t));
    EXPECT_EQ(t, Transmission::het);
    Restriction r;
    EXPECT_TRUE(parse_restriction("sporadic", &r));
    EXPECT_EQ(r, Restriction::sporadic);
}

TEST(SegregationFits, SporadicPoolsThePenetrancesAndLeavesPAlone) {
    Counts counts(1, false, {5, 60, 90, 30}, {95, 140, 30, 10});
    const FitResult r = fit(compiled(spec(Restriction::sporadic, 0.3, true)), counts);
    ASSERT_TRUE(r.converged) << r.status;
    ASSERT_EQ(r.theta.size(), 1u);
    EXPECT_NEAR(r.theta[0], 155.0 / 420.0, 1e-9);
    EXPECT_EQ(r.x[3], 0.3) << "p is held where it does not enter";
    EXPECT_FALSE(r.map.enters[3]);
}

TEST(SegregationFits, PrevalenceFitsReachTheBruteForceMaximum) {
    // Dominant with a prevalence and p estimated: two parameters; a fine
    // grid over (pen0, p) with pen1 = pen2 from the prevalence bounds the
    // maximum from below, and the fit must reach it. At the estimate the
    // score in x is a multiple of the constraint's gradient (Lagrange).
    Counts counts(1, false, {3, 40, 70, 160}, {97, 60, 30, 40});
    const double K = 0.08;
    const FitResult r = fit(compiled(spec(Restriction::dominant, 0.8, true, K)), counts);
    ASSERT_TRUE(r.converged) << r.status;
    EXPECT_NEAR(prevalence_at(r.x, 0, r.x[3]), K, 1e-12);
    double best = -std::numeric_limits<double>::infinity();
    for (int i = 1; i < 400; ++i)
        for (int j = 1; j < 400; ++j) {
            const double pen0 = i / 400.0, p = j / 400.0;
            const double pen = (K - p * p * pen0) / (1 - p * p);
            if (pen <= 0 || pen >= 1) continue;
            best = std::max(best, counts.at({pen0, pen, pen, p}));
        }
    EXPECT_GE(r.loglik, best - 1e-9);
    EXPECT_LE(r.loglik, best + 0.05) << "the grid comes close";
    PointResult at;
    counts.evaluate(r.x.data(), false, at);
    const double p = r.x[3];
    const double dc[4] = {p * p, 2 * p * (1 - p), (1 - p) * (1 - p),
                          2 * p * r.x[0] + (2 - 4 * p) * r.x[1] - 2 * (1 - p) * r.x[2]};
    // Free directions: pen0 (pen1 = pen2 follow) and p.
    const double lambda = at.gradient[0] / dc[0];
    EXPECT_NEAR((at.gradient[1] + at.gradient[2]) / (dc[1] + dc[2]), lambda, 1e-5 * std::fabs(lambda));
    EXPECT_NEAR(at.gradient[3] / dc[3], lambda, 1e-5 * std::fabs(lambda));
    EXPECT_TRUE(std::isfinite(r.se_x[1])) << "the solved penetrance has a standard error by the delta method";
}

TEST(SegregationFits, APrevalenceIsSolvedForAnotherPenetranceAtARange) {
    // Free penetrances, p fixed at 0.9 (pen0 weighs most and is solved for)
    // and the counts pull pen1 and pen2 up so far that pen0 would fall
    // below 0: the fit ends with pen0 on its bound as a parameter of its
    // own, and the others at the best point of that edge (a line search
    // along it is the oracle).
    Counts counts(1, false, {0, 700, 95, 0}, {1, 300, 5, 0});
    const double K = 0.1, p = 0.9;
    for (bool estimate : {false, true}) {
        ModelSpec s = spec(Restriction::free, p, estimate, K);
        if (estimate) counts.a[3] = 900, counts.u[3] = 100;  // p stays near 0.9
        const ModelMap given = compiled(s);
        EXPECT_EQ(given.solve_for[0], 0) << "pen0 weighs most at p = 0.9";
        const FitResult r = fit(given, counts);
        ASSERT_TRUE(r.converged) << r.status;
        EXPECT_NE(r.map.solve_for[0], 0) << "solved for another penetrance in the end";
        EXPECT_NEAR(r.x[0], eps, 1e-12);
        EXPECT_NEAR(prevalence_at(r.x, 0, r.x[3]), K, 1e-12);
        if (!estimate) {
            double best = -std::numeric_limits<double>::infinity();
            for (int i = 1; i < 100000; ++i) {
                const double pen1 = i / 100000.0;
                const double pen2 = (K - p * p * eps - 2 * p * (1 - p) * pen1) / ((1 - p) * (1 - p));
                if (pen2 <= eps || pen2 >= 1 - eps) continue;
                best = std::max(best, counts.at({eps, pen1, pen2, p}));
            }
            EXPECT_GE(r.loglik, best - 1e-9);
        }
        int at_bound = 0;
        for (size_t j = 0; j < r.theta.size(); ++j)
            if (r.map.stands_for[j] == 0) at_bound = r.at_bound[j];
        EXPECT_EQ(at_bound, -1) << "pen0 is on its lower bound";
    }
}

TEST(SegregationFits, TransmissionModelsOnALayoutWithTau) {
    // Counts on every natural parameter, tau among them: the free model
    // gives each tau its own ratio (0 is a value, not a bound to keep off),
    // `none` pools p with the three 1 - tau, `equal` the three taus.
    Counts counts(1, true, {5, 60, 90, 700, 0, 40, 80}, {95, 140, 30, 300, 50, 60, 20});
    ModelSpec general = spec(Restriction::free, 0.7);
    general.transmission = Transmission::free;
    const FitResult g = fit(compiled(general, true), counts);
    ASSERT_TRUE(g.converged) << g.status;
    EXPECT_EQ(g.x[4], 0.0);
    EXPECT_EQ(g.at_bound[3], -1);
    EXPECT_NEAR(g.x[5], 0.4, 1e-9);
    EXPECT_NEAR(g.x[6], 0.8, 1e-9);
    ModelSpec none = spec(Restriction::free, 0.7, true);
    none.transmission = Transmission::none;
    const FitResult n = fit(compiled(none, true), counts);
    ASSERT_TRUE(n.converged) << n.status;
    // p's successes are allele 1's; each tau's are 1 - p's failures.
    EXPECT_NEAR(n.x[3], (700.0 + 50 + 60 + 20) / (1000.0 + 50 + 100 + 100), 1e-9);
    for (int t = 4; t < 7; ++t) EXPECT_NEAR(n.x[static_cast<size_t>(t)], 1 - n.x[3], 1e-15);
    ModelSpec equal = spec(Restriction::free, 0.7);
    equal.transmission = Transmission::equal;
    const FitResult e = fit(compiled(equal, true), counts);
    ASSERT_TRUE(e.converged) << e.status;
    EXPECT_NEAR(e.x[4], 120.0 / 250.0, 1e-9);
}

TEST(SegregationFits, ASaddleIsNeverConvergedAndTheFitStepsOffIt) {
    // ln L = -(x0 - 0.3)^2 + v^2 - 8 v^4 with v = x1 - 0.5 (x2 flat but
    // held by a weak binomial term): stationary at v = 0, a saddle, maxima
    // at v = +-0.25. A fit started there steps off along x1.
    struct Saddle : Objective {
        int classes() const override { return 1; }
        int evaluate(const double* x, bool want_hessian, PointResult& r) override {
            const double v = x[1] - 0.5;
            r.loglik = -(x[0] - 0.3) * (x[0] - 0.3) + v * v - 8 * v * v * v * v + std::log(x[2]) + std::log(1 - x[2]) - 2;
            r.gradient = {-2 * (x[0] - 0.3), 2 * v - 32 * v * v * v, 1 / x[2] - 1 / (1 - x[2]), 0};
            r.hessian.assign(want_hessian ? 16 : 0, 0.0);
            if (want_hessian) {
                r.hessian[0] = -2;
                r.hessian[5] = 2 - 96 * v * v;
                r.hessian[10] = -1 / (x[2] * x[2]) - 1 / ((1 - x[2]) * (1 - x[2]));
            }
            return r.code = 0;
        }
    } saddle;
    const ModelMap map = compiled(spec(Restriction::free, 0.5));
    const std::vector<double> at{0.3, 0.5, 0.5};
    const FitResult e = standard_errors(map, saddle, at);
    EXPECT_FALSE(e.converged);
    EXPECT_EQ(e.status, "not a maximum: ln L still rises along pen1");
    FitOptions o;
    o.first_starts = 1;
    o.natural_starts = {{0.3, 0.5, 0.5, 0.5}};
    const FitResult r = fit(map, saddle, o);
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_NEAR(std::fabs(r.x[1] - 0.5), 0.25, 1e-8);
    EXPECT_TRUE(r.information.empty());
}

}  // namespace
}  // namespace pedpoly::fit

// Fit models of per-person curves: how each restriction, shared class and
// fixed value ties the curves' parameters (names and relations of the
// natural parameters), the boxes the optimiser keeps to, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fit/model.h"
#include "onset/fitting.h"
#include "onset/model.h"

namespace pedpoly::fit {
namespace {

// Makes the spec a per-person one and takes the parameter description of the curve model at the
// spec's present eps. Anything that changes eps must therefore come before this call, as in
// BoxesAndStarts, where the penetrance box is checked against eps = 1e-4. Other settings, such as
// starts and classes, keep their values.
void set_person(ModelSpec& spec, const std::shared_ptr<const onset::Model>& m) {
    spec.person_model = true;
    spec.person = onset::fit_parameters(*m, spec.eps);
}

// Builds a curve model through the library's own checks. The helper returns a value, so failures
// are recorded with EXPECT, since ASSERT needs a function returning void; a refused model shows up
// as a test failure here, before the fit model is looked at.
std::shared_ptr<const onset::Model> curves(onset::Curve curve, onset::Shape shape, int classes,
                                           std::vector<std::string> covariates = {}) {
    onset::ModelSpec spec;
    spec.curve = curve;
    spec.shape = shape;
    spec.classes = classes;
    // A single class gets no label, which is why its parameters are named plainly (scale0) while
    // two classes give men.scale0 and women.scale0. Every class after the first is called women,
    // so the helper gives distinct labels for at most two classes.
    for (int c = 0; c < classes && classes > 1; ++c) spec.class_labels.push_back(c == 0 ? "men" : "women");
    if (curve == onset::Curve::incidence) {
        // Only the incidence curve is given a table. One row is enough, because the tests look at
        // the names and ties of the hazard ratios and not at the value of a curve.
        auto t = std::make_shared<onset::IncidenceTable>();
        int bad = -1;
        std::string error;
        EXPECT_TRUE(onset::IncidenceTable::make({{0, 0.001}}, t.get(), &bad, &error));
        spec.table = t;
    }
    spec.covariates = std::move(covariates);
    auto m = std::make_shared<onset::Model>();
    std::string error;
    EXPECT_TRUE(onset::Model::make(spec, m.get(), &error)) << error;
    return m;
}

// One model and what its compilation must give. restriction and same_as are read by class number,
// so each needs an entry for every class; -1 in same_as means the class has curves of its own.
// fixed pairs the index of a natural parameter with its value.
struct Case {
    const char* what;
    onset::Curve curve;
    onset::Shape shape;
    int classes;
    std::vector<Restriction> restriction;
    std::vector<int> same_as;
    std::vector<std::pair<int, double>> fixed;
    std::vector<std::string> names;      // of theta
    // An empty list skips this check, as in the case of the shared classes, where the names alone
    // show the ties.
    std::vector<std::string> relations;  // of every natural parameter but p
};

TEST(PersonModel, RestrictionsTieTheCurves) {
    using onset::Curve;
    using onset::Shape;
    // Scales are held as logarithms, so a scale of 45 is fixed as log 45, about 3.807.
    const double l45 = std::log(45.0);
    // The number of names is the number of free parameters: the additive Weibull model has four
    // natural parameters but three names, as scale1 is the mean of scale0 and scale2. For hazard
    // ratios the reference is a log ratio of 0, so additive leaves 0.5*hr2 and recessive turns the
    // first ratio into a constant. In the last case the second class is free by itself but shares
    // the curves of the dominant first one, so all four of its and the first's scale1 and scale2
    // become one parameter.
    const Case cases[] = {
        {"weibull free", Curve::weibull, Shape::shared, 1, {Restriction::free}, {-1}, {},
         {"scale0", "scale1", "scale2", "shape"}, {"scale0", "scale1", "scale2", "shape"}},
        {"weibull dominant, genotype shapes", Curve::weibull, Shape::genotype, 1, {Restriction::dominant}, {-1}, {},
         {"scale0", "scale1=scale2", "shape0", "shape1=shape2"},
         {"scale0", "scale2", "scale2", "shape0", "shape2", "shape2"}},
        {"weibull recessive", Curve::weibull, Shape::shared, 1, {Restriction::recessive}, {-1}, {},
         {"scale0=scale1", "scale2", "shape"}, {"scale0", "scale0", "scale2", "shape"}},
        {"weibull additive", Curve::weibull, Shape::shared, 1, {Restriction::additive}, {-1}, {},
         {"scale0", "scale2", "shape"}, {"scale0", "0.5*scale0 + 0.5*scale2", "scale2", "shape"}},
        {"weibull scale0 fixed", Curve::weibull, Shape::shared, 1, {Restriction::free}, {-1}, {{0, l45}},
         {"scale1", "scale2", "shape"}, {"fixed", "scale1", "scale2", "shape"}},
        {"incidence dominant", Curve::incidence, Shape::shared, 1, {Restriction::dominant}, {-1}, {},
         {"hr1=hr2"}, {"hr2", "hr2"}},
        {"incidence recessive: 1/2 has 1/1's hazard", Curve::incidence, Shape::shared, 1, {Restriction::recessive},
         {-1}, {}, {"hr2"}, {"fixed", "hr2"}},
        {"incidence additive: half the log hazard ratio", Curve::incidence, Shape::shared, 1,
         {Restriction::additive}, {-1}, {}, {"hr2"}, {"0.5*hr2", "hr2"}},
        {"penetrance additive on the logit", Curve::penetrance, Shape::shared, 1, {Restriction::additive}, {-1}, {},
         {"pen0", "pen2"}, {"pen0", "0.5*pen0 + 0.5*pen2", "pen2"}},
        {"classes sharing curves", Curve::weibull, Shape::shared, 2, {Restriction::dominant, Restriction::free},
         {-1, 0}, {}, {"men.scale0=women.scale0", "men.scale1=men.scale2=women.scale1=women.scale2",
                        "men.shape=women.shape"}, {}},
    };
    for (const Case& c : cases) {
        ModelSpec spec;
        const auto model = curves(c.curve, c.shape, c.classes);
        set_person(spec, model);
        // The class list must match the classes of the curve model; Refusals checks that a
        // mismatch is turned down.
        spec.classes.assign(static_cast<size_t>(c.classes), ClassModel{});
        for (int k = 0; k < c.classes; ++k) {
            spec.classes[static_cast<size_t>(k)].label = k == 0 ? "men" : "women";
            spec.classes[static_cast<size_t>(k)].restriction = c.restriction[static_cast<size_t>(k)];
            spec.classes[static_cast<size_t>(k)].same_as = c.same_as[static_cast<size_t>(k)];
        }
        spec.fixed_phi = c.fixed;
        // The frequency is given and not estimated, so it adds no name to theta and its relation
        // below is "fixed".
        spec.freq = 0.9;
        ModelMap lm;
        std::string error;
        ASSERT_TRUE(compile_model(spec, &lm, &error)) << c.what << ": " << error;
        EXPECT_TRUE(lm.person_model);
        // The extra natural parameter is p, which comes last, after the parameters of the curves.
        EXPECT_EQ(lm.m, model->size() + 1) << c.what;
        EXPECT_EQ(lm.names, c.names) << c.what;
        for (size_t i = 0; i < c.relations.size(); ++i) EXPECT_EQ(lm.relation(static_cast<int>(i)), c.relations[i]) << c.what;
        EXPECT_EQ(lm.relation(lm.m - 1), "fixed") << c.what;
        for (const auto& [i, v] : c.fixed) {
            // With theta all zero the free parameters contribute nothing, so the natural value
            // must be the fixed one itself, and it is compared without a tolerance.
            std::vector<double> theta(static_cast<size_t>(lm.size()), 0.0), x(static_cast<size_t>(lm.m));
            lm.natural(theta.data(), x.data());
            EXPECT_EQ(x[static_cast<size_t>(i)], v) << c.what;
        }
        // No merging of classes: a per-person model's classes cost nothing of their own.
        std::vector<int> class_of;
        // The shared case ties every curve parameter of its two classes and still expects 2 here,
        // unlike the penetrance models, where such a tie makes one class.
        EXPECT_EQ(tied_classes(lm, &class_of), c.classes) << c.what;
    }
}

TEST(PersonModel, BoxesAndStarts) {
    ModelSpec spec;
    spec.estimate_freq = true;
    spec.eps = 1e-4;
    // Four Weibull parameters, the covariate's beta.x and the estimated freq make six, which is
    // the length a start needs to be kept.
    set_person(spec, curves(onset::Curve::weibull, onset::Shape::shared, 1, {"x"}));
    spec.starts = {{4.0, 4.1, 4.2, 1.0, 0.0, 0.5}, {1.0}};  // the second does not fit: left out
    ModelMap lm;
    std::string error;
    ASSERT_TRUE(compile_model(spec, &lm, &error)) << error;
    EXPECT_EQ(lm.names, (std::vector<std::string>{"scale0", "scale1", "scale2", "shape", "beta.x", "freq"}));
    // The bounds follow the order of the names: scale and shape are bounded on the log scale,
    // beta.x directly, and freq stays at least eps away from 0.
    EXPECT_EQ(lm.lower[0], std::log(0.1));
    EXPECT_EQ(lm.upper[3], std::log(50.0));
    EXPECT_EQ(lm.lower[4], -15.0);
    EXPECT_EQ(lm.lower[5], 1e-4);
    ASSERT_EQ(lm.starts.size(), 1u);
    // The penetrance curve keeps its logits within eps of 0 and 1.
    set_person(spec, curves(onset::Curve::penetrance, onset::Shape::shared, 1));
    // The six-value start belongs to the Weibull curve, so it is dropped before the spec is
    // compiled for another curve. The same map is filled again, and the bound read below must be
    // the new one.
    spec.starts.clear();
    ASSERT_TRUE(compile_model(spec, &lm, &error)) << error;
    // The upper bound is a logit, so the inverse logit must return 1 - eps: for eps = 1e-4 the
    // bound is log 9999, about 9.21. The tolerance leaves room for the rounding of exp and the
    // division.
    EXPECT_NEAR(1.0 / (1.0 + std::exp(-lm.upper[0])), 1.0 - 1e-4, 1e-15);
}

TEST(PersonModel, Refusals) {
    struct Bad {
        const char* what;
        onset::Shape shape;
        Restriction restriction;
        std::vector<std::pair<int, double>> fixed;
        int same_as;
        const char* message;
    };
    // Dominance makes scale1 and scale2 one parameter, which cannot be both 4.0 and 4.5. A
    // shared-shape Weibull model has curve parameters 0 to 3 and then p, so index 9 names nothing.
    // The last case points class 0 at itself, which leaves no class that owns the curves.
    const Bad cases[] = {
        {"additive with genotype shapes", onset::Shape::genotype, Restriction::additive, {}, -1,
         "the additive model of Weibull curves needs a shared shape"},
        {"fixed values against dominance", onset::Shape::shared, Restriction::dominant, {{1, 4.0}, {2, 4.5}}, -1,
         "the fixed values contradict"},
        {"a parameter the model lacks", onset::Shape::shared, Restriction::free, {{9, 1.0}}, -1,
         "a fixed value of a parameter the model does not have"},
        {"a class sharing itself", onset::Shape::shared, Restriction::free, {}, 0, "shares the curves of a class that"},
    };
    for (const Bad& b : cases) {
        ModelSpec spec;
        set_person(spec, curves(onset::Curve::weibull, b.shape, 1));
        spec.classes[0].restriction = b.restriction;
        spec.classes[0].same_as = b.same_as;
        spec.fixed_phi = b.fixed;
        ModelMap lm;
        std::string error;
        EXPECT_FALSE(compile_model(spec, &lm, &error)) << b.what;
        // Only a part of the message is matched, so the text around it may change freely.
        EXPECT_NE(error.find(b.message), std::string::npos) << b.what << ": " << error;
    }
    // The curve model has two classes here, but the spec's class list is left at its default, and
    // the refusal has to mention the classes.
    ModelSpec two;
    set_person(two, curves(onset::Curve::weibull, onset::Shape::shared, 2));
    ModelMap lm;
    std::string error;
    EXPECT_FALSE(compile_model(two, &lm, &error));
    EXPECT_NE(error.find("classes"), std::string::npos) << error;
}

}  // namespace
}  // namespace pedpoly::fit

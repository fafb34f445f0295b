// Onset models: each person's factor with its gradient and Hessian in the
// model's parameters against central differences of the factor and closed
// forms of the curves; the incidence table against direct integration of
// its hazard; the edges (age 0, a band boundary, beyond the last band) and
// the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "onset/covariates.h"
#include "onset/incidence.h"
#include "onset/model.h"

namespace pedpoly::onset {
namespace {

// Checks the path from a person's status and ages to a likelihood factor, and the tables and
// designs that feed it. Model::observe turns status, age, exam age and class into a Person or a
// refusal; log_factor then gives the log of that person's factor for one genotype, and expand
// turns this into the factor with its gradient and Hessian over the whole parameter vector. The
// steps must run in that order, and eta has to be formed from the same phi as the factor. Other
// tests take the same models through risk, its link and onset_age, and check IncidenceTable and
// make_design on their own. Most expected values are worked out independently in the test.
std::shared_ptr<const IncidenceTable> breast_like_table() {
    // Yearly rates rising with age, a zero band first, open-ended last band.
    IncidenceTable t;
    int bad = -1;
    std::string error;
    // The zero rate up to 20 makes the cumulative hazard 0 until then, which several cases below
    // rely on. It reaches 0.002 at 30, 0.010 at 40 and 0.029 at 50.
    const bool ok = IncidenceTable::make({{0, 0.0}, {20, 0.0002}, {30, 0.0008}, {40, 0.0019}, {50, 0.0028},
                                          {60, 0.0035}, {70, 0.0042}},
                                         &t, &bad, &error);
    EXPECT_TRUE(ok) << error;
    // The table is copied to the heap because the model's spec holds it by shared pointer and
    // outlives this local.
    return std::make_shared<IncidenceTable>(t);
}

Model make_model(Curve curve, Shape shape, int classes, std::vector<std::string> covariates) {
    ModelSpec spec;
    spec.curve = curve;
    spec.shape = shape;
    spec.classes = classes;
    // Labels are given only with more than one class; parameter names then carry a prefix such as
    // c1., while a single class leaves them bare.
    for (int c = 0; c < classes && classes > 1; ++c) spec.class_labels.push_back("c" + std::to_string(c + 1));
    if (curve == Curve::incidence) spec.table = breast_like_table();
    spec.covariates = std::move(covariates);
    // A reference person away from 0, so that every factor reads x - centre.
    for (size_t j = 0; j < spec.covariates.size(); ++j) spec.centers.push_back(0.25 - 0.2 * static_cast<double>(j));
    Model m;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a refused spec is recorded
    // as a failure and the test goes on with m as it stands.
    EXPECT_TRUE(Model::make(spec, &m, &error)) << error;
    return m;
}

// A point in phi with every parameter away from 0 and the others.
std::vector<double> some_phi(const Model& m) {
    // Sized by the model and filled by parameter kind, so one helper serves every curve, shape and
    // class count.
    std::vector<double> phi(static_cast<size_t>(m.size()));
    for (int i = 0; i < m.size(); ++i) {
        const Parameter& p = m.parameters()[static_cast<size_t>(i)];
        double v = 0.0;
        switch (p.kind) {
            // Class 0 gets scales 55, 67 and 79 for genotypes 0, 1 and 2, and class 1 gets 48, 60
            // and 72, so no two of these six agree and a mixed-up index shows.
            case Parameter::Kind::scale: v = std::log(55.0 + 12.0 * p.genotype - 7.0 * p.cls); break;
            // A negative genotype counts as 0 here, which keeps a shape not tied to one genotype
            // at 2.5 in class 0.
            case Parameter::Kind::shape: v = std::log(2.5 + 0.4 * std::max(0, p.genotype) + 0.3 * p.cls); break;
            case Parameter::Kind::log_hr: v = 0.7 * p.genotype + 0.2 * p.cls; break;
            // On the log odds scale: -1.5, -0.4 and 0.7 for the three genotypes.
            case Parameter::Kind::pen: v = -1.5 + 1.1 * p.genotype; break;
            case Parameter::Kind::beta: v = 0.3 - 0.45 * p.covariate; break;
        }
        phi[static_cast<size_t>(i)] = v;
    }
    return phi;
}

// One person under one model. Status is 2 for affected, 1 for unaffected and 0 for unknown; an age
// or exam that was not given is NaN. classes and covariates set the size of the model, not the
// person's own values.
struct FactorCase {
    const char* name;
    Curve curve;
    Shape shape;
    int classes;
    int covariates;
    int status;
    double age, exam;
};

double missing() { return std::nan(""); }

class FactorDerivatives : public ::testing::TestWithParam<FactorCase> {};

TEST_P(FactorDerivatives, GradientAndHessianMatchCentralDifferences) {
    const FactorCase& fc = GetParam();
    std::vector<std::string> names;
    for (int j = 0; j < fc.covariates; ++j) names.push_back("z" + std::to_string(j));
    const Model m = make_model(fc.curve, fc.shape, fc.classes, names);
    const std::vector<double> x = {0.8, -1.3, 0.5};
    // The last class is used, so with two classes the person's parameters sit after those of the
    // first class, and the first class's derivatives have to come out as 0.
    const int cls = fc.classes - 1;
    Person person;
    std::string why;
    // Stops here on a refusal, since the Person is only meaningful when observe reports no
    // problem.
    ASSERT_EQ(m.observe(fc.status, fc.age, fc.exam, cls, MissingAge::refuse, &person, &why), AgeProblem::none) << why;
    const size_t P = static_cast<size_t>(m.size());
    for (int g = 0; g < 3; ++g) {
        const std::vector<double> phi = some_phi(m);
        // Forms eta again from the shifted point. With eta held at phi, a step in a beta would not
        // move the factor and its difference would be 0.
        auto factor = [&](const std::vector<double>& at, double* grad) {
            LogFactor lf;
            m.log_factor(person, g, at.data(), m.eta(at.data(), x.data()), &lf);
            double f = 0.0;
            m.expand(lf, x.data(), &f, grad, nullptr);
            return f;
        };
        LogFactor lf;
        m.log_factor(person, g, phi.data(), m.eta(phi.data(), x.data()), &lf);
        double f = 0.0;
        std::vector<double> grad(P), hess(P * P);
        m.expand(lf, x.data(), &f, grad.data(), hess.data());
        // Needed before the logarithm below, and because the tolerances scale with f.
        ASSERT_TRUE(f > 0.0 && std::isfinite(f)) << fc.name << " g=" << g;
        EXPECT_NEAR(std::log(f), lf.value, 1e-13 * std::max(1.0, std::fabs(lf.value)));
        for (size_t i = 0; i < P; ++i) {
            // A central difference errs by the order of h squared, here 1e-10, while rounding adds
            // about 1e-16 / h = 1e-11, so both stay well under the 1e-7 allowed.
            const double h = 1e-5;
            std::vector<double> up = phi, down = phi;
            up[i] += h;
            down[i] -= h;
            std::vector<double> gu(P), gd(P);
            // Both calls also fill gu and gd, which the inner loop needs. The Hessian is thus
            // compared with differences of the analytic gradient, itself checked just below
            // against the factor.
            const double fd = (factor(up, gu.data()) - factor(down, gd.data())) / (2 * h);
            // The floor f keeps the test meaningful where the true derivative is 0, as for another
            // genotype's scale.
            EXPECT_NEAR(grad[i], fd, 1e-7 * std::max(f, std::fabs(fd))) << fc.name << " g=" << g << " d/d" << i;
            for (size_t j = 0; j < P; ++j) {
                const double hd = (gu[j] - gd[j]) / (2 * h);
                EXPECT_NEAR(hess[i * P + j], hd, 1e-6 * std::max(f, std::fabs(hd)))
                    << fc.name << " g=" << g << " d2/d" << i << "d" << j;
                // Exact equality: the two halves must hold the same number, not merely close ones.
                EXPECT_EQ(hess[i * P + j], hess[j * P + i]);
            }
        }
    }
}

// The name field becomes part of the test's name, so each must be unique and use only letters,
// digits and underscores. The cases cover onset, censoring and affected by an exam, with early
// ages and an age past the last band's start.
INSTANTIATE_TEST_SUITE_P(
    Curves, FactorDerivatives,
    ::testing::Values(
        FactorCase{"weibull_onset", Curve::weibull, Shape::shared, 1, 0, 2, 47.0, missing()},
        FactorCase{"weibull_onset_young", Curve::weibull, Shape::shared, 1, 0, 2, 3.0, missing()},
        FactorCase{"weibull_censored", Curve::weibull, Shape::shared, 1, 0, 1, 62.0, missing()},
        FactorCase{"weibull_censored_at_exam", Curve::weibull, Shape::shared, 1, 0, 1, missing(), 51.0},
        FactorCase{"weibull_affected_by_exam", Curve::weibull, Shape::shared, 1, 0, 2, missing(), 58.0},
        FactorCase{"weibull_affected_by_young_exam", Curve::weibull, Shape::shared, 1, 0, 2, missing(), 9.0},
        FactorCase{"weibull_genotype_shapes", Curve::weibull, Shape::genotype, 1, 0, 2, 47.0, 60.0},
        FactorCase{"weibull_genotype_shapes_censored", Curve::weibull, Shape::genotype, 1, 0, 1, 71.0, missing()},
        FactorCase{"weibull_covariates_onset", Curve::weibull, Shape::shared, 1, 2, 2, 47.0, missing()},
        FactorCase{"weibull_covariates_censored", Curve::weibull, Shape::genotype, 1, 3, 1, 39.0, missing()},
        FactorCase{"weibull_covariates_exam", Curve::weibull, Shape::shared, 1, 2, 2, missing(), 66.0},
        FactorCase{"weibull_second_class", Curve::weibull, Shape::genotype, 2, 1, 2, 52.0, missing()},
        FactorCase{"incidence_onset", Curve::incidence, Shape::shared, 1, 0, 2, 44.5, missing()},
        FactorCase{"incidence_censored", Curve::incidence, Shape::shared, 1, 0, 1, 80.0, missing()},
        FactorCase{"incidence_exam", Curve::incidence, Shape::shared, 1, 0, 2, missing(), 45.0},
        FactorCase{"incidence_covariates", Curve::incidence, Shape::shared, 1, 2, 2, 61.0, missing()},
        FactorCase{"incidence_covariates_censored", Curve::incidence, Shape::shared, 2, 2, 1, 35.0, missing()},
        FactorCase{"penetrance_affected", Curve::penetrance, Shape::shared, 1, 2, 2, missing(), missing()},
        FactorCase{"penetrance_unaffected", Curve::penetrance, Shape::shared, 2, 3, 1, missing(), missing()}),
    [](const ::testing::TestParamInfo<FactorCase>& info) { return std::string(info.param.name); });

// The factors against the curves written out.
TEST(OnsetFactors, MatchTheCurvesClosedForms) {
    const Model w = make_model(Curve::weibull, Shape::genotype, 1, {});
    const std::vector<double> phi = some_phi(w);
    for (int g = 0; g < 3; ++g) {
        // With a shape per genotype phi holds three log scales and then three log shapes, so
        // genotype g reads entries g and 3 + g: for g = 1 these are scale 67 and shape 2.9.
        const double lambda = std::exp(phi[static_cast<size_t>(g)]), k = std::exp(phi[static_cast<size_t>(3 + g)]);
        for (double t : {0.5, 20.0, 47.0, 90.0}) {
            // expm1 keeps the digits of a small risk. At t = 0.5 and g = 0, H is about 7.9e-6, and
            // 1 - exp(-H) would lose more than the 1e-13 relative tolerance allows.
            const double H = std::pow(t / lambda, k), S = std::exp(-H), risk = -std::expm1(-H);
            const double density = k / lambda * std::pow(t / lambda, k - 1.0) * S;
            // The same t enters in three roles: as an onset age it gives the density, as a last
            // age seen the survival, and as the exam age of an affected person the risk up to t.
            for (auto [status, age, exam, expected] :
                 {std::tuple{2, t, missing(), density}, std::tuple{1, t, missing(), S},
                  std::tuple{2, missing(), t, risk}}) {
                Person person;
                ASSERT_EQ(w.observe(status, age, exam, 0, MissingAge::refuse, &person, nullptr), AgeProblem::none);
                LogFactor lf;
                w.log_factor(person, g, phi.data(), 0.0, &lf);
                EXPECT_NEAR(std::exp(lf.value), expected, 1e-13 * expected) << "g=" << g << " t=" << t;
            }
            // Null covariates stand for the reference person, which matches the eta of 0 used
            // above.
            EXPECT_NEAR(w.risk(0, g, t, phi.data(), nullptr, nullptr, nullptr), risk, 1e-14 * risk);
        }
    }
    // The incidence curve: rates 0.0019 from 40 and 0.0028 from 50, below
    // them 10 years at 0.0002 and 10 at 0.0008.
    const Model inc = make_model(Curve::incidence, Shape::shared, 1, {});
    const std::vector<double> hr = some_phi(inc);
    // The sum is 0.002 + 0.008 + 0.019 + 0.014 = 0.043; the last band counts only its 5 years up
    // to 55.
    const double base55 = 10 * 0.0002 + 10 * 0.0008 + 10 * 0.0019 + 5 * 0.0028;
    for (int g = 0; g < 3; ++g) {
        // Genotype 0 follows the table itself and has no parameter, so genotype g reads entry g -
        // 1: 0.7 for g = 1, a ratio of about 2.01.
        const double r = g == 0 ? 1.0 : std::exp(hr[static_cast<size_t>(g - 1)]);
        Person onset;
        ASSERT_EQ(inc.observe(2, 55.0, missing(), 0, MissingAge::refuse, &onset, nullptr), AgeProblem::none);
        LogFactor lf;
        inc.log_factor(onset, g, hr.data(), 0.0, &lf);
        // The ratio multiplies the rate at 55 and also the cumulative hazard in the exponent.
        EXPECT_NEAR(std::exp(lf.value), 0.0028 * r * std::exp(-base55 * r), 1e-15);
        EXPECT_NEAR(inc.risk(0, g, 55.0, hr.data(), nullptr, nullptr, nullptr), 1.0 - std::exp(-base55 * r), 1e-15);
    }
    // The penetrance curve: pen, and 1 - pen, with a covariate's log odds
    // (the reference person at z = 0.25).
    const Model pen = make_model(Curve::penetrance, Shape::shared, 1, {"z"});
    // Three log odds, then the covariate's beta. With x = 1.25 and the centre 0.25 the shift is
    // exactly 0.7, so g = 1 has log odds 0.8 and p of about 0.69.
    const std::vector<double> a = {-2.0, 0.1, 1.5, 0.7};
    const double x = 1.25;
    for (int g = 0; g < 3; ++g) {
        const double p = 1.0 / (1.0 + std::exp(-(a[static_cast<size_t>(g)] + 0.7 * (x - 0.25))));
        const double reference = 0.25;
        // Passing the centre as the covariate and passing null must agree to the last bit.
        EXPECT_EQ(pen.risk(0, g, 0.0, a.data(), &reference, nullptr, nullptr),
                  pen.risk(0, g, 0.0, a.data(), nullptr, nullptr, nullptr));
        for (auto [status, expected] : {std::pair{2, p}, std::pair{1, 1.0 - p}}) {
            Person person;
            ASSERT_EQ(pen.observe(status, missing(), missing(), 0, MissingAge::refuse, &person, nullptr), AgeProblem::none);
            LogFactor lf;
            pen.log_factor(person, g, a.data(), pen.eta(a.data(), &x), &lf);
            EXPECT_NEAR(std::exp(lf.value), expected, 1e-15);
        }
    }
}

// Factors that do not depend on the parameters: 1, with zero derivatives.
TEST(OnsetFactors, ConstantFactorsHaveNoDerivatives) {
    const Model w = make_model(Curve::weibull, Shape::shared, 1, {"z"});
    const Model inc = make_model(Curve::incidence, Shape::shared, 1, {});
    const double x = 0.4;
    // g is the genotype; the factor has to be 1 whichever one a case names.
    struct Case {
        const Model* model;
        int status;
        double age, exam;
        int g;
    };
    // At age 0 and at any age up to 20 under the table the cumulative hazard is 0, so survival is
    // exactly 1 whatever the parameters are.
    for (const Case& c : {Case{&w, 0, 30.0, missing(), 1},            // unknown status
                          Case{&w, 2, missing(), missing(), 2},       // affected, no age: affected ever
                          Case{&w, 1, 0.0, missing(), 0},             // last seen at birth
                          Case{&inc, 1, 12.0, missing(), 2},          // last seen before any incidence
                          Case{&inc, 1, 20.0, missing(), 1},          // ... up to the boundary where it starts
                          Case{&inc, 2, missing(), missing(), 0}}) {  // incidence, no age
        const std::vector<double> phi = some_phi(*c.model);
        Person person;
        ASSERT_EQ(c.model->observe(c.status, c.age, c.exam, 0, MissingAge::refuse, &person, nullptr), AgeProblem::none);
        LogFactor lf;
        c.model->log_factor(person, c.g, phi.data(), c.model->eta(phi.data(), &x), &lf);
        const size_t P = static_cast<size_t>(c.model->size());
        double f = 0.0;
        // Filled with ones so that expand has to write the zeros; entries it left alone would
        // fail.
        std::vector<double> grad(P, 1.0), hess(P * P, 1.0);
        c.model->expand(lf, &x, &f, grad.data(), hess.data());
        EXPECT_EQ(f, 1.0);
        for (double v : grad) EXPECT_EQ(v, 0.0);
        for (double v : hess) EXPECT_EQ(v, 0.0);
    }
}

// At the edge where a curve's factor underflows the factor is 0 with zero
// derivatives, never NaN.
TEST(OnsetFactors, UnderflowIsZeroNotNaN) {
    // With t = 80, scale 2 and shape 40 the cumulative hazard is 40 to the power 40, about 1.2e64.
    // Its exponential is 0 in double precision, while the derivatives of the log are huge.
    const Model w = make_model(Curve::weibull, Shape::shared, 1, {});
    std::vector<double> phi = {std::log(2.0), std::log(2.0), std::log(2.0), std::log(40.0)};  // scale 2, shape 40
    for (int status : {1, 2}) {
        Person person;
        ASSERT_EQ(w.observe(status, 80.0, missing(), 0, MissingAge::refuse, &person, nullptr), AgeProblem::none);
        LogFactor lf;
        w.log_factor(person, 1, phi.data(), 0.0, &lf);
        // Starts at 1, so a factor that is never written fails. The comparisons with 0 below also
        // fail on NaN, which equals nothing.
        double f = 1.0;
        std::vector<double> grad(4), hess(16);
        w.expand(lf, nullptr, &f, grad.data(), hess.data());
        EXPECT_EQ(f, 0.0);
        for (double v : grad) EXPECT_EQ(v, 0.0);
        for (double v : hess) EXPECT_EQ(v, 0.0);
    }
}

// ln(1 - S) switches to a series for small cumulative hazards; both sides of
// the switch agree with the differences of its value.
TEST(OnsetFactors, AffectedByExamAcrossTheSeriesSwitch) {
    const Model w = make_model(Curve::weibull, Shape::shared, 1, {});
    // 0.049 and 0.0501 lie close on either side of 0.05; the outer values test a risk near 0 and
    // one near 1.
    for (double H : {1e-6, 0.049, 0.0501, 0.8, 30.0}) {
        // scale 50, shape 1: H = t / 50.
        const std::vector<double> phi = {std::log(50.0), std::log(50.0), std::log(50.0), 0.0};
        Person person;
        // Only an exam age is given, so the factor is 1 - S at t = 50 * H; H = 0.8 means an exam
        // at 40.
        ASSERT_EQ(w.observe(2, missing(), 50.0 * H, 0, MissingAge::refuse, &person, nullptr), AgeProblem::none);
        LogFactor lf;
        w.log_factor(person, 0, phi.data(), 0.0, &lf);
        // Each form is used where it keeps its digits: expm1 for a small risk, log1p when S is
        // tiny. At H = 30 the result is only about -9.4e-14, and the tolerance is relative to it.
        const double expected = H < 1.0 ? std::log(-std::expm1(-H)) : std::log1p(-std::exp(-H));
        EXPECT_NEAR(lf.value, expected, 1e-14 * std::fabs(expected));
        // d ln f / d ln scale = -d ln f / ds with shape 1, d2 likewise.
        auto value_at = [&](double a) {
            std::vector<double> p = phi;
            p[0] = a;
            LogFactor l;
            w.log_factor(person, 0, p.data(), 0.0, &l);
            return l.value;
        };
        // A larger step than in the other tests, because the second difference divides rounding
        // error by h squared, here 1e-8.
        const double h = 1e-4, a = phi[0];
        const double d1 = (value_at(a + h) - value_at(a - h)) / (2 * h);
        const double d2 = (value_at(a + h) - 2 * value_at(a) + value_at(a - h)) / (h * h);
        EXPECT_NEAR(lf.d[0], d1, 1e-7 * std::max(1.0, std::fabs(d1))) << H;
        EXPECT_NEAR(lf.h[0][0], d2, 1e-5 * std::max(1.0, std::fabs(d2))) << H;
    }
}

TEST(OnsetRisk, LinkGradientMatchesDifferences) {
    // Asks for class 1 of two, so an offset by class matters, and the covariates contribute to the
    // link as well.
    for (Curve curve : {Curve::weibull, Curve::incidence, Curve::penetrance}) {
        const Model m = make_model(curve, Shape::genotype, 2, {"a", "b"});
        const std::vector<double> phi = some_phi(m), x = {0.5, -1.0};
        const size_t P = static_cast<size_t>(m.size());
        for (int g = 0; g < 3; ++g)
            for (double t : {35.0, 70.0}) {
                double s = 0.0;
                std::vector<double> grad(P);
                const double F = m.risk(1, g, t, phi.data(), x.data(), &s, grad.data());
                // The risk and the link come from the same call and must describe the same point.
                EXPECT_NEAR(F, m.risk_of_link(s), 1e-15);
                for (size_t i = 0; i < P; ++i) {
                    std::vector<double> up = phi, down = phi;
                    up[i] += 1e-6;
                    down[i] -= 1e-6;
                    double su = 0, sd = 0;
                    m.risk(1, g, t, up.data(), x.data(), &su, nullptr);
                    m.risk(1, g, t, down.data(), x.data(), &sd, nullptr);
                    // grad holds the derivatives of the link s, not of the risk F, so the
                    // differences are taken on su and sd.
                    EXPECT_NEAR(grad[i], (su - sd) / 2e-6, 1e-7) << curve_name(curve) << " g=" << g << " i=" << i;
                }
            }
    }
}

// Onset ages drawn through the cumulative hazard invert it.
TEST(OnsetRisk, OnsetAgeInvertsTheCumulativeHazard) {
    // The penetrance curve is left out because it gives a person no time to invert.
    for (Curve curve : {Curve::weibull, Curve::incidence}) {
        const Model m = make_model(curve, Shape::genotype, 1, {"z"});
        const std::vector<double> phi = some_phi(m);
        // onset_age takes the finished eta, while risk below takes the raw covariate and centres
        // it itself; the round trip holds only if the two agree.
        const double x = 0.6, eta = m.eta(phi.data(), &x);
        for (int g = 0; g < 3; ++g)
            for (double e : {1e-4, 0.05, 0.7, 3.0}) {
                // e is the cumulative hazard to reach. Drawn from a standard exponential, it would
                // give ages distributed by the curve.
                const double t = m.onset_age(0, g, phi.data(), eta, e);
                ASSERT_TRUE(t > 0.0 && std::isfinite(t));
                double s = 0.0;
                m.risk(0, g, t, phi.data(), &x, &s, nullptr);
                // For these two curves the link is the log of the cumulative hazard, so exp(s) has
                // to return e.
                EXPECT_NEAR(std::exp(s), e, 1e-12 * e) << curve_name(curve) << " g=" << g << " e=" << e;
            }
    }
}

TEST(OnsetObserve, RefusalsAndWhatEachPersonBecomes) {
    const Model w = make_model(Curve::weibull, Shape::shared, 1, {});
    const Model inc = make_model(Curve::incidence, Shape::shared, 1, {});
    const Model pen = make_model(Curve::penetrance, Shape::shared, 1, {});
    // kind and time are what the Person should hold after success; for a refused row they are not
    // compared.
    struct Case {
        const Model* model;
        int status;
        double age, exam;
        MissingAge missing_age;
        AgeProblem problem;
        Observation kind;
        double time;
    };
    const double na = missing();
    // An age goes before an exam: 30 wins over 20 for an unaffected person, and an onset may equal
    // the exam age but not exceed it. Under the table an onset at 20.0 is possible because the
    // rate is already 0.0002 there, yet affected by an exam at 20 is not, as the cumulative hazard
    // is still 0; at 20.5 it is 0.0001. Unknown status and the penetrance curve accept even a
    // negative age, because they make no use of it.
    const Case cases[] = {
        {&w, 2, 40.0, 45.0, MissingAge::refuse, AgeProblem::none, Observation::onset, 40.0},
        {&w, 2, 45.0, 45.0, MissingAge::refuse, AgeProblem::none, Observation::onset, 45.0},
        {&w, 2, 46.0, 45.0, MissingAge::refuse, AgeProblem::onset_after_exam, Observation::none, 0.0},
        {&w, 2, -1.0, na, MissingAge::refuse, AgeProblem::bad_age, Observation::none, 0.0},
        {&w, 1, na, -3.0, MissingAge::refuse, AgeProblem::bad_age, Observation::none, 0.0},
        {&w, 1, HUGE_VAL, na, MissingAge::refuse, AgeProblem::bad_age, Observation::none, 0.0},
        {&w, 2, 0.0, na, MissingAge::refuse, AgeProblem::impossible_age, Observation::none, 0.0},
        {&w, 2, na, 0.0, MissingAge::refuse, AgeProblem::impossible_age, Observation::none, 0.0},
        {&w, 2, na, 50.0, MissingAge::refuse, AgeProblem::none, Observation::affected_by, 50.0},
        {&w, 2, na, na, MissingAge::refuse, AgeProblem::none, Observation::affected, 0.0},
        {&w, 1, 30.0, 20.0, MissingAge::refuse, AgeProblem::none, Observation::censored, 30.0},
        {&w, 1, na, 20.0, MissingAge::refuse, AgeProblem::none, Observation::censored, 20.0},
        {&w, 1, na, na, MissingAge::refuse, AgeProblem::missing_age, Observation::none, 0.0},
        {&w, 1, na, na, MissingAge::ignore, AgeProblem::none, Observation::none, 0.0},
        {&w, 0, -5.0, na, MissingAge::refuse, AgeProblem::none, Observation::none, 0.0},
        {&inc, 2, 0.0, na, MissingAge::refuse, AgeProblem::impossible_age, Observation::none, 0.0},
        {&inc, 2, 19.9, na, MissingAge::refuse, AgeProblem::impossible_age, Observation::none, 0.0},
        {&inc, 2, 20.0, na, MissingAge::refuse, AgeProblem::none, Observation::onset, 20.0},
        {&inc, 2, na, 20.0, MissingAge::refuse, AgeProblem::impossible_age, Observation::none, 0.0},
        {&inc, 2, na, 20.5, MissingAge::refuse, AgeProblem::none, Observation::affected_by, 20.5},
        {&inc, 2, 120.0, na, MissingAge::refuse, AgeProblem::none, Observation::onset, 120.0},
        {&pen, 2, -1.0, na, MissingAge::refuse, AgeProblem::none, Observation::affected, 0.0},
        {&pen, 1, na, na, MissingAge::refuse, AgeProblem::none, Observation::unaffected, 0.0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Person person;
        std::string why;
        EXPECT_EQ(c.model->observe(c.status, c.age, c.exam, 0, c.missing_age, &person, &why), c.problem) << "case " << i;
        // A reason is written exactly when the person is refused; why is fresh in each pass, so
        // nothing carries over.
        EXPECT_EQ(c.problem == AgeProblem::none, why.empty()) << "case " << i << ": " << why;
        if (c.problem != AgeProblem::none) continue;
        EXPECT_EQ(person.kind, c.kind) << "case " << i;
        EXPECT_EQ(person.time, c.time) << "case " << i;
    }
    Person person;
    // Classes count from 0, so class 1 does not exist in a model with one class. A null reason is
    // accepted on a refusal too.
    EXPECT_EQ(w.observe(2, 40.0, na, 1, MissingAge::refuse, &person, nullptr), AgeProblem::bad_class);
}

TEST(OnsetModel, ParametersByName) {
    const Model w = make_model(Curve::weibull, Shape::shared, 2, {"sexfemale"});
    std::vector<std::string> names;
    for (const Parameter& p : w.parameters()) names.push_back(p.name);
    // Order is part of the contract: class by class, scales before the shape, then the betas once
    // for all classes.
    EXPECT_EQ(names, (std::vector<std::string>{"c1.scale0", "c1.scale1", "c1.scale2", "c1.shape", "c2.scale0",
                                               "c2.scale1", "c2.scale2", "c2.shape", "beta.sexfemale"}));
    // Genotype 2 of the second class uses c2.scale2 at 6 and the class's one shape at 7.
    EXPECT_EQ(w.curve_of(1, 2), (std::vector<int>{6, 7}));
    EXPECT_EQ(w.find("c2.shape"), 7);
    // With several classes the bare name matches nothing.
    EXPECT_EQ(w.find("shape"), -1);
    const Model inc = make_model(Curve::incidence, Shape::shared, 1, {});
    EXPECT_EQ(inc.parameters()[0].name, "hr1");
    // -1 marks a curve without a parameter: genotype 0 follows the table.
    EXPECT_EQ(inc.curve_of(0, 0), (std::vector<int>{-1}));
    // The user's values and back.
    for (const Parameter& p : w.parameters()) {
        double v = 0.0, slope = 0.0;
        // 0.3 is above 0 and so valid for scales, shapes and betas alike. The positive slope says
        // that the reported value rises with phi.
        ASSERT_TRUE(from_reported(p, 0.3, &v));
        EXPECT_NEAR(reported(p, v, &slope), 0.3, 1e-15);
        EXPECT_GT(slope, 0.0);
    }
    double v = 0.0;
    // A scale of 0 has no logarithm and is refused.
    EXPECT_FALSE(from_reported(w.parameters()[0], 0.0, &v));
    // Every parameter by name, each once, each in range.
    const Model one = make_model(Curve::weibull, Shape::shared, 1, {"x"});
    std::vector<double> phi;
    std::string error;
    ASSERT_TRUE(one.phi_of({{"scale0", 45}, {"scale1", 65}, {"scale2", 110}, {"shape", 3.5}, {"beta.x", -0.2}}, &phi,
                           &error))
        << error;
    // Scales and shapes are stored as logs, a beta unchanged.
    EXPECT_EQ(phi, (std::vector<double>{std::log(45.0), std::log(65.0), std::log(110.0), std::log(3.5), -0.2}));
    // The messages are compared word for word, so a change of wording has to be made here too. The
    // middle cases also lack other parameters, which shows that repeated, unknown and out-of-range
    // entries are reported ahead of missing ones.
    for (const auto& [values, message] :
         std::vector<std::pair<std::vector<std::pair<std::string, double>>, std::string>>{
             {{{"scale0", 45}, {"scale1", 65}, {"scale2", 110}, {"shape", 3.5}}, "no value for beta.x"},
             {{{"scale0", 45}, {"scale0", 46}}, "the parameter scale0 is given twice"},
             {{{"scale3", 45}}, "the model has no parameter 'scale3' (its parameters: scale0, scale1, scale2, shape, beta.x)"},
             {{{"shape", -1}}, "the value -1 of shape is not above 0"}}) {
        EXPECT_FALSE(one.phi_of(values, &phi, &error));
        EXPECT_EQ(error, message);
    }
    // A penetrance of 1 would need infinite log odds.
    EXPECT_FALSE(from_reported(make_model(Curve::penetrance, Shape::shared, 1, {}).parameters()[0], 1.0, &v));
}

// The cumulative hazard against integrating the hazard function, at ages
// inside bands, on their boundaries and past the last band.
TEST(IncidenceTable, CumulativeHazardIsTheHazardIntegrated) {
    const auto table = breast_like_table();
    for (double t : {0.0, 5.0, 19.999, 20.0, 20.001, 33.3, 40.0, 59.5, 70.0, 70.5, 85.0, 110.0}) {
        // The midpoint rule between the band boundaries (and t).
        std::vector<double> cuts = {0.0};
        // Cutting at each band start makes the hazard constant on every piece, so the midpoint
        // rule is exact up to rounding. For t = 33.3 the cuts are 0, 20, 30 and 33.3, and the sum
        // is 0.002 + 3.3 * 0.0008 = 0.00464.
        for (const Band& b : table->bands())
            if (b.from > 0.0 && b.from < t) cuts.push_back(b.from);
        cuts.push_back(t);
        double integral = 0.0;
        const int steps = 1000;
        for (size_t c = 0; c + 1 < cuts.size(); ++c)
            for (int i = 0; i < steps; ++i) {
                const double a = cuts[c] + (cuts[c + 1] - cuts[c]) * i / steps;
                const double b = cuts[c] + (cuts[c + 1] - cuts[c]) * (i + 1) / steps;
                integral += table->hazard(0.5 * (a + b)) * (b - a);
            }
        EXPECT_NEAR(table->cumulative(t), integral, 1e-14) << t;
        EXPECT_GE(table->age_at_cumulative(table->cumulative(t)), 0.0);
        // Up to 20 every age has cumulative hazard 0, so the inverse cannot tell them apart; only
        // above 20 must it return t.
        if (t > 20.0) {
            EXPECT_NEAR(table->age_at_cumulative(table->cumulative(t)), t, 1e-9) << t;
        }
    }
    // Right-continuous at a boundary; beyond the last band its rate goes on.
    EXPECT_EQ(table->hazard(39.999999), 0.0008);
    EXPECT_EQ(table->hazard(40.0), 0.0019);
    EXPECT_EQ(table->hazard(1000.0), 0.0042);
    // Ten years at the last rate, 0.0042 each.
    EXPECT_NEAR(table->cumulative(100.0) - table->cumulative(90.0), 0.042, 1e-15);
    // Of all the ages with cumulative hazard 0 the inverse returns the lowest, 0 and not 20.
    EXPECT_EQ(table->age_at_cumulative(0.0), 0.0);
    EXPECT_EQ(table->cumulative(HUGE_VAL), HUGE_VAL);
}

TEST(IncidenceTable, RefusesTablesThatDoNotCoverEveryAge) {
    // bad is the index of the band at fault, or -1 when the table as a whole is refused.
    struct Case {
        const char* what;
        std::vector<double> from, to, rate;
        int bad;
    };
    const double inf = HUGE_VAL;
    // A gap or an overlap is charged to the later band: in the first case band 1 ends at 40 and
    // band 2 starts at 45, so the answer is 2. An empty band or one that is open too early is
    // charged to itself.
    const Case cases[] = {
        {"gap", {0, 20, 45}, {20, 40, inf}, {0, 0.001, 0.002}, 2},
        {"overlap", {0, 20, 35}, {20, 40, inf}, {0, 0.001, 0.002}, 2},
        {"negative rate", {0, 20, 40}, {20, 40, inf}, {0, -0.001, 0.002}, 1},
        {"NaN rate", {0, 20}, {20, inf}, {0, std::nan("")}, 1},
        {"first band not at 0", {15, 20}, {20, inf}, {0.001, 0.002}, 0},
        {"empty band", {0, 20, 20}, {20, 20, inf}, {0.001, 0.002, 0.003}, 1},
        {"open band before the last", {0, 20}, {inf, inf}, {0.001, 0.002}, 0},
        {"all rates 0", {0, 20}, {20, inf}, {0, 0}, -1},
        {"no band", {}, {}, {}, -1},
    };
    for (const Case& c : cases) {
        IncidenceTable t;
        // No case expects -7, so an index that is never written fails even where -1 is right.
        int bad = -7;
        std::string error;
        EXPECT_FALSE(IncidenceTable::make_closed(c.from, c.to, c.rate, &t, &bad, &error)) << c.what;
        EXPECT_EQ(bad, c.bad) << c.what << ": " << error;
        EXPECT_FALSE(error.empty());
    }
    IncidenceTable t;
    int bad = -1;
    std::string error;
    // A closed last band is open-ended all the same.
    ASSERT_TRUE(IncidenceTable::make_closed({0, 30}, {30, 80}, {0.001, 0.01}, &t, &bad, &error)) << error;
    // 30 years at 0.001 and then 60 at 0.01: the last rate goes on for the ten years past 80.
    EXPECT_NEAR(t.cumulative(90.0), 0.03 + 0.6, 1e-12);
}

TEST(CovariateDesign, NumericFactorAndMissingValues) {
    Design d;
    std::string error;
    // Each column gives its name, its values, whether numbers are to be read as a factor, and its
    // levels. An empty value is missing.
    ASSERT_TRUE(make_design({{"cohort", {"1950", "1960", "", "1970"}, false, {}},
                             {"sex", {"male", "female", "female", ""}, false, {"male", "female"}},
                             {"centre", {"b", "a", "c", "a"}, false, {}}},
                            4, &d, &error))
        << error;
    // A factor gives one indicator per level except the reference. For sex that is the first level
    // listed; centre lists none and takes a, although b comes first in the data.
    EXPECT_EQ(d.names, (std::vector<std::string>{"cohort", "sexfemale", "centreb", "centrec"}));
    // The source column of each design column; centre appears twice because it has two indicators.
    EXPECT_EQ(d.column, (std::vector<int>{0, 1, 2, 2}));
    // The number column is centred at 1960, from 1950, 1960 and 1970 with the blank left out.
    // Indicators are centred at 0, so the reference person has the reference levels.
    EXPECT_EQ(d.center, (std::vector<double>{1960.0, 0.0, 0.0, 0.0}));
    const std::vector<double> row0 = {1950.0, 0.0, 1.0, 0.0}, row1 = {1960.0, 1.0, 0.0, 0.0};
    EXPECT_EQ(std::vector<double>(d.row(0), d.row(0) + 4), row0);
    EXPECT_EQ(std::vector<double>(d.row(1), d.row(1) + 4), row1);
    // A blank becomes NaN in its own design column, and one such entry makes the whole row
    // incomplete.
    EXPECT_TRUE(std::isnan(d.row(2)[0]));
    EXPECT_FALSE(d.complete(2));
    EXPECT_TRUE(std::isnan(d.row(3)[1]));
    EXPECT_TRUE(d.complete(0));
    // A number column read as a factor.
    ASSERT_TRUE(make_design({{"cohort", {"1950", "1960", "1950"}, true, {}}}, 3, &d, &error)) << error;
    // d is reused from above, so this also shows that the earlier columns are replaced. 1950 is
    // the reference.
    EXPECT_EQ(d.names, (std::vector<std::string>{"cohort1960"}));
    // The second field only labels a failure; the error text is checked for being present, not for
    // its wording.
    for (const auto& [columns, what] : std::vector<std::pair<std::vector<CovariateColumn>, std::string>>{
             {{{"x", {"", ""}, false, {}}}, "no value"},
             {{{"x", {"3", "3"}, false, {}}}, "single value"},
             {{{"x", {"a", "a"}, false, {}}}, "single level"},
             {{{"x", {"a", "b"}, false, {"a"}}}, "not one of its levels"},
             {{{"x", {"1", "2"}, false, {}}, {"x", {"1", "2"}, false, {}}}, "named twice"}}) {
        EXPECT_FALSE(make_design(columns, 2, &d, &error)) << what;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace pedpoly::onset

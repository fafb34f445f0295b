// The typed API's onset models: making one (and its refusals), names and
// units, risks and factors against the library's model, a fit model of its
// parameters fixed by name, and the answers read from a fit of it (a fit on
// a caller's objective of simulated persons with known genotypes).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "onset/model.h"
#include "pedpoly.h"
#include "support/unrelated_onset.h"

namespace {

// A deleter type without state lets an Onset be built from the pointer alone, with no function to
// pass along. It is not called for a null pointer.
struct OnsetFree {
    void operator()(pedpoly_onset* o) const { pedpoly_onset_free(o); }
};
using Onset = std::unique_ptr<pedpoly_onset, OnsetFree>;

// Sets only the covariates and leaves the curve, classes and shape at their defaults. With
// n_covariates 0 both arrays may be null; null centers are accepted with a covariate too.
Onset weibull(int n_covariates, const char* const* names, const double* centers) {
    pedpoly_onset_setup setup;
    pedpoly_onset_setup_default(&setup);
    setup.n_covariates = n_covariates;
    setup.covariate_names = names;
    setup.covariate_centers = centers;
    pedpoly_onset* out = nullptr;
    char why[200] = "";
    EXPECT_EQ(pedpoly_onset_create(&setup, &out, nullptr, why, sizeof why), PEDPOLY_OK) << why;
    return Onset(out);
}

// Goes from a valid handle, whose names, indexes and units are read back, to setups that must be
// refused with a message and, for a bad band, its index.
TEST(TypedApiOnset, MakingOneAndItsRefusals) {
    const char* names[] = {"sexfemale"};
    const Onset w = weibull(1, names, nullptr);
    int n = 0, k = 0;
    ASSERT_EQ(pedpoly_onset_size(w.get(), &n, &k), PEDPOLY_OK);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(k, 1);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) {
        const char* name = nullptr;
        ASSERT_EQ(pedpoly_onset_name(w.get(), i, &name), PEDPOLY_OK);
        got.emplace_back(name);
    }
    // This order is also the order of the parameter vectors passed to the risk and factor calls: a
    // scale for each genotype, one shared shape, then a coefficient per covariate.
    EXPECT_EQ(got, (std::vector<std::string>{"scale0", "scale1", "scale2", "shape", "beta.sexfemale"}));
    int index = -1;
    EXPECT_EQ(pedpoly_onset_find(w.get(), "shape", &index), PEDPOLY_OK);
    EXPECT_EQ(index, 3);
    // A lookup needs the exact name; having "shape" as its beginning is not enough.
    EXPECT_EQ(pedpoly_onset_find(w.get(), "shape0", &index), PEDPOLY_ERR_BAD_ARGUMENT);
    double v = 0.0, back = 0.0, slope = 0.0;
    // natural turns the user's unit into the fitted scale, here 45 into ln 45, about 3.807.
    // reported goes back and also gives the derivative of exp at that point, which is 45 again.
    ASSERT_EQ(pedpoly_onset_natural(w.get(), 0, 45.0, &v), PEDPOLY_OK);
    EXPECT_EQ(v, std::log(45.0));
    ASSERT_EQ(pedpoly_onset_reported(w.get(), 0, v, &back, &slope), PEDPOLY_OK);
    EXPECT_NEAR(back, 45.0, 1e-13);
    EXPECT_NEAR(slope, 45.0, 1e-13);
    // The shape is held as a logarithm too, so a negative value has no counterpart on the fitted
    // scale.
    EXPECT_EQ(pedpoly_onset_natural(w.get(), 3, -1.0, &v), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_onset_name(w.get(), 5, nullptr), PEDPOLY_ERR_BAD_ARGUMENT);

    // An incidence table with a gap names the band after it.
    pedpoly_onset_setup setup;
    pedpoly_onset_setup_default(&setup);
    setup.curve = PEDPOLY_CURVE_INCIDENCE;
    // Band 1 ends at 40 and band 2 starts at 45, so ages 40 to 45 have no rate. The index reported
    // counts from 0 and names the later band, 2.
    const double from[] = {0, 20, 45}, to[] = {20, 40, 100}, rate[] = {0, 0.001, 0.003};
    setup.n_bands = 3;
    setup.band_from = from;
    setup.band_to = to;
    setup.band_rate = rate;
    pedpoly_onset* out = nullptr;
    // Starts at -7, a value that neither outcome produces, so both the 2 of the refusal and the -1
    // of the success must have been written.
    int bad = -7;
    char why[200] = "";
    EXPECT_EQ(pedpoly_onset_create(&setup, &out, &bad, why, sizeof why), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bad, 2);
    EXPECT_NE(std::string(why).find("a gap"), std::string::npos) << why;
    setup.band_to = nullptr;  // each band to the next: no gap
    ASSERT_EQ(pedpoly_onset_create(&setup, &out, &bad, why, sizeof why), PEDPOLY_OK) << why;
    EXPECT_EQ(bad, -1);
    pedpoly_onset_free(out);
    setup.curve = static_cast<pedpoly_curve>(7);
    // The band index and the message are optional: null pointers with size 0 still give the code.
    EXPECT_EQ(pedpoly_onset_create(&setup, &out, nullptr, nullptr, 0), PEDPOLY_ERR_BAD_ARGUMENT);
    // Resets the whole setup, dropping the bands and the invalid curve, so that the repeated label
    // is what gets refused.
    pedpoly_onset_setup_default(&setup);
    setup.shape_per_genotype = 1;
    setup.n_classes = 2;
    const char* labels[] = {"men", "men"};
    setup.class_labels = labels;
    EXPECT_EQ(pedpoly_onset_create(&setup, &out, nullptr, why, sizeof why), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_NE(std::string(why).find("same label"), std::string::npos) << why;
}

TEST(TypedApiOnset, RisksAndFactorsAreTheModels) {
    const char* names[] = {"z"};
    const double centers[] = {1.5};
    const Onset w = weibull(1, names, centers);
    // Scales and shape enter as logarithms, but the covariate coefficient 0.5 enters as it is.
    const std::vector<double> phi = {std::log(80.0), std::log(60.0), std::log(45.0), std::log(3.0), 0.5};
    const double ages[] = {0.0, 40.0, 70.0};
    double risk[3];
    ASSERT_EQ(pedpoly_onset_risk(w.get(), phi.data(), 0, 2, nullptr, 3, ages, risk), PEDPOLY_OK);
    EXPECT_EQ(risk[0], 0.0);
    // The risk is 1 - exp(-(age / scale)^shape), with scale 45 for genotype 2. At 70 the power is
    // about 3.764 and the risk about 0.977. expm1 avoids the digits lost by subtracting from 1
    // when the risk is small.
    EXPECT_NEAR(risk[2], -std::expm1(-std::pow(70.0 / 45.0, 3.0)), 1e-15);
    // The reference person is the centre: z = 2.5 is one unit above it.
    const double z = 2.5;
    // The covariate multiplies the power by exp(0.5 * (2.5 - 1.5)), about 1.649, which raises the
    // risk at 70 to about 0.998. The null pointer in the call above stands for a person at the
    // centre, whose multiplier is 1.
    ASSERT_EQ(pedpoly_onset_risk(w.get(), phi.data(), 0, 2, &z, 3, ages, risk), PEDPOLY_OK);
    EXPECT_NEAR(risk[2], -std::expm1(-std::pow(70.0 / 45.0, 3.0) * std::exp(0.5)), 1e-15);
    const double bad_age[] = {-1.0};
    EXPECT_EQ(pedpoly_onset_risk(w.get(), phi.data(), 0, 2, nullptr, 1, bad_age, risk), PEDPOLY_ERR_BAD_AGE);
    // The handle has one class, so class 1 is out of range.
    EXPECT_EQ(pedpoly_onset_risk(w.get(), phi.data(), 1, 2, nullptr, 1, ages, risk), PEDPOLY_ERR_BAD_ARGUMENT);

    double f[3];
    // For status 1 the factor is the chance of no onset by age 50, one entry for each genotype.
    // For genotype 2 it is exp(-(50 / 45)^3 * exp(0.5)), about 0.104.
    ASSERT_EQ(pedpoly_onset_factors(w.get(), phi.data(), 1, 50.0, NAN, 0, &z, 0, f), PEDPOLY_OK);
    for (int g = 0; g < 3; ++g)
        EXPECT_NEAR(f[g], std::exp(-std::pow(50.0 / std::exp(phi[static_cast<size_t>(g)]), 3.0) * std::exp(0.5)), 1e-15);
    EXPECT_EQ(pedpoly_onset_factors(w.get(), phi.data(), 1, NAN, NAN, 0, &z, 0, f), PEDPOLY_ERR_BAD_AGE);
    // The last argument decides what an unknown age does: with 0 it is refused, with 1 the person
    // counts as uninformative and gets a factor of 1.
    ASSERT_EQ(pedpoly_onset_factors(w.get(), phi.data(), 1, NAN, NAN, 0, &z, 1, f), PEDPOLY_OK);
    EXPECT_EQ(f[0], 1.0);
    // A second age is optional, as NAN shows above, but when given it may not lie below the first.
    EXPECT_EQ(pedpoly_onset_factors(w.get(), phi.data(), 2, 50.0, 40.0, 0, &z, 0, f), PEDPOLY_ERR_BAD_AGE);
    const double missing = NAN;
    EXPECT_EQ(pedpoly_onset_factors(w.get(), phi.data(), 2, 50.0, NAN, 0, &missing, 0, f), PEDPOLY_ERR_BAD_COVARIATE);
    // The same missing covariate is refused for status 2 and accepted for status 0, where there is
    // no phenotype for it to act on.
    EXPECT_EQ(pedpoly_onset_factors(w.get(), phi.data(), 0, 50.0, NAN, 0, &missing, 0, f), PEDPOLY_OK);
    // PEDPOLY_ERR_LAST - 1 is not a code, so differing from its text shows that the code has a
    // message of its own.
    EXPECT_STRNE(pedpoly_strerror(PEDPOLY_ERR_BAD_AGE), pedpoly_strerror(PEDPOLY_ERR_LAST - 1));
    EXPECT_STRNE(pedpoly_strerror(PEDPOLY_ERR_BAD_COVARIATE), pedpoly_strerror(PEDPOLY_ERR_LAST - 1));
}

// The caller's objective: persons with known genotypes under the library's
// onset model (tests/support/unrelated_onset), whose parameters are the
// handle's in the same order.
int evaluate_persons(void* context, const double* x, int want_hessian, double* loglik, double* gradient,
                     double* hessian, int* accurate) {
    // context is the persons object whose address the test stores in its pedpoly_objective. The
    // cast is unchecked, so the two types must be kept the same.
    auto* objective = static_cast<pedpoly::testing::UnrelatedOnsetObjective*>(context);
    pedpoly::fit::PointResult r;
    const int code = objective->evaluate(x, want_hessian != 0, r);
    *loglik = r.loglik;
    std::copy(r.gradient.begin(), r.gradient.end(), gradient);
    // The Hessian buffer is written only on request. The other outputs are filled whatever the
    // code, so a caller has to look at the return value before using them.
    if (want_hessian) std::copy(r.hessian.begin(), r.hessian.end(), hessian);
    *accurate = 1;
    return code;
}

TEST(TypedApiOnset, FitOfAnOnsetModelInTheUsersUnits) {
    const Onset w = weibull(0, nullptr, nullptr);
    // The data come from this model and the parameters from the handle. The fit makes sense only
    // while both have the same four parameters in the same order.
    pedpoly::onset::Model model;
    std::string error;
    ASSERT_TRUE(pedpoly::onset::Model::make(pedpoly::onset::ModelSpec{}, &model, &error));
    const std::vector<double> truth = {std::log(90.0), std::log(60.0), std::log(45.0), std::log(3.5)};
    pedpoly::testing::UnrelatedOnsetObjective persons(
        model, pedpoly::testing::simulate_unrelated(model, truth, 0.7, 3000, 20, 90, true, 13));
    const pedpoly_objective objective{1, &evaluate_persons, &persons, nullptr};

    pedpoly_model* fm = nullptr;
    ASSERT_EQ(pedpoly_model_create(1, &fm), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_set_frequency(fm, 0, 0.7), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_model_set_onset(fm, w.get()), PEDPOLY_OK);
    EXPECT_EQ(pedpoly_model_fix_penetrance(fm, 0, 0, 0.1), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pedpoly_model_fix_parameter(fm, "scale9", 45.0), PEDPOLY_ERR_BAD_ARGUMENT);
    // Values are fixed in the user's units and then put on the log scale, so -1 is refused while
    // 90 is accepted below.
    EXPECT_EQ(pedpoly_model_fix_parameter(fm, "scale0", -1.0), PEDPOLY_ERR_BAD_ARGUMENT);
    ASSERT_EQ(pedpoly_model_fix_parameter(fm, "scale0", 90.0), PEDPOLY_OK);
    int k = 0, m = 0;
    // The five parameters are three scales, the shape and the frequency. Fixing the frequency and
    // scale0 leaves three free, and so index 0 below names scale1.
    ASSERT_EQ(pedpoly_model_size(fm, &k, &m), PEDPOLY_OK);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(m, 5);
    const char* name = nullptr;
    ASSERT_EQ(pedpoly_model_name(fm, 0, 0, &name), PEDPOLY_OK);
    EXPECT_STREQ(name, "scale1");

    // Started near the truth (a caller's objective has no data to start from).
    pedpoly_fit_result* fit = nullptr;
    // Holds only the free parameters in their order, scale1, scale2 and shape, on the log scale.
    // The count passed with it matches the 3 found above.
    const double start[] = {std::log(55.0), std::log(50.0), std::log(3.0)};
    ASSERT_EQ(pedpoly_standard_errors_objective(&objective, fm, start, 3, &fit), PEDPOLY_OK);
    pedpoly_fit_result_free(fit);
    ASSERT_EQ(pedpoly_fit_objective(&objective, fm, nullptr, &fit), PEDPOLY_OK);
    int converged = 0;
    ASSERT_EQ(pedpoly_fit_result_summary(fit, nullptr, &converged, nullptr, nullptr), PEDPOLY_OK);
    ASSERT_EQ(converged, 1);
    double value = 0, se = 0, lower = 0, upper = 0;
    // Here the index runs over all the onset parameters, fixed ones included. A fixed one returns
    // its value but NaN as standard error, since it was not estimated.
    ASSERT_EQ(pedpoly_fit_result_onset_parameter(fit, 0, 0.95, &value, &se, &lower, &upper), PEDPOLY_OK);
    EXPECT_NEAR(value, 90.0, 1e-9);
    EXPECT_TRUE(std::isnan(se));
    for (int i : {1, 2, 3}) {
        ASSERT_EQ(pedpoly_fit_result_onset_parameter(fit, i, 0.95, &value, &se, &lower, &upper), PEDPOLY_OK);
        const double t = std::exp(truth[static_cast<size_t>(i)]);
        // The estimate comes from simulated data, so it is held to a multiple of its own standard
        // error and not to a fixed tolerance. Both are in the user's units.
        EXPECT_LT(std::fabs(value - t), 3.5 * se) << i;
        EXPECT_LT(lower, value);
        EXPECT_GT(upper, value);
    }
    const double ages[] = {50.0, 70.0};
    double risk[2], lo[2], hi[2];
    ASSERT_EQ(pedpoly_fit_result_risk(fit, 0, 2, nullptr, 2, ages, 0.95, risk, lo, hi), PEDPOLY_OK);
    for (int a = 0; a < 2; ++a) {
        // The true risk for genotype 2, with scale 45 and shape 3.5: about 0.76 at age 50 and 0.99
        // at 70.
        const double t = -std::expm1(-std::pow(ages[a] / 45.0, 3.5));
        EXPECT_LT(lo[a], risk[a]);
        EXPECT_GT(hi[a], risk[a]);
        EXPECT_LT(std::fabs(risk[a] - t), 2.0 * (hi[a] - lo[a])) << ages[a];
    }
    EXPECT_EQ(pedpoly_fit_result_risk(fit, 0, 3, nullptr, 2, ages, 0.95, risk, lo, hi), PEDPOLY_ERR_BAD_ARGUMENT);
    // The level must be below 1, as an interval with full coverage would have no finite ends on
    // the fitted scale.
    EXPECT_EQ(pedpoly_fit_result_onset_parameter(fit, 0, 1.0, &value, nullptr, nullptr, nullptr),
              PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_fit_result_free(fit);

    // Back to penetrances: no onset answers.
    ASSERT_EQ(pedpoly_model_set_onset(fm, nullptr), PEDPOLY_OK);
    // A null onset returns the model to three penetrances and the frequency, hence 4 in place of
    // 5.
    ASSERT_EQ(pedpoly_model_size(fm, &k, &m), PEDPOLY_OK);
    EXPECT_EQ(m, 4);
    pedpoly_model_free(fm);
}

}  // namespace

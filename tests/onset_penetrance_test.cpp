// An onset model bound to a pedigree as the peel's per-person penetrance
// model: each row's sparse factors against the model's dense ones, and the
// rows refused when it is bound.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/pedigree.h"
#include "onset/penetrance.h"
#include "pedpoly.h"

namespace pedpoly::onset {
namespace {

// A trio and two sibs: statuses 2, 1, 2, 1, 0.
core::Pedigree family() {
    const int n = 5;
    // The table is laid out column by column, five values each: ids, two parent columns that make
    // the last three rows children of persons 1 and 2, a column of zeros, and the statuses.
    const std::vector<int> table = {1, 2, 3, 4, 5,  0, 0, 1, 1, 1,  0, 0, 2, 2, 2,  0, 0, 0, 0, 0,  2, 1, 2, 1, 0};
    core::Pedigree ped;
    int row = -1;
    EXPECT_EQ(core::build(n, table.data(), 0.5, core::PedigreeColumns{}, ped, &row), 0);
    return ped;
}

// Builds a model with the given curve, shape and number of covariates. Only the incidence curve
// needs a table; the others leave spec.table unset.
std::shared_ptr<const Model> model(Curve curve, Shape shape, int covariates) {
    ModelSpec spec;
    spec.curve = curve;
    spec.shape = shape;
    for (int j = 0; j < covariates; ++j) {
        spec.covariates.push_back("z" + std::to_string(j));
        spec.centers.push_back(0.1 * j);
    }
    if (curve == Curve::incidence) {
        auto t = std::make_shared<IncidenceTable>();
        int bad = -1;
        std::string error;
        EXPECT_TRUE(IncidenceTable::make({{0, 0.0005}, {40, 0.003}}, t.get(), &bad, &error));
        spec.table = t;
    }
    auto m = std::make_shared<Model>();
    std::string error;
    EXPECT_TRUE(Model::make(spec, m.get(), &error)) << error;
    return m;
}

PersonData data(int covariates) {
    PersonData d;
    // Rows 0 and 2 are affected with an onset age and row 1 is unaffected with an age last seen.
    // Row 3 is unaffected with only an age at exam, which binding accepts even when missing ages
    // are refused. Row 4 has unknown status.
    d.age = {52.0, 61.0, 38.5, std::nan(""), 12.0};
    d.age_at_exam = {std::nan(""), std::nan(""), std::nan(""), 44.0, std::nan("")};
    for (int r = 0; r < 5; ++r)
        for (int j = 0; j < covariates; ++j) d.covariates.push_back(0.3 * r - 0.5 * j);
    return d;
}

// Binds each model to the family, then rebuilds every phenotyped row's factor through observe,
// log_factor and expand, and compares the two after spreading the sparse one over all parameters.
TEST(OnsetPenetrance, SparseFactorsAreTheModelsDenseOnes) {
    struct Case {
        Curve curve;
        Shape shape;
        int covariates;
    };
    for (const Case& c : {Case{Curve::weibull, Shape::shared, 2}, Case{Curve::weibull, Shape::genotype, 2},
                          Case{Curve::incidence, Shape::shared, 3}, Case{Curve::penetrance, Shape::shared, 1},
                          Case{Curve::weibull, Shape::shared, 0}}) {
        const auto m = model(c.curve, c.shape, c.covariates);
        OnsetPenetrance pm(m, MissingAge::refuse, {data(c.covariates)});
        std::unique_ptr<core::PersonFactors> bound;
        // A value bind would not produce, so the check for -1 proves that a successful bind writes
        // the row.
        int row = -7;
        ASSERT_EQ(pm.bind(family(), 0, bound, &row), 0) << curve_name(c.curve);
        EXPECT_EQ(row, -1);
        const size_t P = static_cast<size_t>(m->size());
        std::vector<double> phi(P);
        // Every index gets a different value, such as 3.9, 0.65, 0.7 and 4.05 for the first four,
        // so a factor that reads the wrong parameter gives a different result.
        for (size_t i = 0; i < P; ++i) phi[i] = (i % 3 == 0 ? 3.9 : 0.6) + 0.05 * static_cast<double>(i);
        const PersonData d = data(c.covariates);
        for (int r = 0; r < 4; ++r) {
            core::PersonFactor f;
            bound->evaluate(r, phi.data(), 2, f);
            // The parameter list must be strictly increasing. A repeated index would also break
            // the spreading below, which assigns and does not add.
            for (int a = 1; a < f.support; ++a) EXPECT_LT(f.param[a - 1], f.param[a]);
            Person person;
            // The statuses are restated from family(): rows 1 and 3 are unaffected, rows 0 and 2
            // affected. Change both together.
            ASSERT_EQ(m->observe(r == 1 || r == 3 ? 1 : 2, d.age[static_cast<size_t>(r)],
                                 d.age_at_exam[static_cast<size_t>(r)], 0, MissingAge::refuse, &person, nullptr),
                      AgeProblem::none);
            // Without covariates there is no row to point at, so x is null and eta is taken as 0.
            const double* x = c.covariates > 0 ? d.covariates.data() + r * c.covariates : nullptr;
            for (int g = 0; g < 3; ++g) {
                LogFactor lf;
                m->log_factor(person, g, phi.data(), x != nullptr ? m->eta(phi.data(), x) : 0.0, &lf);
                double value = 0.0;
                std::vector<double> grad(P), hess(P * P);
                m->expand(lf, x, &value, grad.data(), hess.data());
                // The values must be identical to the last bit; only the derivatives are allowed
                // rounding.
                EXPECT_EQ(f.value[g], value);
                // Starting from zeros makes the comparison cover the support as well: a parameter
                // left out of it fails if its dense derivative is not zero.
                std::vector<double> sparse_grad(P, 0.0), sparse_hess(P * P, 0.0);
                for (int a = 0; a < f.support; ++a) {
                    sparse_grad[static_cast<size_t>(f.param[a])] = f.gradient[g][a];
                    for (int b = 0; b < f.support; ++b)
                        sparse_hess[static_cast<size_t>(f.param[a]) * P + static_cast<size_t>(f.param[b])] =
                            f.hessian[g][a][b];
                }
                for (size_t i = 0; i < P; ++i) {
                    EXPECT_NEAR(sparse_grad[i], grad[i], 1e-15 * std::max(1.0, std::fabs(grad[i]))) << r << g << i;
                    for (size_t j = 0; j < P; ++j)
                        EXPECT_NEAR(sparse_hess[i * P + j], hess[i * P + j], 1e-14 * std::max(1.0, std::fabs(hess[i * P + j])));
                }
            }
        }
    }
}

// Each case spoils one entry of otherwise acceptable data and expects a given error code and row.
// A fault that belongs to no single row reports -1.
TEST(OnsetPenetrance, BindingRefusesTheRowsItCannotTake) {
    const auto m = model(Curve::weibull, Shape::shared, 1);
    std::unique_ptr<core::PersonFactors> bound;
    int row = -7;
    struct Case {
        const char* what;
        void (*change)(PersonData&);
        int code, row;
    };
    const Case cases[] = {
        {"a negative age", [](PersonData& d) { d.age[2] = -1.0; }, PEDPOLY_ERR_BAD_AGE, 2},
        {"an onset above the age at exam", [](PersonData& d) { d.age_at_exam[0] = 50.0; }, PEDPOLY_ERR_BAD_AGE, 0},
        {"an unaffected person without an age", [](PersonData& d) { d.age[1] = std::nan(""); }, PEDPOLY_ERR_BAD_AGE, 1},
        {"a phenotyped person without a covariate", [](PersonData& d) { d.covariates[3] = std::nan(""); },
         PEDPOLY_ERR_BAD_COVARIATE, 3},
        {"no covariates for a model that has one", [](PersonData& d) { d.covariates.clear(); }, PEDPOLY_ERR_BAD_ARGUMENT,
         -1},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, so that one change cannot hide behind an earlier one.
        PersonData d = data(1);
        c.change(d);
        OnsetPenetrance pm(m, MissingAge::refuse, {d});
        EXPECT_EQ(pm.bind(family(), 0, bound, &row), c.code) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
    }
    // An unknown status reads nothing; a missing age ignored is counted.
    PersonData d = data(1);
    // Row 4 has status 0, so a negative age and a missing covariate, both refused on phenotyped
    // rows above, must pass here.
    d.age[4] = -3.0;
    d.covariates[4] = std::nan("");
    d.age[1] = std::nan("");
    // Two members share the same data, and the second argument of bind picks one. Each bind drops
    // row 1, so the count adds up to 2 over both calls.
    OnsetPenetrance ignore(m, MissingAge::ignore, {d, d});
    ASSERT_EQ(ignore.bind(family(), 0, bound, &row), 0);
    ASSERT_EQ(ignore.bind(family(), 1, bound, &row), 0);
    EXPECT_EQ(ignore.dropped(), 2);
    core::PersonFactor f;
    // Five parameters: three scales, one shape and one coefficient. The dropped row depends on
    // none of them, so its support is empty and its factor is the constant 1.
    bound->evaluate(1, std::vector<double>(5, 0.5).data(), 2, f);
    EXPECT_EQ(f.support, 0);
    EXPECT_EQ(f.value[0], 1.0);
    EXPECT_EQ(ignore.bind(family(), 2, bound, &row), PEDPOLY_ERR_BAD_ARGUMENT) << "no such member";
    // More parameters a person than a factor carries.
    OnsetPenetrance wide(model(Curve::weibull, Shape::genotype, 3), MissingAge::refuse, {data(3)});
    // The same curve and shape with two covariates binds in the test above; the third covariate
    // takes it over the limit, and bind refuses it before any factor is evaluated.
    EXPECT_EQ(wide.bind(family(), 0, bound, &row), PEDPOLY_ERR_BAD_ARGUMENT);
}

}  // namespace
}  // namespace pedpoly::onset

// Restricted genetic models and fixed values as linear maps with bounds.
#include <gtest/gtest.h>

#include "case_names.h"
#include "model.h"

namespace pedpoly::cli {
namespace {

// Builds restricted models from a kind and three optional fixed values, and checks the linear map
// from the remaining free parameters to the three penetrances. One table of valid cases drives a
// single parameterised test, which compares names, values and fixed flags, then the gradient, then
// the bounds. The separate tests cover a range narrowed by a fixed value, the printed relations,
// and fixed values that contradict the model, for which make_model returns nothing and fills in an
// error message.
constexpr double eps = 1e-6;
// Marks a penetrance that is not fixed. It has to lie outside [0, 1], because 0.0 is itself a
// value that can be fixed.
constexpr double none = -1;

struct ModelCase {
    const char* what;
    ModelKind kind;
    std::array<double, 3> fix;
    std::vector<std::string> names;     // free parameters
    std::vector<double> theta;          // a point in them
    std::array<double, 3> pen;          // the penetrances it gives
    // True for each penetrance that cannot vary, including those the model ties to a fixed one.
    // Fixing pen2 in the dominant model sets the flag for pen1 too.
    std::array<bool, 3> fixed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase. Failures then show the description instead of the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.what; }

class ModelMap : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelMap, MapsParametersToPenetrances) {
    const ModelCase& c = GetParam();
    std::string error;
    const auto m = make_model(c.kind, c.fix, eps, &error);
    ASSERT_TRUE(m) << c.what << ": " << error;
    ASSERT_EQ(m->size(), c.names.size()) << c.what;
    for (size_t j = 0; j < m->size(); ++j) EXPECT_EQ(m->parameter_name(j), c.names[j]) << c.what;
    const auto pen = m->penetrances(c.theta.data());
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(pen[i], c.pen[i], 1e-15) << c.what << " pen" << i;
    EXPECT_EQ(m->fixed, c.fixed) << c.what;
    // Chain rule: gradient in theta = columns . score.
    const double score[3] = {1.0, 10.0, 100.0};
    std::vector<double> g(m->size());
    m->gradient(score, g.data());
    for (size_t j = 0; j < m->size(); ++j) {
        double expect = 0;
        // columns[j][i] is the change of penetrance i per unit of parameter j. Scores of 1, 10 and
        // 100 keep the contributions apart: the additive model gives 1 + 0.5 * 10 = 6 for pen0 and
        // 0.5 * 10 + 100 = 105 for pen2.
        for (size_t i = 0; i < 3; ++i) expect += m->columns[j][i] * score[i];
        EXPECT_EQ(g[j], expect);
    }
    // Every corner of the box keeps the penetrances that vary inside
    // [eps, 1 - eps]; fixed ones may sit anywhere in [0, 1].
    for (int corner = 0; m->size() > 0 && corner < (1 << m->size()); ++corner) {
        std::vector<double> x(m->size());
        // Bit j of corner selects the upper or lower bound of parameter j, so with two parameters
        // corner 2 takes lower[0] and upper[1]. A linear map reaches its extremes at corners, so
        // the whole box is covered by checking them.
        for (size_t j = 0; j < m->size(); ++j) x[j] = (corner >> j) & 1 ? m->upper[j] : m->lower[j];
        const auto at = m->penetrances(x.data());
        for (size_t i = 0; i < 3; ++i) {
            if (m->fixed[i]) continue;
            EXPECT_GE(at[i], eps - 1e-15) << c.what;
            EXPECT_LE(at[i], 1 - eps + 1e-15) << c.what;
        }
    }
}

// The expected points follow from each model's constraint. With pen1 fixed at 0.4 in the additive
// model, pen2 = 2 * 0.4 - pen0, so pen0 = 0.1 gives 0.7. Cases without free parameters have empty
// name and theta lists.
const ModelCase model_cases[] = {
    {"free", ModelKind::free, {none, none, none}, {"pen0", "pen1", "pen2"}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3},
     {false, false, false}},
    {"dominant", ModelKind::dominant, {none, none, none}, {"pen0", "pen1=pen2"}, {0.1, 0.6}, {0.1, 0.6, 0.6},
     {false, false, false}},
    {"recessive", ModelKind::recessive, {none, none, none}, {"pen0=pen1", "pen2"}, {0.1, 0.6}, {0.1, 0.1, 0.6},
     {false, false, false}},
    {"additive", ModelKind::additive, {none, none, none}, {"pen0", "pen2"}, {0.1, 0.5}, {0.1, 0.3, 0.5},
     {false, false, false}},
    {"free, pen0 fixed", ModelKind::free, {0.01, none, none}, {"pen1", "pen2"}, {0.4, 0.9}, {0.01, 0.4, 0.9},
     {true, false, false}},
    {"dominant, pen2 fixed fixes pen1", ModelKind::dominant, {none, none, 0.7}, {"pen0"}, {0.2}, {0.2, 0.7, 0.7},
     {false, true, true}},
    {"recessive, pen0 fixed", ModelKind::recessive, {0.05, none, none}, {"pen2"}, {0.8}, {0.05, 0.05, 0.8},
     {true, true, false}},
    {"additive, pen1 fixed ties pen2 to pen0", ModelKind::additive, {none, 0.4, none}, {"pen0"}, {0.1},
     {0.1, 0.4, 0.7}, {false, true, false}},
    {"additive, pen0 and pen2 fixed", ModelKind::additive, {0.2, none, 0.6}, {}, {}, {0.2, 0.4, 0.6},
     {true, true, true}},
    {"everything fixed", ModelKind::free, {0.0, 0.5, 1.0}, {}, {}, {0.0, 0.5, 1.0}, {true, true, true}},
    {"dominant, consistent double fix", ModelKind::dominant, {none, 0.3, 0.3}, {"pen0"}, {0.1}, {0.1, 0.3, 0.3},
     {false, true, true}},
};

INSTANTIATE_TEST_SUITE_P(Models, ModelMap, ::testing::ValuesIn(model_cases),
                         cli_testing::case_name<ModelMap::ParamType>);

TEST(Model, AdditiveWithPen1FixedNarrowsTheRangeOfPen0) {
    std::string error;
    const auto m = make_model(ModelKind::additive, {none, 0.2, none}, eps, &error);
    ASSERT_TRUE(m);
    // pen2 = 0.4 - pen0 must stay >= eps, so pen0 <= 0.4 - eps.
    EXPECT_DOUBLE_EQ(m->lower[0], eps);
    EXPECT_NEAR(m->upper[0], 0.4 - eps, 1e-15);
    // The constant is twice the fixed pen1, because pen1 is the mean of the other two in this
    // model.
    EXPECT_EQ(m->relation(2), "0.4 - pen0");
    EXPECT_EQ(m->relation(1), "fixed");
}

TEST(Model, Relations) {
    std::string error;
    const auto add = make_model(ModelKind::additive, {none, none, none}, eps, &error);
    EXPECT_EQ(add->relation(1), "0.5*pen0 + 0.5*pen2");
    const auto dom = make_model(ModelKind::dominant, {none, none, none}, eps, &error);
    EXPECT_EQ(dom->relation(1), "pen2");
    EXPECT_EQ(dom->relation(0), "pen0");
}

struct BadModelCase {
    ModelKind kind;
    std::array<double, 3> fix;
    const char* error;
};

TEST(Model, ContradictionsAreRefused) {
    // The fourth case extrapolates to pen2 = 2 * 0.1 - 0.9 = -0.7. In the last, pen1 = 0 makes
    // pen2 = -pen0, so the two cannot both be at least eps and the range of pen0 is empty.
    const BadModelCase cases[] = {
        {ModelKind::dominant, {none, 0.3, 0.4}, "the fixed values contradict the dominant model"},
        {ModelKind::recessive, {0.1, 0.2, none}, "the fixed values contradict the recessive model"},
        {ModelKind::additive, {0.1, 0.2, 0.4}, "the fixed values contradict the additive model"},
        {ModelKind::additive, {0.9, 0.1, none}, "pen2 would be -0.7, outside [0, 1]"},
        {ModelKind::additive, {none, 0.0, none}, "the fixed values leave no admissible value of pen0"},
    };
    for (const BadModelCase& c : cases) {
        std::string error;
        EXPECT_FALSE(make_model(c.kind, c.fix, eps, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Model, Names) {
    for (const char* name : {"free", "dominant", "recessive", "additive"}) {
        const auto k = parse_model(name);
        ASSERT_TRUE(k);
        EXPECT_STREQ(model_name(*k), name);
    }
    EXPECT_FALSE(parse_model("codominant"));
}

}  // namespace
}  // namespace pedpoly::cli

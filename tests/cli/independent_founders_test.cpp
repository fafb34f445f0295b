// The closed form the tool's unlinked individuals get from the library
// (pedpoly_analysis_add_unlinked) near pen = 1, where 1 - w.pen formed
// directly loses every digit to cancellation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::cli {
namespace {

// ln L and its score in the penetrances (out[0], out[1..3]) of `affected`
// affected and `unaffected` unaffected individuals linked to nobody.
void unlinked_loglik(int affected, int unaffected, double p, const double* pen, double* out) {
    std::vector<int> status(static_cast<size_t>(affected + unaffected), 1);
    for (int i = 0; i < affected; ++i) status[static_cast<size_t>(i)] = 2;
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.estimate_freq = 1;  // any p
    pedpoly_analysis* a = nullptr;
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &a), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_add_unlinked(a, static_cast<int>(status.size()), status.data(), nullptr, nullptr, nullptr),
              PEDPOLY_OK);
    const double x[4] = {pen[0], pen[1], pen[2], p};
    double g[4];
    pedpoly_pedigree_value v{};
    EXPECT_EQ(pedpoly_analysis_evaluate_pedigree(a, 0, x, &v, g, nullptr), PEDPOLY_OK);
    EXPECT_EQ(v.method, PEDPOLY_METHOD_CLOSED_FORM);
    out[0] = v.loglik;
    for (int k = 0; k < 3; ++k) out[k + 1] = g[k];
    pedpoly_analysis_free(a);
}

struct Case {
    double p;
    int affected, unaffected;
    std::array<double, 3> pen;
};

TEST(IndependentFounders, NoCancellationNearPenetranceOne) {
    // With w0 = p^2 exact (p a power of 2 or 0.75) and d_k = 1 - pen_k exact
    // (Sterbenz), the unaffected marginal is w.d and the affected one 1 - w.d:
    //   ln L = u ln(w.d) + a log1p(-w.d),
    // each rounding once. For p = 0.5 and pen = (1 - 1e-12, 1, 1) (the double
    // 1 - 1e-12 is 1 - 9.999778782798785e-13): -29.017337599013498 for one
    // affected and one unaffected individual; 1 - w.pen formed directly gave -29.01723.
    const Case cases[] = {
        {0.5, 1, 1, {1 - 1e-12, 1, 1}},
        {0.25, 2, 3, {1 - 1e-12, 1, 1}},
        {0.75, 4, 1, {1, 1 - 1e-15, 1 - 1e-9}},
        {0.5, 0, 2, {1 - 0x1p-53, 1, 1}},
    };
    for (const Case& c : cases) {
        const double q = 1.0 - c.p;
        const double w[3] = {c.p * c.p, 2 * c.p * q, q * q};
        const double wd = w[0] * (1 - c.pen[0]) + w[1] * (1 - c.pen[1]) + w[2] * (1 - c.pen[2]);
        const double expected = c.unaffected * std::log(wd) + c.affected * std::log1p(-wd);
        double out[4];
        unlinked_loglik(c.affected, c.unaffected, c.p, c.pen.data(), out);
        EXPECT_NEAR(out[0], expected, 1e-13 * std::fabs(expected)) << "p = " << c.p;
        // d lnL / d pen0 = a w0 / (1 - w.d) - u w0 / (w.d)
        const double g0 = c.affected * w[0] / (1 - wd) - c.unaffected * w[0] / wd;
        EXPECT_NEAR(out[1], g0, 1e-12 * std::fabs(g0)) << "p = " << c.p;
    }
    double out[4];
    const double pen[3] = {1 - 1e-12, 1, 1};
    unlinked_loglik(1, 1, 0.5, pen, out);
    EXPECT_NEAR(out[0], -29.017337599013498, 1e-12);
}

}  // namespace
}  // namespace pedpoly::cli

// The general peel with exact polynomials: term for term against the
// genotype-sum oracle (loops, several mates, twins, two liability classes),
// kavro's packed form, and the polynomial type's own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "general/general_polynomial.h"
#include "general/multi_polynomial.h"
#include "general/packed_output.h"
#include "general/plan.h"
#include "general/polynomial_leaves.h"
#include "pedpoly.h"
#include "support/general_oracle.h"
#include "support/general_pedigree.h"

namespace {

using pedpoly::general::MonomialLayout;
using pedpoly::general::MultiPolynomial;
using pedpoly::general::PlanEstimate;
using pedpoly::testing::ExponentPolynomial;
using pedpoly::testing::GeneralPedigreeOptions;
using pedpoly::testing::GeneralRow;
using pedpoly::testing::hand_pedigree;
using pedpoly::testing::oracle_polynomial;
using pedpoly::testing::random_general_pedigree;

ExponentPolynomial as_map(const MultiPolynomial& p) {
    ExponentPolynomial m;
    std::vector<int> e(static_cast<size_t>(p.layout().variables));
    for (int i = 0; i < p.terms(); ++i) {
        p.exponents(i, e.data());
        EXPECT_EQ(m.count(e), 0u) << "exponent twice";
        EXPECT_NE(p.coefficient(i), 0.0) << "stored zero";
        m[e] = p.coefficient(i);
    }
    return m;
}

// Term for term, 1e-12 relative; a term on one side only must be dust.
void expect_same(const ExponentPolynomial& want, const ExponentPolynomial& got, const std::string& what) {
    double scale = 0.0;
    for (const auto& [e, c] : want) scale = std::max(scale, std::fabs(c));
    for (const auto& [e, c] : want) {
        auto it = got.find(e);
        if (it == got.end()) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": missing term";
            continue;
        }
        EXPECT_NEAR(it->second, c, 1e-12 * std::fabs(c) + 1e-15 * scale) << what;
    }
    for (const auto& [e, c] : got) {
        if (want.count(e) == 0) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": extra term";
        }
    }
}

MultiPolynomial general_polynomial(const std::vector<GeneralRow>& rows, int n_classes, double p) {
    const auto ped = hand_pedigree(rows, n_classes);
    MultiPolynomial out;
    EXPECT_EQ(pedpoly::general::likelihood_polynomial(ped, p, pedpoly::general::polynomial_budget(), out, nullptr),
              PEDPOLY_OK);
    return out;
}

TEST(GeneralPolynomial, RandomPedigreesMatchTheGenotypeSumTermForTerm) {
    std::mt19937_64 rng(1212);
    for (int trial = 0; trial < 200; ++trial) {
        GeneralPedigreeOptions opt;
        opt.size = 3 + trial % 8;
        opt.founders = 2 + trial % 4;
        opt.p_twin = 0.15;
        opt.n_classes = 1 + (trial / 3) % 2;
        const auto rows = random_general_pedigree(rng, opt);
        const double p = (trial % 5 == 0) ? 0.5 : std::uniform_real_distribution<double>(0.01, 0.99)(rng);
        expect_same(oracle_polynomial(rows, opt.n_classes, p), as_map(general_polynomial(rows, opt.n_classes, p)),
                    "trial " + std::to_string(trial));
    }
}

}  // namespace

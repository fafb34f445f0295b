// Posterior genotype probabilities of every person from one forward and one
// backward pass, against the exhaustive genotype sum's posteriors and the
// brute-force L(data, g_r) / L(data): restrictions, loops, several mates,
// twins, classes; the scaled numbers where the doubles cannot carry the
// point; rows outside the part and unlinked individuals in closed form; the
// typed API with the risk of the unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/direct_reference.h"
#include "support/general_pedigree.h"
#include "support/person_oracle.h"
#include "support/rational_numbers.h"

namespace {

using pedpoly::testing::GeneralRow;

constexpr double kTol = 1e-10;

pedpoly::testing::RowFactor factors(const std::vector<GeneralRow>& rows, const std::vector<double>& x) {
    return pedpoly::testing::class_factors(rows, std::vector<double>(x.begin(), x.end() - 1));
}

// Random restrictions that keep the pedigree possible (the oracle decides).
void restrict_some(std::mt19937_64& rng, std::vector<GeneralRow>& rows, const std::vector<double>& x) {
    const int m = static_cast<int>(x.size()) - 1;
    for (GeneralRow& r : rows) {
        if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) >= 0.35) continue;
        r.genotype = std::uniform_int_distribution<int>(1, 6)(rng);
        if (pedpoly::testing::person_oracle(rows, x.back(), m, factors(rows, x)).likelihood == 0.0L) r.genotype = 0;
    }
}

void expect_posteriors(const std::vector<GeneralRow>& rows, const std::vector<double>& x, int classes,
                       const std::string& what, bool brute_force) {
    const int m = static_cast<int>(x.size()) - 1;
    const auto o = pedpoly::testing::person_oracle(rows, x.back(), m, factors(rows, x));
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(rows, classes, 0.5, ped)) << what;
    pedpoly::direct::CompiledPedigree compiled;
    ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, {}, nullptr)) << what;
    std::vector<double> post(3 * rows.size(), -1.0);
    ASSERT_EQ(PEDPOLY_OK, compiled.posteriors(x.data(), post.data())) << what;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int g = 0; g < 3; ++g) {
            const long double want = o.posterior[r][static_cast<std::size_t>(g)];
            EXPECT_NEAR(post[3 * r + static_cast<std::size_t>(g)], static_cast<double>(want), kTol)
                << what << " row " << r << " genotype " << g;
            if (brute_force && r % 3 == 0)
                EXPECT_NEAR(static_cast<double>(want),
                            static_cast<double>(pedpoly::testing::restricted_posterior(rows, x.back(), m, factors(rows, x),
                                                                                      static_cast<int>(r), g)),
                            1e-12)
                    << what << " brute force, row " << r;
        }
}

struct Shape {
    const char* name;
    double p_twin;
    int classes;
};

TEST(Posteriors, EveryPersonMatchesTheGenotypeSum) {
    const Shape shapes[] = {{"one class", 0.0, 1}, {"twins", 0.3, 1}, {"two classes", 0.1, 2}};
    std::mt19937_64 rng(99);
    for (const Shape& shape : shapes)
        for (int trial = 0; trial < 10; ++trial) {
            pedpoly::testing::GeneralPedigreeOptions opt;
            opt.size = 8;
            opt.p_twin = shape.p_twin;
            opt.n_classes = shape.classes;
            std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
            std::vector<double> x(static_cast<std::size_t>(3 * shape.classes + 1));
            for (double& v : x) v = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
            if (trial % 2 == 1) restrict_some(rng, rows, x);
            expect_posteriors(rows, x, shape.classes, std::string(shape.name) + " trial " + std::to_string(trial), trial < 4);
        }
}

// A penetrance of 1e-310 raises the underflow flag in the doubles: the
// scaled numbers answer, to the same figures.
TEST(Posteriors, PointsTheDoublesCannotCarry) {
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 4; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 7;
        std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        const std::vector<double> x = {1e-310, 0.4, 0.9, 0.3};
        if (trial % 2 == 1) restrict_some(rng, rows, x);
        expect_posteriors(rows, x, 1, "subnormal trial " + std::to_string(trial), false);
    }
}

#ifdef PEDPOLY_HAVE_GMP
// Exact leaves of one class: each row's phenotype factor, 0 outside its
// restriction, and outside genotype g for the row being narrowed (-1: none).
class NarrowedLeaves {
public:
    NarrowedLeaves(const pedpoly::core::Pedigree& ped, const std::vector<double>& x, int row, int g)
        : ped_(ped), row_(row), g_(g) {
        const mpq_class p(x[3]), q = 1 - p;
        prior_[0] = p * p;
        prior_[1] = 2 * p * q;
        prior_[2] = q * q;
        for (int k = 0; k < 3; ++k) pen_[k] = mpq_class(x[static_cast<std::size_t>(k)]);
    }
    pedpoly::testing::RationalNumber one() const { return pedpoly::testing::RationalNumber(mpq_class(1)); }
    pedpoly::testing::RationalNumber prior(int g) const { return pedpoly::testing::RationalNumber(prior_[g]); }
    pedpoly::testing::RationalNumber penetrance(int r, int g) const {
        if (((ped_.allowed(r) >> g) & 1) == 0 || (r == row_ && g != g_)) return pedpoly::testing::RationalNumber(mpq_class(0));
        const int s = ped_.status[static_cast<std::size_t>(r)];
        return pedpoly::testing::RationalNumber(s == 2 ? pen_[g] : s == 1 ? mpq_class(1 - pen_[g]) : mpq_class(1));
    }

private:
    const pedpoly::core::Pedigree& ped_;
    int row_, g_;
    mpq_class prior_[3], pen_[3];
};

// Where the doubles cannot carry the point (p = 1e-300, whose p^2 is no
// double; p and a penetrance at the smallest subnormal), the scaled
// numbers' two passes against exact rationals, P(g_r = g) = L(data, g_r = g)
// / L(data) with each sum over every genotype assignment: every posterior
// to 1e-12 relative to itself (those below the normal doubles to a few of
// the smallest).
TEST(Posteriors, ExtremePointsMatchExactRationals) {
    constexpr double kMin = std::numeric_limits<double>::denorm_min();
    const std::vector<std::vector<double>> points = {
        {0.05, 0.4, 0.9, 1e-300}, {kMin, 0.4, 0.9, 0.3}, {0.2, 0.5, 0.7, kMin}, {kMin, 1e-310, 0.6, 1e-300}};
    std::mt19937_64 rng(2718);
    int checked = 0;
    for (std::size_t pt = 0; pt < points.size(); ++pt)
        for (int trial = 0; trial < 3; ++trial) {
            const std::vector<double>& x = points[pt];
            pedpoly::testing::GeneralPedigreeOptions opt;
            opt.size = 7;
            opt.p_twin = trial == 2 ? 0.3 : 0.0;
            std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
            if (trial == 1) restrict_some(rng, rows, x);
            const std::string what = "point " + std::to_string(pt) + " trial " + std::to_string(trial);
            pedpoly::core::Pedigree ped;
            ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(rows, 1, 0.5, ped)) << what;
            const mpq_class total =
                pedpoly::testing::genotype_sum<pedpoly::testing::RationalNumber>(ped, NarrowedLeaves(ped, x, -1, -1)).v;
            pedpoly::direct::CompiledPedigree compiled;
            ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, {}, nullptr)) << what;
            std::vector<double> post(3 * rows.size(), -1.0);
            const int code = compiled.posteriors(x.data(), post.data());
            if (total == 0) {
                EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, code) << what;
                continue;
            }
            ASSERT_EQ(PEDPOLY_OK, code) << what;
            for (int r = 0; r < ped.n; ++r)
                for (int g = 0; g < 3; ++g) {
                    const mpq_class part =
                        pedpoly::testing::genotype_sum<pedpoly::testing::RationalNumber>(ped, NarrowedLeaves(ped, x, r, g)).v;
                    const double want = pedpoly::testing::exact_ratio(part, total);
                    EXPECT_NEAR(post[3 * static_cast<std::size_t>(r) + static_cast<std::size_t>(g)], want, 1e-12 * want + 4 * kMin)
                        << what << " row " << r << " genotype " << g;
                }
            ++checked;
        }
    EXPECT_GE(checked, 9);
}
#endif

// The typed API: a pedigree with a row outside its part, and unlinked
// individuals; the risk of the unknown is sum_g P(g) pen(g).
TEST(Posteriors, TypedApiGivesEveryRowAndTheRisk) {
    // 1 x 2 -> 3, 4 (4 unknown), 3 x 5 -> 6 (tested carrier, unknown status); 7 alone (outside the part).
    const std::vector<int> id = {1, 2, 3, 4, 5, 6, 7}, father = {0, 0, 1, 1, 0, 3, 0}, mother = {0, 0, 2, 2, 0, 5, 0},
                           status = {2, 1, 2, 0, 1, 0, 2}, genotype = {0, 1, 0, 0, 0, 6, 4};
    const std::vector<double> x = {0.1, 0.6, 0.9, 0.7};
    pedpoly_pedigree_columns s{};
    s.n = 7;
    s.id = id.data(), s.father = father.data(), s.mother = mother.data(), s.status = status.data();
    s.n_classes = 1, s.genotype = genotype.data();
    pedpoly_analysis* a = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(1, nullptr, &a));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_add_columns(a, &s, nullptr));
    const int unlinked_status[2] = {0, 2}, unlinked_genotype[2] = {6, 0};
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_add_unlinked_genotypes(a, 2, unlinked_status, nullptr, nullptr, nullptr,
                                                                 unlinked_genotype, nullptr));
    double post[21], risk[7];
    int rows = 0;
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_analysis_posteriors(a, 0, x.data(), 6, post, risk, &rows));
    EXPECT_EQ(7, rows);
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_posteriors(a, 0, x.data(), 7, post, risk, &rows));

    std::vector<GeneralRow> part;
    for (int r = 0; r < 6; ++r) {
        GeneralRow g;
        g.id = id[static_cast<std::size_t>(r)], g.father = father[static_cast<std::size_t>(r)];
        g.mother = mother[static_cast<std::size_t>(r)], g.status = status[static_cast<std::size_t>(r)];
        g.genotype = genotype[static_cast<std::size_t>(r)];
        part.push_back(g);
    }
    const auto o = pedpoly::testing::person_oracle(part, x.back(), 3, factors(part, x));
    for (std::size_t r = 0; r < 6; ++r) {
        for (int g = 0; g < 3; ++g)
            EXPECT_NEAR(post[3 * r + static_cast<std::size_t>(g)], static_cast<double>(o.posterior[r][static_cast<std::size_t>(g)]), kTol)
                << "row " << r;
        const double want = status[r] == 2   ? 1.0
                            : status[r] == 1 ? 0.0
                                             : static_cast<double>(o.posterior[r][0] * x[0] + o.posterior[r][1] * x[1] +
                                                                   o.posterior[r][2] * x[2]);
        EXPECT_NEAR(risk[r], want, kTol) << "row " << r;
    }
    // Row 7 is outside the part, tested 2/2.
    EXPECT_EQ(post[18], 0.0);
    EXPECT_EQ(post[19], 0.0);
    EXPECT_EQ(post[20], 1.0);

    // Unlinked: a carrier of unknown status and an untested affected person.
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_posteriors(a, 1, x.data(), 7, post, risk, &rows));
    EXPECT_EQ(2, rows);
    const double p = x[3], w[3] = {p * p, 2 * p * (1 - p), (1 - p) * (1 - p)};
    EXPECT_EQ(post[0], 0.0);
    EXPECT_NEAR(post[1], w[1] / (w[1] + w[2]), kTol);
    EXPECT_NEAR(risk[0], (w[1] * x[1] + w[2] * x[2]) / (w[1] + w[2]), kTol);
    const double aff = w[0] * x[0] + w[1] * x[1] + w[2] * x[2];
    for (int g = 0; g < 3; ++g) EXPECT_NEAR(post[3 + g], w[g] * x[static_cast<std::size_t>(g)] / aff, kTol);
    EXPECT_EQ(risk[1], 1.0);
    pedpoly_analysis_free(a);
}

}  // namespace

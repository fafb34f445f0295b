// Data sets drawn on given pedigrees (the parametric bootstrap's draws):
// the gene drop's shares against Mendel's, tau's and the X chromosome's
// exact ones, twins one genotype, the data's unknowns kept unknown, a
// conditioned pedigree's probands kept, and a draw that can never give the
// probands' statuses refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "simulation/genotype_draws.h"
#include "simulation/phenotype_draws.h"

namespace pedpoly::simulation {
namespace {

// Two founders (rows 2 and 0: a parent may come after its child), their
// son (1), daughter (3) and monozygotic twin daughters (4, 5).
const std::vector<int> kFather{-1, 2, -1, 2, 2, 2};
const std::vector<int> kMother{-1, 0, -1, 0, 0, 0};
const std::vector<int> kTwinOf{0, 1, 2, 3, 4, 4};
const std::vector<int> kSex{2, 1, 1, 2, 2, 2};

// Share of each genotype of row `child` over draws whose parents are as given.
std::array<double, 3> child_shares(const Transmission& t, int father_genotype, int mother_genotype, int child,
                                   int* taken) {
    Rng rng(7);
    std::array<double, 3> count{};
    std::vector<int> g;
    *taken = 0;
    for (int k = 0; k < 200000; ++k) {
        draw_genotypes(kFather, kMother, kTwinOf, kSex, 0.5, t, rng, g);
        EXPECT_EQ(g[4], g[5]);
        if (g[2] != father_genotype || g[0] != mother_genotype) continue;
        ++*taken;
        count[static_cast<size_t>(g[static_cast<size_t>(child)])] += 1.0;
    }
    for (double& c : count) c /= *taken;
    return count;
}

TEST(SimulationDraws, GenotypesFollowMendelTauAndTheXChromosome) {
    Transmission mendel;
    Transmission tau;
    tau.tau = {0.1, 0.6, 0.95};
    Transmission x;
    x.x_linked = true;
    // The parents' genotypes, the child, and the child's exact shares.
    struct Case {
        const char* what;
        Transmission t;
        int father, mother, child;
        std::array<double, 3> expected;
    } cases[] = {
        {"het x het", mendel, 1, 1, 1, {0.25, 0.5, 0.25}},
        {"hom x het", mendel, 2, 1, 3, {0.0, 0.5, 0.5}},
        {"tau het x hom", tau, 1, 0, 1, {0.4 * 0.9, 0.6 * 0.9 + 0.4 * 0.1, 0.6 * 0.1}},
        {"X: son of a carrier mother", x, 2, 1, 1, {0.5, 0.0, 0.5}},
        {"X: daughter of a 2 father", x, 2, 1, 3, {0.0, 0.5, 0.5}},
        {"X: daughter of a 1 father", x, 0, 2, 3, {0.0, 1.0, 0.0}},
    };
    for (const Case& c : cases) {
        int taken = 0;
        const std::array<double, 3> share = child_shares(c.t, c.father, c.mother, c.child, &taken);
        ASSERT_GT(taken, 2000) << c.what;
        for (int g = 0; g < 3; ++g) {
            const double e = c.expected[static_cast<size_t>(g)];
            EXPECT_NEAR(share[static_cast<size_t>(g)], e, 5.0 * std::sqrt(e * (1 - e) / taken) + 1e-12)
                << c.what << ", genotype " << g;
        }
    }
    // X: a founder male carries one allele (genotype 0 or 2), allele 1 with
    // probability p.
    Rng rng(3);
    std::vector<int> g;
    int ones = 0;
    const int n = 100000;
    for (int k = 0; k < n; ++k) {
        draw_genotypes(kFather, kMother, kTwinOf, kSex, 0.7, x, rng, g);
        ASSERT_NE(g[2], 1);
        ASSERT_NE(g[1], 1);
        ones += g[2] == 0;
    }
    EXPECT_NEAR(ones / static_cast<double>(n), 0.7, 5.0 * std::sqrt(0.21 / n));
}

DrawRows family_rows() {
    DrawRows d;
    d.father = kFather;
    d.mother = kMother;
    d.twin_of = kTwinOf;
    d.sex = kSex;
    d.liability = {0, 1, 0, 1, 0, 0};
    d.status = {1, 2, 0, 2, 1, 1};
    d.proband = {0, 1, 0, 0, 0, 0};
    return d;
}

TEST(SimulationDraws, StatusesKeepTheUnknownsAndAConditionedPedigreesProbands) {
    const double pen[6] = {0.05, 0.4, 0.85, 0.2, 0.5, 0.7};
    DrawModel model;
    model.pen = pen;
    model.p = 0.6;
    const int nsim = 4000;
    const std::size_t rows = 6;
    for (bool conditioned : {false, true}) {
        DrawRows d = family_rows();
        d.conditioned = conditioned;
        std::vector<int> status(rows * nsim, -1);
        Rng rng(11);
        ASSERT_TRUE(draw_statuses(d, model, nsim, 1000, rng, status.data(), rows));
        int son_affected = 0;
        for (int s = 0; s < nsim; ++s) {
            const int* out = status.data() + static_cast<std::size_t>(s) * rows;
            EXPECT_EQ(out[2], 0);  // unknown in the data, unknown in every draw
            for (std::size_t r : {0u, 1u, 3u, 4u, 5u}) EXPECT_TRUE(out[r] == 1 || out[r] == 2);
            son_affected += out[1] == 2;
        }
        if (conditioned) {
            EXPECT_EQ(son_affected, nsim);
        } else {
            // The son's marginal risk: class 1 at Hardy-Weinberg genotypes.
            const double risk = 0.36 * 0.2 + 0.48 * 0.5 + 0.16 * 0.7;
            EXPECT_NEAR(son_affected / static_cast<double>(nsim), risk, 5.0 * std::sqrt(risk * (1 - risk) / nsim));
        }
    }
    // Twins share their genotype: with a fully penetrant 2/2 and no
    // penetrance otherwise, their statuses agree in every draw.
    const double sharp[6] = {0, 0, 1, 0, 0, 1};
    model.pen = sharp;
    DrawRows d = family_rows();
    std::vector<int> status(rows * 500);
    Rng rng(5);
    ASSERT_TRUE(draw_statuses(d, model, 500, 1, rng, status.data(), rows));
    for (int s = 0; s < 500; ++s) EXPECT_EQ(status[static_cast<std::size_t>(s) * rows + 4], status[static_cast<std::size_t>(s) * rows + 5]);
}

TEST(SimulationDraws, AProbandStatusTheModelCannotGiveIsRefused) {
    // Nobody can be affected, yet the proband is.
    const double none[6] = {0, 0, 0, 0, 0, 0};
    DrawModel model;
    model.pen = none;
    DrawRows d = family_rows();
    d.conditioned = true;
    std::vector<int> status(6 * 3);
    Rng rng(1);
    EXPECT_FALSE(draw_statuses(d, model, 3, 50, rng, status.data(), 6));
    // Unlinked rows keep a proband's status as it is: nothing to redraw.
    DrawRows u;
    u.father = {-1, -1};
    u.mother = {-1, -1};
    u.status = {2, 1};
    u.proband = {1, 0};
    u.conditioned = true;
    u.independent = true;
    std::vector<int> out(2);
    ASSERT_TRUE(draw_statuses(u, model, 1, 1, rng, out.data(), 2));
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
}

}  // namespace
}  // namespace pedpoly::simulation

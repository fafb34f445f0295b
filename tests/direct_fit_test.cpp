// The fitting engine on the direct peel's objective: simulated nuclear
// families, ascertained through an affected child and fitted with the
// correction, and sampled at random with the allele frequency estimated;
// the estimates must lie within a few standard errors of the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/pedigree.h"
#include "analysis/pedigree_set_objective.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "fit/moment_start.h"
#include "pedpoly.h"

namespace {

using pedpoly::analysis::Ascertainment;
using pedpoly::analysis::PedigreeSetObjective;
using pedpoly::analysis::PedigreeSetOptions;

constexpr double kPen[3] = {0.05, 0.4, 0.85};
constexpr double kFreq = 0.7;  // allele 1; allele 2 raises the risk

// Families of two founders and 2-6 children. With `ascertained`, single
// ascertainment: each affected child is found (a proband) with a small
// probability of its own, and only families with a proband are kept: the
// design under which conditioning on the probands' phenotypes is right.
std::vector<pedpoly::core::Pedigree> simulate(std::mt19937_64& rng, int families, bool ascertained) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<pedpoly::core::Pedigree> out;
    while (static_cast<int>(out.size()) < families) {
        const int kids = 2 + static_cast<int>(rng() % 5), n = 2 + kids;
        int alleles[2][2];
        for (auto& person : alleles)
            for (int& a : person) a = u(rng) < kFreq ? 0 : 1;  // 1 = a copy of allele 2
        std::vector<int> table(static_cast<std::size_t>(5 * n), 0), proband(static_cast<std::size_t>(n), 0);
        bool any = false;
        for (int r = 0; r < n; ++r) {
            const auto i = static_cast<std::size_t>(r);
            int g;
            if (r < 2) {
                g = alleles[r][0] + alleles[r][1];
            } else {
                g = alleles[0][rng() % 2] + alleles[1][rng() % 2];
                table[i + static_cast<std::size_t>(n)] = 1;
                table[i + 2 * static_cast<std::size_t>(n)] = 2;
            }
            table[i] = r + 1;
            const int status = u(rng) < kPen[g] ? 2 : 1;
            table[i + 4 * static_cast<std::size_t>(n)] = status;
            if (r >= 2 && status == 2 && u(rng) < 0.1) {
                proband[i] = 1;
                any = true;
            }
        }
        if (ascertained && !any) continue;
        pedpoly::core::PedigreeColumns cols;
        if (ascertained) cols.proband = proband.data();
        pedpoly::core::Pedigree ped;
        EXPECT_EQ(0, pedpoly::core::build(n, table.data(), kFreq, cols, ped, nullptr));
        out.push_back(std::move(ped));
    }
    return out;
}

pedpoly::fit::FitResult fit(const std::vector<pedpoly::core::Pedigree>& peds, Ascertainment a, bool estimate_freq) {
    pedpoly::fit::ModelSpec setup;
    setup.estimate_freq = estimate_freq;
    setup.freq = kFreq;
    pedpoly::fit::ModelMap model;
    std::string error;
    EXPECT_TRUE(pedpoly::fit::compile_model(setup, &model, &error)) << error;
    PedigreeSetOptions opt;
    opt.ascertainment = a;
    opt.threads = 2;
    PedigreeSetObjective obj;
    EXPECT_EQ(0, obj.build(peds, 1, opt, nullptr));
    return pedpoly::fit::fit(model, obj);
}

TEST(DirectFit, AscertainedFamiliesFittedWithTheCorrectionRecoverThePenetrances) {
    std::mt19937_64 rng(2026);
    const auto peds = simulate(rng, 600, true);
    const auto corrected = fit(peds, Ascertainment::proband, false);
    const auto naive = fit(peds, Ascertainment::none, false);
    ASSERT_TRUE(corrected.converged) << corrected.status;
    for (int g = 0; g < 3; ++g) {
        const auto i = static_cast<std::size_t>(g);
        EXPECT_NEAR(kPen[g], corrected.x[i], 4 * corrected.se_x[i]) << "pen" << g;
    }
    // Ignoring how the families were found overstates the penetrances.
    EXPECT_GT(naive.x[0] + naive.x[1], corrected.x[0] + corrected.x[1]);
}

// With p free as well, nuclear families identify the model only weakly (a
// second mode with pen1 near 0 and p near 0.3 is common in samples of this
// size): the fit must reach at least the likelihood of the truth, with a
// score of ln L that vanishes in the parameters inside their bounds.
TEST(DirectFit, RandomFamiliesFittedWithTheAlleleFrequencyReachTheTruthsLikelihood) {
    std::mt19937_64 rng(2027);
    const auto peds = simulate(rng, 800, false);
    const auto r = fit(peds, Ascertainment::none, true);
    ASSERT_TRUE(r.converged) << r.status;
    ASSERT_EQ(4u, r.x.size());
    PedigreeSetObjective obj;
    ASSERT_EQ(0, obj.build(peds, 1, PedigreeSetOptions{}, nullptr));
    const double truth[4] = {kPen[0], kPen[1], kPen[2], kFreq};
    pedpoly::fit::PointResult at_truth, at_fit;
    ASSERT_EQ(0, obj.evaluate(truth, false, at_truth));
    EXPECT_GE(r.loglik, at_truth.loglik - 1e-9);
    ASSERT_EQ(0, obj.evaluate(r.x.data(), false, at_fit));
    EXPECT_NEAR(at_fit.loglik, r.loglik, 1e-9 * std::fabs(r.loglik));
    for (std::size_t i = 0; i < 4; ++i) {
        if (r.at_bound.empty() || r.at_bound[i] == 0) {
            EXPECT_NEAR(0.0, at_fit.gradient[i], 1e-3) << "parameter " << i;
        }
    }
}

// The same families without their affection counts: the engine then has
// only its fixed starts (ramps along the genotypes, corners, ...).
class WithoutCounts final : public pedpoly::fit::Objective {
public:
    explicit WithoutCounts(PedigreeSetObjective& inner) : inner_(inner) {}
    int classes() const override { return inner_.classes(); }
    int evaluate(const double* x, bool want_hessian, pedpoly::fit::PointResult& r) override {
        return inner_.evaluate(x, want_hessian, r);
    }

private:
    PedigreeSetObjective& inner_;
};

// Starting from the data's moments or from the fixed points, the fit ends at
// the same optimum, with and without the correction and with p estimated;
// the data's first starts lie off the diagonal (equal penetrances are a
// stationary point where an uncorrected fit of ascertained families could
// stop) and differ in their risk allele.
TEST(DirectFit, TheDataStartsReachTheOptimumOfTheFixedStarts) {
    std::mt19937_64 rng(2028);
    const auto ascertained = simulate(rng, 400, true);
    const auto random = simulate(rng, 400, false);
    struct Case {
        const std::vector<pedpoly::core::Pedigree>* peds;
        Ascertainment a;
        bool estimate_freq;
        const char* what;
    };
    const Case cases[] = {{&ascertained, Ascertainment::proband, false, "corrected"},
                          {&ascertained, Ascertainment::none, false, "ascertained, uncorrected"},
                          {&random, Ascertainment::none, true, "p estimated"}};
    for (const Case& c : cases) {
        pedpoly::fit::ModelSpec setup;
        setup.estimate_freq = c.estimate_freq;
        setup.freq = kFreq;
        pedpoly::fit::ModelMap model;
        std::string error;
        ASSERT_TRUE(pedpoly::fit::compile_model(setup, &model, &error)) << error;
        PedigreeSetOptions opt;
        opt.ascertainment = c.a;
        opt.threads = 2;
        PedigreeSetObjective obj;
        ASSERT_EQ(0, obj.build(*c.peds, 1, opt, nullptr));
        pedpoly::fit::FamilyMoments counts;
        ASSERT_TRUE(obj.moments(&counts));
        EXPECT_GT(counts.parent_child, 0) << c.what;
        EXPECT_GT(counts.sibs, 0) << c.what;
        WithoutCounts plain(obj);
        const pedpoly::fit::FitResult data = pedpoly::fit::fit(model, obj);
        const pedpoly::fit::FitResult fixed = pedpoly::fit::fit(model, plain);
        ASSERT_TRUE(data.converged && fixed.converged) << c.what << ": " << data.status << " / " << fixed.status;
        EXPECT_NEAR(data.loglik, fixed.loglik, 1e-9 * std::fabs(fixed.loglik)) << c.what;
        for (std::size_t i = 0; i < data.x.size(); ++i) EXPECT_NEAR(data.x[i], fixed.x[i], 1e-8) << c.what << " " << i;
        ASSERT_GE(data.runs.size(), 3u);
        const std::vector<double>& up = data.runs[0].start;
        const std::vector<double>& down = data.runs[1].start;
        EXPECT_LT(up[0], up[2]) << c.what << ": allele 2 raising the risk first";
        EXPECT_GT(down[0], down[2]) << c.what << ": then allele 1";
        EXPECT_GT(data.x[2] - data.x[0], 0.1) << c.what << ": not at equal penetrances";
    }
}

}  // namespace

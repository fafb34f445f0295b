// The data's starts with and without the ascertainment correction: on a
// table of simulated sets (probands found at random among the affected
// children, or the first affected member of each family; one class or two;
// p fixed or estimated) the fit from the data's starts reaches the optimum
// of a fit that runs many starts; with probands the first two starts have
// no dominance and differ in their risk allele.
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

enum class Finding { random_affected_child, first_affected };

// Families of two founders and 2-6 children (genotypes at allele frequency
// p of allele 1, penetrances pen), kept when they have a proband; with two
// classes the odd families are in class 2, whose penetrances are pen2.
std::vector<pedpoly::core::Pedigree> simulate(std::mt19937_64& rng, int families, Finding finding, int classes,
                                              const double* pen, const double* pen2, double p) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<pedpoly::core::Pedigree> out;
    while (static_cast<int>(out.size()) < families) {
        const int kids = 2 + static_cast<int>(rng() % 5), n = 2 + kids;
        const int cls = classes > 1 ? static_cast<int>(out.size() % 2) : 0;
        const double* risk = cls == 1 ? pen2 : pen;
        int alleles[2][2];
        for (auto& person : alleles)
            for (int& a : person) a = u(rng) < p ? 0 : 1;
        std::vector<int> table(static_cast<std::size_t>(5 * n), 0), proband(static_cast<std::size_t>(n), 0),
            liability(static_cast<std::size_t>(n), cls);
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
            const int status = u(rng) < risk[g] ? 2 : 1;
            table[i + 4 * static_cast<std::size_t>(n)] = status;
            const bool found = finding == Finding::first_affected ? status == 2 && !any
                                                                  : r >= 2 && status == 2 && u(rng) < 0.2;
            if (found) {
                proband[i] = 1;
                any = true;
            }
        }
        if (!any) continue;
        pedpoly::core::PedigreeColumns cols;
        cols.proband = proband.data();
        cols.liability = liability.data();
        cols.n_classes = classes;
        pedpoly::core::Pedigree ped;
        EXPECT_EQ(0, pedpoly::core::build(n, table.data(), p, cols, ped, nullptr));
        out.push_back(std::move(ped));
    }
    return out;
}

struct Case {
    const char* name;
    Finding finding;
    Ascertainment ascertainment;
    int classes;
    bool estimate_freq;
    bool tied;  // class 2 shares class 1's penetrances
    int families;
};

TEST(AscertainedStarts, TheDataStartsReachTheOptimumOfManyStarts) {
    const double pen[3] = {0.05, 0.4, 0.85}, other[3] = {0.1, 0.3, 0.6};
    const double p = 0.6;
    const Case cases[] = {
        {"random child found, corrected", Finding::random_affected_child, Ascertainment::proband, 1, false, false, 300},
        {"random child found, uncorrected", Finding::random_affected_child, Ascertainment::none, 1, false, false, 300},
        {"first affected, corrected", Finding::first_affected, Ascertainment::proband, 1, false, false, 300},
        // (Found as the first affected member, the correction's model is not
        // how the families were found, and with p estimated these sets have a
        // second optimum far away, near p = 0.06, that only the fixed starts
        // reach: not a case for the data's starts.)
        {"random child found, corrected, p estimated", Finding::random_affected_child, Ascertainment::proband, 1, true,
         false, 600},
        {"first affected, corrected, two classes", Finding::first_affected, Ascertainment::proband, 2, false, false,
         300},
        {"first affected, corrected, two classes tied", Finding::first_affected, Ascertainment::proband, 2, false,
         true, 300},
        {"random child found, corrected, two classes, p estimated", Finding::random_affected_child,
         Ascertainment::proband, 2, true, false, 1200},
    };
    std::mt19937_64 rng(4242);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peds = simulate(rng, c.families, c.finding, c.classes, pen, c.tied ? pen : other, p);
        pedpoly::fit::ModelSpec setup;
        setup.classes.assign(static_cast<std::size_t>(c.classes), pedpoly::fit::ClassModel{});
        if (c.tied) setup.classes[1].same_as = 0;
        setup.estimate_freq = c.estimate_freq;
        setup.freq = p;
        pedpoly::fit::ModelMap model;
        std::string error;
        ASSERT_TRUE(pedpoly::fit::compile_model(setup, &model, &error)) << error;
        PedigreeSetOptions opt;
        opt.ascertainment = c.ascertainment;
        opt.threads = 2;
        if (c.tied) pedpoly::fit::tied_classes(model, &opt.class_of);
        PedigreeSetObjective obj;
        ASSERT_EQ(0, obj.build(peds, c.classes, opt, nullptr));
        const pedpoly::fit::FitResult usual = pedpoly::fit::fit(model, obj);
        pedpoly::fit::FitOptions many;
        many.first_starts = many.max_starts = 16;
        const pedpoly::fit::FitResult wide = pedpoly::fit::fit(model, obj, many);
        ASSERT_TRUE(usual.converged && wide.converged) << usual.status << " / " << wide.status;
        EXPECT_EQ(static_cast<int>(wide.runs.size()), 17);  // every start, then the polish
        // The same optimum: the many starts find nothing higher.
        EXPECT_NEAR(usual.loglik, wide.loglik, 1e-9 * std::fabs(wide.loglik));
        for (std::size_t i = 0; i < usual.x.size(); ++i) EXPECT_NEAR(usual.x[i], wide.x[i], 1e-6) << i;
        // The data's starts come first: with probands (corrected) the first
        // two have no dominance, the risk raised by allele 2, then allele 1.
        pedpoly::fit::FamilyMoments counts;
        ASSERT_TRUE(obj.moments(&counts));
        EXPECT_EQ(counts.probands > 0, c.ascertainment == Ascertainment::proband);
        ASSERT_GE(usual.runs.size(), 3u);
        const std::vector<double>& up = usual.runs[0].start;
        const std::vector<double>& down = usual.runs[1].start;
        EXPECT_LT(up[0], up[2]);
        EXPECT_GT(down[0], down[2]);
    }
}

// The moments' starts with probands: additive ones first (pen1 halfway
// between pen0 and pen2 where no bound clips them), then the dominance
// pair at a quarter of the moments' dominance; without probands the
// dominance pair comes first, as the moments give it.
TEST(AscertainedStarts, ProbandsPutTheAdditiveStartsFirst) {
    pedpoly::fit::FamilyMoments m;
    m.phenotyped = 100000;
    m.affected = 30000;
    m.parent_child = 50000;
    m.parent_child_affected = 5500;  // cov 0.02
    m.sibs = 50000;
    m.sibs_affected = 6000;  // cov 0.03: dominance
    const auto plain = pedpoly::fit::moment_starts(m, 1, 0.6);
    m.probands = 1000;
    const auto ascertained = pedpoly::fit::moment_starts(m, 1, 0.6);
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(ascertained.size(), 6u);
    // (The mirror's pen2 is clipped at the bound.)
    const std::vector<double>& up = ascertained[0];
    EXPECT_NEAR(up[1], 0.5 * (up[0] + up[2]), 1e-12);
    EXPECT_LT(up[0], up[2]);
    EXPECT_GT(ascertained[1][0], ascertained[1][2]);
    // Then the dominance pair of the heterozygote above: the same
    // direction, a quarter of the size.
    for (std::size_t s = 0; s < 2; ++s) {
        const double plain_het = plain[s][1] - 0.5 * (plain[s][0] + plain[s][2]);
        const double het = ascertained[s + 2][1] - 0.5 * (ascertained[s + 2][0] + ascertained[s + 2][2]);
        EXPECT_GT(het * plain_het, 0.0) << s;
        EXPECT_LT(std::fabs(het), std::fabs(plain_het)) << s;
    }
}

}  // namespace

// Simulated families: reproducible for a seed, of the requested sizes,
// loop-free with one mate per parent, and with genotypes and statuses drawn
// at the stated frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "family_split.h"
#include "analysis_set.h"
#include "pedigree_reader.h"
#include "pedpoly.h"
#include "simulation/simulate.h"

namespace pedpoly::cli {
namespace {

using simulation::SimPerson;
using simulation::SimulateOptions;
using simulation::simulate_families;
using simulation::write_fam;

// Baseline for the tests here: 200 families of 4 to 25 people, one row of penetrances and allele
// frequency 0.6. Each test overrides just the fields it is about. Two calls with one seed give
// equal options, so a difference in output comes from the seed or from an overridden field.
SimulateOptions options(uint64_t seed) {
    SimulateOptions o;
    o.families = 200;
    o.allele_freq = 0.6;
    o.pen = {{0.1, 0.4, 0.9}};
    o.seed = seed;
    o.min_size = 4;
    o.max_size = 25;
    return o;
}

// Simulates and writes in one go, so comparing two texts covers the drawing and the formatting
// together, and the reader can be fed the same text.
std::string fam_text(const SimulateOptions& o) {
    std::ostringstream out;
    write_fam(out, simulate_families(o));
    return out.str();
}

TEST(Simulate, SameSeedSameFilesOtherSeedOtherFiles) {
    EXPECT_EQ(fam_text(options(4)), fam_text(options(4)));
    EXPECT_NE(fam_text(options(4)), fam_text(options(5)));
}

TEST(Simulate, SizesStayInTheRequestedRange) {
    // Equal ends, as in {3, 3}, leave a single permitted size, so there the two bounds together
    // demand an exact match.
    for (auto [lo, hi] : {std::pair{3, 3}, std::pair{4, 4}, std::pair{5, 9}, std::pair{4, 30}, std::pair{60, 80}}) {
        SimulateOptions o = options(1);
        o.min_size = lo;
        o.max_size = hi;
        std::set<size_t> seen;
        for (const auto& fam : simulate_families(o)) {
            EXPECT_GE(static_cast<int>(fam.size()), lo);
            EXPECT_LE(static_cast<int>(fam.size()), hi);
            seen.insert(fam.size());
        }
        // The 5 to 9 range is too narrow for this check (9 - 5 = 4). For 4 to 30, more than 13
        // distinct sizes must turn up among the 200 families, for 60 to 80 more than 10.
        if (hi - lo >= 5) {
            EXPECT_GT(seen.size(), static_cast<size_t>(hi - lo) / 2) << "sizes spread over the range";
        }
    }
}

TEST(Simulate, FamiliesAreConnectedLoopFreeWithOneMatePerParent) {
    SimulateOptions o = options(2);
    o.families = 300;
    o.max_size = 40;
    std::vector<RawFamily> fams;
    std::vector<std::string> errors;
    std::istringstream in(fam_text(o));
    read_pedigree_stream(in, "sim.fam", FileFormat::whitespace, false, fams, errors);
    ASSERT_TRUE(errors.empty());
    // Splitting turns a family in two disconnected parts into two pedigrees, so a count of exactly
    // 300 shows that none fell apart.
    const auto peds = split_families(fams);
    ASSERT_EQ(peds.size(), 300u) << "each family is one connected pedigree";
    AnalysisOptions b;
    b.library.freq = o.allele_freq;
    b.library.method = PEDPOLY_METHOD_DIRECT;  // checks structure without building polynomials
    b.library.threads = 2;
    AnalysisSet set(peds, b);
    EXPECT_TRUE(set.prepare());
    for (const Unit& u : set.units()) EXPECT_EQ(u.code, 0) << u.ped.name << ": " << pedpoly_strerror(u.code);

    int extended = 0, parents_after_child = 0;
    // The same options and seed give the same families as the text read above, this time with
    // parents held as positions in the family's vector.
    for (const auto& fam : simulate_families(o)) {
        // Mates are stored in both directions and in sets, so a couple with three children inserts
        // the same pair three times and still counts as one mate each.
        std::map<int, std::set<int>> mates;
        int generations_above = 0;
        for (size_t i = 0; i < fam.size(); ++i) {
            const SimPerson& x = fam[i];
            // A negative father marks a founder. The mother is indexed below without a test of her
            // own, so a person with a father must have a mother too.
            if (x.father < 0) continue;
            EXPECT_EQ(fam[static_cast<size_t>(x.father)].sex, 1);
            EXPECT_EQ(fam[static_cast<size_t>(x.mother)].sex, 2);
            mates[x.father].insert(x.mother);
            mates[x.mother].insert(x.father);
            if (x.father > static_cast<int>(i)) ++parents_after_child;
            // This looks at the father's father alone. A family whose third generation runs only
            // through mothers is not counted, so `extended` is a lower bound.
            if (fam[static_cast<size_t>(x.father)].father >= 0) ++generations_above;
        }
        for (const auto& [id, m] : mates) EXPECT_EQ(m.size(), 1u);
        if (generations_above > 0) ++extended;
    }
    EXPECT_GT(extended, 100) << "many families span three generations or more";
    EXPECT_GT(parents_after_child, 0) << "parents added above founders come after their child";
}

TEST(Simulate, GenotypeAndStatusFrequencies) {
    SimulateOptions o = options(3);
    o.families = 2000;
    o.missing = 0.25;
    long founders = 0, allele2 = 0, unknown = 0, total = 0;
    std::array<long, 3> affected{}, known{};
    for (const auto& fam : simulate_families(o)) {
        for (const SimPerson& x : fam) {
            ++total;
            // Allele frequency is measured in founders because children's alleles are copies of
            // their parents', not fresh draws, and would make the binomial error too small.
            if (x.father < 0) {
                ++founders;
                // The genotype is the number of copies of allele 2 (0, 1 or 2), so the sum counts
                // alleles, and its denominator is two per founder.
                allele2 += x.genotype;
            }
            if (x.status == 0) {
                ++unknown;
                continue;
            }
            // People of unknown status were skipped above, so the affected share below is taken
            // among known statuses and is not diluted by the missing quarter.
            ++known[static_cast<size_t>(x.genotype)];
            if (x.status == 2) ++affected[static_cast<size_t>(x.genotype)];
        }
    }
    // Founders carry allele 2 at frequency 1 - p; within four binomial errors.
    const double q = 1 - o.allele_freq, nq = 2.0 * founders;
    EXPECT_NEAR(allele2 / nq, q, 4 * std::sqrt(q * (1 - q) / nq));
    EXPECT_NEAR(static_cast<double>(unknown) / total, 0.25, 4 * std::sqrt(0.25 * 0.75 / total));
    for (size_t g = 0; g < 3; ++g) {
        const double rate = static_cast<double>(affected[g]) / known[g], pen = o.pen[0][g];
        EXPECT_NEAR(rate, pen, 4 * std::sqrt(pen * (1 - pen) / known[g])) << "genotype class " << g;
    }
}

// Each person's class is drawn with the class odds, and its status with its
// own class's penetrances; one class draws no class at all, so its families
// are those of the same seed before classes existed.
TEST(Simulate, ClassesAreDrawnWithTheirOddsAndPenetrances) {
    SimulateOptions o = options(12);
    o.families = 2000;
    o.pen = {{0.05, 0.3, 0.6}, {0.3, 0.7, 0.95}};
    // Shares are relative weights: 1 and 3 put 3 / (1 + 3) = 0.75 of the people in the second
    // class, the value expected below.
    o.class_share = {1, 3};
    std::array<std::array<long, 3>, 2> affected{}, known{};
    long in_second = 0, total = 0;
    for (const auto& fam : simulate_families(o))
        for (const SimPerson& x : fam) {
            ++total;
            // Liability is a zero-based class index, here 0 or 1, so adding it up counts the
            // second class.
            in_second += x.liability;
            const size_t c = static_cast<size_t>(x.liability), g = static_cast<size_t>(x.genotype);
            ++known[c][g];
            if (x.status == 2) ++affected[c][g];
        }
    EXPECT_NEAR(static_cast<double>(in_second) / total, 0.75, 4 * std::sqrt(0.75 * 0.25 / total));
    for (size_t c = 0; c < 2; ++c)
        for (size_t g = 0; g < 3; ++g) {
            const double pen = o.pen[c][g], n = static_cast<double>(known[c][g]);
            // Guards the division below and keeps every class and genotype cell large enough for
            // the error bound to mean something.
            ASSERT_GT(n, 100);
            EXPECT_NEAR(affected[c][g] / n, pen, 4 * std::sqrt(pen * (1 - pen) / n)) << "class " << c << " g " << g;
        }
    SimulateOptions one = options(12);
    // The weight is 5 rather than 1 to show that a lone class's share has no effect on the draws.
    one.class_share = {5};
    EXPECT_EQ(fam_text(one), fam_text(options(12)));
}

TEST(Simulate, MendelianTransmission) {
    // Children of two heterozygous parents: 1/4, 1/2, 1/4.
    SimulateOptions o = options(8);
    o.families = 3000;
    std::array<long, 3> counts{};
    long n = 0;
    for (const auto& fam : simulate_families(o))
        for (const SimPerson& x : fam)
            if (x.father >= 0 && fam[static_cast<size_t>(x.father)].genotype == 1 &&
                fam[static_cast<size_t>(x.mother)].genotype == 1) {
                ++counts[static_cast<size_t>(x.genotype)];
                ++n;
            }
    // Given the parents' genotypes each child is a separate draw, so the binomial error applies.
    // At n = 1000 the tolerance around 0.25 is 4 * sqrt(0.1875 / 1000), about 0.055.
    ASSERT_GT(n, 1000);
    const double expect[3] = {0.25, 0.5, 0.25};
    for (size_t g = 0; g < 3; ++g)
        EXPECT_NEAR(static_cast<double>(counts[g]) / n, expect[g], 4 * std::sqrt(expect[g] * (1 - expect[g]) / n));
}

// Under an onset model each genotype's share affected is its curve averaged
// over the ages last seen (uniform), and each affected person's age is an
// onset age below the oldest age seen: the onset ages are drawn from the
// curve the risk function gives, covariates included.
TEST(Simulate, OnsetAgesFollowTheCurves) {
    for (onset::Curve curve : {onset::Curve::weibull, onset::Curve::incidence}) {
        onset::ModelSpec spec;
        spec.curve = curve;
        spec.covariates = {"sexfemale"};
        if (curve == onset::Curve::incidence) {
            auto table = std::make_shared<onset::IncidenceTable>();
            int bad = -1;
            std::string error;
            ASSERT_TRUE(onset::IncidenceTable::make({{0, 0.0}, {20, 0.002}, {50, 0.006}}, table.get(), &bad, &error));
            spec.table = table;
        }
        auto model = std::make_shared<onset::Model>();
        std::string error;
        ASSERT_TRUE(onset::Model::make(spec, model.get(), &error)) << error;
        SimulateOptions o = options(11);
        o.families = 3000;
        o.onset = model;
        // With an onset model the risk comes from the curve, so the fixed penetrances of the
        // baseline options are removed.
        o.pen.clear();
        o.censor_min = 30;
        o.censor_max = 80;
        const std::vector<std::pair<std::string, double>> values =
            curve == onset::Curve::weibull
                ? std::vector<std::pair<std::string, double>>{{"scale0", 120}, {"scale1", 70}, {"scale2", 50},
                                                              {"shape", 3}, {"beta.sexfemale", 0.6}}
                : std::vector<std::pair<std::string, double>>{{"hr1", 1.2}, {"hr2", 2.0}, {"beta.sexfemale", 0.6}};
        // Translates the named values into the model's own parameter vector. The simulator and the
        // risk calls below both read o.phi, so they describe the same curves.
        ASSERT_TRUE(model->phi_of(values, &o.phi, &error)) << error;
        std::array<std::array<long, 3>, 2> affected{}, known{};
        for (const auto& fam : simulate_families(o))
            for (const SimPerson& x : fam) {
                ASSERT_EQ(x.covariates.size(), 1u);
                EXPECT_EQ(x.covariates[0], x.sex == 2 ? 1.0 : 0.0);
                const size_t female = x.sex == 2 ? 1 : 0, g = static_cast<size_t>(x.genotype);
                ++known[female][g];
                if (x.status == 2) {
                    ++affected[female][g];
                    // An affected person's age is the onset, which may lie below censor_min but
                    // not above censor_max. An unaffected person's age is the age last seen, hence
                    // the opposite check in the other branch.
                    EXPECT_LE(x.age, o.censor_max);
                } else {
                    EXPECT_GE(x.age, o.censor_min);
                }
            }
        for (size_t female = 0; female < 2; ++female)
            for (int g = 0; g < 3; ++g) {
                // The model has one covariate, so the address of this single double serves as its
                // covariate array.
                const double x = static_cast<double>(female);
                double expected = 0.0;
                const int steps = 2000;
                for (int i = 0; i < steps; ++i) {
                    // Midpoint rule over the uniform age last seen: 2000 steps of 0.025 years from
                    // 30 to 80, the first at 30.0125. The mean risk is the share expected to be
                    // affected.
                    const double age = o.censor_min + (o.censor_max - o.censor_min) * (i + 0.5) / steps;
                    expected += model->risk(0, g, age, o.phi.data(), &x, nullptr, nullptr) / steps;
                }
                const long n = known[female][static_cast<size_t>(g)];
                ASSERT_GT(n, 200);
                EXPECT_NEAR(static_cast<double>(affected[female][static_cast<size_t>(g)]) / n, expected,
                            4 * std::sqrt(expected * (1 - expected) / n))
                    << onset::curve_name(curve) << " female=" << female << " g=" << g;
            }
    }
}

}  // namespace
}  // namespace pedpoly::cli

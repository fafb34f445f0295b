// kavro on pedigrees the classic peel does not take (loops, several mates):
// the general peel's polynomial in kavro's packed form, term for term
// against the genotype-sum oracle, with the packing, order and zero rules of
// every kavro result.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pedpoly.h"
#include "support/exhaustive_oracle.h"
#include "support/general_pedigree.h"
#include "support/kavro_runner.h"
#include "support/structured_pedigrees.h"

namespace {

using pedpoly::testing::exhaustive_polynomial;
using pedpoly::testing::KavroResult;
using pedpoly::testing::PedRow;
using pedpoly::testing::rows_of;
using pedpoly::testing::run_kavro;

// A term count that is not positive is read as an error code. The ASSERT then leaves only this
// helper, not the test, so the caller's own comparisons still run and report.
void expect_kavro_form(const KavroResult& r, const std::string& what) {
    ASSERT_GT(r.n_term, 0) << what << ": " << pedpoly_strerror(r.n_term);
    EXPECT_TRUE(r.untouched_beyond) << what;
    for (int i = 1; i < r.n_term; ++i) EXPECT_LT(r.expo[i - 1], r.expo[i]) << what << ": not ascending";
    if (r.n_term > 1) {
        // Skipped for a single term, because the zero polynomial is written as one term 0.0. With
        // two or more terms no exact zero may remain.
        for (int i = 0; i < r.n_term; ++i) EXPECT_NE(r.coef[i], 0.0) << what << ": exact zero kept";
    }
}

// Compares in both directions: each wanted term is looked up in the result, then the result is
// searched for exponents nobody wanted. A term on one side only passes if it is below 1e-13 of the
// largest wanted coefficient.
void expect_same(const std::map<int, double>& want, const KavroResult& got, const std::string& what) {
    expect_kavro_form(got, what);
    double scale = 0.0;
    for (const auto& [e, c] : want) scale = std::max(scale, std::fabs(c));
    std::map<int, double> have = got.as_map();
    for (const auto& [e, c] : want) {
        auto it = have.find(e);
        if (it == have.end()) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": missing exponent " << e;
            continue;
        }
        // With scale 1 and c = 1e-6 the bound is 1e-18 + 1e-15. The second part covers small
        // coefficients that carry the rounding of larger sums.
        EXPECT_NEAR(it->second, c, 1e-12 * std::fabs(c) + 1e-15 * scale) << what << ": exponent " << e;
    }
    for (const auto& [e, c] : have) {
        if (want.count(e) == 0 && c != 0.0) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": extra exponent " << e;
        }
    }
}

std::vector<PedRow> without_twins(const std::vector<pedpoly::testing::GeneralRow>& rows) {
    std::vector<PedRow> out;
    // The literal 0 fills the twin column, so a twin label in the source row is lost here.
    for (const auto& r : rows) out.push_back({r.id, r.father, r.mother, 0, r.status});
    return out;
}

struct Worked {
    const char* name;
    std::vector<PedRow> rows;
};

// Rows are id, father, mother, status, with 0 for no parent. Other tests pick entries by position:
// entry 0 must stay the cousins with four phenotyped people, entry 4 the family without
// phenotypes.
std::vector<Worked> worked() {
    return {
        {"first cousins with a child",
         rows_of({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 2}, {5, 0, 0, 1}, {6, 0, 0, 0}, {7, 3, 5, 2},
                  {8, 6, 4, 0}, {9, 7, 8, 2}})},
        {"siblings with a child", rows_of({{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 0}, {5, 3, 4, 2}})},
        {"parent with two mates", rows_of({{1, 0, 0, 2}, {2, 0, 0, 0}, {3, 1, 2, 1}, {4, 0, 0, 0}, {5, 1, 4, 2}})},
        {"two families linked by two marriages",
         rows_of({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 1, 2, 2}, {6, 1, 2, 1}, {7, 3, 4, 2},
                  {8, 3, 4, 0}, {9, 5, 8, 2}, {10, 7, 6, 1}})},
        {"nobody phenotyped", rows_of({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 3, 4, 0}})},
    };
}

TEST(GeneralKavro, LoopsAndSeveralMatesMatchTheGenotypeSum) {
    for (const Worked& w : worked())
        for (double p : {0.0, 0.1, 0.5, 1.0}) {
            // Each packed digit can reach the number of phenotyped people, so the base must exceed
            // it or one digit would carry into the next. The cousins have 4 and get base 7.
            const int base = pedpoly::testing::phenotyped_count(w.rows) + 3;
            expect_same(exhaustive_polynomial(w.rows, p, base), run_kavro(w.rows, p, base),
                        std::string(w.name) + ", p " + std::to_string(p));
        }
}

TEST(GeneralKavro, NobodyPhenotypedGivesOneTermAtZero) {
    // Without phenotypes the polynomial is just the sum of all genotype probabilities, which is 1.
    const KavroResult r = run_kavro(worked()[4].rows, 0.3, 5);
    ASSERT_EQ(r.n_term, 1);
    EXPECT_EQ(r.expo[0], 0);
    EXPECT_NEAR(r.coef[0], 1.0, 1e-15);
}

TEST(GeneralKavro, RandomLoopPedigreesMatchTheGenotypeSum) {
    std::mt19937_64 rng(1201);
    int non_classic = 0;
    for (int trial = 0; trial < 300; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 4 + trial % 6;
        opt.founders = 2 + trial % 3;
        opt.p_twin = 0.0;
        const auto rows = without_twins(pedpoly::testing::random_general_pedigree(rng, opt));
        const int k = pedpoly::testing::phenotyped_count(rows);
        // Bases run from k + 1 to k + 4; k + 1 is the tightest that still holds a digit of k.
        const int base = k + 1 + trial % 4;
        const double p = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        std::vector<pedpoly::testing::GeneralRow> grows;
        for (const PedRow& r : rows) grows.push_back({r.id, r.father, r.mother, r.status});
        non_classic += pedpoly::testing::hand_pedigree(grows).classic ? 0 : 1;
        expect_same(exhaustive_polynomial(rows, p, base), run_kavro(rows, p, base), "trial " + std::to_string(trial));
    }
    // Guards the test itself: more than half of the 300 draws must be pedigrees the classic peel
    // does not take, or the comparison would show little about the general one.
    EXPECT_GT(non_classic, 150);
}

TEST(GeneralKavro, AnyBaseGivesTheSameCoefficients) {
    const auto rows = worked()[0].rows;
    const KavroResult small = run_kavro(rows, 0.3, 5);
    const KavroResult large = run_kavro(rows, 0.3, 1000);
    ASSERT_EQ(small.n_term, large.n_term);
    for (int i = 0; i < small.n_term; ++i) {
        EXPECT_EQ(small.coef[i], large.coef[i]);
        const int e = small.expo[i];
        // Splits the exponent into its three base-5 digits and packs them again at base 1000. For
        // example 32 = 2 + 1 * 5 + 1 * 25 becomes 2 + 1000 + 1000000 = 1001002.
        EXPECT_EQ(large.expo[i], e % 5 + (e / 5 % 5) * 1000 + (e / 25) * 1000000);
    }
}

// A pedigree far beyond any budget is refused at once, outputs untouched.
TEST(GeneralKavro, TooComplexIsRefusedQuickly) {
    const auto rows = pedpoly::testing::with_phenotypes(pedpoly::testing::random_mating_population(60, 40, 5), 20, 6);
    const KavroResult r = run_kavro(rows, 0.3, 21);
    // The refusal arrives through n_term, in place of a term count.
    EXPECT_EQ(r.n_term, PEDPOLY_ERR_TOO_COMPLEX);
    EXPECT_TRUE(r.untouched_beyond);
}

// Sib-mating chains, double first cousins and half-sib designs large
// enough to matter, small enough for the oracle's 4^n assignments.
TEST(GeneralKavro, StructuredPedigreesMatchTheGenotypeSum) {
    const std::vector<std::pair<const char*, std::vector<PedRow>>> cases = {
        {"sib-mating chain of 4 generations", pedpoly::testing::sib_mating_chain(4)},
        {"double first cousins", []() {  // without the cousins' own sibs (ids 10 and 12)
             std::vector<PedRow> rows;
             for (const PedRow& r : pedpoly::testing::double_first_cousins())
                 if (r.id != 10 && r.id != 12) rows.push_back(r);
             return rows;
         }()},
        {"two sires, three dams", pedpoly::testing::half_sib_design(2, 3, 1, 2, 1)},
    };
    for (const auto& [name, rows] : cases) {
        // At 12 rows the oracle already sums 4^12 = 16,777,216 assignments, so a larger case must
        // stop here.
        ASSERT_LE(rows.size(), 12u) << name;
        const auto phenotyped = pedpoly::testing::with_phenotypes(rows, static_cast<int>(rows.size()) - 2, 3);
        const int base = static_cast<int>(rows.size());
        expect_same(exhaustive_polynomial(phenotyped, 0.3, base), run_kavro(phenotyped, 0.3, base), name);
    }
}

}  // namespace

// kavro end to end: worked pedigrees, the exhaustive genotype-sum oracle on
// random pedigrees, invariances, and what bad input gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "pedpoly.h"
#include "pedpoly_api.h"
#include "exports/current_pedigree.h"
#include "support/exhaustive_oracle.h"
#include "support/kavro_runner.h"

namespace {

using pedpoly::testing::exhaustive_polynomial;
using pedpoly::testing::KavroResult;
using pedpoly::testing::PedRow;
using pedpoly::testing::run_kavro;

// Each cell is {id, father, mother, status}. The aux column is filled with 0, so {3, 1, 2, 2}
// becomes the row {3, 1, 2, 0, 2}, and a parent of 0 means none.
std::vector<PedRow> make_rows(std::initializer_list<std::array<int, 4>> cells) {
    std::vector<PedRow> rows;
    for (const auto& c : cells) rows.push_back({c[0], c[1], c[2], 0, c[3]});
    return rows;
}

// Agreement term for term once exact zeros are gone; coefficients to 1e-12
// relative. A term on one side only must be negligible (an exact zero that
// rounding turned into dust, or the reverse).
void expect_same_polynomial(const std::map<int, double>& want, const KavroResult& got, const std::string& what) {
    // n_term carries an error code when the call is refused, so a positive value is what marks a
    // polynomial. A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_GT(got.n_term, 0) << what;
    std::map<int, double> have;
    for (int i = 0; i < got.n_term; ++i) {
        // Strictly ascending exponents also rule out duplicates, so filling the map below cannot
        // merge or lose a term.
        if (i > 0) {
            ASSERT_LT(got.expo[i - 1], got.expo[i]) << what << ": exponents not ascending";
        }
        // At p = 0 or p = 1 some terms vanish exactly. Dropping them here lets a result that lists
        // a zero term match an oracle that leaves it out.
        if (got.coef[i] != 0.0) have[got.expo[i]] = got.coef[i];
    }
    // The largest wanted coefficient sets what counts as negligible. With a scale of 0.5, a term
    // found on one side only passes up to 5e-14.
    double scale = 0.0;
    for (const auto& [e, c] : want) scale = std::max(scale, std::fabs(c));
    for (const auto& [e, c] : want) {
        auto it = have.find(e);
        if (it == have.end()) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": missing exponent " << e;
            continue;
        }
        // The relative part governs ordinary terms, and the part tied to scale is a floor for tiny
        // ones. With scale 1 and c = 1e-6, the allowance is 1e-18 + 1e-15, so the floor decides.
        EXPECT_NEAR(c, it->second, 1e-12 * std::fabs(c) + 1e-15 * scale) << what << ": exponent " << e;
    }
    for (const auto& [e, c] : have)
        if (want.count(e) == 0) {
            EXPECT_LE(std::fabs(c), 1e-13 * scale) << what << ": extra exponent " << e;
        }
}

// With one person of known status, the three terms are the genotype frequencies at p = 0.25:
// 0.25^2 = 0.0625, 2 * 0.25 * 0.75 = 0.375 and 0.75^2 = 0.5625. Their exponents are base^0, base^1
// and base^2 for base 10. The affected person may be the father or the child, because a child of
// two founders of unknown status has the same genotype frequencies as a founder.
TEST(Kavro, TrioFigures) {
    struct Case {
        int father_status, child_status;
    } cases[] = {{2, 0}, {0, 2}};
    for (const Case& c : cases) {
        KavroResult r = run_kavro(make_rows({{1, 0, 0, c.father_status}, {2, 0, 0, 0}, {3, 1, 2, c.child_status}}), 0.25, 10);
        ASSERT_EQ(3, r.n_term);
        const double coef[3] = {0.0625, 0.375, 0.5625};
        const int expo[3] = {1, 10, 100};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(coef[i], r.coef[i], 1e-15);
            EXPECT_EQ(expo[i], r.expo[i]);
        }
        EXPECT_TRUE(r.untouched_beyond);
    }
}

// The small shapes are chosen by structure: a plain line, couples hanging off a sibship, an
// affected child below a branch, and several children of one couple. At most seven people have a
// known status, which keeps base 10 valid, since the base must exceed that count.
TEST(Kavro, WorkedPedigreesAgreeWithTheGenotypeSum) {
    struct Case {
        const char* name;
        std::vector<PedRow> rows;
    } cases[] = {
        {"three-generation line", make_rows({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 0}, {4, 0, 0, 1}, {5, 3, 4, 2}})},
        {"one branch", make_rows({{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 1, 2, 1}, {4, 1, 2, 2}, {5, 0, 0, 0}, {6, 3, 5, 2},
                                  {7, 0, 0, 1}, {8, 4, 7, 1}})},
        {"branch individual with affected child", make_rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0},
                                                              {5, 0, 0, 0}, {6, 4, 5, 2}, {7, 0, 0, 0}, {8, 3, 7, 0}})},
        {"sibship", make_rows({{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 1}, {5, 1, 2, 2}})},
    };
    for (const auto& c : cases) {
        // The end points 0 and 1 make whole terms vanish, which exercises the zero handling in the
        // comparison.
        for (double p : {0.0, 0.1, 0.5, 1.0}) {
            KavroResult r = run_kavro(c.rows, p, 10);
            expect_same_polynomial(exhaustive_polynomial(c.rows, p, 10), r, std::string(c.name) + " p=" + std::to_string(p));
        }
    }
}

TEST(Kavro, FourteenPersonNestedBranchesDoNotDependOnInputOrder) {
    std::vector<PedRow> rows;
    const int cells[14][3] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2}, {5, 0, 0}, {6, 3, 5}, {7, 3, 5},
                              {8, 0, 0}, {9, 8, 4}, {10, 8, 4}, {11, 0, 0}, {12, 10, 11}, {13, 0, 0}, {14, 9, 13}};
    // The status works out as id % 3: id 1 gets 1, id 2 gets 2 and id 3 gets 0. Ten of the
    // fourteen people then have a known status, below the base of 16.
    for (const auto& c : cells) rows.push_back({c[0], c[1], c[2], 0, (c[0] * 7) % 3});
    // The reference is the run with parents listed before their children. The shuffles below build
    // on one another and put children ahead of parents as well.
    KavroResult first = run_kavro(rows, 0.3, 16);
    std::mt19937_64 rng(14);
    for (int rep = 0; rep < 20; ++rep) {
        std::shuffle(rows.begin(), rows.end(), rng);
        std::map<int, double> want = first.as_map();
        expect_same_polynomial(want, run_kavro(rows, 0.3, 16), "shuffled");
    }
}

TEST(Kavro, RandomPedigreesAgreeWithTheGenotypeSum) {
    std::mt19937_64 rng(20261222);
    int checked = 0, with_branches = 0;
    for (int rep = 0; rep < 300; ++rep) {
        pedpoly::testing::RandomPedigreeOptions opt;
        // Sizes run from 3 to 9. The oracle sums over genotype assignments, whose number grows
        // exponentially with the people, so the pedigrees have to stay small.
        opt.size = 3 + static_cast<int>(rng() % 7);
        opt.max_size = 9;
        opt.max_children = 3;
        opt.p_phenotyped = 0.8;
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        if (rows.size() < 3) continue;
        const double p = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
        const int k = pedpoly::testing::phenotyped_count(rows);
        // The base runs from k + 1, the smallest one accepted, to k + 5, so the tightest packing
        // of the exponents is covered too.
        const int base = k + 1 + static_cast<int>(rng() % 5);
        KavroResult r = run_kavro(rows, p, base);
        expect_same_polynomial(exhaustive_polynomial(rows, p, base), r, "random pedigree " + std::to_string(rep));
        EXPECT_TRUE(r.untouched_beyond);
        ++checked;
        int parents = 0;
        // This counts the rows that have a father, so the row count less this sum is the number of
        // founders. Nine rows with five children leave four founders, which is enough to count as
        // branched.
        for (const PedRow& x : rows) parents += x.father != 0 ? 1 : 0;
        with_branches += static_cast<int>(rows.size()) - parents > 3 ? 1 : 0;
        // Stopping at the first failing pedigree keeps its number in the output from being buried
        // under later failures.
        if (HasFailure()) break;
    }
    // These floors keep the test from passing on too little: pedigrees under three rows are
    // skipped above, and the generator might yield mostly unbranched ones.
    EXPECT_GT(checked, 250);
    EXPECT_GT(with_branches, 50);
}

// With no status known, nothing restricts the genotypes, so their probabilities sum to one and no
// exponent is raised. Here k is 0, which makes base 1 the smallest valid base.
TEST(Kavro, UnknownStatusEverywhereGivesTheConstantOne) {
    std::mt19937_64 rng(7);
    for (int rep = 0; rep < 50; ++rep) {
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = 5 + rep;
        opt.p_phenotyped = 0.0;
        KavroResult r = run_kavro(pedpoly::testing::random_pedigree(rng, opt), 0.37, 1);
        ASSERT_EQ(1, r.n_term);
        EXPECT_EQ(0, r.expo[0]);
        EXPECT_NEAR(1.0, r.coef[0], 1e-13);
    }
}

TEST(Kavro, AuxColumnRepeatedCallsAndEarlierCallsDoNotMatter) {
    std::mt19937_64 rng(99);
    pedpoly::testing::RandomPedigreeOptions opt;
    opt.size = 25;
    std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
    const int base = pedpoly::testing::phenotyped_count(rows) + 1;
    KavroResult a = run_kavro(rows, 0.2, base);
    // The cast gives arbitrary values, negative ones included, so an aux cell that entered the
    // arithmetic would show up in the exact comparison.
    for (PedRow& r : rows) r.aux = static_cast<int>(rng());
    KavroResult b = run_kavro(rows, 0.2, base);
    EXPECT_EQ(a.coef, b.coef);
    EXPECT_EQ(a.expo, b.expo);
    // The pedigree in between is larger and uses another p and base, so anything kept from it
    // would disturb the third run. Vectors are compared for exact equality, because the same input
    // must repeat the same operations.
    opt.size = 40;
    run_kavro(pedpoly::testing::random_pedigree(rng, opt), 0.6, 100);  // a different pedigree in between
    KavroResult c = run_kavro(rows, 0.2, base);
    EXPECT_EQ(a.coef, c.coef);
    EXPECT_EQ(a.expo, c.expo);
    // Nothing of the call is left allocated.
    const auto& s = pedpoly::exports::state();
    EXPECT_EQ(nullptr, s.pedigree);
    EXPECT_EQ(nullptr, s.nuclear);
    EXPECT_EQ(nullptr, s.visited);
    EXPECT_EQ(nullptr, s.likelihood);
    EXPECT_EQ(nullptr, s.likelihood_sibling);
    EXPECT_EQ(nullptr, s.likelihood_conditional);
}

// The classic peel reads the validated pedigree: a zero father makes a
// founder whatever its mother cell holds (another row's id or none), and the
// analysis's builder (the typed API's polynomial) peels that same pedigree.
// Both are kavro's terms bit for bit.
TEST(Kavro, FoundersMotherCellsChangeNothingAndTheAnalysisPeelsTheSame) {
    std::mt19937_64 rng(4242);
    for (int rep = 0; rep < 40; ++rep) {
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = 4 + rep % 20;
        const std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        const int base = pedpoly::testing::phenotyped_count(rows) + 1;
        const double p = 0.05 + 0.9 * static_cast<double>(rep) / 40.0;
        const KavroResult plain = run_kavro(rows, p, base);
        ASSERT_GT(plain.n_term, 0);
        std::vector<PedRow> cells = rows;
        for (PedRow& r : cells)
            if (r.father == 0) r.mother = rng() % 2 ? rows[rng() % rows.size()].id : 987654321;
        const KavroResult with_cells = run_kavro(cells, p, base);
        EXPECT_EQ(with_cells.coef, plain.coef) << "pedigree " << rep;
        EXPECT_EQ(with_cells.expo, plain.expo) << "pedigree " << rep;

        std::vector<int> id, father, mother, status;
        for (const PedRow& r : cells) {
            id.push_back(r.id);
            father.push_back(r.father);
            mother.push_back(r.mother);
            status.push_back(r.status);
        }
        // Value initialisation zeroes the fields that are not set below. The structure holds
        // pointers into the vectors above, so those must not be resized or destroyed while it is
        // in use.
        pedpoly_pedigree_columns columns{};
        columns.n = static_cast<int>(cells.size());
        columns.id = id.data();
        columns.father = father.data();
        columns.mother = mother.data();
        columns.status = status.data();
        columns.n_classes = 1;
        pedpoly_pedigree* ped = nullptr;
        ASSERT_EQ(PEDPOLY_OK, pedpoly_pedigree_create(&columns, &ped, nullptr));
        pedpoly_polynomial* poly = nullptr;
        // The polynomial is built without a base, which enters only when the terms are written
        // out. The two buffers are sized from kavro's own term count, so equal vectors also mean
        // equal counts.
        ASSERT_EQ(PEDPOLY_OK, pedpoly_polynomial_create(ped, p, 0, &poly));
        std::vector<double> coef(static_cast<size_t>(plain.n_term));
        std::vector<int> expo(coef.size());
        EXPECT_EQ(PEDPOLY_OK, pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), plain.n_term));
        EXPECT_EQ(coef, plain.coef) << "pedigree " << rep;
        EXPECT_EQ(expo, plain.expo) << "pedigree " << rep;
        pedpoly_polynomial_free(poly);
        pedpoly_pedigree_free(ped);
    }
}

TEST(Kavro, TheBaseOnlyRepacksTheExponents) {
    std::mt19937_64 rng(12);
    for (int rep = 0; rep < 30; ++rep) {
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = 6 + rep;
        // An exponent can reach k * base^2, so few known statuses leave room for wide bases. At k
        // = 15 the last base below is 46340 / 17 = 2725, and 15 * 2725^2 = 111384375 fits an int.
        opt.max_phenotyped = 15;
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        const int k = pedpoly::testing::phenotyped_count(rows);
        KavroResult tight = run_kavro(rows, 0.3, k + 1);
        for (int base : {k + 2, 2 * k + 7, 1000, 46340 / (k + 2)}) {
            if (base <= k) continue;
            KavroResult wide = run_kavro(rows, 0.3, base);
            ASSERT_EQ(tight.n_term, wide.n_term);
            EXPECT_EQ(tight.coef, wide.coef) << "coefficients are bit for bit the same";
            for (int i = 0; i < tight.n_term; ++i) {
                const int e = tight.expo[static_cast<size_t>(i)], b = k + 1;
                // An exponent is three digits in base b, and they are read off and packed again in
                // the wider base. With k = 3, b is 4, and e = 6 has the digits 2, 1, 0, so base
                // 1000 must give 2 + 1 * 1000 = 1002.
                EXPECT_EQ(e % b + (e / b) % b * base + e / (b * b) * base * base, wide.expo[static_cast<size_t>(i)]);
            }
        }
    }
}

TEST(Kavro, InputOrderDoesNotChangeTheResult) {
    std::mt19937_64 rng(5);
    for (int rep = 0; rep < 40; ++rep) {
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = 8 + rep;
        std::vector<PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        const int base = pedpoly::testing::phenotyped_count(rows) + 1;
        KavroResult a = run_kavro(rows, 0.3, base);
        std::shuffle(rows.begin(), rows.end(), rng);
        // The comparison allows for rounding, since another row order may change the order of the
        // floating-point operations.
        expect_same_polynomial(a.as_map(), run_kavro(rows, 0.3, base), "reordered " + std::to_string(rep));
    }
}

struct BadInput {
    const char* name;
    std::vector<PedRow> rows;
    double p;
    int base;
    int code;
};

// Rows may break more than one rule, and then the earlier check decides. The two-row case also has
// a father without a mother, yet the row count is what gets reported.
std::vector<BadInput> bad_inputs() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All three people have a known status, so k is 3 and base 3 is just too small. Base 30000
    // fails at the other end: its square, 900000000, fits an int, but 3 * 900000000 = 2700000000
    // does not.
    auto trio = make_rows({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}});
    // NaN has its own case because every ordered comparison with it is false, so a check written
    // as p < 0 or p > 1 would let it through. The last case shows that the order of checks
    // matters, not the order of rows: the bad status sits in the first row, yet the duplicate id
    // is reported.
    return {
        {"no rows", {}, 0.3, 10, PEDPOLY_ERR_TOO_FEW_ROWS},
        {"two rows", make_rows({{1, 0, 0, 0}, {2, 1, 0, 0}}), 0.3, 10, PEDPOLY_ERR_TOO_FEW_ROWS},
        {"no parents", make_rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}), 0.3, 10, PEDPOLY_ERR_NO_PARENTS},
        {"zero id", make_rows({{1, 0, 0, 0}, {0, 0, 0, 0}, {3, 1, 2, 0}}), 0.3, 10, PEDPOLY_ERR_ZERO_ID},
        {"duplicate id", make_rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {1, 1, 2, 0}}), 0.3, 10, PEDPOLY_ERR_DUPLICATE_ID},
        {"absent parent", make_rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 9, 0}}), 0.3, 10, PEDPOLY_ERR_MISSING_PARENT},
        {"father without mother", make_rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0}}), 0.3, 10, PEDPOLY_ERR_ONE_PARENT},
        {"father equals mother", make_rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 1, 0}}), 0.3, 10, PEDPOLY_ERR_SAME_PARENTS},
        {"own ancestor", make_rows({{1, 3, 2, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}}), 0.3, 10, PEDPOLY_ERR_OWN_ANCESTOR},
        {"status 3", make_rows({{1, 0, 0, 0}, {2, 0, 0, 3}, {3, 1, 2, 0}}), 0.3, 10, PEDPOLY_ERR_BAD_STATUS},
        {"status -1", make_rows({{1, 0, 0, 0}, {2, 0, 0, -1}, {3, 1, 2, 0}}), 0.3, 10, PEDPOLY_ERR_BAD_STATUS},
        {"frequency NaN", trio, nan, 10, PEDPOLY_ERR_BAD_FREQUENCY},
        {"frequency negative", trio, -0.1, 10, PEDPOLY_ERR_BAD_FREQUENCY},
        {"frequency above 1", trio, 1.5, 10, PEDPOLY_ERR_BAD_FREQUENCY},
        {"base equal to k", trio, 0.3, 3, PEDPOLY_ERR_BAD_BASE},
        {"base zero", trio, 0.3, 0, PEDPOLY_ERR_BAD_BASE},
        {"base negative", trio, 0.3, -7, PEDPOLY_ERR_BAD_BASE},
        {"base overflows", trio, 0.3, 30000, PEDPOLY_ERR_BAD_BASE},
        {"several faults at once: first in check order wins",
         make_rows({{1, 0, 0, 5}, {1, 0, 0, 0}, {3, 1, 9, 0}}), 0.3, 10, PEDPOLY_ERR_DUPLICATE_ID},
    };
}

// A refused call puts its code where the term count would go, writes no terms and leaves no
// pedigree in the shared state. Each code must also have a message of its own kind, not the
// fallback text.
TEST(Kavro, BadInputGetsItsCodeAndLeavesTheOutputUntouched) {
    for (const BadInput& c : bad_inputs()) {
        KavroResult r = run_kavro(c.rows, c.p, c.base);
        EXPECT_EQ(c.code, r.n_term) << c.name;
        EXPECT_TRUE(r.untouched_beyond) << c.name;
        EXPECT_STRNE("unknown pedpoly error code", pedpoly_strerror(r.n_term)) << c.name;
        EXPECT_EQ(nullptr, pedpoly::exports::state().pedigree) << c.name;
    }
}

// A line of `generations` generations: each child marries a founder.
std::vector<PedRow> line_of(int generations) {
    std::vector<PedRow> rows = {{1, 0, 0, 0, 1}, {2, 0, 0, 0, 0}};
    int last_child = 1, next = 3;
    for (int g = 1; g < generations; ++g) {
        const int mate = next++, child = next++;
        rows.push_back({mate, 0, 0, 0, 0});
        // The child fathers the next generation. Statuses stop before g = 700, so at most 99
        // children are affected and, with the first founder, at most 100 people have a known
        // status. That keeps base 200 valid for a line of any length.
        rows.push_back({child, last_child, mate, 0, g % 7 == 0 && g < 700 ? 2 : 0});
        last_child = child;
    }
    return rows;
}

// The limit itself must work and one generation more must be refused, which pins the boundary
// exactly. The last line has 100000 rows, two for each generation.
TEST(Kavro, LinesDeeperThanTheGenerationLimitAreRefusedNotOverflowed) {
    KavroResult ok = run_kavro(line_of(PEDPOLY_MAX_GENERATIONS), 0.3, 200);
    EXPECT_GT(ok.n_term, 0);
    KavroResult deep = run_kavro(line_of(PEDPOLY_MAX_GENERATIONS + 1), 0.3, 200);
    EXPECT_EQ(PEDPOLY_ERR_TOO_DEEP, deep.n_term);
    EXPECT_TRUE(deep.untouched_beyond);
    KavroResult far = run_kavro(line_of(50000), 0.3, 200);  // would overflow any stack if peeled
    EXPECT_EQ(PEDPOLY_ERR_TOO_DEEP, far.n_term);
}

TEST(Kavro, DisconnectedIndividualsContributeNothingAndAreNoError) {
    auto connected = make_rows({{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}});
    auto with_stray = connected;
    with_stray.push_back({40, 0, 0, 0, 2});  // an unrelated affected founder
    with_stray.push_back({41, 0, 0, 0, 0});
    // The second family has an affected founder and a child of status 1, so its exponents would
    // show if it were peeled. It raises the number of known statuses from 3 to 5, still under base
    // 10.
    with_stray.push_back({42, 40, 41, 0, 1});
    KavroResult a = run_kavro(connected, 0.3, 10);
    KavroResult b = run_kavro(with_stray, 0.3, 10);
    EXPECT_EQ(a.coef, b.coef);
    EXPECT_EQ(a.expo, b.expo);
}

TEST(Kavro, NullCellsAreReportedNotDereferenced) {
    int n = 3, base = 10, count = 0;
    double p = 0.3;
    // The table is stored by column, three cells each: ids 1 2 3, fathers 0 0 1, mothers 0 0 2,
    // then aux and status all 0.
    int table[15] = {1, 2, 3, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0};
    // The coefficient and exponent pointers are null in all three calls, so the refusal has to
    // come before any term is written.
    kavro(nullptr, table, &p, &base, nullptr, nullptr, &count);
    EXPECT_EQ(PEDPOLY_ERR_BAD_COUNT, count);
    kavro(&n, nullptr, &p, &base, nullptr, nullptr, &count);
    EXPECT_EQ(PEDPOLY_ERR_BAD_COUNT, count);
    kavro(&n, table, &p, &base, nullptr, nullptr, nullptr);  // nowhere to report: nothing happens
}

}  // namespace

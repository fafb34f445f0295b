// Genotype restrictions on every likelihood path, against the exhaustive
// genotype sum (support/person_oracle.h): the fast and scaled direct peels
// (value, score, Hessian), the polynomial, the probands' correction and the
// unlinked individuals' closed form; and genotypes that cannot be inherited,
// refused with the smallest set of individuals found.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/inheritance.h"
#include "core/pedigree.h"
#include "core/penetrance_model.h"
#include "direct/compiled_pedigree.h"
#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "general/plan.h"
#include "general/run.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"
#include "support/person_oracle.h"

namespace {

using pedpoly::testing::GeneralRow;
using pedpoly::testing::PersonOracleValue;

// Applied to errors from rel, which are relative for references above 1 in magnitude and absolute
// below that.
constexpr double kTol = 1e-10;

// A restriction consistent with a genotype drop: the true genotype alone, or
// with another one (carrier, non-carrier, or any pair).
void restrict_from_a_drop(std::mt19937_64& rng, std::vector<GeneralRow>& rows, double p, double share) {
    // -1 marks a row whose genotype has not been dropped yet.
    std::vector<int> g(rows.size(), -1);  // ordered genotypes 0..3: bit 0 paternal allele 2, bit 1 maternal
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Returns rows.size() for an id that has no row. The caller indexes g with the result
    // unchecked, so every parent id named in rows must have a row of its own.
    auto row_of = [&](int id) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == id) return i;
        return rows.size();
    };
    // A child may stand before its parents in rows, so passes repeat until no row had to wait for
    // one. Rows already filled are skipped, which keeps their genotypes fixed once drawn.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (g[i] >= 0) continue;
            const GeneralRow& r = rows[i];
            // Rows with the same nonzero twin number share one genotype: the first one reached
            // draws it and the others copy it. Without this the restrictions could contradict each
            // other within a twin group.
            int twin_g = -1;
            for (std::size_t j = 0; j < rows.size() && r.twin != 0; ++j)
                if (j != i && rows[j].twin == r.twin && g[j] >= 0) twin_g = g[j];
            if (twin_g >= 0) {
                g[i] = twin_g;
            } else if (r.father == 0) {
                // p is the frequency of allele 1, so a set bit, meaning allele 2, has probability
                // 1 - p.
                g[i] = (u(rng) < p ? 0 : 1) + (u(rng) < p ? 0 : 2);
            } else {
                const std::size_t f = row_of(r.father), m = row_of(r.mother);
                if (g[f] < 0 || g[m] < 0) {
                    again = true;
                    continue;
                }
                // Shifting by 0 or 1 with equal chance picks one of the parent's two alleles. A
                // father with g = 2 passes 0 when shifted by 0 and 1 when shifted by 1.
                const int from_f = (g[f] >> (u(rng) < 0.5 ? 0 : 1)) & 1, from_m = (g[m] >> (u(rng) < 0.5 ? 0 : 1)) & 1;
                g[i] = from_f + 2 * from_m;
            }
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row is restricted with probability share; the others keep the mask they came with.
        if (u(rng) >= share) continue;
        // The number of 2 alleles, which forgets the parental origin: g = 1 and g = 2 both give 1,
        // g = 3 gives 2.
        const int genotype = (g[i] & 1) + (g[i] >> 1);
        const int extra = std::uniform_int_distribution<int>(0, 3)(rng);
        // Bits 0, 1 and 2 of the mask allow 1/1, 1/2 and 2/2. The true genotype's bit is always
        // set, so the pedigree stays possible. A heterozygote with extra = 2 gets 2 | 4 = 6, while
        // extra = 3, or extra equal to the genotype, leaves the true genotype alone.
        rows[i].genotype = (1 << genotype) | (extra < 3 ? (1 << extra) : 0);
        if (rows[i].genotype == 7) rows[i].genotype = 1 << genotype;
    }
}

std::vector<double> point(std::mt19937_64& rng, int classes) {
    // Three penetrances for each class, then the allele frequency last, which is why callers read
    // p as x.back(). Values between 0.05 and 0.95 keep every penetrance, its complement and both
    // allele frequencies above 0, so a possible pedigree has a finite ln L.
    std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
    for (double& v : x) v = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
    return x;
}

PersonOracleValue oracle(const std::vector<GeneralRow>& rows, const std::vector<double>& x) {
    // The number of penetrances, which is also the index of p in x: 3 for one class, 6 for two.
    const int m = static_cast<int>(x.size()) - 1;
    return pedpoly::testing::person_oracle(rows, x.back(), m,
                                           pedpoly::testing::class_factors(rows, std::vector<double>(x.begin(), x.end() - 1)));
}

// The divisor never drops below 1, so a reference near 0, such as a score close to a maximum, does
// not blow up the error.
double rel(double a, long double b) { return std::fabs(static_cast<long double>(a) - b) / std::max(1.0L, std::fabs(b)); }

// ln L, score and Hessian against the oracle's (Hessian entries relative to the largest).
void expect_matches(const PersonOracleValue& o, double lnl, const double* g, const double* h, std::size_t m,
                    const std::string& what) {
    // The oracle gives the likelihood itself and the paths under test give its logarithm, so the
    // log is taken here. The oracle's value must therefore be above 0. A null g or h skips that
    // comparison.
    EXPECT_LT(rel(lnl, std::log(o.likelihood)), kTol) << what << " ln L";
    const std::vector<long double> lg = o.log_gradient(), lh = o.log_hessian();
    if (g != nullptr)
        for (std::size_t k = 0; k < m; ++k) EXPECT_LT(rel(g[k], lg[k]), kTol) << what << " score " << k;
    if (h == nullptr) return;
    long double big = 1.0L;
    // One scale for the whole matrix, at least 1: an entry that nearly cancels to 0 is judged
    // against the largest entry and not against itself.
    for (long double v : lh) big = std::max(big, std::fabs(v));
    for (std::size_t k = 0; k < m * m; ++k)
        EXPECT_LT(std::fabs(static_cast<long double>(h[k]) - lh[k]) / big, kTol) << what << " hessian " << k;
}

// M is the full number of parameters, p included, and must equal x.size(): 4 for one class, 7 for
// two. It is a template argument because the number type carries its derivatives with it.
template <int M>
void expect_scaled_matches(const pedpoly::core::Pedigree& ped, const std::vector<double>& x, const PersonOracleValue& o,
                           const std::string& what) {
    using T = pedpoly::direct::ScaledNumber<M, 2>;
    pedpoly::general::Plan plan;
    ASSERT_EQ(0, pedpoly::general::make_plan(ped, {}, plan, nullptr));
    const pedpoly::direct::LeafMap map = pedpoly::direct::make_leaf_map(ped, pedpoly::direct::Phenotypes::all);
    pedpoly::direct::ModelLeaves<T> leaves(map);
    // The leaves take the point before the run, since the peel reads its parameter values through
    // them.
    leaves.set_point(x.data());
    const T t = pedpoly::general::run<T>(plan, leaves);
    double g[M], h[M * M];
    for (int k = 0; k < M; ++k) g[k] = t.log_gradient(k);
    // i walks the packed upper triangle row by row: for M = 4, entries 0 to 3 are row 0 and entry
    // 4 is (1, 1). The number holds second derivatives divided by the value, so the Hessian of ln
    // L is that entry minus g[k] * g[l], mirrored into both halves.
    int i = 0;
    for (int k = 0; k < M; ++k)
        for (int l = k; l < M; ++l, ++i) h[k * M + l] = h[l * M + k] = t.hessian_over_value(i) - g[k] * g[l];
    expect_matches(o, t.ln_value(), g, h, M, what + " scaled");
}

// The typed API's columns of rows (the vectors live as long as this).
struct Columns {
    std::vector<int> id, father, mother, status, twin, liability, genotype, proband;
    // Zeroed, so that columns not set below, proband among them, stay null until a test points
    // them somewhere.
    pedpoly_pedigree_columns s{};
    Columns(const std::vector<GeneralRow>& rows, int n_classes) {
        for (const GeneralRow& r : rows) {
            id.push_back(r.id), father.push_back(r.father), mother.push_back(r.mother), status.push_back(r.status);
            twin.push_back(r.twin), liability.push_back(r.liability), genotype.push_back(r.genotype);
        }
        s.n = static_cast<int>(rows.size());
        // The pointers are taken only after all rows are pushed, because a growing vector may move
        // its storage and leave them dangling.
        s.id = id.data(), s.father = father.data(), s.mother = mother.data(), s.status = status.data();
        s.twin = twin.data(), s.liability = liability.data(), s.n_classes = n_classes, s.genotype = genotype.data();
    }
};

// One family of random pedigrees: the twin probability given to the generator and the number of
// liability classes, which fixes the parameter count at 3 * classes + 1.
struct Shape {
    const char* name;
    double p_twin;
    int classes;
};

// Random pedigrees (loops, several mates, twins, classes) with restrictions
// from a genotype drop: every path against the oracle.
TEST(GenotypeRestriction, EveryPathMatchesTheGenotypeSum) {
    const Shape shapes[] = {{"one class", 0.0, 1}, {"twins", 0.3, 1}, {"two classes", 0.1, 2}};
    // The seed is fixed and one generator runs through all shapes and trials, so adding a draw
    // anywhere changes every later pedigree.
    std::mt19937_64 rng(20270104);
    for (const Shape& shape : shapes)
        for (int trial = 0; trial < 12; ++trial) {
            pedpoly::testing::GeneralPedigreeOptions opt;
            opt.size = 8;
            opt.p_twin = shape.p_twin;
            opt.n_classes = shape.classes;
            std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
            // Drawn before the restrictions because the genotype drop uses this point's p.
            const std::vector<double> x = point(rng, shape.classes);
            restrict_from_a_drop(rng, rows, x.back(), 0.5);
            const std::string what = std::string(shape.name) + " trial " + std::to_string(trial);
            pedpoly::core::Pedigree ped;
            ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(rows, shape.classes, 0.5, ped)) << what;
            const PersonOracleValue o = oracle(rows, x);
            // The dropped genotypes are allowed by every mask and no factor is 0 at this point, so
            // a sum of 0 here would mean the test data are wrong. It also protects the logarithms
            // taken below.
            ASSERT_GT(o.likelihood, 0.0L) << what;

            // The direct peel's fast paths (value, score, Hessian).
            pedpoly::direct::CompiledPedigree compiled;
            ASSERT_EQ(PEDPOLY_OK, compiled.compile(ped, {}, nullptr)) << what;
            // Penetrances and p together, so the score and Hessian checked here include the
            // derivatives in p.
            const std::size_t m = x.size();
            std::vector<double> g(m), h(m * m);
            double lnl = 0.0;
            ASSERT_EQ(PEDPOLY_OK, compiled.evaluate(x.data(), pedpoly::direct::Order::hessian, false, &lnl, g.data(), h.data()));
            expect_matches(o, lnl, g.data(), h.data(), m, what + " fast");
            // tau a parameter, at its Mendelian values: the restriction goes
            // through the transmission constants' own fast path too.
            {
                pedpoly::core::Inheritance tau;
                tau.transmission = true;
                pedpoly::direct::CompiledPedigree with_tau;
                ASSERT_EQ(PEDPOLY_OK, with_tau.compile(ped, {}, nullptr, tau)) << what;
                std::vector<double> xt = x;
                // The three transmission probabilities follow p in the parameter vector. A
                // homozygote passes a given allele with probability 0 or 1, a heterozygote with
                // 1/2, so at these values the likelihood equals the plain Mendelian one.
                xt.insert(xt.end(), {0.0, 0.5, 1.0});
                std::vector<double> gt(xt.size());
                double lnt = 0.0;
                ASSERT_EQ(PEDPOLY_OK, with_tau.evaluate(xt.data(), pedpoly::direct::Order::gradient, false, &lnt, gt.data(), nullptr));
                // Only the first m score entries are compared, since the oracle has no derivatives
                // for the three added parameters.
                expect_matches(o, lnt, gt.data(), nullptr, m, what + " tau");
            }
            // The scaled path on the same plan.
            if (shape.classes == 1) expect_scaled_matches<4>(ped, x, o, what);
            else expect_scaled_matches<7>(ped, x, o, what);

            // The polynomial at this p.
            const Columns cols(rows, shape.classes);
            pedpoly_pedigree* handle = nullptr;
            ASSERT_EQ(PEDPOLY_OK, pedpoly_pedigree_create(&cols.s, &handle, nullptr)) << what;
            pedpoly_polynomial* poly = nullptr;
            // p is fixed when the polynomial is built, so the evaluation below varies only the
            // penetrances. It must be the same x.back() the oracle used.
            ASSERT_EQ(PEDPOLY_OK, pedpoly_polynomial_create(handle, x.back(), 0, &poly)) << what;
            double poly_lnl = 0.0, bound = 0.0;
            ASSERT_EQ(PEDPOLY_OK, pedpoly_polynomial_evaluate(poly, x.data(), &poly_lnl, nullptr, nullptr, &bound));
            // Expanded terms of opposite sign can cancel and lose digits, so the tolerance widens
            // to four times the bound the evaluation reports when that exceeds kTol.
            EXPECT_LT(rel(poly_lnl, std::log(o.likelihood)), std::max(kTol, 4.0 * bound)) << what << " polynomial";
            pedpoly_polynomial_free(poly);
            pedpoly_pedigree_free(handle);
        }
}

// Under the probands' correction the denominator is L(probands' phenotypes
// and genotypes): the oracle's sum with every other row unknown and untested.
TEST(GenotypeRestriction, ProbandCorrectionConditionsOnTheProbandsGenotypes) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 16; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 8;
        opt.p_twin = 0.15;
        std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        const std::vector<double> x = point(rng, 1);
        restrict_from_a_drop(rng, rows, x.back(), 0.4);
        // One or two probands, tested, one of them a founder on odd trials
        // (the closed form of a lone proband).
        std::vector<int> proband(rows.size(), 0);
        int made = 0;
        // Takes the first rows that have both a known status and a mask, one on even trials and
        // two on odd ones. On odd trials non-founders are passed over until the first proband is
        // found, so that one is a founder.
        for (std::size_t i = 0; i < rows.size() && made < 1 + trial % 2; ++i) {
            if (rows[i].status == 0 || rows[i].genotype == 0) continue;
            if (trial % 2 == 1 && made == 0 && rows[i].father != 0) continue;
            proband[i] = 1;
            ++made;
        }
        // A draw with no suitable row would leave no correction to test, so the trial is skipped.
        if (made == 0) continue;
        // The copy keeps all the rows and family links and clears only the data of the others. Two
        // related probands thus stay dependent in the denominator, through relatives who are
        // summed over.
        std::vector<GeneralRow> probands_only = rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!proband[i]) probands_only[i].status = 0, probands_only[i].genotype = 0;
        const long double expected = std::log(oracle(rows, x).likelihood) - std::log(oracle(probands_only, x).likelihood);

        Columns cols(rows, 1);
        // Columns leaves this pointer null. The flags live in the test's own vector, which has to
        // outlast the analysis calls below.
        cols.s.proband = proband.data();
        // The automatic choice of method must reach the same corrected value as the direct peel.
        for (pedpoly_method method : {PEDPOLY_METHOD_DIRECT, PEDPOLY_METHOD_AUTO}) {
            pedpoly_analysis_options o;
            // The defaults go in first, as they would overwrite the choices made below.
            pedpoly_analysis_options_default(&o);
            o.method = method;
            o.ascertainment = PEDPOLY_ASCERTAINMENT_PROBAND;
            o.freq = x.back();
            pedpoly_analysis* a = nullptr;
            ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(1, &o, &a));
            ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_add_columns(a, &cols.s, nullptr));
            double lnl = 0.0;
            ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_evaluate(a, x.data(), &lnl, nullptr, nullptr, nullptr, nullptr));
            // The expected value is a difference of two logarithms and carries the rounding of
            // both, hence a wider tolerance than kTol.
            EXPECT_LT(rel(lnl, expected), 1e-9) << "trial " << trial << " method " << method;
            pedpoly_analysis_free(a);
        }
    }
}

// Unlinked individuals, tested or not, of any status: the closed form
// against the oracle's sum over founders.
TEST(GenotypeRestriction, UnlinkedIndividualsClosedForm) {
    std::vector<GeneralRow> rows;
    const int statuses[] = {2, 1, 0, 2, 1, 0, 2};
    // Masks, one per individual. Row 5 has unknown status and mask 6, so it contributes 1 - p * p
    // = 0.8775 at p = 0.35. Row 2, with mask 4, contributes q * q = 0.4225, and row 3, with mask
    // 0, sums over all three genotypes.
    const int genotypes[] = {6, 1, 4, 0, 3, 6, 2};
    for (int i = 0; i < 7; ++i) {
        GeneralRow r;
        r.id = i + 1, r.status = statuses[i], r.genotype = genotypes[i], r.liability = i % 2;
        rows.push_back(r);
    }
    // Six penetrances for two classes, then p. With the frequency estimated, the analysis has
    // seven parameters, which sets the sizes of g and h below.
    const std::vector<double> x = {0.1, 0.5, 0.8, 0.2, 0.3, 0.6, 0.35};
    const PersonOracleValue o = oracle(rows, x);
    std::vector<int> status, liability, genotype;
    for (const GeneralRow& r : rows) status.push_back(r.status), liability.push_back(r.liability), genotype.push_back(r.genotype);
    pedpoly_analysis_options opt;
    pedpoly_analysis_options_default(&opt);
    opt.estimate_freq = 1;
    pedpoly_analysis* a = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(2, &opt, &a));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_add_unlinked_genotypes(a, 7, status.data(), liability.data(), nullptr, nullptr,
                                                                 genotype.data(), nullptr));
    double lnl = 0.0, g[7], h[49];
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_evaluate(a, x.data(), &lnl, g, h, nullptr, nullptr));
    expect_matches(o, lnl, g, h, 7, "unlinked");
    pedpoly_analysis_free(a);

    int row = -1;
    // The masks run from 0 to 7, so 8 is the first value above them. The row reported back is the
    // position in the arrays, counted from 0.
    genotype[3] = 8;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(2, &opt, &a));
    EXPECT_EQ(PEDPOLY_ERR_BAD_GENOTYPE, pedpoly_analysis_add_unlinked_genotypes(a, 7, status.data(), liability.data(),
                                                                               nullptr, nullptr, genotype.data(), &row));
    EXPECT_EQ(3, row);
    pedpoly_analysis_free(a);
}

// Rows of a small family: 1, 2 grandparents; 3 their son; 4 his wife; 5, 6, 7 children; 8, 9 twins of 3 and 4.
std::vector<GeneralRow> family() {
    std::vector<GeneralRow> rows;
    // Rows are added in id order, so row = id - 1. The conflict cases below give rows: row 2 is
    // the son with id 3, and rows 7 and 8 are the twins.
    auto add = [&](int id, int father, int mother, int status, int twin = 0) {
        GeneralRow r;
        r.id = id, r.father = father, r.mother = mother, r.status = status, r.twin = twin;
        rows.push_back(r);
    };
    add(1, 0, 0, 0), add(2, 0, 0, 1), add(3, 1, 2, 2), add(4, 0, 0, 1);
    add(5, 3, 4, 2), add(6, 3, 4, 0), add(7, 3, 4, 1), add(8, 3, 4, 0, 1), add(9, 3, 4, 2, 1);
    return rows;
}

struct ConflictCase {
    const char* name;
    std::vector<std::pair<int, int>> genotypes;  // (row, mask)
    std::vector<int> blamed;                     // rows, empty when consistent
};

// Cases hold restrictions beyond the ones blamed, so the search has to leave out those that add
// nothing. In the trio, two 1/1 parents cannot have the 1/2 child in row 5, and the grandparent in
// row 0 plays no part. In "sibs and a grandparent", rows 0 and 1 make the son 2/2, which rules out
// a 1/1 child. Rows 4 and 6 would both serve, and the expected set has row 6.
TEST(GenotypeRestriction, InconsistentGenotypesNameTheSmallestSet) {
    const ConflictCase cases[] = {
        {"consistent", {{0, 1}, {2, 2}, {4, 4}, {5, 1}}, {}},
        {"twins apart", {{7, 1}, {8, 6}}, {7, 8}},
        {"parent and child", {{2, 1}, {4, 4}, {6, 2}}, {2, 4}},
        {"trio", {{2, 1}, {3, 1}, {5, 2}, {0, 2}}, {2, 3, 5}},
        {"grandparents and a grandchild", {{0, 1}, {1, 1}, {4, 4}, {3, 6}}, {0, 1, 4}},
        {"sibs and a grandparent", {{0, 4}, {4, 1}, {5, 4}, {6, 1}, {1, 4}}, {0, 1, 6}},
        {"sibs of opposite homozygotes", {{4, 1}, {5, 4}, {0, 1}, {1, 1}}, {0, 1, 5}},
    };
    for (const ConflictCase& c : cases) {
        std::vector<GeneralRow> rows = family();
        for (const auto& [r, mask] : c.genotypes) rows[static_cast<std::size_t>(r)].genotype = mask;
        const Columns cols(rows, 1);
        const pedpoly_pedigree_columns& s = cols.s;
        pedpoly_pedigree* ped = nullptr;
        // The starting values differ from valid answers: row must come back as -1 even for a
        // consistent pedigree, which the initial -5 would not satisfy.
        int row = -5, count = -1, blamed[9] = {};
        const int code = pedpoly_pedigree_create(&s, &ped, &row);
        EXPECT_EQ(c.blamed.empty() ? PEDPOLY_OK : PEDPOLY_ERR_MENDELIAN, code) << c.name;
        // The standalone check and the creation call must return the same code for the same
        // columns.
        EXPECT_EQ(code, pedpoly_pedigree_genotype_conflict(&s, blamed, 9, &count)) << c.name;
        // max stops a count still at -1 from forming a range that ends before the buffer starts.
        EXPECT_EQ(std::vector<int>(blamed, blamed + std::max(count, 0)), c.blamed) << c.name;
        // Creation reports a single row, the first of the blamed set.
        EXPECT_EQ(c.blamed.empty() ? -1 : c.blamed.front(), row) << c.name;
        pedpoly_pedigree_free(ped);
    }
}

// Random restrictions on random pedigrees with loops: refused exactly when
// the genotype sum is 0, and the set blamed is inconsistent alone with no
// member to spare.
TEST(GenotypeRestriction, ConflictsAgreeWithTheGenotypeSum) {
    std::mt19937_64 rng(4242);
    // Every penetrance is 0.5 and p is 0.4, so no factor is 0 and the sum can vanish only through
    // the genotypes.
    const std::vector<double> x = {0.5, 0.5, 0.5, 0.4};
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        opt.size = 7;
        opt.p_twin = 0.1;
        std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        // Unlike restrict_from_a_drop, these masks follow no true genotypes, so relatives can
        // contradict each other. Values 1 to 6 always exclude at least one genotype and never all
        // three.
        for (GeneralRow& r : rows)
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < 0.5)
                r.genotype = std::uniform_int_distribution<int>(1, 6)(rng);
        const Columns cols(rows, 1);
        int buffer[16] = {}, count = 0;
        const int code = pedpoly_pedigree_genotype_conflict(&cols.s, buffer, 16, &count);
        // Capped at the buffer size, so the copy stays within it whatever count is returned.
        const std::vector<int> conflict(buffer, buffer + std::min(count, 16));
        pedpoly_pedigree* ped = nullptr;
        int row = -1;
        EXPECT_EQ(code, pedpoly_pedigree_create(&cols.s, &ped, &row));
        pedpoly_pedigree_free(ped);
        const bool possible = oracle(rows, x).likelihood > 0.0L;
        ASSERT_EQ(possible ? PEDPOLY_OK : PEDPOLY_ERR_MENDELIAN, code) << "trial " << trial;
        if (possible) continue;
        ++refused;
        ASSERT_FALSE(conflict.empty());
        EXPECT_EQ(conflict.front(), row);
        // Keeps the masks of the listed rows, makes every other row untested, and tells whether
        // the pedigree is then possible.
        auto only = [&](const std::vector<int>& keep) {
            std::vector<GeneralRow> r2 = rows;
            for (std::size_t i = 0; i < r2.size(); ++i)
                if (std::find(keep.begin(), keep.end(), static_cast<int>(i)) == keep.end()) r2[i].genotype = 0;
            return oracle(r2, x).likelihood > 0.0L;
        };
        EXPECT_FALSE(only(conflict)) << "trial " << trial;
        // Removing any single row must make the rest possible. This shows that no member is
        // superfluous, but not that no smaller set exists elsewhere in the pedigree.
        for (std::size_t k = 0; k < conflict.size(); ++k) {
            std::vector<int> fewer = conflict;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
            EXPECT_TRUE(only(fewer)) << "trial " << trial << ": row " << conflict[k] << " is not needed";
        }
    }
    // Without a fair number of refusals among the 300 trials, the checks on the blamed set would
    // hardly have run.
    EXPECT_GT(refused, 20);
}

// Three homozygous founders, each pair with a heterozygous child: an odd
// loop of "different alleles" that arc consistency over the families cannot
// see (every family alone is possible); the loop's peel refuses it.
TEST(GenotypeRestriction, ConflictAroundALoop) {
    // Mask 5 allows 1/1 or 2/2 and mask 2 only 1/2. A heterozygous child needs parents with
    // different homozygotes, so founders 1 and 2, 2 and 3, and 1 and 3 must all differ, which two
    // kinds of homozygote cannot provide.
    std::vector<int> id = {1, 2, 3, 4, 5, 6}, father = {0, 0, 0, 1, 3, 1}, mother = {0, 0, 0, 2, 2, 3},
                     status = {1, 2, 0, 0, 1, 2}, genotype = {5, 5, 5, 2, 2, 2};
    pedpoly_pedigree_columns s{};
    s.n = 6;
    s.id = id.data(), s.father = father.data(), s.mother = mother.data(), s.status = status.data();
    s.n_classes = 1, s.genotype = genotype.data();
    int rows[6] = {}, count = 0;
    EXPECT_EQ(PEDPOLY_ERR_MENDELIAN, pedpoly_pedigree_genotype_conflict(&s, rows, 6, &count));
    // All six rows are blamed: freeing any founder or any child breaks the loop of constraints.
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 5}), std::vector<int>(rows, rows + count));
    // The checker's arc consistency lets it through; planning its peel does not.
    {
        // The same pedigree as a flat table, one column after another with six values each: id,
        // father, mother, a column of zeros, status. The masks travel separately in cols.
        const std::vector<int> table = {1, 2, 3, 4, 5, 6, 0, 0, 0, 1, 3, 1, 0, 0, 0, 2, 2, 3,
                                        0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 2};
        pedpoly::core::PedigreeColumns cols;
        cols.genotype = genotype.data();
        pedpoly::core::Pedigree ped;
        // Building succeeds although the pedigree is impossible, so a caller that goes on from
        // here has to check the result of compile as well.
        ASSERT_EQ(PEDPOLY_OK, pedpoly::core::build(6, table.data(), 0.5, cols, ped, nullptr));
        pedpoly::direct::CompiledPedigree compiled;
        EXPECT_EQ(PEDPOLY_ERR_MENDELIAN, compiled.compile(ped, {}, nullptr));
    }
    // s.genotype points at this vector, so the change is seen without rebuilding the columns. With
    // founders 1 and 2 as 1/1 and 2/2, a 1/2 founder 3 can have a heterozygous child with either.
    genotype[2] = 0;  // the third founder untested: it can be 1/2
    EXPECT_EQ(PEDPOLY_OK, pedpoly_pedigree_genotype_conflict(&s, rows, 6, &count));
    EXPECT_EQ(0, count);
}

TEST(GenotypeRestriction, ValuesOutsideTheMasksAreRefused) {
    std::vector<GeneralRow> rows = family();
    // The nearest values on each side of the range 0 to 7. Only row 4 is changed, so the reported
    // row must be 4.
    for (int bad : {-1, 8}) {
        rows[4].genotype = bad;
        pedpoly::core::Pedigree ped;
        std::vector<int> table = pedpoly::testing::general_table(rows), genotype;
        for (const GeneralRow& r : rows) genotype.push_back(r.genotype);
        pedpoly::core::PedigreeColumns cols;
        cols.genotype = genotype.data();
        int row = -1;
        EXPECT_EQ(PEDPOLY_ERR_BAD_GENOTYPE, pedpoly::core::build(9, table.data(), 0.5, cols, ped, &row, nullptr));
        EXPECT_EQ(4, row);
    }
    // 0 and 7 both mean untested: the pedigree is the classic peel's.
    for (int untested : {0, 7}) {
        // The twin pair is cleared as well, leaving no twin group in the pedigree when the classic
        // flag is checked below.
        for (GeneralRow& r : rows) r.genotype = untested, r.twin = 0;
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(rows, 1, 0.5, ped));
        // An empty vector shows that a column of masks restricting nobody is not stored at all,
        // for 7 as well as for 0.
        EXPECT_TRUE(ped.genotype.empty());
        EXPECT_TRUE(ped.classic);
    }
}

// A row is unexplained when every genotype it may have has factor 0: an
// affected carrier with pen1 = pen2 = 0 is, its untested affected sib (pen0
// > 0) is not; the same under a per-person model whose factors are 0 there,
// and under X, where a male carrier can only be 2/2.
class GivenFactors final : public pedpoly::core::PersonFactors {
public:
    // The table needs one entry for each pedigree row, because evaluate indexes it by row without
    // a check.
    explicit GivenFactors(std::vector<std::array<double, 3>> f) : f_(std::move(f)) {}
    // The parameters are ignored, so the factors are the same at every point. out is reset first,
    // so nothing remains in it from an earlier row.
    void evaluate(int row, const double*, int, pedpoly::core::PersonFactor& out) const override {
        out = pedpoly::core::PersonFactor{};
        for (int g = 0; g < 3; ++g) out.value[g] = f_[static_cast<std::size_t>(row)][static_cast<std::size_t>(g)];
    }

private:
    // Indexed by pedigree row, then by genotype in the order 1/1, 1/2, 2/2.
    std::vector<std::array<double, 3>> f_;
};

TEST(GenotypeRestriction, RowsWhoseAllowedGenotypesAllHaveFactorZeroAreUnexplained) {
    // father, mother, then an affected carrier and its untested affected sib
    const std::vector<GeneralRow> rows = {
        {1, 0, 0, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 0, 0, 2, 0}, {3, 1, 2, 2, 0, 0, 2, 6}, {4, 1, 2, 2, 0, 0, 1, 0}};
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(rows, 1, 0.5, ped));
    double l = 0.0, g[7];
    {
        pedpoly::direct::CompiledPedigree c;
        ASSERT_EQ(PEDPOLY_OK, c.compile(ped, {}, nullptr));
        // Row 2 is affected and its mask 6 leaves 1/2 and 2/2, both with penetrance 0, so the
        // whole likelihood is 0. Row 3 is affected too but may be 1/1, with factor 0.3, and is not
        // listed.
        const double x[4] = {0.3, 0.0, 0.0, 0.5};
        EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, c.evaluate(x, pedpoly::direct::Order::gradient, false, &l, g, nullptr));
        EXPECT_EQ((std::vector<int>{2}), c.unexplained_rows(x));
        const double y[4] = {0.3, 0.2, 0.0, 0.5};  // pen1 > 0: the carrier may be 1/2
        EXPECT_TRUE(c.unexplained_rows(y).empty());
    }
    {
        // Rows 2 and 3 have identical factors, so only the mask on row 2 can account for its being
        // the one reported.
        const std::vector<std::array<double, 3>> f = {{1, 1, 1}, {1, 1, 1}, {0.3, 0.0, 0.0}, {0.3, 0.0, 0.0}};
        pedpoly::direct::CompiledPedigree c;
        ASSERT_EQ(PEDPOLY_OK, c.compile(ped, std::make_shared<GivenFactors>(f), 1, {}, nullptr));
        // One model parameter, which GivenFactors ignores, followed by p.
        const double x[2] = {0.0, 0.5};
        EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, c.evaluate(x, pedpoly::direct::Order::gradient, false, &l, g, nullptr));
        EXPECT_EQ((std::vector<int>{2}), c.unexplained_rows(x));
    }
    {
        // under X the carrier is a son: 2/2 alone, so pen1 > 0 does not explain him
        std::vector<GeneralRow> x_rows = rows;
        // A male has a single X, so he cannot be 1/2 and mask 6 shrinks to 2/2. The sex has to be
        // set before the pedigree is built, hence the second pedigree.
        x_rows[2].sex = 1;
        pedpoly::core::Pedigree x_ped;
        ASSERT_EQ(PEDPOLY_OK, pedpoly::testing::built_pedigree(x_rows, 1, 0.5, x_ped));
        pedpoly::core::Inheritance x_linked;
        x_linked.chromosome = pedpoly::core::Chromosome::x;
        pedpoly::direct::CompiledPedigree c;
        ASSERT_EQ(PEDPOLY_OK, c.compile(x_ped, {}, nullptr, x_linked));
        // The same numbers as y above, where the autosomal carrier was explained by pen1 = 0.2.
        // Here only pen2 = 0 applies to him, so the likelihood is 0 again.
        const double x[4] = {0.3, 0.2, 0.0, 0.5};
        EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, c.evaluate(x, pedpoly::direct::Order::gradient, false, &l, g, nullptr));
        EXPECT_EQ((std::vector<int>{2}), c.unexplained_rows(x));
    }
}

}  // namespace

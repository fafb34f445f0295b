// The ascertainment-corrected objective, ln L - ln L(probands' phenotypes):
// how the probands' likelihood splits (lone probands a closed form, related
// ones a pedigree of their own); the polynomial path and the direct path
// against the genotype sum with one and several probands, one and several
// classes, loops and twins; the bounds of the parts adding up, and either
// one failing sending the pedigree direct for good; a forced polynomial; the
// closed form's bound against exact arithmetic; and fits on either path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/lone_individuals.h"
#include "analysis/pedigree_set_objective.h"
#include "analysis/proband_groups.h"
#include "fit/engine.h"
#include "fit/model.h"
#include "pedpoly.h"
#include "support/class_oracle.h"
#include "support/general_pedigree.h"

#ifdef PEDPOLY_HAVE_GMP
#include <gmpxx.h>
#endif

namespace {

using pedpoly::analysis::Method;
using pedpoly::core::Pedigree;
using pedpoly::analysis::Ascertainment;
using pedpoly::analysis::MemberValue;
using pedpoly::analysis::Path;
using pedpoly::analysis::PedigreeSetObjective;
using pedpoly::analysis::PedigreeSetOptions;
using pedpoly::testing::GeneralRow;

// A family as rows (for the oracle) and as the validated pedigree, with its probands.
struct Family {
    // Both members describe the same people in the same row order. corrected_oracle relies on this
    // when it uses a row's index to look up its proband flag, which is kept only in ped.
    std::vector<GeneralRow> rows;
    Pedigree ped;
};

// Random pedigrees (loops, several mates, twins with probability p_twin)
// with one proband, or with each further phenotyped person a proband with
// probability 1/3.
std::vector<Family> random_families(std::mt19937_64& rng, int count, int max_size, int n_classes, double p_twin,
                                    bool several) {
    // Draws until count families are kept, so a rejected pedigree costs random numbers but never
    // shortens the result.
    std::vector<Family> out;
    while (static_cast<int>(out.size()) < count) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        // Sizes run from 3 to max_size: with max_size 8 the remainder is 0 to 5. A max_size below
        // 3 would break the modulus.
        opt.size = 3 + static_cast<int>(rng() % static_cast<unsigned>(max_size - 2));
        opt.p_twin = p_twin;
        opt.n_classes = n_classes;
        Family f;
        f.rows = pedpoly::testing::random_general_pedigree(rng, opt);
        f.ped = pedpoly::testing::hand_pedigree(f.rows, n_classes);
        std::vector<int> phenotyped;
        for (int r = 0; r < f.ped.n; ++r)
            if (f.ped.in_part[static_cast<std::size_t>(r)] && f.ped.status[static_cast<std::size_t>(r)] != 0)
                phenotyped.push_back(r);
        // A family needs at least one proband, and a proband must have a known status and lie in
        // the part, so a pedigree with no such person is dropped.
        if (phenotyped.empty()) continue;
        const int first = phenotyped[rng() % phenotyped.size()];
        for (int r : phenotyped) {
            // The first proband is always kept, which guarantees one per family. The others are
            // tested only when several is set, and the short circuit means no random number is
            // drawn for them otherwise.
            if (r != first && !(several && rng() % 3 == 0)) continue;
            // The flag and the count have to change together, since the pedigree carries both.
            f.ped.proband[static_cast<std::size_t>(r)] = 1;
            ++f.ped.probands;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// ln L, its gradient and Hessian in the penetrances, from the oracle's L.
struct LogValue {
    long double l = 0.0L;
    std::vector<long double> g, h;
};

// With L the likelihood, the gradient of ln L is L_k / L and its Hessian is L_kj / L - g_k g_j.
// For L = 0.5, L_k = 0.2 and L_kk = 0 this gives g = 0.4 and h = -0.16. The gradient is finished
// before the Hessian starts, because row k also needs g[j] for j > k. L must be positive.
LogValue log_of(const pedpoly::testing::ClassOracleValue& v) {
    LogValue out;
    const std::size_t n = v.gradient.size();
    out.l = std::log(v.likelihood);
    out.g.resize(n);
    out.h.resize(n * n);
    for (std::size_t k = 0; k < n; ++k) out.g[k] = v.gradient[k] / v.likelihood;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) out.h[k * n + j] = v.hessian[k * n + j] / v.likelihood - out.g[k] * out.g[j];
    return out;
}

// The corrected ln L from the genotype sum: all phenotypes, less the
// probands' alone (every other status unknown).
LogValue corrected_oracle(const Family& f, int n_classes, double p, const double* pen) {
    // The other people stay in the pedigree with an unknown status, so the relationships among the
    // probands are kept while the phenotypes of the rest are summed out.
    std::vector<GeneralRow> probands_only = f.rows;
    for (std::size_t r = 0; r < probands_only.size(); ++r)
        if (!f.ped.proband[r]) probands_only[r].status = 0;
    LogValue all = log_of(pedpoly::testing::class_oracle(f.rows, n_classes, p, pen));
    const LogValue den = log_of(pedpoly::testing::class_oracle(probands_only, n_classes, p, pen));
    // The correction is a ratio of likelihoods, so in logarithms the value, the gradient and the
    // Hessian each subtract term by term.
    all.l -= den.l;
    for (std::size_t k = 0; k < all.g.size(); ++k) all.g[k] -= den.g[k];
    for (std::size_t k = 0; k < all.h.size(); ++k) all.h[k] -= den.h[k];
    return all;
}

// Options shared by the tests: the same correction with a chosen method. A polynomial is built for
// one fixed p, so that p is handed over here; the direct method takes p from the point and can
// therefore differentiate in it.
PedigreeSetOptions corrected(Method method, double p) {
    PedigreeSetOptions opt;
    opt.ascertainment = Ascertainment::proband;
    opt.method.method = method;
    if (method != Method::direct) {
        opt.method.ns_per_term = 0.0;  // the polynomial wherever it may be built
        opt.polynomial_freq = p;
    }
    return opt;
}

// A point holds three penetrances for each class, class by class, and then p in the last place.
// The penetrances stay between 0.05 and 0.95, so no status is impossible for any genotype and
// every likelihood has a finite logarithm as long as p lies strictly between 0 and 1.
std::vector<double> point_for(int n_classes, double p, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.05, 0.95);
    std::vector<double> x(static_cast<std::size_t>(3 * n_classes + 1));
    for (double& v : x) v = u(rng);
    x.back() = p;
    return x;
}

// Scales a tolerance by the size of the expected value, but never below 1: a tolerance of 1e-11
// becomes 2.5e-10 for an expected -25 and stays 1e-11 for an expected 0.001. This keeps entries
// near zero from demanding an impossible precision.
double relative(long double want) { return std::max(1.0, std::fabs(static_cast<double>(want))); }

// ---------------------------------------------------------------------------

struct SplitCase {
    // One expected split. lone is flat, two counts per class, and an empty group_rows means that
    // no group may be formed.
    const char* what;
    std::vector<GeneralRow> rows;   // id, father, mother, status, twin, liability
    std::vector<int> probands;      // ids
    std::vector<long long> lone;    // per class: affected, unaffected, ...
    std::vector<int> group_rows;    // rows of each group, in order
};

TEST(CorrectedObjective, TheProbandsSplitIntoLoneOnesAndGroupsOfRelatedOnes) {
    // 1 x 2 -> 3, 4 (sibs); 5 x 3 -> 6; 7 x 4 -> 8; 6 x 8 -> 9 (first cousins' child).
    const std::vector<GeneralRow> cousins = {{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 1}, {5, 0, 0, 1},
                                             {6, 5, 3, 1}, {7, 0, 0, 0}, {8, 7, 4, 2},  {9, 6, 8, 2}};
    // A nuclear family with twins 3 and 4 (group 1) and a third child 5; a spouse 6 of 5 and their child 7.
    const std::vector<GeneralRow> twins = {{1, 0, 0, 1}, {2, 0, 0, 1, 0, 1}, {3, 1, 2, 2, 1}, {4, 1, 2, 2, 1},
                                           {5, 1, 2, 1, 0, 1}, {6, 0, 0, 2, 0, 1}, {7, 5, 6, 1}};
    const SplitCase cases[] = {
        {"one affected child", cousins, {3}, {1, 0, 0, 0}, {}},
        {"an unaffected proband of class 2", twins, {5}, {0, 0, 0, 1}, {}},
        {"two sibs: one group of the sibs and their parents", cousins, {3, 4}, {0, 0, 0, 0}, {4}},
        {"spouses: each alone (no common ancestor)", twins, {5, 6}, {0, 0, 1, 1}, {}},
        {"a first cousins' child: inbred, a group of its whole ancestry", cousins, {9}, {0, 0, 0, 0}, {9}},
        {"a twin alone: its co-twin drops out", twins, {3}, {1, 0, 0, 0}, {}},
        {"both twins: one group", twins, {3, 4}, {0, 0, 0, 0}, {4}},
        {"a twin, its sib's spouse and their child: one group, the co-twin out", twins, {4, 6, 7}, {0, 0, 0, 0}, {6}},
        {"cousins: their common grandparents and their parents", cousins, {6, 8}, {0, 0, 0, 0}, {8}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Pedigree ped;
        ASSERT_EQ(0, pedpoly::testing::built_pedigree(c.rows, 2, 0.5, ped));
        for (int id : c.probands) {
            ped.proband[static_cast<std::size_t>(ped.row(id))] = 1;
            ++ped.probands;
        }
        pedpoly::analysis::ProbandSplit split;
        ASSERT_EQ(0, pedpoly::analysis::split_probands(ped, split));
        ASSERT_EQ(2u, split.lone.size());
        EXPECT_EQ(c.lone[0], split.lone[0][0]);
        EXPECT_EQ(c.lone[1], split.lone[0][1]);
        EXPECT_EQ(c.lone[2], split.lone[1][0]);
        EXPECT_EQ(c.lone[3], split.lone[1][1]);
        ASSERT_EQ(c.group_rows.size(), split.groups.size());
        int probands_in_groups = 0;
        for (std::size_t k = 0; k < split.groups.size(); ++k) {
            const Pedigree& g = split.groups[k];
            EXPECT_EQ(c.group_rows[k], g.n);
            EXPECT_EQ(0, g.probands);  // no proband column: all it phenotypes are probands
            probands_in_groups += g.phenotyped;
            EXPECT_EQ(g.phenotyped, g.phenotyped_in_part);
        }
        long long lone = 0;
        for (const auto& k : split.lone) lone += k[0] + k[1];
        EXPECT_EQ(static_cast<long long>(c.probands.size()), lone + probands_in_groups);
    }
    // Twins in a group stay twins; a lone twin's group is not carried.
    Pedigree ped;
    ASSERT_EQ(0, pedpoly::testing::built_pedigree(twins, 2, 0.5, ped));
    for (int id : {3, 4}) {
        ped.proband[static_cast<std::size_t>(ped.row(id))] = 1;
        ++ped.probands;
    }
    pedpoly::analysis::ProbandSplit split;
    ASSERT_EQ(0, pedpoly::analysis::split_probands(ped, split));
    ASSERT_EQ(1u, split.groups.size());
    EXPECT_TRUE(split.groups[0].has_twins);
}

// ---------------------------------------------------------------------------

struct PathCase {
    // One kind of family to compare on. The last three fields go straight to random_families;
    // several decides whether more than one proband may be marked.
    const char* what;
    int classes;
    double p_twin;
    bool several;
};

TEST(CorrectedObjective, BothPathsAgreeWithTheGenotypeSum) {
    const PathCase cases[] = {
        {"one class, one proband", 1, 0.0, false},     {"one class, several probands", 1, 0.0, true},
        {"one class, twins, several probands", 1, 0.4, true}, {"two classes, one proband, twins", 2, 0.3, false},
        {"two classes, several probands", 2, 0.0, true}, {"three classes, several probands, twins", 3, 0.3, true},
    };
    // One generator runs through all cases, so adding, removing or reordering a case changes the
    // families and points drawn for those after it.
    std::mt19937_64 rng(1313);
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        const double p = 0.35;
        const std::vector<Family> fams = random_families(rng, 24, 8, c.classes, c.p_twin, c.several);
        // The point has 3 * classes + 1 coordinates, but the oracle's derivatives cover the
        // penetrances only, so its matrix is m - 1 wide against m in the result. With two classes,
        // entry (1, 2) is at 1 * 6 + 2 = 8 in the oracle and at 1 * 7 + 2 = 9 in the result.
        const std::size_t m = static_cast<std::size_t>(3 * c.classes + 1);
        int groups = 0, lone = 0;
        for (const Family& f : fams) {
            // Each objective holds a single pedigree, so a difference points to one family and
            // cannot cancel against another.
            const std::vector<Pedigree> one = {f.ped};
            PedigreeSetObjective poly, direct;
            ASSERT_EQ(0, poly.build(one, c.classes, corrected(Method::automatic, p), nullptr));
            ASSERT_EQ(0, direct.build(one, c.classes, corrected(Method::direct, p), nullptr));
            ASSERT_EQ(Path::polynomial, poly.report(0).path) << poly.report(0).reason;
            groups += poly.report(0).proband_groups;
            lone += poly.report(0).lone_probands;
            const std::vector<double> x = point_for(c.classes, p, rng);
            const LogValue want = corrected_oracle(f, c.classes, p, x.data());
            pedpoly::fit::PointResult a, b;
            ASSERT_EQ(0, poly.evaluate(x.data(), true, a));
            ASSERT_EQ(0, direct.evaluate(x.data(), true, b));
            // Without this the automatic method could have fallen back to the direct path, and the
            // comparison below would test that path twice and the polynomial not at all.
            ASSERT_EQ(1, poly.method_counts()[static_cast<int>(Path::polynomial)]) << "its bound holds";
            EXPECT_TRUE(a.accurate && b.accurate);
            // Both results are held to the same oracle. The tolerance widens from 1e-11 for the
            // value to 1e-9 for the gradient and 1e-7 for the Hessian, as each derivative loses
            // more digits.
            for (const pedpoly::fit::PointResult* r : {&a, &b}) {
                const bool on_poly = r == &a;
                EXPECT_NEAR(static_cast<double>(want.l), r->loglik, 1e-11 * relative(want.l)) << on_poly;
                for (std::size_t k = 0; k + 1 < m; ++k)
                    EXPECT_NEAR(static_cast<double>(want.g[k]), r->gradient[k], 1e-9 * relative(want.g[k]))
                        << on_poly << " " << k;
                for (std::size_t i = 0; i + 1 < m; ++i)
                    for (std::size_t j = 0; j + 1 < m; ++j)
                        EXPECT_NEAR(static_cast<double>(want.h[i * (m - 1) + j]), r->hessian[i * m + j],
                                    1e-7 * relative(want.h[i * (m - 1) + j]))
                            << on_poly << " " << i << "," << j;
            }
            // p: fixed on the polynomial path (0), the direct path's against
            // central differences of the genotype sum.
            EXPECT_EQ(0.0, a.gradient[m - 1]);
            for (std::size_t k = 0; k < m; ++k) EXPECT_EQ(0.0, a.hessian[(m - 1) * m + k]);
            // The oracle takes p as an argument of its own, so p can move by a step to either side
            // while the penetrances in x stay put. A central difference has an error of the order
            // of the step squared plus rounding divided by the step, hence the wider tolerance of
            // 1e-6.
            const double step = 1e-5;
            const double fd = static_cast<double>(
                (corrected_oracle(f, c.classes, p + step, x.data()).l - corrected_oracle(f, c.classes, p - step, x.data()).l) /
                (2 * step));
            EXPECT_NEAR(fd, b.gradient[m - 1], 1e-6 * std::max(1.0, std::fabs(fd)));
            // One pedigree alone, as per-family output reads it: the same.
            MemberValue v;
            ASSERT_EQ(0, poly.evaluate_member(0, x.data(), v));
            EXPECT_EQ(Path::polynomial, v.used);
            // Exact equality is intended: with one pedigree in the set, the total and the member's
            // value must be the same number.
            EXPECT_EQ(a.loglik, v.loglik);
            EXPECT_LE(v.bound, 1e-8);
            EXPECT_GT(v.bound, 0.0);
        }
        // Guards against a comparison that passes without testing anything: over the 24 families
        // both kinds of proband likelihood must turn up. Groups are required only with several
        // probands, since a single one forms a group only if it is inbred.
        EXPECT_GT(lone, 0);
        if (c.several) {
            EXPECT_GT(groups, 0) << "related probands are common among these families";
        }
    }
}

// ---------------------------------------------------------------------------

// Families whose probands' likelihood is polynomials of its own: several
// related probands, in one class.
std::vector<Family> families_with_groups(std::mt19937_64& rng, int count) {
    std::vector<Family> out;
    while (static_cast<int>(out.size()) < count) {
        for (Family& f : random_families(rng, 10, 10, 1, 0.0, true)) {
            pedpoly::analysis::ProbandSplit split;
            if (pedpoly::analysis::split_probands(f.ped, split) == 0 && !split.groups.empty() &&
                !pedpoly::analysis::no_individuals(split.lone))
                out.push_back(std::move(f));
        }
    }
    out.resize(static_cast<std::size_t>(count));
    return out;
}

TEST(CorrectedObjective, TheBoundsOfThePartsAddAndEitherFailingSendsThePedigreeDirectForGood) {
    std::mt19937_64 rng(1414);
    const double p = 0.3;
    const std::vector<Family> fams = families_with_groups(rng, 6);
    const std::vector<double> x = {0.15, 0.5, 0.8, p};
    for (const Family& f : fams) {
        const std::vector<Pedigree> one = {f.ped};
        // The pedigree's own bound (the uncorrected objective, same polynomial)
        // and the corrected one's, which adds the probands'.
        PedigreeSetOptions plain = corrected(Method::automatic, p);
        // The same polynomial settings without the correction, which isolates the bound of the
        // pedigree's own polynomial.
        plain.ascertainment = Ascertainment::none;
        PedigreeSetObjective uncorrected, whole, direct;
        ASSERT_EQ(0, uncorrected.build(one, 1, plain, nullptr));
        ASSERT_EQ(0, whole.build(one, 1, corrected(Method::automatic, p), nullptr));
        ASSERT_EQ(0, direct.build(one, 1, corrected(Method::direct, p), nullptr));
        MemberValue own, sum, want;
        ASSERT_EQ(0, uncorrected.evaluate_member(0, x.data(), own));
        ASSERT_EQ(0, whole.evaluate_member(0, x.data(), sum));
        ASSERT_EQ(0, direct.evaluate_member(0, x.data(), want));
        ASSERT_EQ(Path::polynomial, own.used);
        ASSERT_EQ(Path::polynomial, sum.used);
        // The difference must be strict, because the next step needs a tolerance that lies between
        // the two bounds.
        ASSERT_GT(sum.bound, own.bound) << "the probands' polynomials and closed form have bounds of their own";
        EXPECT_NEAR(want.loglik, sum.loglik, 1e-11 * std::fabs(want.loglik));

        // A tolerance the pedigree's polynomial meets alone but not with the
        // probands': direct, with the direct path's values and the bound that failed.
        PedigreeSetOptions tight = corrected(Method::automatic, p);
        // The midpoint separates the two bounds: with 2e-13 for the pedigree alone and 6e-13 with
        // the probands, the tolerance is 4e-13, which the first meets and the second does not.
        tight.method.tolerance = 0.5 * (own.bound + sum.bound);
        // The uncorrected objective gets the same tolerance, so its success shows that the failure
        // below comes from adding the probands' part and not from the pedigree's own polynomial.
        plain.method.tolerance = tight.method.tolerance;
        PedigreeSetObjective strict, strict_plain;
        ASSERT_EQ(0, strict.build(one, 1, tight, nullptr));
        ASSERT_EQ(0, strict_plain.build(one, 1, plain, nullptr));
        MemberValue v;
        ASSERT_EQ(0, strict_plain.evaluate_member(0, x.data(), v));
        EXPECT_EQ(Path::polynomial, v.used);
        ASSERT_EQ(0, strict.evaluate_member(0, x.data(), v));
        EXPECT_EQ(Path::direct, v.used);
        EXPECT_EQ(sum.bound, v.bound);
        EXPECT_EQ(want.loglik, v.loglik);
        EXPECT_EQ(want.gradient, v.gradient);
        // Two points of a fit at which it fails, and the polynomial is not tried again.
        pedpoly::fit::PointResult r, d;
        // The same x stands in for successive points of a fit. Exact equality on every pass shows
        // that the result does not depend on whether the bound was tried and failed or was no
        // longer tried.
        for (int point = 0; point < 3; ++point) {
            ASSERT_EQ(0, strict.evaluate(x.data(), true, r));
            ASSERT_EQ(0, direct.evaluate(x.data(), true, d));
            EXPECT_TRUE(r.accurate);
            EXPECT_EQ(d.loglik, r.loglik);
            EXPECT_EQ(d.gradient, r.gradient);
            EXPECT_EQ(d.hessian, r.hessian);
        }
        EXPECT_EQ(0, strict.method_counts()[static_cast<int>(Path::polynomial)]);
        ASSERT_EQ(0, strict.evaluate_member(0, x.data(), v));
        EXPECT_EQ(Path::direct, v.used);
        // The earlier call returned the finite bound that failed; infinity now tells a polynomial
        // that has been given up from one that merely missed its tolerance at this point.
        EXPECT_TRUE(std::isinf(v.bound)) << "no longer tried";
    }
}

TEST(CorrectedObjective, AForcedPolynomialServesTheCorrectedLikelihood) {
    std::mt19937_64 rng(1515);
    const double p = 0.4;
    const std::vector<Family> fams = random_families(rng, 20, 9, 2, 0.2, true);
    std::vector<Pedigree> peds;
    for (const Family& f : fams) peds.push_back(f.ped);
    PedigreeSetObjective forced, direct;
    ASSERT_EQ(0, forced.build(peds, 2, corrected(Method::polynomial, p), nullptr));
    ASSERT_EQ(0, direct.build(peds, 2, corrected(Method::direct, p), nullptr));
    const std::vector<double> x = point_for(2, p, rng);
    pedpoly::fit::PointResult a, b;
    ASSERT_EQ(0, forced.evaluate(x.data(), false, a));
    ASSERT_EQ(0, direct.evaluate(x.data(), false, b));
    EXPECT_EQ(static_cast<long long>(peds.size()), forced.method_counts()[static_cast<int>(Path::polynomial)]);
    EXPECT_TRUE(a.accurate);
    EXPECT_NEAR(b.loglik, a.loglik, 1e-10 * std::fabs(b.loglik));
    // Past its tolerance it is still used, and flagged.
    PedigreeSetOptions opt = corrected(Method::polynomial, p);
    opt.method.tolerance = 1e-300;
    ASSERT_EQ(0, forced.build(peds, 2, opt, nullptr));
    ASSERT_EQ(0, forced.evaluate(x.data(), false, a));
    EXPECT_FALSE(a.accurate);
    EXPECT_EQ(static_cast<long long>(peds.size()), forced.method_counts()[static_cast<int>(Path::polynomial)]);
    // Without a fixed p there is none to force.
    EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, forced.build(peds, 2, corrected(Method::polynomial, std::nan("")), nullptr));
}

// Eight affected sibs, all probands, and an unaffected sib, at penetrances
// of 1e-37: ln L and ln L(probands) are both near -680 and each is rounded
// to half an ulp of that (4e-14), far above the polynomials' bounds; the
// corrected ln L, ln(1 - 1e-37), is within the bound reported for it.
TEST(CorrectedObjective, AForcedPolynomialsBoundCoversTheDifferenceOfItsLogs) {
    Family f;
    f.rows = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    for (int id = 3; id <= 11; ++id) f.rows.push_back({id, 1, 2, id <= 10 ? 2 : 1});
    f.ped = pedpoly::testing::hand_pedigree(f.rows, 1);
    for (int r = 2; r < 10; ++r) f.ped.proband[static_cast<std::size_t>(r)] = 1;
    f.ped.probands = 8;
    const double p = 0.3;
    PedigreeSetObjective forced;
    ASSERT_EQ(0, forced.build({f.ped}, 1, corrected(Method::polynomial, p), nullptr));
    EXPECT_EQ(1, forced.report(0).proband_groups);
    const std::vector<double> x = {1e-37, 1e-37, 1e-37, p};
    MemberValue v;
    ASSERT_EQ(0, forced.evaluate_member(0, x.data(), v));
    EXPECT_EQ(Path::polynomial, v.used);
    EXPECT_LE(std::fabs(v.loglik - std::log1p(-1e-37)), v.bound) << v.bound;
    EXPECT_GE(v.bound, 0x1p-52 * 2 * 8 * 37 * std::log(10.0)) << "the two logs' rounding";
    EXPECT_LE(v.bound, 1e-12);
}

// ---------------------------------------------------------------------------

#ifdef PEDPOLY_HAVE_GMP
// ln of the exact product of the lone factors at the doubles x.
double exact_lone_loglik(const pedpoly::analysis::ClassCounts& counts, const std::vector<double>& x) {
    const int classes = static_cast<int>(counts.size());
    const mpq_class p(x[static_cast<std::size_t>(3 * classes)]), q = 1 - p;
    const mpq_class w[3] = {p * p, 2 * p * q, q * q};
    long double total = 0.0L;
    for (int c = 0; c < classes; ++c)
        for (int side = 0; side < 2; ++side) {
            const long long k = counts[static_cast<std::size_t>(c)][static_cast<std::size_t>(side)];
            if (k == 0) continue;
            mpq_class a = 0;
            for (int j = 0; j < 3; ++j) {
                const mpq_class pen(x[static_cast<std::size_t>(3 * c + j)]);
                a += w[j] * (side == 0 ? pen : 1 - pen);
            }
            const mpf_class f(a, 256);
            long e = 0;
            const double d = mpf_get_d_2exp(&e, f.get_mpf_t());
            total += static_cast<long double>(k) * (std::log(static_cast<long double>(d)) +
                                                    static_cast<long double>(e) * 0.693147180559945309417232L);
        }
    return static_cast<double>(total);
}

TEST(CorrectedObjective, TheLoneProbandsBoundCoversTheirRounding) {
    // Points at the edges: p near 0 and 1, penetrances at and near 0 and 1.
    const double ps[] = {1e-300, 1e-20, 0.3, 0.5, 1.0 - 0x1p-40, 1.0};
    const double pens[] = {0.0, 1e-300, 0.1, 0.5, 1.0 - 1e-12, 1.0};
    const pedpoly::analysis::ClassCounts singles[] = {{{1, 0}}, {{0, 1}}, {{1, 0}, {0, 0}}, {{0, 0}, {0, 1}}};
    std::mt19937_64 rng(1616);
    int finite = 0;
    for (const auto& counts : singles) {
        const int classes = static_cast<int>(counts.size());
        for (double p : ps)
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
                for (int k = 0; k < 3 * classes; ++k) x[static_cast<std::size_t>(k)] = pens[rng() % 6];
                x.back() = p;
                std::vector<double> g(x.size()), h(x.size() * x.size());
                double l = 0.0;
                if (pedpoly::analysis::lone_loglik(counts, x.data(), classes, &l, g.data(), h.data()) != 0) {
                    EXPECT_TRUE(std::isinf(pedpoly::analysis::lone_bound(counts, x.data(), classes)));
                    continue;
                }
                const double bound = pedpoly::analysis::lone_bound(counts, x.data(), classes);
                if (!std::isfinite(bound)) continue;
                ++finite;
                // One factor a: |ln a~ - ln a| <= bound, with the log's own rounding beside.
                const double exact = exact_lone_loglik(counts, x);
                EXPECT_LE(std::fabs(l - exact), bound + 0x1p-52 * std::fabs(exact)) << p;
                if (exact > -600.0) {
                    EXPECT_LT(bound, 1e-14) << p;  // far from underflow: a few roundings
                }
            }
    }
    EXPECT_GT(finite, 500);
    // Many lone probands: the bound grows with their count, and still covers the product.
    const pedpoly::analysis::ClassCounts many = {{{300, 200}}};
    const std::vector<double> x = {0.02, 0.3, 0.9, 0.35};
    std::vector<double> g(4), h(16);
    double l = 0.0;
    ASSERT_EQ(0, pedpoly::analysis::lone_loglik(many, x.data(), 1, &l, g.data(), h.data()));
    const double bound = pedpoly::analysis::lone_bound(many, x.data(), 1);
    const pedpoly::analysis::ClassCounts one = {{{1, 1}}};
    EXPECT_GT(bound, 100 * pedpoly::analysis::lone_bound(one, x.data(), 1));
    EXPECT_LT(bound, 1e-11);
    const double exact = exact_lone_loglik(many, x);
    EXPECT_LE(std::fabs(l - exact), bound + 0x1p-52 * 600 * std::fabs(exact));
}
#endif

// Where the probands' factors are below the doubles (p * p at p = 1e-300, a
// subnormal penetrance) the closed form is still exact: sibs with unknown
// parents, an affected proband son and an unaffected daughter, on both paths
// against the genotype sum (long double reaches these values); and each
// lone factor alone against exact rationals.
TEST(CorrectedObjective, TheProbandsLikelihoodIsExactWhereItsFactorsAreBelowTheDoubles) {
    Family sibs;
    sibs.rows = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 1}};
    sibs.ped = pedpoly::testing::hand_pedigree(sibs.rows, 1);
    sibs.ped.proband[2] = 1;
    sibs.ped.probands = 1;
    struct Case {
        double pen[3], p;
        double want;  // the exact ln L, NaN: the genotype sum's
    } cases[] = {
        {{1.0, 1e-300, 0.0}, 1e-300, -0.0870113769895},
        {{0.0, 0.0, 4e-320}, 0.87, 0.0},
        {{0.3, 1e-300, 0.9}, 1e-12, NAN},
        {{4e-320, 0.5, 1.0}, 1e-300, NAN},
    };
    for (const Case& c : cases) {
        const std::string what = "p " + std::to_string(c.p) + " pen1 " + std::to_string(c.pen[1]);
        const LogValue want = corrected_oracle(sibs, 1, c.p, c.pen);
        if (!std::isnan(c.want)) {
            EXPECT_NEAR(c.want, static_cast<double>(want.l), 1e-12) << what;
        }
        const std::vector<double> x = {c.pen[0], c.pen[1], c.pen[2], c.p};
        for (const Method method : {Method::direct, Method::automatic}) {
            PedigreeSetObjective obj;
            ASSERT_EQ(0, obj.build({sibs.ped}, 1, corrected(method, c.p), nullptr));
            EXPECT_EQ(1, obj.report(0).lone_probands);
            pedpoly::fit::PointResult r;
            ASSERT_EQ(0, obj.evaluate(x.data(), false, r)) << what;
            EXPECT_NEAR(static_cast<double>(want.l), r.loglik, 1e-12 * relative(want.l)) << what;
        }
    }
#ifdef PEDPOLY_HAVE_GMP
    const double ps[] = {4e-320, 1e-300, 1e-160, 0.87};
    const double pens[] = {0.0, 4e-320, 1e-300, 0.2, 1.0};
    const pedpoly::analysis::ClassCounts singles[] = {{{1, 0}}, {{0, 1}}};
    for (const auto& counts : singles)
        for (double p : ps)
            for (double a : pens)
                for (double b : pens)
                    for (double c : pens) {
                        const std::vector<double> x = {a, b, c, p};
                        std::vector<double> g(4), h(16);
                        double l = 0.0;
                        const int code = pedpoly::analysis::lone_loglik(counts, x.data(), 1, &l, g.data(), h.data());
                        const double exact = exact_lone_loglik(counts, x);
                        if (std::isinf(exact)) {
                            EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, code);
                            continue;
                        }
                        ASSERT_EQ(0, code) << p << " " << a << " " << b << " " << c;
                        EXPECT_NEAR(exact, l, 1e-13 * std::max(1.0, std::fabs(exact))) << p << " " << a << " " << b << " " << c;
                    }
#endif
}

// ---------------------------------------------------------------------------

TEST(CorrectedObjective, FitsOnThePolynomialAndTheDirectPathAgree) {
    std::mt19937_64 rng(1717);
    const double p = 0.35;
    for (int classes : {1, 2}) {
        SCOPED_TRACE(std::to_string(classes) + " classes");
        const std::vector<Family> fams = random_families(rng, 150, 9, classes, 0.1, true);
        std::vector<Pedigree> peds;
        for (const Family& f : fams) peds.push_back(f.ped);
        pedpoly::fit::ModelSpec setup;
        setup.classes.assign(static_cast<std::size_t>(classes), pedpoly::fit::ClassModel{});
        for (int c = 0; c < classes; ++c) setup.classes[static_cast<std::size_t>(c)].label = "c" + std::to_string(c);
        setup.freq = p;
        pedpoly::fit::ModelMap model;
        std::string error;
        ASSERT_TRUE(pedpoly::fit::compile_model(setup, &model, &error)) << error;
        PedigreeSetOptions on_poly = corrected(Method::automatic, p), on_direct = corrected(Method::direct, p);
        on_poly.threads = on_direct.threads = 2;
        PedigreeSetObjective poly, direct;
        ASSERT_EQ(0, poly.build(peds, classes, on_poly, nullptr));
        ASSERT_EQ(0, direct.build(peds, classes, on_direct, nullptr));
        const pedpoly::fit::FitResult a = pedpoly::fit::fit(model, poly);
        const pedpoly::fit::FitResult b = pedpoly::fit::fit(model, direct);
        ASSERT_TRUE(a.converged && b.converged) << a.status << " / " << b.status;
        EXPECT_GT(poly.method_counts()[static_cast<int>(Path::polynomial)], 0);
        EXPECT_NEAR(b.loglik, a.loglik, 1e-9 * std::fabs(b.loglik));
        for (std::size_t i = 0; i < a.x.size(); ++i) EXPECT_NEAR(b.x[i], a.x[i], 1e-6) << i;
    }
}

}  // namespace

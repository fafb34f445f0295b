// Transmission parameters and X-linked inheritance in the direct peel,
// against the exhaustive allele sum (support/inheritance_oracle.h): ln L,
// score and Hessian in every natural parameter on small pedigrees with
// loops, several mates, twins, classes and probands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/inheritance.h"
#include "direct/compiled_pedigree.h"
#include "direct/fast_hessian.h"
#include "direct/fast_peel.h"
#include "general/plan.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "support/rational_numbers.h"
#include "pedpoly.h"
#include "support/general_pedigree.h"
#include "support/inheritance_oracle.h"

namespace {

using pedpoly::core::Chromosome;
using pedpoly::core::Inheritance;
using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::Order;
using pedpoly::testing::GeneralRow;
using pedpoly::testing::InheritanceModel;

// One result of the direct peel. The tests look at code first and go on to the numbers when it is
// PEDPOLY_OK.
struct Evaluated {
    int code = 0;
    double loglik = 0.0;
    std::vector<double> gradient, hessian;
};

// Sizes the outputs from the compiled layout, so that one helper serves layouts with and without
// tau and with several classes. With probands_only the same compiled pedigree gives L(probands) in
// place of L.
Evaluated evaluate(CompiledPedigree& compiled, const std::vector<double>& x, bool probands_only) {
    Evaluated e;
    const std::size_t m = static_cast<std::size_t>(compiled.params());
    e.gradient.assign(m, 0.0);
    e.hessian.assign(m * m, 0.0);
    e.code = compiled.evaluate(x.data(), Order::hessian, probands_only, &e.loglik, e.gradient.data(), e.hessian.data());
    return e;
}

// Entry by entry, relative to the largest of its kind.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    // The floor of 1 keeps the tolerance from vanishing when the wanted entries are all near 0.
    double scale = 1.0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol * scale) << what << " entry " << k;
}

// A random point of the layout: penetrances, p and tau inside (0, 1).
std::vector<double> random_point(std::mt19937_64& rng, int classes, bool transmission) {
    // Staying 0.05 away from 0 and 1 keeps each phenotype factor and transmission probability
    // positive, so a random point is never an impossible one. The bounds have tests of their own.
    std::uniform_real_distribution<double> u(0.05, 0.95);
    std::vector<double> x;
    // Three penetrances for each class, p, and three tau when they are free: 10 values for two
    // classes with tau.
    for (int k = 0; k < 3 * classes + 1 + (transmission ? 3 : 0); ++k) x.push_back(u(rng));
    return x;
}

// p_twin is passed to the pedigree generator; the cases named for twins raise it from 0.1 to 0.4.
struct Case {
    const char* name;
    bool x_linked, transmission;
    int classes;
    double p_twin;
};

class AgainstTheAlleleSum : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstTheAlleleSum, ValueScoreAndHessianOnRandomPedigrees) {
    const Case c = GetParam();
    // A fixed seed for each case makes a failure repeatable. It depends on classes, chromosome and
    // tau but not on p_twin, so the cases x_tau and x_tau_twins both start from 1234 + 7 + 100 +
    // 1000 = 2341.
    std::mt19937_64 rng(1234 + 7 * c.classes + (c.x_linked ? 100 : 0) + (c.transmission ? 1000 : 0));
    pedpoly::testing::GeneralPedigreeOptions opt;
    // The oracle's exhaustive sum grows exponentially with the number of people, which is why the
    // pedigrees stay this small.
    opt.size = 7;
    opt.n_classes = c.classes;
    opt.p_twin = c.p_twin;
    int checked = 0;
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        // a proband or two, for L(probands)
        std::vector<int> probands;
        // Takes at most two phenotyped rows, each on the flip of a coin. The generator is not
        // drawn from for an unphenotyped row, and the list may come out empty.
        for (std::size_t r = 0; r < rows.size() && probands.size() < 2; ++r)
            if (rows[r].status != 0 && rng() % 2 == 0) probands.push_back(static_cast<int>(r));
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows, c.classes, 0.5, ped), PEDPOLY_OK);
        // The pedigree is marked before it is compiled, and the count is kept equal to the marks,
        // so that both modes of evaluation below can be asked of one compiled object.
        for (int r : probands) ped.proband[static_cast<std::size_t>(r)] = 1;
        ped.probands = static_cast<int>(probands.size());
        Inheritance inh;
        inh.chromosome = c.x_linked ? Chromosome::x : Chromosome::autosomal;
        inh.transmission = c.transmission;
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, pedpoly::general::PlanBudget{}, nullptr, inh), PEDPOLY_OK);
        ASSERT_EQ(compiled.params(), 3 * c.classes + 1 + (c.transmission ? 3 : 0));
        InheritanceModel model;
        model.n_classes = c.classes;
        model.transmission = c.transmission;
        model.x_linked = c.x_linked;
        model.probands = probands;
        for (bool probands_only : {false, true}) {
            // With nobody marked there is no L(probands) to compare.
            if (probands_only && probands.empty()) continue;
            model.probands_only = probands_only;
            // Each pass gets a point of its own, so the compiled object is evaluated at two
            // different points when there are probands, and values left over from the first would
            // show in the second.
            const std::vector<double> x = random_point(rng, c.classes, c.transmission);
            const auto want = pedpoly::testing::inheritance_oracle(rows, model, x.data());
            double lnl = 0.0;
            std::vector<double> g, h;
            pedpoly::testing::oracle_log(want, &lnl, g, h);
            const Evaluated got = evaluate(compiled, x, probands_only);
            ASSERT_EQ(got.code, PEDPOLY_OK) << "trial " << trial;
            // The scale is at least 1 because ln L can be close to 0 when few people are
            // phenotyped, and a purely relative tolerance would then ask for more than doubles can
            // give.
            EXPECT_NEAR(got.loglik, lnl, 1e-10 * std::max(1.0, std::fabs(lnl))) << "trial " << trial;
            expect_close(got.gradient, g, 1e-10, "gradient");
            expect_close(got.hessian, h, 1e-10, "Hessian");
            ++checked;
        }
    }
    // Twelve trials each make at least the pass over the whole pedigree, so 12 is the least count
    // of a complete run; the passes over probands come on top.
    EXPECT_GE(checked, 12);
}

// The fast paths alone (plain doubles with a scale per table): the same
// oracle, so that a point the fast path carries is never the scaled path's.
template <int M>
void check_fast_paths(const Case& c, std::uint64_t seed) {
    // M is the number of parameters as a compile-time constant, needed for the fixed-size arrays
    // and for FastHessian. It has to agree with the layout of the case, which is checked once the
    // program is compiled.
    std::mt19937_64 rng(seed);
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 7;
    opt.n_classes = c.classes;
    opt.p_twin = c.p_twin;
    Inheritance inh;
    inh.chromosome = c.x_linked ? Chromosome::x : Chromosome::autosomal;
    inh.transmission = c.transmission;
    InheritanceModel model;
    model.n_classes = c.classes;
    model.transmission = c.transmission;
    model.x_linked = c.x_linked;
    for (int trial = 0; trial < 10; ++trial) {
        const std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows, c.classes, 0.5, ped), PEDPOLY_OK);
        pedpoly::general::Plan plan;
        // The steps build on each other: the plan gives the order of the peel, the leaf map ties
        // the phenotypes to it, and the fast peel is compiled from both with the inheritance.
        ASSERT_EQ(pedpoly::general::make_plan(ped, {}, plan, nullptr), PEDPOLY_OK);
        const pedpoly::direct::LeafMap map = pedpoly::direct::make_leaf_map(ped, pedpoly::direct::Phenotypes::all);
        pedpoly::direct::FastPeel fast;
        fast.compile(plan, map, inh);
        ASSERT_EQ(fast.program().params(), M);
        // interior points, and tau on its bounds
        std::vector<std::vector<double>> points = {random_point(rng, c.classes, c.transmission),
                                                   random_point(rng, c.classes, c.transmission)};
        if (c.transmission) {
            std::vector<double> x = random_point(rng, c.classes, true);
            // tau takes the last three places of the point whatever the number of classes, so it
            // is found from the end.
            const std::size_t t = x.size() - 3;
            // Even trials use (0, 1, 1), where a heterozygous parent surely passes allele 2; odd
            // trials use the Mendelian (0, 1/2, 1). Both put exact zeros into the transmission
            // tables, which the random points do not.
            x[t] = 0.0, x[t + 1] = trial % 2 == 0 ? 1.0 : 0.5, x[t + 2] = 1.0;
            points.push_back(x);
        }
        for (const std::vector<double>& x : points) {
            double lnl = 0.0, g[M], h[M * M];
            // Any other result means that the fast peel did not carry the point. That fails here,
            // since CompiledPedigree with its scaled path is not involved and could not cover for
            // it.
            ASSERT_EQ(fast.evaluate(x.data(), &lnl, g), pedpoly::direct::FastPeel::Result::value_and_gradient);
            pedpoly::direct::FastHessian<M> fh;
            // The Hessian runs on the program that the peel was compiled to, so both are tested on
            // one and the same compilation.
            ASSERT_TRUE(fh.evaluate(fast.program(), x.data(), h));
            double want = 0.0;
            std::vector<double> wg, wh;
            pedpoly::testing::oracle_log(pedpoly::testing::inheritance_oracle(rows, model, x.data()), &want, wg, wh);
            EXPECT_NEAR(lnl, want, 1e-10 * std::max(1.0, std::fabs(want))) << "trial " << trial;
            expect_close(std::vector<double>(g, g + M), wg, 1e-10, "fast gradient");
            expect_close(std::vector<double>(h, h + M * M), wh, 1e-10, "fast Hessian");
        }
    }
}

TEST_P(AgainstTheAlleleSum, TheFastPathsOnRandomPedigrees) {
    const Case c = GetParam();
    const int m = 3 * c.classes + 1 + (c.transmission ? 3 : 0);
    const std::uint64_t seed = 99 + 13 * static_cast<std::uint64_t>(m) + (c.x_linked ? 5 : 0);
    // Turns the count into a template argument. 4 is one class without tau, 7 is one class with
    // tau or two classes without, and 10 is two classes with tau. A case with another layout needs
    // a line of its own here, or it fails in the default.
    switch (m) {
        case 4: check_fast_paths<4>(c, seed); break;
        case 7: check_fast_paths<7>(c, seed); break;
        case 10: check_fast_paths<10>(c, seed); break;
        default: FAIL() << m;
    }
}

#ifdef PEDPOLY_HAVE_GMP
// Exact rational inheritance factors: the tables at a rational tau and a
// male founder's prior, for the general peel run without rounding.
class RationalInheritance {
public:
    // A double converts to a rational without rounding, so the exact peel works at the very values
    // that the direct peel gets: 0.3 enters as the double nearest to it, not as 3/10.
    RationalInheritance(Chromosome chromosome, const double tau[3], double p) : chromosome_(chromosome) {
        pedpoly::testing::RationalNumber a[3], b[3];
        for (int g = 0; g < 3; ++g) {
            a[g] = pedpoly::testing::RationalNumber(mpq_class(tau[g]));
            // 1 - tau is formed in rationals too, so that the two probabilities of a parent sum to
            // exactly 1.
            b[g] = pedpoly::testing::RationalNumber(mpq_class(1 - mpq_class(tau[g])));
        }
        for (int child = 0; child < 2; ++child)
            pedpoly::general::transmission_numbers(chromosome, child, a, b, numbers_[child]);
        const mpq_class pq(p);
        hw_[0] = pedpoly::testing::RationalNumber(mpq_class(pq * pq));
        // GMP's operators return expression objects, hence the explicit mpq_class around each
        // product before it is wrapped.
        hw_[1] = pedpoly::testing::RationalNumber(mpq_class(2 * pq * (1 - pq)));
        hw_[2] = pedpoly::testing::RationalNumber(mpq_class((1 - pq) * (1 - pq)));
        // A male founder under X has one allele: p for genotype 0 and 1 - p for genotype 2. Entry
        // 1 is not assigned, as he cannot be heterozygous.
        male_[0] = pedpoly::testing::RationalNumber(pq);
        male_[2] = pedpoly::testing::RationalNumber(mpq_class(1 - pq));
    }
    // Null, because this class keeps its entries as exact numbers and has no table of doubles to
    // give; they are handed out by numbers().
    const double* table(int) const { return nullptr; }
    template <class T>
    const T* numbers(int child) const {
        // This compiles for T = RationalNumber alone, the type of the stored tables, so a run in
        // another number type is refused at compile time.
        return numbers_[child];
    }
    // Depends on the chromosome and the kind of child but not on tau.
    const double* support(int child) const { return pedpoly::general::transmission_support(chromosome_, child); }
    pedpoly::testing::RationalNumber prior(int founder, int g) const {
        // The male weights apply when both hold: the chromosome is X and the founder is of the
        // male kind. Any other founder gets the Hardy-Weinberg weights.
        return chromosome_ == Chromosome::x && founder == pedpoly::general::kMaleFounder ? male_[g] : hw_[g];
    }

private:
    Chromosome chromosome_;
    pedpoly::testing::RationalNumber numbers_[2][27], hw_[3], male_[3];
};

TEST(Transmission, TheDirectPeelAgainstAnExactRationalPeel) {
    // The general peel in rationals (its algorithm, no rounding) against the
    // direct peel's doubles on pedigrees of up to 40 people: the rounding of
    // a point with tau, autosomal and X-linked, is that of a Mendelian one.
    std::mt19937_64 rng(2027);
    pedpoly::testing::GeneralPedigreeOptions opt;
    opt.size = 40;
    opt.founders = 6;
    for (int trial = 0; trial < 8; ++trial) {
        const std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
        // Even trials are autosomal and odd ones X-linked, four of each.
        const Chromosome chr = trial % 2 == 0 ? Chromosome::autosomal : Chromosome::x;
        // All entries but p are short binary fractions, such as 0.4375 = 7/16, which helps to hold
        // down the size of the exact numerators and denominators. The order is penetrances, p,
        // tau, so x + 4 below points at tau.
        const double x[7] = {0.125, 0.375, 0.875, 0.3, 0.0625, 0.4375, 0.9375};
        pedpoly::general::Plan plan;
        ASSERT_EQ(pedpoly::general::make_plan(ped, {}, plan, nullptr), PEDPOLY_OK);
        const pedpoly::testing::RationalLeaves leaves(ped, x[3], x);
        pedpoly::general::Workspace<pedpoly::testing::RationalNumber> ws(plan);
        const pedpoly::testing::RationalNumber exact =
            pedpoly::general::run<pedpoly::testing::RationalNumber>(plan, leaves, RationalInheritance(chr, x + 4, x[3]), ws);
        // The logarithm below needs a positive value, and zero would mean that the point cannot
        // explain the pedigree.
        ASSERT_GT(exact.v, 0);
        // ln of the exact rational, through its numerator and denominator
        long en = 0, ed = 0;
        // Splits an integer into a fraction in [0.5, 1) and a power of two, because the numerator
        // and denominator may be far outside the range of a double. For 3/8: 3 = 0.75 * 2^2 and 8
        // = 0.5 * 2^4, so the next line gives ln 1.5 - 2 ln 2 = ln 0.375.
        const double mn = mpz_get_d_2exp(&en, exact.v.get_num_mpz_t()), md = mpz_get_d_2exp(&ed, exact.v.get_den_mpz_t());
        const double want = std::log(mn / md) + static_cast<double>(en - ed) * std::log(2.0);
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{chr, true}), PEDPOLY_OK);
        double lnl = 0.0, g[7];
        ASSERT_EQ(compiled.evaluate(x, Order::gradient, false, &lnl, g, nullptr), PEDPOLY_OK);
        // A hundred times tighter than the comparisons with the allele sum, since the reference is
        // rounded just in its final conversion to a logarithm. The gradient is computed here but
        // not compared.
        EXPECT_NEAR(lnl, want, 1e-12 * std::fabs(want)) << "trial " << trial;
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Inheritance, AgainstTheAlleleSum,
    ::testing::Values(Case{"autosomal_tau", false, true, 1, 0.1}, Case{"autosomal_tau_two_classes", false, true, 2, 0.1},
                      Case{"x_mendelian", true, false, 1, 0.1}, Case{"x_mendelian_two_classes", true, false, 2, 0.2},
                      Case{"x_tau", true, true, 1, 0.1}, Case{"x_tau_twins", true, true, 1, 0.4},
                      Case{"autosomal_tau_twins", false, true, 1, 0.4}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Three generations with a loop (first cousins married), the sexes set.
std::vector<GeneralRow> cousin_marriage() {
    // id, father, mother, status, twin, liability, sex
    return {{1, 0, 0, 2, 0, 0, 1},  {2, 0, 0, 1, 0, 0, 2},  {3, 1, 2, 0, 0, 0, 1}, {4, 1, 2, 2, 0, 0, 2},
            {5, 0, 0, 0, 0, 0, 2},  {6, 0, 0, 1, 0, 0, 1},  {7, 3, 5, 2, 0, 0, 1}, {8, 6, 4, 1, 0, 0, 2},
            {9, 7, 8, 2, 0, 0, 2}};
}

TEST(Transmission, MendelianTauGivesTheMendelianLikelihood) {
    // tau a parameter at (0, 1/2, 1) is the constant table: the same ln L and
    // the same derivatives in the penetrances and p, under both chromosomes.
    for (const Chromosome chr : {Chromosome::autosomal, Chromosome::x}) {
        pedpoly::core::Pedigree ped;
        ASSERT_EQ(pedpoly::testing::built_pedigree(cousin_marriage(), 1, 0.5, ped), PEDPOLY_OK);
        CompiledPedigree mendelian, free;
        ASSERT_EQ(mendelian.compile(ped, {}, nullptr, Inheritance{chr, false}), PEDPOLY_OK);
        ASSERT_EQ(free.compile(ped, {}, nullptr, Inheritance{chr, true}), PEDPOLY_OK);
        // tau_g is the probability that a parent with g copies of allele 2 passes that allele on,
        // so Mendel's law is (0, 1/2, 1). The first four entries of both points are the same.
        const std::vector<double> x4 = {0.1, 0.45, 0.8, 0.7}, x7 = {0.1, 0.45, 0.8, 0.7, 0.0, 0.5, 1.0};
        const Evaluated a = evaluate(mendelian, x4, false), b = evaluate(free, x7, false);
        ASSERT_EQ(a.code, PEDPOLY_OK);
        ASSERT_EQ(b.code, PEDPOLY_OK);
        EXPECT_NEAR(a.loglik, b.loglik, 1e-13 * std::fabs(a.loglik));
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(a.gradient[k], b.gradient[k], 1e-12 * (1 + std::fabs(a.gradient[k])));
            // The smaller matrix has stride 4 and the larger 7. The rows and columns of tau have
            // no counterpart in the Mendelian layout and are left out.
            for (std::size_t l = 0; l < 4; ++l)
                EXPECT_NEAR(a.hessian[k * 4 + l], b.hessian[k * 7 + l], 1e-11 * (1 + std::fabs(a.hessian[k * 4 + l])));
        }
    }
}

TEST(Transmission, TauOnItsBoundsAgainstTheAlleleSum) {
    // Entries of 0 and 1 in tau make some genotypes untransmissible: the
    // derivatives there are still the one-sided ones of the polynomial in tau.
    const std::vector<GeneralRow> rows = cousin_marriage();
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    for (const bool x_linked : {false, true}) {
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{x_linked ? Chromosome::x : Chromosome::autosomal, true}),
                  PEDPOLY_OK);
        InheritanceModel model;
        model.transmission = true;
        model.x_linked = x_linked;
        // The second point turns transmission round, with tau0 = 1 and the others 0. In the last
        // one tau is the same for all three genotypes, so that a child's alleles do not depend on
        // those of its parents.
        const std::vector<std::vector<double>> points = {
            {0.2, 0.5, 0.7, 0.3, 0.0, 0.3, 1.0}, {0.2, 0.5, 0.7, 0.3, 1.0, 0.0, 0.0},
            {0.2, 0.5, 0.7, 0.3, 0.0, 1.0, 1.0}, {0.2, 0.5, 0.7, 0.3, 0.4, 0.4, 0.4}};
        for (const auto& x : points) {
            const auto want = pedpoly::testing::inheritance_oracle(rows, model, x.data());
            const Evaluated got = evaluate(compiled, x, false);
            ASSERT_EQ(got.code, PEDPOLY_OK);
            double lnl = 0.0;
            std::vector<double> g, h;
            pedpoly::testing::oracle_log(want, &lnl, g, h);
            EXPECT_NEAR(got.loglik, lnl, 1e-10 * std::fabs(lnl));
            expect_close(got.gradient, g, 1e-10, "gradient");
            expect_close(got.hessian, h, 1e-10, "Hessian");
        }
    }
}

TEST(Transmission, NoTransmissionMakesEveryChildAFounderDraw) {
    // tau0 = tau1 = tau2 = 1 - p: each person's genotype is an independent
    // draw of a founder of its sex, so L is the product over the phenotyped
    // of sum_g prior(g) f(g), autosomal and X-linked.
    const std::vector<GeneralRow> rows = cousin_marriage();
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    // With autosomal weights 0.09, 0.42 and 0.49, an affected person contributes 0.009 + 0.168 +
    // 0.441 = 0.618 and an unaffected one 0.382. An affected male under X contributes 0.03 + 0.63
    // = 0.66.
    const double pen[3] = {0.1, 0.4, 0.9}, p = 0.3, q = 1.0 - p;
    for (const bool x_linked : {false, true}) {
        CompiledPedigree compiled;
        ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{x_linked ? Chromosome::x : Chromosome::autosomal, true}),
                  PEDPOLY_OK);
        // Summed in long double so that the rounding of the reference stays small beside the
        // tolerance of 1e-12.
        long double want = 0.0L;
        for (const GeneralRow& r : rows) {
            // An unphenotyped person's factor is the sum of the weights, which is 1, and ln 1 adds
            // nothing.
            if (r.status == 0) continue;
            const bool male = x_linked && r.sex == 1;
            const double w[3] = {male ? p : p * p, male ? 0.0 : 2 * p * q, male ? q : q * q};
            long double f = 0.0L;
            for (int g = 0; g < 3; ++g) f += w[g] * (r.status == 2 ? pen[g] : 1.0 - pen[g]);
            want += std::log(f);
        }
        // All three tau are q, the frequency of allele 2: a parent then passes that allele as
        // often as a random draw from the founders would, whatever the parent's own genotype.
        const std::vector<double> x = {pen[0], pen[1], pen[2], p, q, q, q};
        const Evaluated got = evaluate(compiled, x, false);
        ASSERT_EQ(got.code, PEDPOLY_OK);
        EXPECT_NEAR(got.loglik, static_cast<double>(want), 1e-12 * std::fabs(static_cast<double>(want)));
    }
}

TEST(Transmission, XLinkedNeedsEverySex) {
    std::vector<GeneralRow> rows = cousin_marriage();
    // Person 9 has no children, so unlike a parent's, this sex cannot be inferred from the
    // pedigree.
    rows[8].sex = 0;  // the last child
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    int row = -2;
    EXPECT_EQ(pedpoly::core::check_inheritance(ped, Inheritance{Chromosome::x, false}, &row), PEDPOLY_ERR_UNKNOWN_SEX);
    EXPECT_EQ(row, 8);
    CompiledPedigree compiled;
    // Compiling has to refuse the pedigree as well, so a caller who skips the separate check still
    // gets the same error.
    EXPECT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{Chromosome::x, false}), PEDPOLY_ERR_UNKNOWN_SEX);
    // A parent's sex is fixed by parenthood; autosomal analyses read no sex.
    rows[8].sex = 2;
    rows[0].sex = 0;
    rows[1].sex = 0;
    // The pedigree is built again after each change, since editing the rows does not alter the one
    // already built.
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    EXPECT_EQ(pedpoly::core::check_inheritance(ped, Inheritance{Chromosome::x, false}, &row), PEDPOLY_OK);
    // On success row is set to -1, which replaces the 8 left by the failed check.
    EXPECT_EQ(row, -1);
    rows[8].sex = 0;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, ped), PEDPOLY_OK);
    EXPECT_EQ(pedpoly::core::check_inheritance(ped, Inheritance{}, &row), PEDPOLY_OK);
}

TEST(Transmission, PointErrorsAndImpossiblePoints) {
    pedpoly::core::Pedigree ped;
    ASSERT_EQ(pedpoly::testing::built_pedigree(cousin_marriage(), 1, 0.5, ped), PEDPOLY_OK);
    CompiledPedigree compiled;
    ASSERT_EQ(compiled.compile(ped, {}, nullptr, Inheritance{Chromosome::autosomal, true}), PEDPOLY_OK);
    double lnl = 0.0, g[7], h[49];
    // A value below the range, one above it and NaN. NaN needs a case of its own because it
    // compares false with both bounds, so a test written as x < 0 or x > 1 would let it through.
    for (const double bad : {-0.1, 1.5, std::nan("")}) {
        const double x[7] = {0.1, 0.5, 0.9, 0.5, 0.0, bad, 1.0};
        EXPECT_EQ(compiled.evaluate(x, Order::hessian, false, &lnl, g, h), PEDPOLY_ERR_BAD_TRANSMISSION);
    }
    // Nobody passes allele 2 and founders carry none (p = 1): the affected
    // with pen0 = 0 cannot be.
    const double x[7] = {0.0, 0.5, 0.9, 1.0, 0.0, 0.0, 0.0};
    // At p = 1 founders have genotype 0, and with tau all 0 so do their descendants. An affected
    // person then has the factor pen0 = 0, which makes L = 0.
    EXPECT_EQ(compiled.evaluate(x, Order::hessian, false, &lnl, g, h), PEDPOLY_ERR_IMPOSSIBLE);
    // An impossible point still writes its value: ln 0 is returned as minus infinity beside the
    // error code.
    EXPECT_EQ(lnl, -INFINITY);
    // Under X an affected male is unexplained by pen0 = pen2 = 0 whatever pen1.
    CompiledPedigree x_linked;
    ASSERT_EQ(x_linked.compile(ped, {}, nullptr, Inheritance{Chromosome::x, false}), PEDPOLY_OK);
    const double y[4] = {0.0, 0.5, 0.0, 0.3};
    EXPECT_EQ(x_linked.evaluate(y, Order::gradient, false, &lnl, g, nullptr), PEDPOLY_ERR_IMPOSSIBLE);
    // Given the same point, this names the rows that no genotype can explain. Rows 0 and 6 are
    // persons 1 and 7, whose possible genotypes 0 and 2 both have penetrance 0 here.
    const std::vector<int> rows = x_linked.unexplained_rows(y);
    EXPECT_EQ(rows, (std::vector<int>{0, 6}));  // the affected males; the affected females may be 1/2
}

}  // namespace

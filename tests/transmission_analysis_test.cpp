// Transmission parameters and X-linked inheritance through the objective
// over a set of pedigrees and the typed API: totals, corrected totals,
// unlinked individuals, tied classes and the errors, against the
// exhaustive allele sum (support/inheritance_oracle.h).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/pedigree_set_objective.h"
#include "pedpoly.h"
#include "pedpoly_api.h"
#include "support/general_pedigree.h"
#include "support/inheritance_oracle.h"

namespace {

using pedpoly::testing::GeneralRow;
using pedpoly::testing::InheritanceModel;

// id, father, mother, status, twin, liability, sex
std::vector<GeneralRow> family_a() {
    // Persons are numbered from 1 but probands are named by row from 0, so proband 5 below is
    // person 6. Status 2 is affected, 1 unaffected and 0 unknown; sex 1 is male and 2 female.
    // Person 5 has no phenotype and stays in as the father of persons 6 and 7.
    return {{1, 0, 0, 2, 0, 0, 1}, {2, 0, 0, 1, 0, 0, 2}, {3, 1, 2, 2, 0, 0, 1}, {4, 1, 2, 1, 0, 0, 2},
            {5, 0, 0, 0, 0, 0, 1}, {6, 5, 4, 2, 0, 0, 2}, {7, 5, 4, 2, 0, 0, 1}};
}
// two mates of one father, twins
std::vector<GeneralRow> family_b() {
    // Persons 4 and 5 share twin mark 1 and are alike in parents and sex. Rows 3 and 6, the
    // probands used below, are persons 4 and 7, half sisters through father 1, so their joint
    // likelihood has to run through him.
    return {{1, 0, 0, 1, 0, 0, 1}, {2, 0, 0, 2, 0, 0, 2}, {3, 0, 0, 0, 0, 0, 2}, {4, 1, 2, 2, 1, 0, 2},
            {5, 1, 2, 2, 1, 0, 2}, {6, 1, 3, 1, 0, 0, 1}, {7, 1, 3, 2, 0, 0, 2}};
}

// Derivatives are in the order of the point x: the penetrances, then p, then the three tau when
// they are parameters. The Hessian is the full m by m matrix stored by rows, both triangles
// filled.
struct Expected {
    double loglik = 0.0;
    std::vector<double> gradient, hessian;
};

// Sum over the pedigrees of ln L (less ln L(probands) when corrected).
Expected oracle_total(const std::vector<std::vector<GeneralRow>>& pedigrees,
                      const std::vector<std::vector<int>>& probands, const InheritanceModel& base,
                      const std::vector<double>& x, bool correct) {
    Expected e;
    const std::size_t m = x.size();
    // Both sums start from zeros of the full size, because the loops below add to them in place.
    e.gradient.assign(m, 0.0);
    e.hessian.assign(m * m, 0.0);
    for (std::size_t i = 0; i < pedigrees.size(); ++i) {
        // The first pass adds ln L of the whole pedigree; the second, taken under the correction,
        // subtracts ln L of its probands alone. Derivatives follow the same signs, since the
        // corrected total is a plain difference of logs.
        for (const bool only : {false, true}) {
            if (only && !correct) continue;
            // A fresh copy for each pass, so that the probands of one pedigree are not carried
            // into the next one's sum.
            InheritanceModel model = base;
            model.probands = probands[i];
            model.probands_only = only;
            double l = 0.0;
            std::vector<double> g, h;
            // The oracle works on L itself; oracle_log turns its result into ln L, gradient and
            // Hessian, which can be added over pedigrees where L would have to be multiplied.
            pedpoly::testing::oracle_log(pedpoly::testing::inheritance_oracle(pedigrees[i], model, x.data()), &l, g, h);
            const double sign = only ? -1.0 : 1.0;
            e.loglik += sign * l;
            for (std::size_t k = 0; k < m; ++k) e.gradient[k] += sign * g[k];
            for (std::size_t k = 0; k < m * m; ++k) e.hessian[k] += sign * h[k];
        }
    }
    return e;
}

// The tolerance is relative to the largest wanted entry, with a floor of 1: for wanted values 200
// and 0.5 and tol 1e-10, both entries may be off by 2e-8. A size mismatch leaves this helper
// before any entry is read, but the calling test goes on.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    double scale = 1.0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol * scale) << "entry " << k;
}

// The name becomes the suffix of the test's name, so it must be unique in the list and made of
// letters, digits and underscores, as googletest requires.
struct ObjectiveCase {
    const char* name;
    bool x_linked, transmission, correct;
};

class ObjectiveAgainstTheAlleleSum : public ::testing::TestWithParam<ObjectiveCase> {};

// Builds one objective over two pedigrees and a group of unlinked individuals, then compares its
// totals with a reference made in two parts: the oracle for the pedigrees and a closed form
// written out here for the unlinked.
TEST_P(ObjectiveAgainstTheAlleleSum, TotalsOfSeveralPedigreesAndUnlinkedIndividuals) {
    const ObjectiveCase c = GetParam();
    const std::vector<std::vector<GeneralRow>> rows = {family_a(), family_b()};
    // one proband each: a lone one in family a (peeled under tau or X), two
    // related ones in family b
    const std::vector<std::vector<int>> probands = {{5}, {3, 6}};
    // The vector gets its final size before any address is taken from it, since the set members
    // below point at its elements and a reallocation would leave them dangling.
    std::vector<pedpoly::core::Pedigree> peds(2);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows[i], 1, 0.5, peds[i]), PEDPOLY_OK);
        // The marks are set on a pedigree already built, so the count on the next line has to be
        // set by hand to agree with them.
        for (int r : probands[i]) peds[i].proband[static_cast<std::size_t>(r)] = 1;
        peds[i].probands = static_cast<int>(probands[i].size());
    }
    // unlinked: an affected male, an unaffected female, an affected female proband
    pedpoly::analysis::UnlinkedIndividuals unlinked;
    // The three vectors are parallel: entry k of each describes the same individual.
    unlinked.status = {2, 1, 2};
    unlinked.proband = {0, 0, 1};
    unlinked.sex = {1, 2, 2};
    std::vector<pedpoly::analysis::SetMember> members(3);
    // A member is given either a pedigree or a group of unlinked individuals; the other pointer is
    // left alone. The order here is the index that report() takes.
    members[0].pedigree = &peds[0];
    members[1].pedigree = &peds[1];
    members[2].unlinked = &unlinked;
    pedpoly::analysis::PedigreeSetOptions options;
    options.ascertainment = c.correct ? pedpoly::analysis::Ascertainment::proband : pedpoly::analysis::Ascertainment::none;
    options.inheritance.chromosome = c.x_linked ? pedpoly::core::Chromosome::x : pedpoly::core::Chromosome::autosomal;
    options.inheritance.transmission = c.transmission;
    // The choice is left to the objective, and the check on the reports below requires it to
    // settle on the direct path for both pedigrees in every case of the list.
    options.method.method = pedpoly::analysis::Method::automatic;
    options.polynomial_freq = 0.3;
    pedpoly::analysis::PedigreeSetObjective objective;
    ASSERT_EQ(objective.build(members, 1, options, nullptr), PEDPOLY_OK);
    // Three penetrances and p make 4 parameters for one class; the three tau bring them to 7.
    ASSERT_EQ(objective.params(), c.transmission ? 7 : 4);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(objective.report(i).path, pedpoly::analysis::Path::direct);

    // Entries 0 to 2 are the penetrances of genotypes with 0, 1 and 2 copies of allele 2, and
    // entry 3 is p, the frequency of allele 1. The tau appended next are away from (0, 1/2, 1), so
    // a peel that ignored them would not match.
    std::vector<double> x = {0.15, 0.5, 0.8, 0.3};
    if (c.transmission) x.insert(x.end(), {0.1, 0.6, 0.85});
    pedpoly::fit::PointResult r;
    ASSERT_EQ(objective.evaluate(x.data(), true, r), PEDPOLY_OK);
    InheritanceModel model;
    model.transmission = c.transmission;
    model.x_linked = c.x_linked;
    // This covers the pedigrees; the unlinked individuals are added to the same sums in the loop
    // below.
    Expected want = oracle_total(rows, probands, model, x, c.correct);
    // the unlinked individuals: founders, each on its own
    const double p = x[3], q = 1.0 - p;
    for (std::size_t k = 0; k < 3; ++k) {
        // For an unlinked proband the likelihood and the correction are the same number, so its
        // corrected contribution is ln L - ln L = 0, and so are its derivatives.
        if (c.correct && unlinked.proband[k] == 1) continue;
        const bool male = c.x_linked && unlinked.sex[k] == 1;
        // A male under X has one allele and so genotype 0 or 2, with weights p and q. At p = 0.3
        // that is 0.3, 0, 0.7, against 0.09, 0.42, 0.49 for a female or an autosomal founder.
        const double w[3] = {male ? p : p * p, male ? 0.0 : 2 * p * q, male ? q : q * q};
        // First derivatives of the weights in p, with q = 1 - p. They sum to 0 because the weights
        // sum to 1: at p = 0.3 a female has 0.6, 0.8 and -1.4.
        const double dw[3] = {male ? 1.0 : 2 * p, male ? 0.0 : 2 - 4 * p, male ? -1.0 : -2 * q};
        const double ddw[3] = {male ? 0.0 : 2.0, male ? 0.0 : -4.0, male ? 0.0 : 2.0};
        // The derivative of the phenotype factor in its own penetrance: +1 for x_g when affected,
        // -1 for 1 - x_g when not.
        const double sgn = unlinked.status[k] == 2 ? 1.0 : -1.0;
        double a = 0.0, ap = 0.0, app = 0.0;
        for (int g = 0; g < 3; ++g) {
            const double f = unlinked.status[k] == 2 ? x[static_cast<std::size_t>(g)] : 1.0 - x[static_cast<std::size_t>(g)];
            // a is the individual's likelihood, ap and app its derivatives in p. For the affected
            // male under X at this point, a = 0.3 * 0.15 + 0.7 * 0.8 = 0.605, ap = 0.15 - 0.8 =
            // -0.65 and app = 0.
            a += w[g] * f, ap += dw[g] * f, app += ddw[g] * f;
        }
        // The stride is that of the whole layout. An unlinked individual has no parents, so
        // nothing is added to the rows and columns of tau.
        const std::size_t m = x.size();
        want.loglik += std::log(a);
        want.gradient[3] += ap / a;
        // The second derivative of ln a is a''/a - (a'/a)^2. For the affected male under X this is
        // 0 - (0.65 / 0.605)^2, about -1.154.
        want.hessian[3 * m + 3] += app / a - (ap / a) * (ap / a);
        for (std::size_t g = 0; g < 3; ++g) {
            want.gradient[g] += sgn * w[g] / a;
            // The likelihood is linear in the penetrances, so just the product of first
            // derivatives is left. The two signs belong to the same individual and multiply to 1,
            // which is why sgn does not appear.
            for (std::size_t l = 0; l < 3; ++l) want.hessian[g * m + l] -= w[g] * w[l] / (a * a);
            // The derivative in p of sgn * w_g / a, by the quotient rule. It is added on both
            // sides of the diagonal because the full matrix is compared.
            const double cross = sgn * (dw[g] / a - w[g] * ap / (a * a));
            want.hessian[g * m + 3] += cross;
            want.hessian[3 * m + g] += cross;
        }
    }
    EXPECT_NEAR(r.loglik, want.loglik, 1e-10 * std::fabs(want.loglik));
    expect_close(r.gradient, want.gradient, 1e-10);
    expect_close(r.hessian, want.hessian, 1e-10);
}

// Each entry gives x_linked, transmission and correct after the name. The list has no case that is
// autosomal without tau, so each one here departs from plain Mendelian autosomal inheritance.
INSTANTIATE_TEST_SUITE_P(Inheritance, ObjectiveAgainstTheAlleleSum,
                         ::testing::Values(ObjectiveCase{"tau", false, true, false}, ObjectiveCase{"tau_corrected", false, true, true},
                                           ObjectiveCase{"x", true, false, false}, ObjectiveCase{"x_corrected", true, false, true},
                                           ObjectiveCase{"x_tau_corrected", true, true, true}),
                         [](const ::testing::TestParamInfo<ObjectiveCase>& info) { return std::string(info.param.name); });

TEST(TransmissionObjective, AFounderProbandAloneUnderTauIsAClosedForm) {
    // A proband who is a founder with no other proband in its part: its
    // likelihood is Hardy-Weinberg's whatever tau is (a part of one row is
    // not peeled). After a pedigree whose probands' group is peeled, so that
    // nothing that group leaves behind enters the closed form's tau entries.
    const std::vector<std::vector<GeneralRow>> rows = {family_b(), family_a()};
    // Row 0 of family a is its affected founder, person 1. With autosomal weights its likelihood
    // is 0.09 * 0.15 + 0.42 * 0.5 + 0.49 * 0.8 = 0.6155 at the point below, so the correction for
    // this pedigree adds nothing to the gradient's tau entries 4 to 6.
    const std::vector<std::vector<int>> probands = {{3, 6}, {0}};
    std::vector<pedpoly::core::Pedigree> peds(2);
    std::vector<pedpoly::analysis::SetMember> members(2);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows[i], 1, 0.5, peds[i]), PEDPOLY_OK);
        for (int r : probands[i]) peds[i].proband[static_cast<std::size_t>(r)] = 1;
        peds[i].probands = static_cast<int>(probands[i].size());
        members[i].pedigree = &peds[i];
    }
    pedpoly::analysis::PedigreeSetOptions options;
    options.ascertainment = pedpoly::analysis::Ascertainment::proband;
    options.inheritance.transmission = true;
    pedpoly::analysis::PedigreeSetObjective objective;
    ASSERT_EQ(objective.build(members, 1, options, nullptr), PEDPOLY_OK);
    // Member 1 is family a here, as the families are in the reverse of the order used above. The
    // check makes sure that the closed form is really the route taken before its numbers are
    // compared.
    EXPECT_EQ(objective.report(1).lone_probands, 1);
    const std::vector<double> x = {0.15, 0.5, 0.8, 0.3, 0.1, 0.6, 0.85};
    pedpoly::fit::PointResult r;
    ASSERT_EQ(objective.evaluate(x.data(), true, r), PEDPOLY_OK);
    InheritanceModel model;
    model.transmission = true;
    // The oracle has no special case for a lone founder: it sums over the whole pedigree with the
    // probands' phenotypes alone, so it is independent of the shortcut under test.
    const Expected want = oracle_total(rows, probands, model, x, true);
    EXPECT_NEAR(r.loglik, want.loglik, 1e-10 * std::fabs(want.loglik));
    expect_close(r.gradient, want.gradient, 1e-10);
    expect_close(r.hessian, want.hessian, 1e-10);
}

TEST(TransmissionObjective, XLinkedPolynomialsAgainstTheAlleleSum) {
    // The general peel's polynomial with the X tables as its constants,
    // forced, with and without the correction (the probands' groups get
    // polynomials of their own): ln L and its derivatives in the
    // penetrances (p is fixed on this path).
    const std::vector<std::vector<GeneralRow>> rows = {family_a(), family_b()};
    const std::vector<std::vector<int>> probands = {{5}, {3, 6}};
    std::vector<pedpoly::core::Pedigree> peds(2);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(pedpoly::testing::built_pedigree(rows[i], 1, 0.5, peds[i]), PEDPOLY_OK);
        for (int r : probands[i]) peds[i].proband[static_cast<std::size_t>(r)] = 1;
        peds[i].probands = static_cast<int>(probands[i].size());
    }
    // Options and objective are made anew in each pass, so nothing built without the correction is
    // reused with it.
    for (const bool correct : {false, true}) {
        pedpoly::analysis::PedigreeSetOptions options;
        options.ascertainment = correct ? pedpoly::analysis::Ascertainment::proband : pedpoly::analysis::Ascertainment::none;
        options.inheritance.chromosome = pedpoly::core::Chromosome::x;
        options.method.method = pedpoly::analysis::Method::polynomial;
        // The polynomial is formed at this frequency, so x[3] below has to repeat it; the oracle
        // takes its p from x, and with another value there the two sides would be at different
        // points.
        options.polynomial_freq = 0.3;
        pedpoly::analysis::PedigreeSetObjective objective;
        // The pedigrees are handed over directly here, without set members, as there are no
        // unlinked individuals.
        ASSERT_EQ(objective.build(peds, 1, options, nullptr), PEDPOLY_OK);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(objective.report(i).path, pedpoly::analysis::Path::polynomial);
        const std::vector<double> x = {0.15, 0.5, 0.8, 0.3};
        pedpoly::fit::PointResult r;
        ASSERT_EQ(objective.evaluate(x.data(), true, r), PEDPOLY_OK);
        EXPECT_TRUE(r.accurate);
        InheritanceModel model;
        model.x_linked = true;
        const Expected want = oracle_total(rows, probands, model, x, correct);
        EXPECT_NEAR(r.loglik, want.loglik, 1e-10 * std::fabs(want.loglik));
        // Just the penetrance block is compared. The matrices still have a row and a column for p,
        // hence the stride of 4 with indexes below 3.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.gradient[k], want.gradient[k], 1e-9 * (1 + std::fabs(want.gradient[k])));
            for (std::size_t l = 0; l < 3; ++l)
                EXPECT_NEAR(r.hessian[k * 4 + l], want.hessian[k * 4 + l], 1e-9 * (1 + std::fabs(want.hessian[k * 4 + l])));
        }
        const std::array<long long, 3> used = objective.method_counts();
        // The counts are indexed by path. The answer is 2 with and without the correction, so a
        // pedigree counts once even when its probands have a polynomial of their own.
        EXPECT_EQ(used[static_cast<std::size_t>(pedpoly::analysis::Path::polynomial)], 2);
    }
}

TEST(TransmissionObjective, TiedClassesWithTauAreTheOneClassObjective) {
    // Two classes tied into one: the same totals as one class, tau's entries
    // where the layout puts them.
    std::vector<GeneralRow> rows = family_a();
    pedpoly::core::Pedigree one, two;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 1, 0.5, one), PEDPOLY_OK);
    // Rows 0, 2, 4 and 6 move to the second class. The one-class pedigree has been built by now,
    // so it keeps the old labels.
    for (std::size_t r = 0; r < rows.size(); r += 2) rows[r].liability = 1;
    ASSERT_EQ(pedpoly::testing::built_pedigree(rows, 2, 0.5, two), PEDPOLY_OK);
    pedpoly::analysis::PedigreeSetOptions options;
    options.inheritance.transmission = true;
    pedpoly::analysis::PedigreeSetObjective a, b;
    ASSERT_EQ(a.build(std::vector<pedpoly::core::Pedigree>{one}, 1, options, nullptr), PEDPOLY_OK);
    // Both classes map to class 0. This is set after the first objective is built, which has a
    // single class.
    options.class_of = {0, 0};
    ASSERT_EQ(b.build(std::vector<pedpoly::core::Pedigree>{two}, 2, options, nullptr), PEDPOLY_OK);
    // Tying does not shrink the layout: 3 penetrances for each of 2 classes, p and 3 tau make 10.
    ASSERT_EQ(b.params(), 10);
    const std::vector<double> xa = {0.1, 0.4, 0.7, 0.35, 0.2, 0.5, 0.9};
    // The tied class's entries 3 to 5 repeat those of class 0, which puts p at index 6 and tau at
    // 7 to 9, each 3 places later than in xa.
    const std::vector<double> xb = {0.1, 0.4, 0.7, 0.1, 0.4, 0.7, 0.35, 0.2, 0.5, 0.9};
    pedpoly::fit::PointResult ra, rb;
    ASSERT_EQ(a.evaluate(xa.data(), true, ra), PEDPOLY_OK);
    ASSERT_EQ(b.evaluate(xb.data(), true, rb), PEDPOLY_OK);
    EXPECT_DOUBLE_EQ(ra.loglik, rb.loglik);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(ra.gradient[k], rb.gradient[k]);
    for (std::size_t k = 3; k < 7; ++k) EXPECT_DOUBLE_EQ(ra.gradient[k], rb.gradient[k + 3]);
    // The whole derivative is given to the class tied to, so the entries of the other class are
    // exactly 0 and not a share of it.
    for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(rb.gradient[k], 0.0);
    // The block of p and tau, shifted by 3 in both indexes and with its own stride on each side.
    // The entry of p and tau0, for example, is 3 * 7 + 4 = 25 in the small matrix and 6 * 10 + 7 =
    // 67 in the large one.
    for (std::size_t k = 3; k < 7; ++k)
        for (std::size_t l = 3; l < 7; ++l) EXPECT_DOUBLE_EQ(ra.hessian[k * 7 + l], rb.hessian[(k + 3) * 10 + l + 3]);
}

// The typed API on family a.
struct ApiPedigree {
    // Owns the columns as vectors. columns() gives out raw pointers into them, so the object must
    // outlive each use of the result, and the vectors must not grow in between.
    std::vector<int> id, father, mother, status, sex;
    pedpoly_pedigree_columns columns() const {
        // Value-initialization leaves null or zero in the fields that are not set below.
        pedpoly_pedigree_columns c{};
        c.n = static_cast<int>(id.size());
        c.id = id.data();
        c.father = father.data();
        c.mother = mother.data();
        c.status = status.data();
        c.sex = sex.data();
        c.n_classes = 1;
        return c;
    }
};

// Twin marks and liability classes are dropped. That loses nothing for family a, which has no
// twins and one class, but family b's twins would turn into plain siblings.
ApiPedigree api_pedigree(const std::vector<GeneralRow>& rows) {
    ApiPedigree p;
    for (const GeneralRow& r : rows) {
        p.id.push_back(r.id);
        p.father.push_back(r.father);
        p.mother.push_back(r.mother);
        p.status.push_back(r.status);
        p.sex.push_back(r.sex);
    }
    return p;
}

TEST(TransmissionApi, AnAnalysisAndAnEvaluatorWithTauAndX) {
    const std::vector<GeneralRow> rows = family_a();
    const ApiPedigree ap = api_pedigree(rows);
    const pedpoly_pedigree_columns cols = ap.columns();
    pedpoly_analysis_options o;
    // The defaults are filled in first and single fields changed afterwards; the two checks pin
    // that neither tau nor X is on unless asked for.
    pedpoly_analysis_options_default(&o);
    EXPECT_EQ(o.transmission, 0);
    EXPECT_EQ(o.chromosome, PEDPOLY_CHROMOSOME_AUTOSOMAL);
    o.transmission = 1;
    o.chromosome = PEDPOLY_CHROMOSOME_X;
    pedpoly_analysis* analysis = nullptr;
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &analysis), PEDPOLY_OK);
    // -2 is no row index, so a row number read after a later call must have been written by that
    // call.
    int row = -2;
    ASSERT_EQ(pedpoly_analysis_add_columns(analysis, &cols, &row), PEDPOLY_OK);
    int n = 0, m = 0;
    ASSERT_EQ(pedpoly_analysis_size(analysis, &n, &m), PEDPOLY_OK);
    EXPECT_EQ(m, 7);
    const std::vector<double> x = {0.2, 0.5, 0.7, 0.4, 0.05, 0.45, 0.95};
    double lnl = 0.0, g[7], h[49];
    ASSERT_EQ(pedpoly_analysis_evaluate(analysis, x.data(), &lnl, g, h, nullptr, nullptr), PEDPOLY_OK);
    InheritanceModel model;
    model.transmission = true;
    model.x_linked = true;
    double want = 0.0;
    std::vector<double> wg, wh;
    pedpoly::testing::oracle_log(pedpoly::testing::inheritance_oracle(rows, model, x.data()), &want, wg, wh);
    EXPECT_NEAR(lnl, want, 1e-10 * std::fabs(want));
    expect_close(std::vector<double>(g, g + 7), wg, 1e-10);
    // one pedigree's Hessian
    pedpoly_pedigree_value v;
    // With a single pedigree in the analysis its own Hessian must equal the total, so the same
    // reference serves. It goes into a separate array so that the earlier result cannot pass for
    // it.
    double h1[49];
    ASSERT_EQ(pedpoly_analysis_evaluate_pedigree(analysis, 0, x.data(), &v, nullptr, h1), PEDPOLY_OK);
    expect_close(std::vector<double>(h1, h1 + 49), wh, 1e-10);
    pedpoly_pedigree_plan plan;
    ASSERT_EQ(pedpoly_analysis_plan(analysis, 0, &plan), PEDPOLY_OK);
    EXPECT_EQ(plan.method, PEDPOLY_METHOD_DIRECT);
    EXPECT_NE(std::string(plan.reason).find("transmission"), std::string::npos) << plan.reason;
    // tau outside [0, 1]
    std::vector<double> bad = x;
    // Entry 5 is tau1, behind three penetrances, p and tau0; the other entries stay valid, so the
    // error can come from this one alone.
    bad[5] = 1.5;
    EXPECT_EQ(pedpoly_analysis_evaluate(analysis, bad.data(), &lnl, nullptr, nullptr, nullptr, nullptr),
              PEDPOLY_ERR_BAD_TRANSMISSION);
    // unlinked individuals need their sexes under X
    const int status[2] = {2, 1}, sex[2] = {1, 0};
    // Without a sex column the first individual is already at fault, so row is 0. With the column
    // {1, 0} the first is a male and the second unknown, and row moves to 1.
    EXPECT_EQ(pedpoly_analysis_add_unlinked(analysis, 2, status, nullptr, nullptr, &row), PEDPOLY_ERR_UNKNOWN_SEX);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(pedpoly_analysis_add_unlinked_sex(analysis, 2, status, nullptr, nullptr, sex, &row), PEDPOLY_ERR_UNKNOWN_SEX);
    EXPECT_EQ(row, 1);
    pedpoly_analysis_free(analysis);

    // The evaluator: the same numbers.
    pedpoly_pedigree* ped = nullptr;
    ASSERT_EQ(pedpoly_pedigree_create(&cols, &ped, nullptr), PEDPOLY_OK);
    pedpoly_evaluator* ev = nullptr;
    ASSERT_EQ(pedpoly_evaluator_create_inheritance(ped, 0.0, 1, PEDPOLY_CHROMOSOME_X, &ev), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_evaluator_size(ev, &m, nullptr), PEDPOLY_OK);
    EXPECT_EQ(m, 7);
    ASSERT_EQ(pedpoly_evaluator_evaluate(ev, x.data(), 0, &lnl, g, h), PEDPOLY_OK);
    EXPECT_NEAR(lnl, want, 1e-10 * std::fabs(want));
    expect_close(std::vector<double>(h, h + 49), wh, 1e-10);
    pedpoly_evaluator_free(ev);
    // The transmission argument is a flag, and 2 is refused. ev still holds the address just
    // freed, so the next check shows that a failed create overwrites it with null.
    EXPECT_EQ(pedpoly_evaluator_create_inheritance(ped, 0.0, 2, PEDPOLY_CHROMOSOME_X, &ev), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ev, nullptr);
    pedpoly_pedigree_free(ped);
}

TEST(TransmissionApi, UnknownSexUnderXNamesTheRow) {
    ApiPedigree ap = api_pedigree(family_a());
    // Row 0 lacks a sex as well, so the expected answer 6 also shows that the father was passed
    // over and not reported first.
    ap.sex[6] = 0;  // a child of nobody
    ap.sex[0] = 0;  // a father: male by parenthood
    const pedpoly_pedigree_columns cols = ap.columns();
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    o.chromosome = PEDPOLY_CHROMOSOME_X;
    pedpoly_analysis* analysis = nullptr;
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &analysis), PEDPOLY_OK);
    int row = -2;
    EXPECT_EQ(pedpoly_analysis_add_columns(analysis, &cols, &row), PEDPOLY_ERR_UNKNOWN_SEX);
    EXPECT_EQ(row, 6);
    pedpoly_pedigree* ped = nullptr;
    // The pedigree itself may have unknown sexes. They become an error where it meets an X-linked
    // analysis or evaluator, as the next two calls check.
    ASSERT_EQ(pedpoly_pedigree_create(&cols, &ped, nullptr), PEDPOLY_OK);
    EXPECT_EQ(pedpoly_analysis_add_pedigree(analysis, ped), PEDPOLY_ERR_UNKNOWN_SEX);
    pedpoly_evaluator* ev = nullptr;
    EXPECT_EQ(pedpoly_evaluator_create_inheritance(ped, 0.0, 0, PEDPOLY_CHROMOSOME_X, &ev), PEDPOLY_ERR_UNKNOWN_SEX);
    pedpoly_pedigree_free(ped);
    pedpoly_analysis_free(analysis);
    EXPECT_NE(std::string(pedpoly_strerror(PEDPOLY_ERR_UNKNOWN_SEX)).find("sex"), std::string::npos);
    // bad option values
    o.chromosome = static_cast<pedpoly_chromosome>(2);
    EXPECT_EQ(pedpoly_analysis_create(1, &o, &analysis), PEDPOLY_ERR_BAD_ARGUMENT);
    // Back to a valid chromosome, so that the next refusal can come from the transmission value
    // alone.
    o.chromosome = PEDPOLY_CHROMOSOME_X;
    o.transmission = 3;
    EXPECT_EQ(pedpoly_analysis_create(1, &o, &analysis), PEDPOLY_ERR_BAD_ARGUMENT);
    // a polynomial cannot be forced under tau
    o.transmission = 1;
    o.chromosome = PEDPOLY_CHROMOSOME_AUTOSOMAL;
    o.method = PEDPOLY_METHOD_POLYNOMIAL;
    // Creating the analysis and adding the pedigree both succeed; the conflict of method and tau
    // is reported by prepare, with the index of the pedigree. The same columns with two sexes
    // unknown are accepted now that the chromosome is autosomal.
    ASSERT_EQ(pedpoly_analysis_create(1, &o, &analysis), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_analysis_add_columns(analysis, &cols, &row), PEDPOLY_OK);
    int failed = -2;
    EXPECT_EQ(pedpoly_analysis_prepare(analysis, &failed), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(failed, 0);
    pedpoly_analysis_free(analysis);
}

}  // namespace

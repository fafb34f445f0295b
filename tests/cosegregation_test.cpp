// The co-segregation Bayes factor against the exhaustive genotype sum's
// five likelihoods (loops, several mates, twins, classes, unlinked
// individuals), its refusals, and the delta-method errors of the
// posteriors against differences of the sum's own posteriors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pedpoly.h"
#include "support/general_pedigree.h"
#include "support/person_oracle.h"

namespace {

using pedpoly::testing::GeneralRow;

// Here x holds three penetrances for each liability class and then p in its last place, so m, the
// number of penetrances, is one less than its size. With two classes x has 7 entries and m is 6.
// An x without its p would have the last penetrance read as the frequency.
long double likelihood(const std::vector<GeneralRow>& rows, const std::vector<double>& x) {
    const int m = static_cast<int>(x.size()) - 1;
    return pedpoly::testing::person_oracle(rows, x.back(), m,
                                           pedpoly::testing::class_factors(rows, std::vector<double>(x.begin(), x.end() - 1)))
        .likelihood;
}

// The definition: L(P, G | causal) L(G_pro) / (L(G) L(P, G_pro | causal)),
// each likelihood a genotype sum of the rows with what it leaves out unknown.
long double oracle_bayes_factor(const std::vector<GeneralRow>& rows, const std::vector<int>& proband,
                                const std::vector<double>& x) {
    // The unmodified rows give L(P, G). Of the copies, genotypes loses each status, proband_joint
    // loses the test results of non-probands, and proband_genotypes loses both, which leaves only
    // G_pro. Zero is the unknown value for status and genotype alike.
    std::vector<GeneralRow> genotypes = rows, proband_joint = rows, proband_genotypes = rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        genotypes[r].status = 0;
        proband_genotypes[r].status = 0;
        if (!proband[r]) proband_joint[r].genotype = proband_genotypes[r].genotype = 0;
    }
    // Leaving data out can only add terms to the sum, so if the full rows have a positive
    // likelihood, neither factor of the denominator is 0. Callers have to bring rows that are
    // possible at x, as test_some does for the random ones.
    return likelihood(rows, x) * likelihood(proband_genotypes, x) /
           (likelihood(genotypes, x) * likelihood(proband_joint, x));
}

// One pedigree turned into columns, entry r of each vector belonging to the same person. It owns
// the storage that add() lends to the library, so the vectors must keep equal lengths.
struct Member {
    std::vector<int> id, father, mother, status, sex, twin, liability, proband, genotype;
};

// Proband flags are not read from the rows but come in beside them, so proband needs an entry for
// each row, in the same order.
Member columns_of(const std::vector<GeneralRow>& rows, const std::vector<int>& proband) {
    Member c;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const GeneralRow& g = rows[r];
        c.id.push_back(g.id), c.father.push_back(g.father), c.mother.push_back(g.mother);
        c.status.push_back(g.status), c.sex.push_back(g.sex), c.twin.push_back(g.twin);
        c.liability.push_back(g.liability), c.proband.push_back(proband[r]), c.genotype.push_back(g.genotype);
    }
    return c;
}

// The struct only borrows pointers into c, and n is taken from id alone. A temporary passed as c
// lives until the end of the calling expression, which covers the library call. Starting from s{}
// leaves fields not set here zero or null.
int add(pedpoly_analysis* a, const Member& c, int classes) {
    pedpoly_pedigree_columns s{};
    s.n = static_cast<int>(c.id.size());
    s.id = c.id.data(), s.father = c.father.data(), s.mother = c.mother.data(), s.status = c.status.data();
    s.sex = c.sex.data(), s.twin = c.twin.data(), s.liability = c.liability.data(), s.n_classes = classes;
    s.proband = c.proband.data(), s.genotype = c.genotype.data();
    return pedpoly_analysis_add_columns(a, &s, nullptr);
}

// Tests some rows at random, each result kept only while the data stay
// possible; the proband (an affected row) is a tested carrier.
bool test_some(std::mt19937_64& rng, std::vector<GeneralRow>& rows, std::vector<int>& proband,
               const std::vector<double>& x) {
    // Rows are changed in place, even when the function then returns false, so a caller must drop
    // the pedigree in that case. On true the likelihood of the rows at x is above 0.
    proband.assign(rows.size(), 0);
    std::vector<std::size_t> affected;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].status == 2) affected.push_back(r);
    // Without this return, affected.size() - 1 would wrap around on an empty list and the draw
    // below would index past its end.
    if (affected.empty()) return false;
    const std::size_t pro = affected[std::uniform_int_distribution<std::size_t>(0, affected.size() - 1)(rng)];
    proband[pro] = 1;
    rows[pro].genotype = std::uniform_int_distribution<int>(0, 1)(rng) ? 2 : 6;
    // The carrier result may contradict the pedigree at x. Nothing else is tested yet that could
    // be undone, so the whole draw is given up.
    if (likelihood(rows, x) == 0.0L) return false;
    const int results[] = {1, 2, 4, 6};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The proband's result has to stay a carrier's, so its row is passed over before a random
        // number is drawn. Other rows are tested with probability 0.6.
        if (r == pro || std::uniform_real_distribution<double>(0.0, 1.0)(rng) >= 0.6) continue;
        rows[r].genotype = results[std::uniform_int_distribution<int>(0, 3)(rng)];
        // Taking back a result that makes the data impossible keeps the likelihood positive on
        // entry to each turn of the loop, so one bad draw never spoils the rows after it.
        if (likelihood(rows, x) == 0.0L) rows[r].genotype = 0;
    }
    return true;
}

struct Shape {
    const char* name;
    double p_twin;
    int classes;
};

TEST(Cosegregation, MatchesTheGenotypeSumsFiveLikelihoods) {
    const Shape shapes[] = {{"one class", 0.0, 1}, {"twins", 0.3, 1}, {"two classes", 0.1, 2}};
    std::mt19937_64 rng(2003);
    for (const Shape& shape : shapes) {
        int done = 0;
        // Draws that test_some rejects use up a trial without counting as done, so the cap of 60
        // ends the loop even if few pedigrees are usable. The check after the loop then asks for
        // at least 5 comparisons, so a shape cannot pass by testing nothing.
        for (int trial = 0; trial < 60 && done < 10; ++trial) {
            pedpoly::testing::GeneralPedigreeOptions opt;
            opt.size = 8;
            opt.p_twin = shape.p_twin;
            opt.n_classes = shape.classes;
            opt.p_affected = 0.5;
            std::vector<GeneralRow> rows = pedpoly::testing::random_general_pedigree(rng, opt);
            std::vector<double> x;
            std::uniform_real_distribution<double> u(0.02, 0.98);
            // The first penetrance of each class is scaled down to between 0.006 and 0.294, while
            // the other two range over 0.02 to 0.98. None reaches 0 or 1, so no status is ruled
            // out by a penetrance alone.
            for (int c = 0; c < shape.classes; ++c) x.insert(x.end(), {u(rng) * 0.3, u(rng), u(rng)});
            x.push_back(std::uniform_real_distribution<double>(0.5, 0.97)(rng));
            std::vector<int> proband;
            if (!test_some(rng, rows, proband, x)) continue;
            ++done;
            const std::string what = std::string(shape.name) + ", trial " + std::to_string(trial);
            pedpoly_analysis* a = nullptr;
            ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(shape.classes, nullptr, &a));
            ASSERT_EQ(PEDPOLY_OK, add(a, columns_of(rows, proband), shape.classes)) << what;
            pedpoly_cosegregation out{};
            int failed = 0, row = 0;
            ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_cosegregation(a, x.data(), 1, &out, &failed, &row)) << what;
            EXPECT_EQ(-1, failed);
            const long double want = oracle_bayes_factor(rows, proband, x);
            // Comparing the ratio with 1 makes the tolerance relative, which matters because the
            // factor can differ by orders of magnitude between pedigrees.
            EXPECT_NEAR(std::pow(10.0, out.log10_bf) / static_cast<double>(want), 1.0, 1e-10) << what;
            // The correction is a term added on the log10 scale, whereas ln_joint below is a
            // natural logarithm; mixing the two scales would break these checks.
            EXPECT_NEAR(out.log10_bf, out.log10_uncorrected + out.log10_correction, 1e-12) << what;
            EXPECT_NEAR(out.ln_joint, std::log(static_cast<double>(likelihood(rows, x))), 1e-10) << what;
            EXPECT_EQ(1, out.probands);
            pedpoly_analysis_free(a);
        }
        EXPECT_GE(done, 5) << shape.name;
    }
}

// Unlinked individuals: each its own closed form, a proband's factors cancel.
TEST(Cosegregation, UnlinkedIndividualsAreTheirOwnFactors) {
    // A non-proband contributes P(status given genotype) / P(status). At p = 0.8 an unaffected
    // person has probability 1 - (0.64 * 0.05 + 0.32 * 0.5 + 0.04 * 0.9) = 0.772, so the third
    // one, a 1/1, gives 0.95 / 0.772, about 1.23. The fourth has unknown status and gives 1.
    const std::vector<double> x = {0.05, 0.5, 0.9, 0.8};
    const int status[4] = {2, 2, 1, 0}, proband[4] = {1, 0, 0, 0}, genotype[4] = {2, 6, 1, 2};
    pedpoly_analysis* a = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(1, nullptr, &a));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_add_unlinked_genotypes(a, 4, status, nullptr, proband, nullptr, genotype, nullptr));
    pedpoly_cosegregation out{};
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_cosegregation(a, x.data(), 1, &out, nullptr, nullptr));
    std::vector<GeneralRow> rows(4);
    for (int r = 0; r < 4; ++r) rows[r].id = r + 1, rows[r].status = status[r], rows[r].genotype = genotype[r];
    const long double want = oracle_bayes_factor(rows, {1, 0, 0, 0}, x);
    EXPECT_NEAR(std::pow(10.0, out.log10_bf) / static_cast<double>(want), 1.0, 1e-12);
    // The proband's own factor is 1: only the others count.
    std::vector<GeneralRow> others(rows.begin() + 1, rows.end());
    // With no proband flagged, the oracle's L(G_pro) has no data left and its L(P, G_pro) is just
    // the phenotypes' likelihood, so the same formula serves for the three others.
    EXPECT_NEAR(std::pow(10.0, out.log10_bf) / static_cast<double>(oracle_bayes_factor(others, {0, 0, 0}, x)), 1.0, 1e-12);
    // The person of unknown status counts as tested too, although the factor does not depend on
    // that result.
    EXPECT_EQ(4, out.tested);
    EXPECT_EQ(1, out.probands);
    pedpoly_analysis_free(a);
}

// One call and its expected outcome. The row is counted from 0, so 3 means the person with id 4,
// and -1 means that no single row is to blame.
struct Refusal {
    const char* name;
    std::vector<int> status, proband, genotype;
    std::vector<double> x;
    int code, row;
};

// A nuclear family 1 x 2 -> 3, 4: what the factor refuses, and a factor of 0.
TEST(Cosegregation, RefusesProbandsThatAreNotAffectedCarriers) {
    const std::vector<double> x = {0.05, 0.5, 0.9, 0.8};
    // The last two cases differ in where the zero falls. A 1/1 case with pen0 = 0 makes only L(P,
    // G) zero, a numerator, so the factor is a valid 0. A carrier proband with pen1 = pen2 = 0
    // makes L(P, G_pro) zero as well, a denominator, so there is no ratio to report.
    const Refusal cases[] = {
        {"proband unaffected", {1, 1, 2, 1}, {0, 0, 0, 1}, {0, 0, 2, 2}, x, PEDPOLY_ERR_PROBAND_NOT_CARRIER, 3},
        {"proband untested", {1, 1, 2, 2}, {0, 0, 1, 0}, {0, 0, 0, 2}, x, PEDPOLY_ERR_PROBAND_NOT_CARRIER, 2},
        {"proband 1/1", {1, 1, 2, 2}, {0, 0, 1, 0}, {0, 0, 1, 2}, x, PEDPOLY_ERR_PROBAND_NOT_CARRIER, 2},
        {"no proband", {1, 1, 2, 2}, {0, 0, 0, 0}, {0, 0, 2, 2}, x, PEDPOLY_ERR_NO_PROBAND, -1},
        {"a sporadic 1/1 case with pen0 = 0: BF 0", {1, 1, 2, 2}, {0, 0, 1, 0}, {0, 0, 2, 1}, {0.0, 0.5, 0.9, 0.8},
         PEDPOLY_OK, -1},
        {"an affected proband pen1 = pen2 = 0 cannot give", {1, 1, 2, 2}, {0, 0, 1, 0}, {0, 0, 2, 0},
         {0.1, 0.0, 0.0, 0.8}, PEDPOLY_ERR_IMPOSSIBLE, -1},
    };
    const std::vector<int> id = {1, 2, 3, 4}, father = {0, 0, 1, 1}, mother = {0, 0, 2, 2}, sex = {1, 2, 1, 2};
    for (const Refusal& c : cases) {
        Member m;
        m.id = id, m.father = father, m.mother = mother, m.sex = sex, m.twin = {0, 0, 0, 0}, m.liability = {0, 0, 0, 0};
        m.status = c.status, m.proband = c.proband, m.genotype = c.genotype;
        pedpoly_analysis* a = nullptr;
        ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(1, nullptr, &a));
        ASSERT_EQ(PEDPOLY_OK, add(a, m, 1)) << c.name;
        pedpoly_cosegregation out{};
        // Starting both at 5, which no case expects, shows that the library writes them on success
        // as well as on refusal.
        int failed = 5, row = 5;
        EXPECT_EQ(c.code, pedpoly_analysis_cosegregation(a, c.x.data(), 1, &out, &failed, &row)) << c.name;
        // The analysis holds a single pedigree, so a refusal must name index 0.
        EXPECT_EQ(c.code == PEDPOLY_OK ? -1 : 0, failed) << c.name;
        EXPECT_EQ(c.row, row) << c.name;
        if (c.code == PEDPOLY_OK) {
            // A factor of 0 comes back as minus infinity on the log scale together with an OK
            // code, so callers must be ready for a log10_bf that is not finite.
            EXPECT_TRUE(std::isinf(out.log10_bf) && out.log10_bf < 0) << c.name;
        }
        EXPECT_EQ(PEDPOLY_ERR_BAD_ARGUMENT, pedpoly_analysis_cosegregation(a, c.x.data(), 0, &out, nullptr, nullptr));
        pedpoly_analysis_free(a);
    }
}

// The errors of the posteriors: sqrt(d' V d) with d from central
// differences of the genotype sum's posteriors (a smaller step, in long
// double), V the fit's natural covariance, which is A C A'.
TEST(PosteriorErrors, DeltaMethodAgainstTheGenotypeSumsDerivatives) {
    // Three generations with a loop (cousins marry), some tested.
    std::vector<GeneralRow> rows = {
        {1, 0, 0, 2, 0, 0, 1, 6}, {2, 0, 0, 1, 0, 0, 2, 0}, {3, 1, 2, 2, 0, 0, 1, 2}, {4, 1, 2, 0, 0, 0, 2, 0},
        {5, 0, 0, 1, 0, 0, 2, 0}, {6, 0, 0, 0, 0, 0, 1, 0}, {7, 3, 5, 2, 0, 0, 1, 0}, {8, 6, 4, 1, 0, 0, 2, 1},
        {9, 7, 8, 0, 0, 0, 1, 0}};
    // Posteriors need no ascertained person, so nobody is flagged here, unlike in the Bayes factor
    // tests.
    std::vector<int> proband(rows.size(), 0);
    const Member c = columns_of(rows, proband);
    pedpoly_analysis_options options;
    pedpoly_analysis_options_default(&options);
    options.estimate_freq = 1;
    pedpoly_analysis* a = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_create(1, &options, &a));
    ASSERT_EQ(PEDPOLY_OK, add(a, c, 1));
    // Dominant model with p estimated: theta = (pen0, pen1 = pen2, p).
    pedpoly_model* model = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_create(1, &model));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_restriction(model, 0, PEDPOLY_RESTRICTION_DOMINANT));
    ASSERT_EQ(PEDPOLY_OK, pedpoly_model_set_frequency(model, 1, 0.5));
    // Three parameters become four natural values, x = (0.2, 0.7, 0.7, 0.75). The errors are taken
    // at this given point; no fit is run first.
    const double theta[3] = {0.2, 0.7, 0.75};
    pedpoly_fit_result* fit = nullptr;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_standard_errors(a, model, theta, 3, &fit));
    std::vector<double> v(16), x(4), se_x(4);
    int singular = 1;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_fit_result_natural_covariance(fit, v.data(), &singular));
    ASSERT_EQ(0, singular);
    ASSERT_EQ(PEDPOLY_OK, pedpoly_fit_result_natural(fit, x.data(), se_x.data()));
    // The covariance is a 4 x 4 matrix stored flat, so its diagonal sits at 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::sqrt(v[5 * i]), se_x[i], 1e-12 * se_x[i]) << i;
    EXPECT_NEAR(v[1 * 4 + 2], v[1 * 4 + 1], 1e-15);  // pen1 and pen2 are one parameter

    const std::size_t n = rows.size();
    std::vector<double> post(3 * n), post_se(3 * n), risk(n), risk_se(n);
    int got = 0;
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_posterior_errors(a, 0, x.data(), v.data(), static_cast<int>(n), post.data(),
                                                          post_se.data(), risk.data(), risk_se.data(), &got));
    ASSERT_EQ(static_cast<int>(n), got);
    auto oracle = [&](const std::vector<double>& at) {
        return pedpoly::testing::person_oracle(rows, at.back(), 3,
                                               pedpoly::testing::class_factors(rows, std::vector<double>(at.begin(), at.end() - 1)));
    };
    const auto o = oracle(x);
    // For each natural parameter the first 3n entries are genotype posteriors, three to a person,
    // and the last n are risks. With 9 people, entry 27 + r is the risk of row r.
    std::vector<std::vector<long double>> d(4, std::vector<long double>(4 * n, 0.0L));  // d[i][value]
    const double h = 1e-6;
    // Each of the four values is moved by itself, pen1 without pen2 too. The dominant restriction
    // enters only through V, whose entries for the two are equal, so tying them here as well would
    // count it twice.
    for (std::size_t i = 0; i < 4; ++i) {
        std::vector<double> lo = x, hi = x;
        lo[i] -= h, hi[i] += h;
        const auto ol = oracle(lo), oh = oracle(hi);
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t g = 0; g < 3; ++g) d[i][3 * r + g] = (oh.posterior[r][g] - ol.posterior[r][g]) / (2 * h);
            // The risk depends on the penetrances directly as well as through the posteriors, so
            // each side of the difference must use its own shifted point. Using x for both would
            // lose the direct part.
            const auto risk_of = [&](const pedpoly::testing::PersonOracleValue& ov, const std::vector<double>& at) {
                return ov.posterior[r][0] * at[0] + ov.posterior[r][1] * at[1] + ov.posterior[r][2] * at[2];
            };
            // Only people of unknown status, rows 3, 5 and 8, have a risk that varies; for the
            // others the expected error is 0.
            d[i][3 * n + r] = rows[r].status == 0 ? (risk_of(oh, hi) - risk_of(ol, lo)) / (2 * h) : 0.0L;
        }
    }
    for (std::size_t k = 0; k < 4 * n; ++k) {
        long double var = 0.0L;
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < 4; ++j) var += d[i][k] * v[4 * i + j] * d[j][k];
        // V has rank 3 at most, so rounding can push a variance that should be 0 slightly below
        // it; the clamp keeps the square root from giving NaN.
        const double want = static_cast<double>(std::sqrt(std::max(var, 0.0L)));
        const double got_se = k < 3 * n ? post_se[k] : risk_se[k - 3 * n];
        // The absolute part of the tolerance serves the values whose expected error is 0, where a
        // relative one would demand an exact match.
        EXPECT_NEAR(got_se, want, 1e-6 * want + 1e-9) << "value " << k;
    }
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t g = 0; g < 3; ++g)
            EXPECT_NEAR(post[3 * r + g], static_cast<double>(o.posterior[r][g]), 1e-10) << r;
    // A singular information gives no errors.
    std::fill(v.begin(), v.end(), std::nan(""));
    // This call writes post again, so the comparison with the oracle has to come before it. A
    // covariance of NaN is not refused: the call succeeds, and the errors come out as NaN. The
    // risk outputs are optional and left null.
    ASSERT_EQ(PEDPOLY_OK, pedpoly_analysis_posterior_errors(a, 0, x.data(), v.data(), static_cast<int>(n), post.data(),
                                                          post_se.data(), nullptr, nullptr, &got));
    EXPECT_TRUE(std::isnan(post_se[0]));
    pedpoly_fit_result_free(fit);
    pedpoly_model_free(model);
    pedpoly_analysis_free(a);
}

}  // namespace

// The typed API's likelihood polynomial of pedigrees with monozygotic twins
// and several liability classes, against a genotype sum written here (twins
// share one genotype, each row's status is in its own class's penetrances),
// and the analysis's word on which limit refuses a forced polynomial.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "pedpoly.h"
#include "support/random_pedigree.h"

namespace {

namespace testing_ = pedpoly::testing;

// A pedigree's rows with the columns a twin and a class add.
struct Family {
    std::vector<testing_::PedRow> rows;
    std::vector<int> twin;   // group per row, 0 none
    std::vector<int> cls;    // 0-based class per row
    // Must exceed every entry of cls, since it also fixes the penetrance array at 3 values per
    // class. TwinsShareOneGenotype leaves it at 1 and puts every row in class 0.
    int classes = 1;
};

// L by summing over every genotype (count of allele 2) of every row: founder
// priors, transmissions and status factors. A twin takes the genotype of the
// first row of its group and adds no transmission of its own.
long double genotype_sum(const Family& f, double p, const double* pen) {
    const int n = static_cast<int>(f.rows.size());
    // Parents are named by id, not by position, so ids are mapped to row indices and a parent may
    // stand anywhere in the rows. Every nonzero parent id has to belong to some row, because the
    // lookups below use operator[], which makes an entry of 0 for an unknown key.
    std::map<int, int> row_of;
    for (int i = 0; i < n; ++i) row_of[f.rows[static_cast<size_t>(i)].id] = i;
    std::vector<int> first_of(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        first_of[static_cast<size_t>(i)] = i;
        // The lowest earlier row of the same nonzero group wins. With twin = {0, 0, 1, 1} first_of
        // becomes {0, 1, 2, 2}, so row 2 carries the transmission for the pair. Group 0 is
        // excluded, or all the non-twins would be tied together.
        for (int j = 0; j < i; ++j)
            if (f.twin[static_cast<size_t>(i)] != 0 && f.twin[static_cast<size_t>(j)] == f.twin[static_cast<size_t>(i)]) {
                first_of[static_cast<size_t>(i)] = j;
                break;
            }
    }
    const long double q = 1.0L - p;
    // Indexed by the count of allele 2, so p is the frequency of allele 1: prior[0] = p * p is the
    // homozygote without allele 2.
    const long double prior[3] = {p * static_cast<long double>(p), 2.0L * p * q, q * q};
    auto gamete = [](int g) { return 0.5L * g; };  // probability of passing allele 2
    std::vector<int> g(static_cast<size_t>(n), 0);
    long double total = 0.0L;
    // There are 3^n assignments, so the cost triples with each row: 19683 for 9 people. That is
    // why the random families are kept small.
    long long combos = 1;
    for (int i = 0; i < n; ++i) combos *= 3;
    for (long long code = 0; code < combos; ++code) {
        long long c = code;
        // The base-3 digits of code are the genotypes, row 0 the lowest digit. Code 5 gives g[0] =
        // 2, g[1] = 1 and 0 for the rest, so counting through the codes visits each assignment
        // once.
        for (int i = 0; i < n; ++i) {
            g[static_cast<size_t>(i)] = static_cast<int>(c % 3);
            c /= 3;
        }
        long double w = 1.0L;
        // Stops as soon as the weight is zero, since no later factor can change it.
        for (int i = 0; i < n && w != 0.0L; ++i) {
            const testing_::PedRow& r = f.rows[static_cast<size_t>(i)];
            const int gi = g[static_cast<size_t>(i)];
            const int first = first_of[static_cast<size_t>(i)];
            if (first != i) {
                // Of the three genotypes tried for a later twin only the one matching its first
                // row keeps any weight, so the group is summed over a single genotype. A match
                // leaves w alone and falls through to the status factor, so each twin still counts
                // with its own status and class.
                if (gi != g[static_cast<size_t>(first)]) w = 0.0L;
            } else if (r.father == 0) {
                // Only the father is tested: a row is expected to have both parents or neither.
                w *= prior[gi];
            } else {
                const long double a = gamete(g[static_cast<size_t>(row_of[r.father])]);
                const long double b = gamete(g[static_cast<size_t>(row_of[r.mother])]);
                // Probabilities of 0, 1 and 2 copies of allele 2 from independent gametes. Two
                // heterozygous parents have a = b = 0.5, which gives 1/4, 1/2, 1/4.
                const long double t[3] = {(1 - a) * (1 - b), a * (1 - b) + (1 - a) * b, a * b};
                w *= t[gi];
            }
            // Penetrances lie class by class, three per class in genotype order. Status 2 takes x,
            // status 1 takes 1 - x, and any other status leaves the weight unchanged, so an
            // unphenotyped row is summed out.
            const long double x = pen[3 * f.cls[static_cast<size_t>(i)] + gi];
            if (r.status == 2) w *= x;
            if (r.status == 1) w *= 1.0L - x;
        }
        total += w;
    }
    return total;
}

// A random loop-free family of at most 9 people with up to two twin pairs
// (full sibs) and each row in a random class.
Family random_family(std::mt19937_64& rng, int classes) {
    testing_::RandomPedigreeOptions o;
    // Asks for 4 to 7, with max_size as the ceiling that holds genotype_sum to 3^9 assignments.
    o.size = 4 + static_cast<int>(rng() % 4);
    o.max_size = 9;
    o.p_phenotyped = 0.85;
    Family f;
    f.rows = testing_::random_pedigree(rng, o);
    f.classes = classes;
    const size_t n = f.rows.size();
    f.twin.assign(n, 0);
    f.cls.assign(n, 0);
    for (size_t i = 0; i < n; ++i) f.cls[i] = static_cast<int>(rng() % static_cast<unsigned>(classes));
    int group = 0;
    // Each row pairs with the first later full sib that is still free, then the break moves on to
    // the next row. Skipping rows already in a group keeps every group at exactly two: with three
    // sibs the first two pair up and the third stays single. Founders never pair, although their
    // parent columns are equal, because father == 0 is ruled out.
    for (size_t i = 0; i < n && group < 2; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const auto &a = f.rows[i], &b = f.rows[j];
            if (a.father == 0 || a.father != b.father || a.mother != b.mother || f.twin[i] || f.twin[j]) continue;
            f.twin[i] = f.twin[j] = ++group;
            break;
        }
    return f;
}

// Builds the library's pedigree from the rows. The id, parent and status columns point at vectors
// that die when this returns, while the caller goes on using the handle and must free it.
pedpoly_pedigree* make(const Family& f) {
    std::vector<int> id, father, mother, status;
    for (const auto& r : f.rows) {
        id.push_back(r.id);
        father.push_back(r.father);
        mother.push_back(r.mother);
        status.push_back(r.status);
    }
    // Zero-initialised, so a column not set below is null rather than garbage.
    pedpoly_pedigree_columns s{};
    s.n = static_cast<int>(id.size());
    s.id = id.data();
    s.father = father.data();
    s.mother = mother.data();
    s.status = status.data();
    s.twin = f.twin.data();
    s.liability = f.cls.data();
    s.n_classes = f.classes;
    pedpoly_pedigree* ped = nullptr;
    // EXPECT, because gtest's ASSERT macros return void and cannot be used in a function that
    // returns a value. On failure the null handle can reach the caller.
    EXPECT_EQ(pedpoly_pedigree_create(&s, &ped, nullptr), PEDPOLY_OK);
    return ped;
}

// Value of the polynomial's terms at pen, term by term, in long double.
long double literal_value(const std::vector<double>& coef, const std::vector<int>& expo, int classes, int base,
                          const double* pen) {
    long double sum = 0.0L;
    for (size_t t = 0; t < coef.size(); ++t) {
        long double m = coef[t];
        for (int c = 0; c < classes; ++c) {
            // Each term owns `classes` consecutive entries, one packed exponent triple per class.
            const int e = expo[static_cast<size_t>(classes) * t + static_cast<size_t>(c)];
            // The lowest digit is the exponent of genotype 0's penetrance. In base 5, e = 37
            // unpacks to 2, 2, 1, that is pen[0]^2 * pen[1]^2 * pen[2]. A zero digit gives a
            // factor of 1.
            const int digit[3] = {e % base, (e / base) % base, e / (base * base)};
            for (int g = 0; g < 3; ++g) m *= std::pow(static_cast<long double>(pen[3 * c + g]), digit[g]);
        }
        sum += m;
    }
    return sum;
}

TEST(TypedApiPolynomial, TwinsAndClassesAgreeWithTheGenotypeSum) {
    std::mt19937_64 rng(2026);
    // Staying away from 0 and 1 keeps the likelihood positive, so its logarithm and the
    // derivatives of that logarithm are finite.
    std::uniform_real_distribution<double> u(0.02, 0.98);
    int with_twins = 0;
    for (int trial = 0; trial < 36; ++trial) {
        // Cycles through 1, 2 and 3 classes, twelve trials of each.
        const int classes = 1 + trial % 3;
        const Family f = random_family(rng, classes);
        for (int t : f.twin) with_twins += t == 1 ? 1 : 0;
        pedpoly_pedigree* ped = make(f);
        ASSERT_NE(ped, nullptr);
        const double p = u(rng);
        pedpoly_polynomial* poly = nullptr;
        ASSERT_EQ(pedpoly_polynomial_create(ped, p, 0, &poly), PEDPOLY_OK) << "trial " << trial;
        pedpoly_evaluator* direct = nullptr;
        ASSERT_EQ(pedpoly_evaluator_create(ped, 0, &direct), PEDPOLY_OK);
        // Both the polynomial and the evaluator are used after this, so the test also relies on
        // neither needing the pedigree to stay alive.
        pedpoly_pedigree_free(ped);
        int got_classes = 0;
        ASSERT_EQ(pedpoly_polynomial_classes(poly, &got_classes), PEDPOLY_OK);
        EXPECT_EQ(got_classes, classes);
        int n_term = 0;
        ASSERT_EQ(pedpoly_polynomial_size(poly, &n_term, nullptr), PEDPOLY_OK);
        int k = 0;
        for (const auto& r : f.rows) k += r.status != 0 ? 1 : 0;
        // No exponent can exceed the k phenotyped rows, so k + 1 would be enough to keep the
        // digits apart; this base has one to spare.
        const int base = k + 2;
        std::vector<double> coef(static_cast<size_t>(n_term));
        std::vector<int> expo(static_cast<size_t>(n_term * classes));
        ASSERT_EQ(pedpoly_polynomial_terms(poly, base, coef.data(), expo.data(), n_term), PEDPOLY_OK);

        const size_t m = static_cast<size_t>(3 * classes);
        for (int point = 0; point < 3; ++point) {
            // The evaluator takes the allele frequency as a last coordinate after the m
            // penetrances. The polynomial had p fixed at creation, so it has only m derivatives
            // where the evaluator has m + 1.
            std::vector<double> x(m + 1);
            for (double& v : x) v = u(rng);
            x[m] = p;
            const long double exact = genotype_sum(f, p, x.data());
            double loglik = 0, bound = -1;
            std::vector<double> score(m), hessian(m * m);
            ASSERT_EQ(pedpoly_polynomial_evaluate(poly, x.data(), &loglik, score.data(), hessian.data(), &bound),
                      PEDPOLY_OK);
            // The relative error of L itself: expm1(ln L - ln exact) equals L / exact - 1, without
            // the cancellation of subtracting 1 from a number close to 1.
            const double err = std::fabs(std::expm1(static_cast<double>(loglik - std::log(exact))));
            EXPECT_LE(err, 1e-12) << "trial " << trial << " point " << point;
            EXPECT_LE(err, bound + 1e-15) << "its bound holds, trial " << trial;
            // Keeps the previous check meaningful, since a huge bound would hold for any error.
            EXPECT_LT(bound, 1e-10);
            const long double terms = literal_value(coef, expo, classes, base, x.data());
            EXPECT_NEAR(static_cast<double>(terms / exact), 1.0, 1e-11) << "the printed terms, trial " << trial;
            // The direct peel's ln L, gradient and Hessian in the penetrances.
            double direct_loglik = 0;
            std::vector<double> gradient(m + 1), h((m + 1) * (m + 1));
            ASSERT_EQ(pedpoly_evaluator_evaluate(direct, x.data(), 0, &direct_loglik, gradient.data(), h.data()),
                      PEDPOLY_OK);
            EXPECT_NEAR(loglik, direct_loglik, 1e-11);
            for (size_t j = 0; j < m; ++j) {
                EXPECT_NEAR(score[j], gradient[j], 1e-8 * (1 + std::fabs(gradient[j]))) << "trial " << trial;
                // The two matrices have different row lengths, m and m + 1, because the
                // evaluator's includes the frequency. With two classes m = 6, so entry (1, 2) is
                // hessian[8] but h[9]. The evaluator's last row and column are not compared.
                for (size_t l = 0; l < m; ++l)
                    EXPECT_NEAR(hessian[j * m + l], h[j * (m + 1) + l], 1e-7 * (1 + std::fabs(h[j * (m + 1) + l])));
            }
        }
        pedpoly_evaluator_free(direct);
        pedpoly_polynomial_free(poly);
    }
    EXPECT_GE(with_twins, 10) << "most families have a twin pair";
}

// A twin pair of opposite statuses in one class: L = sum_g P(g) pen_g (1 -
// pen_g) over the pair's one genotype, not the product of two sibs' marginals.
TEST(TypedApiPolynomial, TwinsShareOneGenotype) {
    Family f;
    f.rows = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 2}, {4, 1, 2, 0, 1}};
    f.twin = {0, 0, 1, 1};
    f.cls = {0, 0, 0, 0};
    pedpoly_pedigree* ped = make(f);
    pedpoly_polynomial* poly = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create(ped, 0.5, 0, &poly), PEDPOLY_OK);
    pedpoly_pedigree_free(ped);
    // Children of untyped parents at p = 1/2: genotype weights 1/4, 1/2, 1/4.
    const double pen[3] = {0.2, 0.5, 0.9};
    // Comes to 0.04 + 0.125 + 0.0225 = 0.1875. Treating the two as independent would give 0.525 *
    // 0.475 = 0.249375, so the check tells the two models apart.
    const double exact = 0.25 * 0.2 * 0.8 + 0.5 * 0.5 * 0.5 + 0.25 * 0.9 * 0.1;
    double loglik = 0;
    ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen, &loglik, nullptr, nullptr, nullptr), PEDPOLY_OK);
    EXPECT_NEAR(loglik, std::log(exact), 1e-14);
    pedpoly_polynomial_free(poly);
}

TEST(TypedApiPolynomial, UnlinkedIndividualsInEveryClass) {
    const std::vector<int> status = {2, 1, 0, 2, 1, 2};
    const std::vector<int> cls = {0, 1, 1, 2, 0, 1};
    // Genotype weights 0.1225, 0.455 and 0.4225, which sum to 1; that is why an unaffected
    // person's factor below can be written 1 - a.
    const double p = 0.35, q = 1 - p, w[3] = {p * p, 2 * p * q, q * q};
    pedpoly_polynomial* poly = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create_unlinked_classes(6, status.data(), cls.data(), 3, p, 0, &poly), PEDPOLY_OK);
    int classes = 0;
    pedpoly_polynomial_classes(poly, &classes);
    EXPECT_EQ(classes, 3);
    const double pen[9] = {0.1, 0.4, 0.8, 0.05, 0.3, 0.6, 0.2, 0.25, 0.9};
    double exact = 1.0;
    // Unrelated people are independent, so L is a product of one factor each. Row 0, affected in
    // class 0, has a = 0.01225 + 0.182 + 0.338 = 0.53225. The person of status 0 contributes
    // nothing.
    for (size_t r = 0; r < status.size(); ++r) {
        if (status[r] == 0) continue;
        double a = 0;
        for (int g = 0; g < 3; ++g) a += w[g] * pen[3 * cls[r] + g];
        exact *= status[r] == 2 ? a : 1 - a;
    }
    double loglik = 0, score[9], bound = 0;
    ASSERT_EQ(pedpoly_polynomial_evaluate(poly, pen, &loglik, score, nullptr, &bound), PEDPOLY_OK);
    EXPECT_NEAR(loglik, std::log(exact), 1e-13);
    EXPECT_TRUE(std::isinf(bound)) << "an expansion's rounding is not certified";
    // d ln L / d pen[3c+g] = sum over the phenotyped of class c of +-w_g / their factor.
    for (int c = 0; c < 3; ++c)
        for (int g = 0; g < 3; ++g) {
            double d = 0;
            // Class 0 holds row 0, affected, and row 4, unaffected, with the same a = 0.53225. For
            // genotype 0 the slope is 0.1225 / 0.53225 - 0.1225 / 0.46775, about -0.032.
            for (size_t r = 0; r < status.size(); ++r) {
                if (status[r] == 0 || cls[r] != c) continue;
                double a = 0;
                for (int h = 0; h < 3; ++h) a += w[h] * pen[3 * c + h];
                d += status[r] == 2 ? w[g] / a : -w[g] / (1 - a);
            }
            EXPECT_NEAR(score[3 * c + g], d, 1e-12) << c << g;
        }
    pedpoly_polynomial_free(poly);

    // One class: the same terms, bit for bit, as the one-class entry.
    pedpoly_polynomial *one = nullptr, *same = nullptr;
    ASSERT_EQ(pedpoly_polynomial_create_unlinked(6, status.data(), p, 0, &one), PEDPOLY_OK);
    // With a single class the class column may be null.
    ASSERT_EQ(pedpoly_polynomial_create_unlinked_classes(6, status.data(), nullptr, 1, p, 0, &same), PEDPOLY_OK);
    int n1 = 0, n2 = 0;
    pedpoly_polynomial_size(one, &n1, nullptr);
    pedpoly_polynomial_size(same, &n2, nullptr);
    ASSERT_EQ(n1, n2);
    std::vector<double> c1(static_cast<size_t>(n1)), c2(c1.size());
    std::vector<int> e1(c1.size()), e2(c1.size());
    pedpoly_polynomial_terms(one, 5, c1.data(), e1.data(), n1);
    pedpoly_polynomial_terms(same, 5, c2.data(), e2.data(), n2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(e1, e2);
    pedpoly_polynomial_free(one);
    pedpoly_polynomial_free(same);

    // Refusals.
    pedpoly_polynomial* none = nullptr;
    // Classes are 0-based, so with three of them the 3 in the second row is the first value out of
    // range.
    const std::vector<int> bad_class = {0, 3, 1, 0, 0, 0};
    EXPECT_EQ(pedpoly_polynomial_create_unlinked_classes(6, status.data(), bad_class.data(), 3, p, 0, &none),
              PEDPOLY_ERR_BAD_CLASS);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(pedpoly_polynomial_create_unlinked_classes(6, status.data(), cls.data(), 0, p, 0, &none),
              PEDPOLY_ERR_BAD_ARGUMENT);
    const std::vector<int> bad_status = {2, 3, 0, 0, 0, 0};
    EXPECT_EQ(pedpoly_polynomial_create_unlinked_classes(6, bad_status.data(), cls.data(), 3, p, 0, &none),
              PEDPOLY_ERR_BAD_STATUS);
    // The same data was accepted above with 0 in this place; a cap of 2 terms is too small for it.
    EXPECT_EQ(pedpoly_polynomial_create_unlinked_classes(6, status.data(), cls.data(), 3, p, 2, &none),
              PEDPOLY_ERR_TOO_COMPLEX);
    EXPECT_EQ(pedpoly_polynomial_create_unlinked_classes(6, status.data(), cls.data(), 3, 1.5, 0, &none),
              PEDPOLY_ERR_BAD_FREQUENCY);
}

TEST(TypedApiPolynomial, SeveralClassesPackEveryClassAndCheckTheBase) {
    std::mt19937_64 rng(5);
    const Family f = random_family(rng, 2);
    pedpoly_pedigree* ped = make(f);
    pedpoly_pedigree_info info{};
    pedpoly_pedigree_describe(ped, &info);
    pedpoly_polynomial* poly = nullptr;
    // A cap of one term is refused, while 0 accepts the same pedigree on the next line, so 0 does
    // not mean a cap of zero terms.
    EXPECT_EQ(pedpoly_polynomial_create(ped, 0.3, 1, &poly), PEDPOLY_ERR_TOO_COMPLEX);
    ASSERT_EQ(pedpoly_polynomial_create(ped, 0.3, 0, &poly), PEDPOLY_OK);
    pedpoly_pedigree_free(ped);
    int n_term = 0;
    pedpoly_polynomial_size(poly, &n_term, nullptr);
    EXPECT_LE(n_term, info.term_bound);
    std::vector<double> coef(static_cast<size_t>(n_term));
    std::vector<int> small(2 * coef.size()), large(2 * coef.size());
    const int k = info.phenotyped;
    // An exponent can reach k, and in base k that digit would be confused with a carry: 4 in base
    // 4 looks like a 1 in the next place. The smallest usable base is therefore k + 1.
    EXPECT_EQ(pedpoly_polynomial_terms(poly, k, coef.data(), small.data(), n_term), PEDPOLY_ERR_BAD_BASE);
    // A buffer one term short is refused.
    EXPECT_EQ(pedpoly_polynomial_terms(poly, k + 1, coef.data(), small.data(), n_term - 1), PEDPOLY_ERR_BAD_ARGUMENT);
    ASSERT_EQ(pedpoly_polynomial_terms(poly, k + 1, coef.data(), small.data(), n_term), PEDPOLY_OK);
    ASSERT_EQ(pedpoly_polynomial_terms(poly, 50, coef.data(), large.data(), n_term), PEDPOLY_OK);
    const int B = k + 1;
    for (size_t i = 0; i < large.size(); ++i) {
        const int e = small[i], E = large[i];
        // Unpacks the base 50 value and repacks it in base B, which must give the other packing.
        // With B = 5, E = 2552 has digits 2, 1, 1 and so e = 2 + 5 + 25 = 32.
        EXPECT_EQ(E % 50 + B * ((E / 50) % 50) + B * B * (E / 2500), e);
        EXPECT_LE(E % 50 + (E / 50) % 50 + E / 2500, k) << "each class's degree is at most the phenotyped count";
    }
    // Several classes take 3 penetrances each: a bad one anywhere is refused.
    double pen[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 1.5};
    double loglik = 0;
    EXPECT_EQ(pedpoly_polynomial_evaluate(poly, pen, &loglik, nullptr, nullptr, nullptr), PEDPOLY_ERR_BAD_PENETRANCE);
    // The refused call must leave the handle usable, so the same polynomial is evaluated again
    // with the value corrected.
    pen[5] = 0.6;
    EXPECT_EQ(pedpoly_polynomial_evaluate(poly, pen, &loglik, nullptr, nullptr, nullptr), PEDPOLY_OK);
    EXPECT_TRUE(std::isfinite(loglik));
    pedpoly_polynomial_free(poly);
}

// A forced polynomial over the term limit: the analysis says the term limit
// refuses it (its direct plan fits the budget), with the figures.
TEST(TypedApiAnalysis, TermLimitSaysWhenItRefusesAForcedPolynomial) {
    // A sibship of 12 phenotyped children: 12 + 2 parents.
    std::vector<int> id, father, mother, status;
    for (int i = 1; i <= 14; ++i) {
        id.push_back(i);
        father.push_back(i > 2 ? 1 : 0);
        mother.push_back(i > 2 ? 2 : 0);
        // Children alternate between status 2 for odd ids and 1 for even ids, six of each; the
        // parents are unphenotyped.
        status.push_back(i > 2 ? 1 + i % 2 : 0);
    }
    pedpoly_pedigree_columns s{};
    s.n = 14;
    s.id = id.data();
    s.father = father.data();
    s.mother = mother.data();
    s.status = status.data();
    s.n_classes = 1;
    const int unlinked_status[2] = {2, 1};
    // 455, the number of exponent triples with a sum of at most 12, one unit of degree per
    // phenotyped child: C(15, 3). It is well over the cap of 100 set below.
    const long long bound = 13LL * 14 * 15 / 6;
    for (pedpoly_method method : {PEDPOLY_METHOD_POLYNOMIAL, PEDPOLY_METHOD_AUTO, PEDPOLY_METHOD_DIRECT}) {
        pedpoly_analysis_options o;
        pedpoly_analysis_options_default(&o);
        o.method = method;
        o.max_terms = 100;
        pedpoly_analysis* a = nullptr;
        ASSERT_EQ(pedpoly_analysis_create(1, &o, &a), PEDPOLY_OK);
        ASSERT_EQ(pedpoly_analysis_add_columns(a, &s, nullptr), PEDPOLY_OK);
        // Items are indexed in the order they are added: the sibship is 0 and this unlinked pair
        // is 1, so index 2 below is out of range.
        ASSERT_EQ(pedpoly_analysis_add_unlinked(a, 2, unlinked_status, nullptr, nullptr, nullptr), PEDPOLY_OK);
        long long terms = 0, limit = 0;
        // The figures are the same for all three methods; only the returned code depends on
        // whether the polynomial was forced.
        const int code = pedpoly_analysis_term_limit(a, 0, &terms, &limit);
        EXPECT_EQ(terms, bound);
        EXPECT_EQ(limit, 100);
        EXPECT_EQ(pedpoly_analysis_term_limit(a, 1, nullptr, nullptr), PEDPOLY_OK) << "closed form: no limit";
        EXPECT_EQ(pedpoly_analysis_term_limit(a, 2, &terms, &limit), PEDPOLY_ERR_BAD_ARGUMENT);
        EXPECT_EQ(pedpoly_analysis_term_limit(nullptr, 0, &terms, &limit), PEDPOLY_ERR_BAD_ARGUMENT);
        pedpoly_peel_estimate e{};
        ASSERT_EQ(pedpoly_analysis_estimate(a, 0, &e, nullptr, 0), PEDPOLY_OK);
        EXPECT_EQ(e.within_budget, 1);
        int codes[2] = {9, 9};
        // Fills one code per item. The forced sibship makes the overall result an error, yet the
        // unlinked pair still gets PEDPOLY_OK, so one refusal does not spoil the other item.
        const int prepared = pedpoly_analysis_prepare_each(a, codes);
        if (method == PEDPOLY_METHOD_POLYNOMIAL) {
            EXPECT_EQ(code, PEDPOLY_ERR_TOO_COMPLEX);
            EXPECT_EQ(prepared, PEDPOLY_ERR_TOO_COMPLEX);
            EXPECT_EQ(codes[0], PEDPOLY_ERR_TOO_COMPLEX) << "what the term limit says is what preparing does";
        } else {
            EXPECT_EQ(code, PEDPOLY_OK);
            EXPECT_EQ(prepared, PEDPOLY_OK);
        }
        EXPECT_EQ(codes[1], PEDPOLY_OK);
        pedpoly_analysis_free(a);
    }
}

}  // namespace

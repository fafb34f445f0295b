// ln L with a bound on the relative error of L: the ln L part is exactly the
// plain evaluation, and the bound holds against exact rational arithmetic
// (polynomials with exact rational coefficients, rounded to double, evaluated
// exactly at the double penetrances) without being pessimistic by more than a
// few orders of magnitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "evaluation/evaluation.h"
#include "support/literal_evaluation.h"

#ifdef PEDPOLY_HAVE_GMP
#include <gmpxx.h>
#endif

namespace {

using pedpoly::evaluation::log_likelihood;
using pedpoly::evaluation::log_likelihood_with_bound;
using pedpoly::testing::bit_identical;
using pedpoly::testing::CoefficientKind;
using pedpoly::testing::PackedPolynomial;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kU = 0x1p-53;

struct Bounded {
    double log_l, rel;
};

Bounded eval(const double* pen, const PackedPolynomial& p) {
    double out[2] = {0, 0};
    log_likelihood_with_bound(pen, p.coef.data(), p.expo.data(), p.base, p.size(), out);
    return {out[0], out[1]};
}

TEST(LikelihoodBound, LogPartIsThePlainEvaluation) {
    std::mt19937_64 rng(17);
    const CoefficientKind kinds[] = {CoefficientKind::positive, CoefficientKind::alternating,
                                     CoefficientKind::mixed};
    const double points[][3] = {{0.1, 0.5, 0.9}, {0.0, 0.3, 0.6}, {0, 0, 0}, {1, 1, 1}};
    for (int rep = 0; rep < 300; ++rep) {
        pedpoly::testing::RandomPolynomialOptions opt;
        opt.base = 1 + rep % 70;
        opt.max_c = rep % 2 ? opt.base - 1 : 40;
        opt.max_run = 1 + rep % 9;
        opt.kind = kinds[rep % 3];
        PackedPolynomial p = pedpoly::testing::random_sorted_polynomial(opt, rng);
        if (rep % 5 == 4) p = pedpoly::testing::shuffled(p, rng);
        for (const auto& pen : points) {
            const double plain = log_likelihood(pen, p.coef.data(), p.expo.data(), p.base, p.size());
            const Bounded b = eval(pen, p);
            ASSERT_TRUE(bit_identical(b.log_l, plain)) << rep;
            EXPECT_FALSE(std::isnan(b.rel));
            EXPECT_GE(b.rel, 0.0);
        }
    }
}

TEST(LikelihoodBound, PositiveTermsGiveASmallBound) {
    std::mt19937_64 rng(23);
    for (int k : {0, 3, 20, 60}) {
        const PackedPolynomial p =
            pedpoly::testing::simplex_polynomial(k, CoefficientKind::positive, rng);
        const double pen[3] = {0.2, 0.5, 0.7};
        const Bounded b = eval(pen, p);
        // Without cancellation the bound is a small multiple of n u.
        EXPECT_GT(b.rel, 0.0);
        EXPECT_LT(b.rel, 30.0 * (p.size() + 10) * kU) << "k " << k << " n " << p.size();
    }
}

TEST(LikelihoodBound, UncertifiableOrUnusableCases) {
    struct Case {
        const char* name;
        PackedPolynomial p;
        double pen[3];
        double log_l;  // NaN: any NaN
        double rel;
    };
    const Case cases[] = {
        {"empty", {{}, {}, 10}, {0.5, 0.5, 0.5}, -kInf, kInf},
        {"exact cancellation", {{1.0, -1.0}, {0, 1}, 10}, {1.0, 0.5, 0.5}, -kInf, kInf},
        {"zero polynomial", {{0.0}, {0}, 10}, {0.5, 0.5, 0.5}, -kInf, kInf},
        {"NaN penetrance", {{1.0, 1.0}, {0, 1}, 10}, {NAN, 0.5, 0.5}, NAN, kInf},
        {"overflow", {{1e300, 1e300}, {0, 9}, 10}, {1e40, 0.5, 0.5}, kInf, kInf},
        {"base zero", {{1.0}, {0}, 0}, {0.5, 0.5, 0.5}, NAN, NAN},
        {"negative base", {{1.0}, {0}, -3}, {0.5, 0.5, 0.5}, NAN, NAN},
    };
    for (const Case& k : cases) {
        const Bounded b = eval(k.pen, k.p);
        EXPECT_TRUE(bit_identical(b.log_l, k.log_l)) << k.name << ": " << b.log_l;
        EXPECT_TRUE(bit_identical(b.rel, k.rel)) << k.name << ": " << b.rel;
    }
    double out[2] = {0, 0};
    const double pen[3] = {0.5, 0.5, 0.5};
    const double coef[1] = {1.0};
    const int expo[1] = {0};
    log_likelihood_with_bound(pen, coef, expo, 10, -4, out);
    EXPECT_EQ(out[0], -kInf);
    EXPECT_EQ(out[1], kInf);
    log_likelihood_with_bound(nullptr, coef, expo, 10, 1, out);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
    log_likelihood_with_bound(pen, coef, expo, 10, 1, nullptr);  // nowhere to write
}

TEST(LikelihoodBound, ExactConstantIsCertifiedTightly) {
    // One exact term: only the coefficient rounding and the slack remain.
    const PackedPolynomial p{{0.75}, {0}, 10};
    const double pen[3] = {0.4, 0.4, 0.4};
    const Bounded b = eval(pen, p);
    EXPECT_GT(b.rel, 0.0);
    EXPECT_LT(b.rel, 8 * kU);
}

#ifdef PEDPOLY_HAVE_GMP

using Key = std::tuple<int, int, int>;
using ExactPolynomial = std::map<Key, mpq_class>;

mpq_class power(const mpq_class& x, int k) {
    mpq_class r;
    mpz_pow_ui(r.get_num_mpz_t(), x.get_num_mpz_t(), static_cast<unsigned long>(k));
    mpz_pow_ui(r.get_den_mpz_t(), x.get_den_mpz_t(), static_cast<unsigned long>(k));
    r.canonicalize();
    return r;
}

// The double nearest to q (mpq_get_d truncates, so look at both neighbours).
double nearest_double(const mpq_class& q) {
    const double t = q.get_d();
    double best = t;
    mpq_class best_gap = abs(mpq_class(t) - q);
    for (double c : {std::nextafter(t, kInf), std::nextafter(t, -kInf)}) {
        if (!std::isfinite(c)) continue;
        const mpq_class gap = abs(mpq_class(c) - q);
        if (gap < best_gap) {
            best = c;
            best_gap = gap;
        }
    }
    return best;
}

struct Check {
    double true_rel;  // |L~ - L| / |L| of the exact-coefficient polynomial
    double bound;
    bool holds;
};

Check check(const ExactPolynomial& exact, const double pen[3]) {
    int base = 1;
    for (const auto& [key, c] : exact)
        base = std::max({base, std::get<0>(key) + 1, std::get<1>(key) + 1, std::get<2>(key) + 1});
    PackedPolynomial p;
    p.base = base;
    std::vector<std::pair<int, mpq_class>> sorted;
    for (const auto& [key, c] : exact) {
        const auto [a, b, cc] = key;
        sorted.emplace_back(a + b * base + cc * base * base, c);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    mpq_class value = 0;
    const mpq_class q0(pen[0]), q1(pen[1]), q2(pen[2]);
    for (const auto& [e, c] : sorted) {
        p.expo.push_back(e);
        p.coef.push_back(nearest_double(c));
        const auto d = pedpoly::evaluation::decode_exponent(e, base);
        value += c * power(q0, d.a) * power(q1, d.b) * power(q2, d.c);
    }
    const double computed =
        pedpoly::evaluation::likelihood(pen, p.coef.data(), p.expo.data(), p.base, p.size());
    const Bounded b = eval(pen, p);
    EXPECT_TRUE(bit_identical(b.log_l, std::log(computed)));
    Check out{kInf, b.rel, true};
    if (value == 0) {
        out.holds = b.rel == kInf;  // nothing can certify a zero value
        return out;
    }
    const mpq_class rel = abs(mpq_class(computed) - value) / abs(value);
    out.true_rel = rel.get_d();
    out.holds = b.rel == kInf || rel <= mpq_class(b.rel);
    return out;
}

mpq_class random_rational(std::mt19937_64& rng, long max_num, long max_den) {
    std::uniform_int_distribution<long> num(-max_num, max_num), den(1, max_den);
    mpq_class q(num(rng), den(rng));
    q.canonicalize();
    return q;
}

double random_penetrance(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> pick(0, 19);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    switch (pick(rng)) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return 0.5;
        default: return unit(rng);
    }
}

// Expansion in the monomial basis of prod_j (alpha_j - beta_j * m_j).
ExactPolynomial expand(const std::vector<std::tuple<mpq_class, mpq_class, Key>>& factors) {
    ExactPolynomial p{{Key{0, 0, 0}, mpq_class(1)}};
    for (const auto& [alpha, beta, d] : factors) {
        ExactPolynomial next;
        for (const auto& [key, c] : p) {
            next[key] += alpha * c;
            const Key up{std::get<0>(key) + std::get<0>(d), std::get<1>(key) + std::get<1>(d),
                         std::get<2>(key) + std::get<2>(d)};
            next[up] -= beta * c;
        }
        p.clear();
        for (auto& [key, c] : next)
            if (c != 0) p.emplace(key, c);
    }
    if (p.empty()) p.emplace(Key{0, 0, 0}, mpq_class(0));
    return p;
}

struct Tally {
    std::vector<double> ratios;  // bound / true error, true error above 1e-12
    std::vector<double> all_ratios;
    int cases = 0, infinite = 0, violations = 0, pessimistic = 0;
    double worst_true = 0;

    void add(const Check& c) {
        ++cases;
        if (!c.holds) ++violations;
        if (c.bound == kInf) {
            ++infinite;
            return;
        }
        if (c.true_rel > 0) all_ratios.push_back(c.bound / c.true_rel);
        if (c.true_rel > 1e-12) {
            ratios.push_back(c.bound / c.true_rel);
            worst_true = std::max(worst_true, c.true_rel);
            if (c.bound > 1e4 * c.true_rel) ++pessimistic;
        }
    }
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

std::string quantiles(const std::vector<double>& v) {
    if (v.empty()) return "none";
    auto at = [&](double q) { return quantile(v, q); };
    char buf[256];
    std::snprintf(buf, sizeof buf, "n=%zu min=%.3g p10=%.3g median=%.3g p90=%.3g p99=%.3g max=%.3g",
                  v.size(), at(0), at(0.1), at(0.5), at(0.9), at(0.99), at(1));
    return buf;
}

void report(const char* name, const Tally& t) {
    std::printf("[%s] cases=%d infinite=%d violations=%d\n", name, t.cases, t.infinite,
                t.violations);
    std::printf("[%s] bound/true, true > 1e-12: %s (worst true %.3g, above 1e4: %d)\n", name,
                quantiles(t.ratios).c_str(), t.worst_true, t.pessimistic);
    std::printf("[%s] bound/true, true > 0:     %s\n", name, quantiles(t.all_ratios).c_str());
}

TEST(LikelihoodBound, HoldsOnRandomRationalPolynomials) {
    std::mt19937_64 rng(4242);
    Tally tally;
    for (int rep = 0; rep < 3000; ++rep) {
        const int max_digit = 1 + rep % 7;
        std::uniform_int_distribution<int> digit(0, max_digit);
        std::uniform_int_distribution<int> count(1, 30);
        ExactPolynomial exact;
        const int n = count(rng);
        const bool alternating = rep % 3 == 0;
        for (int i = 0; i < n; ++i) {
            const Key k{digit(rng), digit(rng), digit(rng)};
            mpq_class c = abs(random_rational(rng, 1000000, 999983));
            if (c == 0) c = mpq_class(1, 7);
            const int degree = std::get<0>(k) + std::get<1>(k) + std::get<2>(k);
            const bool negative = alternating ? degree % 2 == 1 : rng() % 2 == 0;
            exact[k] = negative ? mpq_class(-c) : c;
        }
        double pen[3] = {random_penetrance(rng), random_penetrance(rng), random_penetrance(rng)};
        if (alternating) {  // close to 1, where alternating signs cancel most
            std::uniform_real_distribution<double> near(0.6, 1.0);
            for (double& x : pen) x = near(rng);
        }
        const Check c = check(exact, pen);
        EXPECT_TRUE(c.holds) << "rep " << rep << " true " << c.true_rel << " bound " << c.bound;
        tally.add(c);
    }
    report("random", tally);
    EXPECT_EQ(tally.violations, 0);
}

bool power_of_two(const mpz_class& z) { return mpz_popcount(z.get_mpz_t()) == 1; }

// Products of factors (root - pen[k]) expanded in the monomial basis and
// evaluated near their roots: alternating signs, a large condition number and
// a true error far above u. With dyadic roots every coefficient of a factor
// is an exact power-of-two multiple of another, so rounding errors repeat
// exactly across the factor's terms and its cancellation is exact: no bound
// that takes errors as independent can follow that, so those are only checked
// for soundness.
Tally cancellation_cases(bool dyadic_roots, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Tally tally;
    const Key monomials[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::uniform_int_distribution<int> den(3, 97), exponent(2, 6);
    std::uniform_real_distribution<double> log_gap(-4.0, -0.7);
    std::uniform_int_distribution<int> multiplicity(0, 4);
    for (int rep = 0; rep < count; ++rep) {
        std::vector<std::tuple<mpq_class, mpq_class, Key>> factors;
        double pen[3];
        for (int k = 0; k < 3; ++k) {
            mpq_class root;
            do {
                const int q = dyadic_roots ? 1 << exponent(rng) : den(rng);
                std::uniform_int_distribution<int> num(1, q - 1);
                root = mpq_class(num(rng), q);
                root.canonicalize();
            } while (power_of_two(root.get_den()) != dyadic_roots);
            const double gap = std::pow(10.0, log_gap(rng)) * (rng() % 2 ? 1 : -1);
            pen[k] = std::clamp(root.get_d() + gap, 0.001, 0.999);
            for (int m = multiplicity(rng); m > 0; --m)
                factors.emplace_back(root, mpq_class(1), monomials[k]);
        }
        // Well-conditioned factors in products of penetrances vary the runs.
        if (rep % 2 == 0) factors.emplace_back(mpq_class(5, 3), mpq_class(-2, 7), Key{1, 1, 0});
        if (rep % 3 == 0) factors.emplace_back(mpq_class(11, 13), mpq_class(-1, 3), Key{2, 0, 1});
        const Check c = check(expand(factors), pen);
        EXPECT_TRUE(c.holds) << "rep " << rep << " true " << c.true_rel << " bound " << c.bound;
        tally.add(c);
    }
    return tally;
}

TEST(LikelihoodBound, HoldsUnderHeavyCancellation) {
    const Tally tally = cancellation_cases(false, 2000, 8080);
    report("cancellation", tally);
    EXPECT_EQ(tally.violations, 0);
    // Large true errors were seen, and the bound stayed within a few orders of
    // magnitude of them. A true error can come out small by chance (its
    // rounding errors happen to cancel), so the criterion is on the
    // distribution: the median and the 99th percentile of bound / true.
    EXPECT_GT(tally.worst_true, 1e-6);
    ASSERT_GT(tally.ratios.size(), 500u);
    EXPECT_LT(quantile(tally.ratios, 0.5), 1e2);
    EXPECT_LT(quantile(tally.ratios, 0.99), 1e4);
    EXPECT_LT(tally.pessimistic, static_cast<int>(tally.ratios.size() / 100));
}

TEST(LikelihoodBound, HoldsWhenRoundingErrorsAreCorrelated) {
    const Tally tally = cancellation_cases(true, 500, 909);
    report("dyadic roots", tally);
    EXPECT_EQ(tally.violations, 0);
}

TEST(LikelihoodBound, HoldsWhenPowersUnderflow) {
    // Penetrances whose powers fall into the subnormals or to zero.
    std::mt19937_64 rng(99);
    Tally tally;
    const double tiny[] = {1e-110, 3e-160, 1e-200, 2e-300, 5e-320};
    for (int rep = 0; rep < 600; ++rep) {
        std::uniform_int_distribution<int> digit(0, 4);
        ExactPolynomial exact;
        for (int i = 0; i < 12; ++i)
            exact[Key{digit(rng), digit(rng), digit(rng)}] = random_rational(rng, 1000, 999);
        if (rep % 2 == 0) exact.erase(Key{0, 0, 0});  // no constant term to dominate
        if (exact.empty()) exact[Key{1, 1, 1}] = 1;
        double pen[3] = {tiny[rep % 5], random_penetrance(rng), tiny[(rep / 5) % 5]};
        if (rep % 7 == 0) pen[1] = tiny[rep % 3];
        const Check c = check(exact, pen);
        EXPECT_TRUE(c.holds) << "rep " << rep << " true " << c.true_rel << " bound " << c.bound;
        tally.add(c);
    }
    report("underflow", tally);
    EXPECT_EQ(tally.violations, 0);
    // Absolute errors near the subnormals are charged a few times over, no more.
    EXPECT_LT(quantile(tally.ratios, 0.99), 1e4);
}

#endif  // PEDPOLY_HAVE_GMP

}  // namespace

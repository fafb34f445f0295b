// The peel's polynomial value (one term in place, more in one block) against
// the record operations it stands for: every operation gives the record's
// terms bit for bit, on random polynomials of every size the value stores
// differently (none, one term, a few, more than a sum merges on the stack),
// with cancellations, and the stores' cells read and release like records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "classic/polynomial_value.h"
#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"
#include "support/polynomial_builders.h"
#include "pedpoly_blocks.h"

namespace {

using pedpoly::classic::PolyValue;
using pedpoly::classic::PolyView;
using pedpoly::testing::set_terms;
using pedpoly::testing::Terms;
using pedpoly::testing::terms_of;

// A record that owns its arrays.
struct Record {
    Polynomial p{nullptr, nullptr, 0};
    Record() = default;
    explicit Record(const Terms& t) {
        if (!t.empty()) set_terms(&p, t);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { pedpoly::polynomial::release(&p); }
};

// Bits, not values: -0.0 and +0.0 differ, and so would any rounding.
void expect_same_terms(const Terms& want, const Polynomial& got, const std::string& what) {
    const Terms have = terms_of(got);
    ASSERT_EQ(want.size(), have.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].second, have[i].second) << what << " term " << i;
        EXPECT_EQ(0, std::memcmp(&want[i].first, &have[i].first, sizeof(double)))
            << what << " term " << i << ": " << want[i].first << " against " << have[i].first;
    }
}

// Ascending exponents over a small range (so products meet on many
// exponents), coefficients from a few values so that sums cancel exactly.
Terms random_terms(std::mt19937_64& rng, int max_terms) {
    static const double values[] = {0.25, -0.25, 0.5, 1.0, -1.0, 0.1, 0.3, -0.7, 1e-300, 3.0};
    const int n = static_cast<int>(rng() % static_cast<unsigned>(max_terms + 1));
    Terms t;
    int e = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
        t.emplace_back(values[rng() % 10], e);
        e += 1 + static_cast<int>(rng() % 3);
    }
    return t;
}

PolyValue value_of(const Terms& t) {
    Record r(t);
    return PolyValue(PolyView(r.p));
}

Terms record_terms(const Polynomial& p) { return p.n_term > 0 ? terms_of(p) : Terms{}; }

TEST(PeelValue, SumProductAndPenetranceGiveTheRecordsTermsBitForBit) {
    std::mt19937_64 rng(2026);
    for (int round = 0; round < 3000; ++round) {
        const int size = round % 3 == 0 ? 2 : (round % 3 == 1 ? 8 : 40);
        Terms t[4];
        for (Terms& x : t) x = random_terms(rng, size);
        const std::string what = "round " + std::to_string(round);

        // Sum of four (empty inputs included).
        {
            Record r[4] = {Record(t[0]), Record(t[1]), Record(t[2]), Record(t[3])};
            const PolynomialIndividual in{{r[0].p, r[1].p, r[2].p, r[3].p}};
            Record want;
            pedpoly::polynomial::sum4(&in, &want.p);
            const PolyValue got =
                PolyValue::sum4(value_of(t[0]), value_of(t[1]), value_of(t[2]), value_of(t[3]));
            expect_same_terms(record_terms(want.p), got.record(), what + " sum4");
        }
        // Product, from the values and from records.
        {
            Record a(t[0]), b(t[1]);
            Record want;
            pedpoly::polynomial::product(&a.p, &b.p, &want.p);
            const PolyValue got = value_of(t[0]) * value_of(t[1]);
            expect_same_terms(record_terms(want.p), got.record(), what + " product");
            EXPECT_EQ(want.p.n_term, got.terms()) << what;
            PolyValue in_place = value_of(t[0]);
            in_place *= PolyView(b.p);
            expect_same_terms(record_terms(want.p), in_place.record(), what + " *=");
        }
        // Penetrance factors, every status and genotype code (invalid ones too).
        for (int status = 0; status <= 3; ++status) {
            for (int genotype = 0; genotype <= 5; ++genotype) {
                Record want(t[2]);
                pedpoly::polynomial::penetrance(status, genotype, &want.p, 5);
                PolyValue got = value_of(t[2]);
                got.multiply_penetrance(status, genotype, 5);
                expect_same_terms(record_terms(want.p), got.record(),
                                  what + " penetrance " + std::to_string(status) + "/" + std::to_string(genotype));
            }
        }
        // Scaling keeps the terms, zero coefficients included.
        {
            Record want(t[3]);
            for (int i = 0; i < want.p.n_term; ++i) want.p.coef[i] *= 0.5;
            PolyValue got = value_of(t[3]);
            got.scale(0.5);
            expect_same_terms(record_terms(want.p), got.record(), what + " scale");
        }
    }
}

TEST(PeelValue, CopiesMovesAndTakenRecordsKeepTheTerms) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        const Terms t = random_terms(rng, round % 2 == 0 ? 1 : 30);
        const std::string what = "round " + std::to_string(round);
        PolyValue a = value_of(t);
        PolyValue b(a);                // copy
        PolyValue c(std::move(a));     // move leaves a empty
        EXPECT_EQ(0, a.terms()) << what;
        a = c;                         // copy assignment
        PolyValue& same = b;
        b = std::move(same);           // self-move keeps it
        expect_same_terms(t, b.record(), what + " copy");
        expect_same_terms(t, c.record(), what + " move");
        expect_same_terms(t, a.record(), what + " assigned");
        Polynomial taken = c.take();   // malloc'd arrays for the exported records
        EXPECT_EQ(0, c.terms()) << what;
        expect_same_terms(t, taken, what + " taken");
        pedpoly::polynomial::release(&taken);
    }
    // A value's cell: not computed when empty, released back to empty.
    using Traits = pedpoly::classic::cell_traits<PolyValue>;
    PolyValue cell;
    EXPECT_FALSE(Traits::computed(cell));
    Traits::write(cell, PolyValue::term(0.0, 0));  // a computed zero is a value
    EXPECT_TRUE(Traits::computed(cell));
    Traits::release(cell);
    EXPECT_FALSE(Traits::computed(cell));
}

}  // namespace

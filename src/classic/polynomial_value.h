// Exact polynomials in the three penetrances as a number of the peel
// (general/peel_number.h). Every step is the polynomial operation kavro has
// always done (src/polynomial/, on records or on the same cores), so its
// results stay bit for bit.
//
// PolyValue owns its terms in 16 bytes: one term is kept in place (most slots
// of a large pedigree with few phenotyped people are constants, and a heap
// allocation would cost more than the term), more in one heap block of
// exactly the term count (coefficients, then exponents). No terms means not computed; a computed zero is the one term 0. A
// record held elsewhere (a store cell of the exported stores, a caller's
// output) is read through a PolyView, which every operation takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "classic/slot_store.h"
#include "polynomial/polynomial.h"
#include "polynomial/polynomial_internal.h"
#include "classic/pedigree_state.h"

namespace pedpoly::classic {

class PolyValue;

// A read-only look at terms owned elsewhere, as a record (the pointers of the
// owner's storage, valid while the owner is not changed).
struct PolyView {
    Polynomial rec;
    PolyView(const Polynomial& r) : rec(r) {}  // NOLINT: a record is read where a value is
    inline PolyView(const PolyValue& v);      // NOLINT
    int terms() const { return polynomial::detail::usable_terms(&rec); }
};

class PolyValue {
public:
    PolyValue() = default;  // no terms and no storage: not computed
    explicit PolyValue(PolyView v) { assign(v.rec.coef, v.rec.expo, static_cast<std::size_t>(v.terms())); }
    PolyValue(const PolyValue& o) : PolyValue(PolyView(o)) {}
    PolyValue(PolyValue&& o) noexcept { steal(o); }
    PolyValue& operator=(const PolyValue& o) {
        if (this != &o) {
            PolyValue copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    PolyValue& operator=(PolyValue&& o) noexcept {
        if (this != &o) {
            reset();
            steal(o);
        }
        return *this;
    }
    ~PolyValue() { reset(); }

    // The sum as the two-way form of the four-way merge.
    PolyValue& operator+=(PolyView o) {
        *this = sum4(*this, o, PolyValue(), PolyValue());
        return *this;
    }
    PolyValue& operator*=(PolyView o) {
        *this = product(*this, o);
        return *this;
    }
    // Coefficients times c in place; c = 0 keeps the terms, with zero coefficients.
    void scale(double c) {
        if (n_ == 1) {
            c1_ *= c;
            return;
        }
        double* coef = coefs();
        for (int i = 0; i < n_; ++i) coef[i] *= c;
    }

    // One four-way merge, as polynomial::sum4 does it; terms whose coefficients sum
    // to zero are dropped, and no terms at all give the one term 0.
    static PolyValue sum4(PolyView a, PolyView b, PolyView c, PolyView d) {
        const Polynomial in[4] = {a.rec, b.rec, c.rec, d.rec};
        const std::size_t total = static_cast<std::size_t>(a.terms()) + b.terms() + c.terms() + d.terms();
        PolyValue r;
        if (total <= kStackTerms) {
            double coef[kStackTerms];
            int expo[kStackTerms];
            r.store_merged(total > 0 ? polynomial::detail::merge_four(in, coef, expo) : 0, coef, expo);
            return r;
        }
        polynomial::detail::Scratch& s = polynomial::detail::scratch();
        double* coef = s.coef.reserve(total);
        int* expo = s.expo.reserve(total);
        if (coef != nullptr && expo != nullptr) r.store_merged(polynomial::detail::merge_four(in, coef, expo), coef, expo);
        s.coef.trim();
        s.expo.trim();
        return r;  // out of memory: left empty
    }

    // The product; a factor without terms gives none.
    static PolyValue product(PolyView a, PolyView b) {
        PolyValue r;
        const int na = a.terms(), nb = b.terms();
        if (na == 0 || nb == 0) return r;
        if (na == 1 && nb == 1) {
            r.set_one(a.rec.coef[0] * b.rec.coef[0],
                      polynomial::detail::narrow(static_cast<std::int64_t>(a.rec.expo[0]) + b.rec.expo[0]));
            return r;
        }
        if (na == 1 || nb == 1) {
            // The plain outer product, as polynomial::product forms it, straight into r.
            if (!r.make_block(static_cast<std::size_t>(na) * static_cast<std::size_t>(nb))) return r;
            double* coef = r.coefs();
            int* expo = r.expos();
            int k = 0;
            for (int i = 0; i < na; ++i) {
                for (int j = 0; j < nb; ++j) {
                    coef[k] = a.rec.coef[i] * b.rec.coef[j];
                    expo[k] = polynomial::detail::narrow(static_cast<std::int64_t>(a.rec.expo[i]) + b.rec.expo[j]);
                    ++k;
                }
            }
            return r;
        }
        std::size_t k = 0;
        polynomial::detail::Scratch& s = polynomial::detail::scratch();
        if (polynomial::detail::product_general_terms(&a.rec, &b.rec, &k)) r.assign(s.coef.data(), s.expo.data(), k);
        polynomial::detail::trim_product_scratch();
        return r;  // out of memory: left empty
    }

    // Times the penetrance factor of `status` at ordered genotype `genotype`
    // (exponents packed with `base`), as polynomial::penetrance does it.
    void multiply_penetrance(int status, int genotype, int base) {
        if (status == 0) return;
        if (n_ == 0) {
            set_one(0.0, 0);
            return;
        }
        std::int64_t step = 0;
        if (!polynomial::detail::genotype_step(genotype, base, &step)) return;
        if (status == 2) {
            polynomial::detail::shift_exponents(n_ == 1 ? &e1_ : expos(), n_, step);
        } else if (status == 1 && n_ == 1) {
            double coef[2];
            int expo[2];
            store_merged(polynomial::detail::unaffected_terms(&c1_, &e1_, 1, step, coef, expo), coef, expo);
        } else if (status == 1) {
            polynomial::detail::Scratch& s = polynomial::detail::scratch();
            const std::size_t bound = 2 * static_cast<std::size_t>(n_);
            double* coef = s.coef.reserve(bound);
            int* expo = s.expo.reserve(bound);
            if (coef == nullptr || expo == nullptr) reset();  // out of memory: not computed
            else store_merged(polynomial::detail::unaffected_terms(coefs(), expos(), n_, step, coef, expo), coef, expo);
            s.coef.trim();
            s.expo.trim();
        }
    }

    // One term c at packed exponent e.
    static PolyValue term(double c, int e) {
        PolyValue r;
        r.set_one(c, e);
        return r;
    }

    int terms() const { return n_; }
    // The terms as a record that points into this value (for reading).
    Polynomial record() const {
        if (n_ == 1) return Polynomial{const_cast<double*>(&c1_), const_cast<int*>(&e1_), 1};
        if (n_ == 0) return Polynomial{nullptr, nullptr, 0};
        return Polynomial{coefs(), expos(), n_};
    }
    // Gives the terms to the caller as a record of two malloc'd arrays; this
    // value is left empty. Memory that runs out leaves the record empty.
    Polynomial take() {
        Polynomial r{nullptr, nullptr, 0};
        if (n_ > 0) {
            const Polynomial mine = record();
            polynomial::detail::store_terms(&r, mine.coef, mine.expo, static_cast<std::size_t>(n_));
        }
        reset();
        return r;
    }

private:
    // Up to this many input terms a sum is merged on the stack.
    static constexpr std::size_t kStackTerms = 16;

    void set_one(double c, int e) {
        reset();
        c1_ = c;
        e1_ = e;
        n_ = 1;
    }
    // The result of a merge: its k terms, or the one term 0 when none is left.
    void store_merged(std::size_t k, const double* coef, const int* expo) {
        if (k == 0) set_one(0.0, 0);
        else assign(coef, expo, k);
    }
    // Copies n terms in (none: empty); memory that runs out leaves it empty.
    void assign(const double* coef, const int* expo, std::size_t n) {
        reset();
        if (n == 0) return;
        if (n == 1) {
            set_one(coef[0], expo[0]);
            return;
        }
        if (!make_block(n)) return;
        std::memcpy(coefs(), coef, n * sizeof(double));
        std::memcpy(expos(), expo, n * sizeof(int));
    }
    // Room for n >= 2 terms, contents to be written; false (and empty) when
    // memory runs out.
    bool make_block(std::size_t n) {
        reset();
        void* block = std::malloc(n * (sizeof(double) + sizeof(int)));
        if (block == nullptr) {
            ++polynomial::detail::memory_failures();
            return false;
        }
        block_ = block;
        n_ = static_cast<int>(n);
        return true;
    }
    void reset() {
        if (n_ > 1) std::free(block_);
        n_ = 0;
        block_ = nullptr;
    }
    void steal(PolyValue& o) {
        n_ = o.n_;
        e1_ = o.e1_;
        if (n_ == 1) c1_ = o.c1_;
        else block_ = o.block_;
        o.n_ = 0;
        o.block_ = nullptr;
    }
    // Two or more terms: the coefficients, then the exponents, in one block.
    double* coefs() const { return static_cast<double*>(block_); }
    int* expos() const { return reinterpret_cast<int*>(static_cast<double*>(block_) + n_); }

    int n_ = 0;
    int e1_ = 0;  // the exponent of a single term
    union {
        double c1_;              // the coefficient of a single term
        void* block_ = nullptr;  // two or more terms
    };
};

static_assert(sizeof(PolyValue) == 16, "a store entry holds four values, a sibship entry nine");

inline PolyView::PolyView(const PolyValue& v) : rec(v.record()) {}

inline PolyValue operator*(PolyView a, PolyView b) { return PolyValue::product(a, b); }

template <>
struct cell_traits<Polynomial> {
    using Value = PolyValue;
    static bool computed(const Polynomial& c) { return c.n_term != 0; }
    static void release(Polynomial& c) { polynomial::release(&c); }
    static PolyView read(const Polynomial& c) { return PolyView(c); }
    static void write(Polynomial& c, PolyValue&& v) {
        polynomial::release(&c);
        c = v.take();
    }
};

// A value is a store cell of its own: the stores kavro keeps for itself
// (classic/frontier_store.h) hold values, not records.
template <>
struct cell_traits<PolyValue> {
    using Value = PolyValue;
    static bool computed(const PolyValue& c) { return c.terms() != 0; }
    static void release(PolyValue& c) { c = PolyValue(); }
    static PolyView read(const PolyValue& c) { return PolyView(c); }
    static void write(PolyValue& c, PolyValue&& v) { c = std::move(v); }
};

// The stores of a pedigree state, whose fields the exported building blocks
// share (the conditional store a pass opens is seen there too).
using PolynomialStores = StoreSet<PolynomialIndividual, PolynomialSibling>;

inline PolynomialStores stores_of(PedigreeState& s) {
    return PolynomialStores(s.likelihood, s.likelihood_sibling, s.likelihood_conditional, s.n_ind);
}

// The model's leaves for a pedigree state: priors from its allele frequency,
// penetrance factors from each individual's status, exponents packed with
// its base. Statuses are read when a step asks, not copied. A status code
// outside 0..2 (refused by the checker; only the building blocks' own
// load_pedigree lets one in) gives no factor, as polynomial::penetrance does, so a
// founder with one has its prior and a childless child its transmission sum.
class PolynomialLeaves {
public:
    explicit PolynomialLeaves(const PedigreeState& s) : s_(s) {}

    PolyValue one() const { return PolyValue::term(1.0, 0); }
    // The heterozygote's prior is twice the ordered genotype's p (1 - p),
    // which halving gives back exactly.
    PolyValue prior(int g) const {
        const double p = s_.allele_freq;
        const double c = g == 0 ? p * p : (g == 1 ? 2.0 * (p * (1 - p)) : (1 - p) * (1 - p));
        return PolyValue::term(c, 0);
    }
    void apply_penetrance(int row, int g, PolyValue& v) const { apply_status(s_.pedigree[row].status, g, v); }
    // The factor of status `status` (0 unknown: none) at unordered genotype g.
    void apply_status(int status, int g, PolyValue& v) const {
        v.multiply_penetrance(status, g == 0 ? 1 : (g == 1 ? 2 : 4), s_.expo_base);
    }

private:
    const PedigreeState& s_;
};

// The same leaves with one status for every individual: the exported founder
// prior takes a status, not an individual.
class StatusLeaves {
public:
    StatusLeaves(const PolynomialLeaves& leaves, int status) : leaves_(leaves), status_(status) {}
    PolyValue one() const { return leaves_.one(); }
    PolyValue prior(int g) const { return leaves_.prior(g); }
    void apply_penetrance(int, int g, PolyValue& v) const { leaves_.apply_status(status_, g, v); }

private:
    const PolynomialLeaves& leaves_;
    int status_;
};

}  // namespace pedpoly::classic

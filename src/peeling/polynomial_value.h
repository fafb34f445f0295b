// Exact polynomials in the three penetrances as a number of the peel
// (general/peel_number.h), over the C records of the exported stores: every
// step is the polynomial operation kavro has always done, so its results
// stay bit for bit.
//
// PolyValue owns one record. A record held elsewhere (a store cell, a
// caller's output) is read through a PolyView, which every operation takes,
// and a store cell is a record itself: empty (no terms) means not computed,
// and a computed zero is the one-term record 0.
#pragma once

#include "pedpoly.h"
#include "peeling/slot_store.h"
#include "polynomial/polynomial.h"
#include "state/pedigree_state.h"

namespace pedpoly::peel {

class PolyValue;

// A read-only look at a record owned elsewhere.
struct PolyView {
    const Polynomial* record;
    PolyView(const Polynomial& r) : record(&r) {}  // NOLINT: a record is read where a value is
    inline PolyView(const PolyValue& v);          // NOLINT
};

class PolyValue {
public:
    PolyValue() = default;  // no terms and no storage: zero
    explicit PolyValue(PolyView v) { poly::copy(&rec_, v.record); }
    PolyValue(const PolyValue& o) : PolyValue(PolyView(o)) {}
    PolyValue(PolyValue&& o) noexcept : rec_(o.rec_) { o.rec_ = Polynomial{nullptr, nullptr, 0}; }
    PolyValue& operator=(const PolyValue& o) {
        poly::copy(&rec_, &o.rec_);
        return *this;
    }
    PolyValue& operator=(PolyValue&& o) noexcept {
        const Polynomial mine = rec_;
        rec_ = o.rec_;
        o.rec_ = mine;
        return *this;
    }
    ~PolyValue() { poly::release(&rec_); }

    // The sum as the two-way form of the four-way merge.
    PolyValue& operator+=(PolyView o) {
        *this = sum4(*this, o, PolyValue(), PolyValue());
        return *this;
    }
    PolyValue& operator*=(PolyView o) {
        poly::product(&rec_, o.record, &rec_);
        return *this;
    }
    // Coefficients times c in place; c = 0 keeps the terms, with zero coefficients.
    void scale(double c) {
        for (int i = 0; i < rec_.n_term; ++i) rec_.coef[i] *= c;
    }
    // One four-way merge; terms whose coefficients sum to zero are dropped.
    static PolyValue sum4(PolyView a, PolyView b, PolyView c, PolyView d) {
        const PolynomialIndividual in{{*a.record, *b.record, *c.record, *d.record}};
        PolyValue r;
        poly::sum4(&in, &r.rec_);
        return r;
    }

    // One term c at packed exponent e.
    static PolyValue term(double c, int e) {
        PolyValue r;
        poly::resize(&r.rec_, 1);
        if (r.rec_.coef == nullptr) return r;  // out of memory: left empty
        r.rec_.coef[0] = c;
        r.rec_.expo[0] = e;
        r.rec_.n_term = 1;
        return r;
    }

    const Polynomial& record() const { return rec_; }
    Polynomial& record() { return rec_; }
    // Gives the record's storage to the caller; this value is left empty.
    Polynomial take() {
        const Polynomial r = rec_;
        rec_ = Polynomial{nullptr, nullptr, 0};
        return r;
    }

private:
    Polynomial rec_{nullptr, nullptr, 0};
};

inline PolyView::PolyView(const PolyValue& v) : record(&v.record()) {}

inline PolyValue operator*(PolyView a, PolyView b) {
    PolyValue r;
    poly::product(a.record, b.record, &r.record());
    return r;
}

template <>
struct cell_traits<Polynomial> {
    using Value = PolyValue;
    static bool computed(const Polynomial& c) { return c.n_term != 0; }
    static void release(Polynomial& c) { poly::release(&c); }
    static PolyView read(const Polynomial& c) { return PolyView(c); }
    static void write(Polynomial& c, PolyValue&& v) {
        poly::release(&c);
        c = v.take();
    }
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
// load_pedigree lets one in) gives no factor, as poly::penetrance does, so a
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
        poly::penetrance(status, g == 0 ? 1 : (g == 1 ? 2 : 4), &v.record(), s_.expo_base);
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

}  // namespace pedpoly::peel

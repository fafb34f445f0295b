// The peel's algebra over numbers at one point of penetrance space.
//
// The likelihood is a polynomial with nonnegative coefficients in six
// variables: x_c = pen[c] (an affected individual of class c) and
// y_c = 1 - pen[c] (an unaffected one). A slot carries its value and the six
// partial derivatives with respect to x_c and y_c; for penetrances in [0, 1]
// all seven are nonnegative and every step only multiplies and adds
// nonnegative numbers, so no digit is lost to cancellation. The score is
// d ln L / d pen[c] = (dL/dx_c - dL/dy_c) / L, one subtraction at the end.
// The value and the derivatives each carry a binary exponent of their own,
// renormalised as they grow or shrink, so pedigrees of thousands of people do
// not underflow, and a value far smaller than its derivatives (a penetrance
// of 0, a subnormal allele frequency) keeps all its digits.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "genetics/genetics.h"
#include "peeling/store_release.h"

namespace pedpoly::peel {

// m * 2^e, with m kept near 1 once it leaves [2^-200, 2^200].
struct Scaled {
    double m = 0.0;
    int e = 0;

    void renormalise() {
        if (m == 0.0) {
            e = 0;
            return;
        }
        if (m > 0x1p-200 && m < 0x1p200) return;
        int k = 0;
        m = std::frexp(m, &k);
        e += k;
    }
    // The sum of two nonnegative scaled numbers, aligned on the larger exponent.
    static Scaled add(const Scaled& a, const Scaled& b) {
        if (b.m == 0.0) return a;
        if (a.m == 0.0) return b;
        Scaled r;
        if (a.e == b.e) {
            r.m = a.m + b.m;
            r.e = a.e;
        } else if (a.e > b.e) {
            r.m = a.m + std::ldexp(b.m, std::max(b.e - a.e, -1100));
            r.e = a.e;
        } else {
            r.m = std::ldexp(a.m, std::max(a.e - b.e, -1100)) + b.m;
            r.e = b.e;
        }
        r.renormalise();
        return r;
    }
};

// Six nonnegative numbers sharing one exponent.
struct ScaledVector {
    double m[6] = {0, 0, 0, 0, 0, 0};
    int e = 0;

    double magnitude() const { return *std::max_element(m, m + 6); }
    void renormalise() {
        const double top = magnitude();
        if (top == 0.0) {
            e = 0;
            return;
        }
        if (top > 0x1p-200 && top < 0x1p200) return;
        int k = 0;
        std::frexp(top, &k);
        for (double& x : m) x = std::ldexp(x, -k);
        e += k;
    }
    // this += x * 2^xe (x nonnegative), aligned on the larger exponent.
    void add_scaled(const double* x, int xe) {
        double xtop = *std::max_element(x, x + 6);
        if (xtop == 0.0) return;
        if (magnitude() == 0.0) {
            std::copy(x, x + 6, m);
            e = xe;
        } else if (xe == e) {
            for (int k = 0; k < 6; ++k) m[k] += x[k];
        } else if (xe < e) {
            const int shift = std::max(xe - e, -1100);
            for (int k = 0; k < 6; ++k) m[k] += std::ldexp(x[k], shift);
        } else {
            const int shift = std::max(e - xe, -1100);
            for (int k = 0; k < 6; ++k) m[k] = std::ldexp(m[k], shift) + x[k];
            e = xe;
        }
        renormalise();
    }
    // Adds the single number v * 2^ve to component k.
    void add_one(int k, double v, int ve) {
        double x[6] = {0, 0, 0, 0, 0, 0};
        x[k] = v;
        add_scaled(x, ve);
    }
};

struct ScaledDual {
    Scaled v;          // the value
    ScaledVector d;    // d/dx_0..2, then d/dy_0..2
    bool present = false;  // "computed", as a nonempty polynomial

    void scale_all(double x) {
        v.m *= x;
        v.renormalise();
        for (double& y : d.m) y *= x;
        d.renormalise();
    }
};

struct ScaledDualEntry {
    ScaledDual slot[4];
};
struct ScaledDualSibEntry {
    ScaledDual slot[9];
};

class ValueAlgebra {
public:
    using Value = ScaledDual;
    using Entry = ScaledDualEntry;
    using SibEntry = ScaledDualSibEntry;

    ValueAlgebra(int n, double allele_freq, const double* pen)
        : n_(n), p_(allele_freq), main_(static_cast<size_t>(n)), sib_(static_cast<size_t>(n)) {
        for (int c = 0; c < 3; ++c) pen_[c] = pen[c];
    }

    Entry* main_store() { return main_.data(); }
    Entry* conditional_store() { return in_pass_ ? conditional_.data() : nullptr; }
    SibEntry* sibling_store() { return sib_.data(); }

    static bool present(const Value& x) { return x.present; }
    static void init(Value& x) { x = Value(); }
    static void release(Value& x) { x = Value(); }
    static void init_entry(Entry& e) { e = Entry(); }
    static void release_entry(Entry& e) { e = Entry(); }
    static void copy(Value& dst, const Value& src) { dst = src; }
    static void half(Value& dst, const Value& src) {
        dst = src;
        dst.scale_all(0.5);
    }
    static void zero(Value& dst) {
        dst = Value();
        dst.present = true;
    }
    static void scale_in_place(Value& x, double s) { x.scale_all(s); }

    static void add_into(Value& acc, const Value& x) {
        if (!x.present) return;
        acc.present = true;
        acc.v = Scaled::add(acc.v, x.v);
        acc.d.add_scaled(x.d.m, x.d.e);
    }

    static void sum4(Value& dst, const Entry& in) {
        Value acc;
        for (const Value& x : in.slot) add_into(acc, x);
        if (!acc.present) zero(acc);
        dst = acc;
    }

    // Product rule: d(ab) = a db + b da, each half with its own exponent.
    static void product(Value& dst, const Value& a, const Value& b) {
        if (!a.present || !b.present) {
            dst = Value();
            return;
        }
        Value r;
        r.present = true;
        r.v.m = a.v.m * b.v.m;
        r.v.e = a.v.e + b.v.e;
        r.v.renormalise();
        double t[6];
        for (int k = 0; k < 6; ++k) t[k] = a.v.m * b.d.m[k];
        r.d.add_scaled(t, a.v.e + b.d.e);
        for (int k = 0; k < 6; ++k) t[k] = b.v.m * a.d.m[k];
        r.d.add_scaled(t, b.v.e + a.d.e);
        dst = r;
    }

    // Multiplies by x_c = pen[c] (affected) or y_c = 1 - pen[c] (unaffected):
    // every derivative scales, and the factor's own derivative gains the old value.
    void penetrance(int status, int genotype, Value& x) const {
        if (status != 1 && status != 2) return;
        if (!x.present) {
            zero(x);
            return;
        }
        if (genotype < 1 || genotype > 4) return;
        const int c = gen::genotype_class(genotype);
        const double f = status == 2 ? pen_[c] : 1.0 - pen_[c];
        const int slot = status == 2 ? c : 3 + c;
        const Scaled old = x.v;
        x.scale_all(f);
        x.d.add_one(slot, old.m, old.e);
    }

    void founder_prior(Entry& e, int status) const {
        if (status < 0 || status > 2) return;
        const double prior[4] = {p_ * p_, p_ * (1 - p_), p_ * (1 - p_), (1 - p_) * (1 - p_)};
        for (int k = 0; k < 4; ++k) {
            e.slot[k] = constant(prior[k]);
            penetrance(status, k + 1, e.slot[k]);
        }
    }

    static void indicator(Entry& e, int genotype) {
        for (int k = 0; k < 4; ++k) e.slot[k] = constant(k == genotype - 1 ? 1.0 : 0.0);
    }

    void offspring_leaf(const double* prob, int status, Value& out) const {
        if (status < 0 || status > 2) return;
        Value acc;
        for (int k = 0; k < 4; ++k) {
            Value t = constant(prob[k]);
            penetrance(status, k + 1, t);
            add_into(acc, t);
        }
        out = acc;
    }

    // The pass store is kept between passes; only touched entries are reset.
    void open_pass() {
        if (conditional_.empty()) conditional_.assign(static_cast<size_t>(n_), Entry());
        in_pass_ = true;
    }
    void close_pass(const std::vector<int>& touched) {
        for (int i : touched) conditional_[static_cast<size_t>(i)] = Entry();
        in_pass_ = false;
    }

    void release_entries(const PedigreeState& s, const int* ids) { release_listed_entries(s, main_, ids); }
    void release_sibling_entries(const PedigreeState& s, const int* ids) { release_listed_sibships(s, sib_, ids); }

private:
    static Value constant(double c) {
        Value x;
        x.present = true;
        x.v.m = c;
        x.v.renormalise();
        return x;
    }

    int n_;
    double p_;
    double pen_[3] = {0, 0, 0};
    std::vector<Entry> main_;
    std::vector<Entry> conditional_;
    std::vector<SibEntry> sib_;
    bool in_pass_ = false;
};

}  // namespace pedpoly::peel

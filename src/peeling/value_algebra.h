// The peel's algebra over numbers at one point of penetrance space.
//
// The likelihood is a polynomial with nonnegative coefficients in six
// variables: x_c = pen[c] (an affected individual of class c) and
// y_c = 1 - pen[c] (an unaffected one). A slot carries its value and the six
// partial derivatives with respect to x_c and y_c; for penetrances in [0, 1]
// all seven are nonnegative and every step only multiplies and adds
// nonnegative numbers, so no digit is lost to cancellation. The score is
// d ln L / d pen[c] = (dL/dx_c - dL/dy_c) / L, one subtraction at the end.
// The seven numbers share a binary exponent that is renormalised after each
// product, so pedigrees of thousands of people do not underflow.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "genetics/genetics.h"

namespace pedpoly::peel {

struct ScaledDual {
    double v = 0.0;
    double d[6] = {0, 0, 0, 0, 0, 0};  // d/dx_0..2, then d/dy_0..2
    int e = 0;                         // the numbers above times 2^e
    bool present = false;              // "computed", as a nonempty polynomial

    double magnitude() const {
        double m = v;
        for (double x : d) m = std::max(m, x);
        return m;
    }
    void scale_all(double x) {
        v *= x;
        for (double& y : d) y *= x;
    }
    void renormalise() {
        const double m = magnitude();
        if (m == 0.0) {
            e = 0;
            return;
        }
        if (m > 0x1p-200 && m < 0x1p200) return;
        int k = 0;
        std::frexp(m, &k);
        v = std::ldexp(v, -k);
        for (double& y : d) y = std::ldexp(y, -k);
        e += k;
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
    static void scale_in_place(Value& x, double s) {
        x.scale_all(s);
        if (x.magnitude() == 0.0) x.e = 0;
    }

    static void add_into(Value& acc, const Value& x) {
        if (!x.present) return;
        if (!acc.present || acc.magnitude() == 0.0) {
            const bool was = acc.present;
            acc = x;
            acc.present = was || x.present;
            return;
        }
        if (acc.e == x.e) {  // the common case: no alignment needed
            acc.v += x.v;
            for (int k = 0; k < 6; ++k) acc.d[k] += x.d[k];
            if (acc.v > 0x1p200) acc.renormalise();
            return;
        }
        if (x.magnitude() == 0.0) return;
        const int e = std::max(acc.e, x.e);
        const double sa = std::ldexp(1.0, std::max(acc.e - e, -1100));
        const double sx = std::ldexp(1.0, std::max(x.e - e, -1100));
        acc.v = acc.v * sa + x.v * sx;
        for (int k = 0; k < 6; ++k) acc.d[k] = acc.d[k] * sa + x.d[k] * sx;
        acc.e = e;
        acc.renormalise();
    }

    static void sum4(Value& dst, const Entry& in) {
        Value acc;
        for (const Value& x : in.slot) add_into(acc, x);
        if (!acc.present) zero(acc);
        dst = acc;
    }

    static void product(Value& dst, const Value& a, const Value& b) {
        if (!a.present || !b.present) {
            dst = Value();
            return;
        }
        Value r;
        r.present = true;
        r.v = a.v * b.v;
        for (int k = 0; k < 6; ++k) r.d[k] = a.v * b.d[k] + b.v * a.d[k];
        r.e = a.e + b.e;
        r.renormalise();
        dst = r;
    }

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
        const double v = x.v;
        x.scale_all(f);
        x.d[slot] += v;
        x.renormalise();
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

    void release_entries(const int* ids);
    void release_sibling_entries(const int* ids);

private:
    static Value constant(double c) {
        Value x;
        x.present = true;
        x.v = c;
        x.renormalise();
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

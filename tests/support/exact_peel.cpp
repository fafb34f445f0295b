#include "support/exact_peel.h"

#ifdef PEDPOLY_HAVE_GMP

#include <cmath>

#include "driver/driver.h"
#include "core/pedigree.h"
#include "pedpoly.h"
#include "genetics/genetics.h"
#include "peeling/store_release.h"
#include "state/global_state.h"

namespace pedpoly::testing {

namespace {

template <class T>
struct ExactValue {
    T v = 0;
    T d[6] = {0, 0, 0, 0, 0, 0};
    bool present = false;
};

template <class T>
class ExactAlgebra {
public:
    using Value = ExactValue<T>;
    struct Entry {
        Value slot[4];
    };
    struct SibEntry {
        Value slot[9];
    };

    ExactAlgebra(int n, double p, const double* pen) : n_(n), p_(p), main_(static_cast<size_t>(n)), sib_(static_cast<size_t>(n)) {
        for (int c = 0; c < 3; ++c) pen_[c] = pen[c];
    }

    Entry* main_store() { return main_.data(); }
    Entry* conditional_store() { return cond_.empty() ? nullptr : cond_.data(); }
    SibEntry* sibling_store() { return sib_.data(); }

    static bool present(const Value& x) { return x.present; }
    static void init(Value& x) { x = Value(); }
    static void release(Value& x) { x = Value(); }
    static void init_entry(Entry& e) { e = Entry(); }
    static void release_entry(Entry& e) { e = Entry(); }
    static void copy(Value& d, const Value& s) { d = s; }
    static void half(Value& d, const Value& s) {
        d = s;
        scale_in_place(d, 0.5);
    }
    static void zero(Value& d) {
        d = Value();
        d.present = true;
    }
    static void scale_in_place(Value& x, double s) {
        T f(s);
        x.v *= f;
        for (T& y : x.d) y *= f;
    }
    static void add_into(Value& acc, const Value& x) {
        if (!x.present) return;
        acc.present = true;
        acc.v += x.v;
        for (int k = 0; k < 6; ++k) acc.d[k] += x.d[k];
    }
    static void sum4(Value& dst, const Entry& in) {
        Value acc;
        for (const Value& x : in.slot) add_into(acc, x);
        acc.present = true;
        dst = acc;
    }
    static void product(Value& dst, const Value& a, const Value& b) {
        Value r;
        if (a.present && b.present) {
            r.present = true;
            r.v = a.v * b.v;
            for (int k = 0; k < 6; ++k) r.d[k] = a.v * b.d[k] + b.v * a.d[k];
        }
        dst = r;
    }
    void penetrance(int status, int g, Value& x) const {
        if (status != 1 && status != 2) return;
        if (!x.present) {
            zero(x);
            return;
        }
        const int c = gen::genotype_class(g);
        const T f = status == 2 ? pen_[c] : T(1) - pen_[c];
        const int slot = status == 2 ? c : 3 + c;
        const T v = x.v;
        x.v *= f;
        for (T& y : x.d) y *= f;
        x.d[slot] += v;
    }
    void founder_prior(Entry& e, int status) const {
        const T p(p_), q = T(1) - p;
        const T prior[4] = {p * p, p * q, p * q, q * q};
        for (int k = 0; k < 4; ++k) {
            e.slot[k] = Value();
            e.slot[k].present = true;
            e.slot[k].v = prior[k];
            penetrance(status, k + 1, e.slot[k]);
        }
    }
    static void indicator(Entry& e, int g) {
        for (int k = 0; k < 4; ++k) {
            e.slot[k] = Value();
            e.slot[k].present = true;
            e.slot[k].v = k == g - 1 ? 1 : 0;
        }
    }
    void offspring_leaf(const double* prob, int status, Value& out) const {
        Value acc;
        for (int k = 0; k < 4; ++k) {
            Value t;
            t.present = true;
            t.v = prob[k];
            penetrance(status, k + 1, t);
            add_into(acc, t);
        }
        out = acc;
    }
    void open_pass() { cond_.assign(static_cast<size_t>(n_), Entry()); }
    void close_pass(const std::vector<int>&) { cond_.clear(); }
    void release_entries(const PedigreeState& s, const int* ids) { peel::release_listed_entries(s, main_, ids); }
    void release_sibling_entries(const PedigreeState& s, const int* ids) { peel::release_listed_sibships(s, sib_, ids); }

private:
    int n_;
    double p_;
    T pen_[3];
    std::vector<Entry> main_, cond_;
    std::vector<SibEntry> sib_;
};

double log_of(const mpq_class& x) {
    // ln(num) - ln(den) through mantissa/exponent pairs, so huge or tiny values do not overflow.
    long en = 0, ed = 0;
    double mn = mpz_get_d_2exp(&en, x.get_num_mpz_t());
    double md = mpz_get_d_2exp(&ed, x.get_den_mpz_t());
    return std::log(mn / md) + static_cast<double>(en - ed) * std::log(2.0);
}
double log_of(const mpf_class& x) {
    long e = 0;
    double m = mpf_get_d_2exp(&e, x.get_mpf_t());
    return std::log(m) + static_cast<double>(e) * std::log(2.0);
}
double ratio(const mpq_class& a, const mpq_class& b) { return mpq_class(a / b).get_d(); }
double ratio(const mpf_class& a, const mpf_class& b) { return mpf_class(a / b).get_d(); }

// 0 when the classic peel below can run on the table, else the code kavro
// and eval_direct give: the checker's, or a loop or second mate.
int classic_peel_code(int n, const int* table, double p) {
    core::Pedigree ped;
    int code = core::build(n, table, p, core::PedigreeColumns{}, ped, nullptr);
    if (code == 0 && !ped.classic) code = ped.max_mates > 1 ? PEDPOLY_ERR_TWO_MATES : PEDPOLY_ERR_LOOP;
    return code;
}

template <class T>
ExactResult run(const std::vector<PedRow>& rows, double p, const double* pen) {
    ExactResult r;
    std::vector<int> table = to_table(rows);
    const int n = static_cast<int>(rows.size());
    r.code = classic_peel_code(n, table.data(), p);
    if (r.code != 0) return r;
    ExactAlgebra<T> alg(n, p, pen);
    const ExactValue<T> total = driver::peel_total(alg, n, table.data(), p);
    r.log_likelihood = log_of(total.v);
    for (int c = 0; c < 3; ++c) r.score[c] = ratio(total.d[c] - total.d[3 + c], total.v);
    return r;
}

}  // namespace

double relative_error_of(const std::vector<PedRow>& rows, double p, const double* pen, double approx) {
    mpf_set_default_prec(256);  // its own error, about n 2^-256, is far below a double's
    std::vector<int> table = to_table(rows);
    const int n = static_cast<int>(rows.size());
    if (classic_peel_code(n, table.data(), p) != 0) return std::nan("");
    ExactAlgebra<mpf_class> alg(n, p, pen);
    const ExactValue<mpf_class> total = driver::peel_total(alg, n, table.data(), p);
    if (!(total.v > 0)) return std::nan("");
    const mpf_class diff = abs(mpf_class(approx) - total.v);
    return mpf_class(diff / total.v).get_d();
}

ExactResult exact_peel(const std::vector<PedRow>& rows, double allele_freq, const double* pen, bool exact) {
    if (exact) return run<mpq_class>(rows, allele_freq, pen);
    mpf_set_default_prec(1024);
    return run<mpf_class>(rows, allele_freq, pen);
}

}  // namespace pedpoly::testing

#endif

/*
 * Runs the classic peel template with GMP numbers in place of doubles. Both entry points turn the
 * rows into a table, stop if classic_peel_code refuses it, and pass ExactLeaves to peel_total. The
 * total holds the likelihood and six partial derivatives, which ExactValue carries along by the
 * product rule; run turns them into a log likelihood and score, relative_error_of into a distance
 * from a given double.
 */
#include "support/exact_peel.h"

#ifdef PEDPOLY_HAVE_GMP

#include <cmath>

#include "classic/peel_sequence.h"
#include "core/pedigree.h"
#include "pedpoly.h"
#include "exports/current_pedigree.h"

namespace pedpoly::testing {

namespace {

// A value with its derivatives in the six phenotype factors pen[c] (as the
// affected factor, d[c]) and 1 - pen[c] (as the unaffected one, d[3 + c]),
// in exact (or high-precision) arithmetic.
template <class T>
struct ExactValue {
    T v = 0;
    T d[6] = {0, 0, 0, 0, 0, 0};

    ExactValue& operator+=(const ExactValue& o) {
        v += o.v;
        for (int k = 0; k < 6; ++k) d[k] += o.d[k];
        return *this;
    }
    friend ExactValue operator*(const ExactValue& a, const ExactValue& b) {
        ExactValue r;
        r.v = a.v * b.v;
        for (int k = 0; k < 6; ++k) r.d[k] = a.v * b.d[k] + b.v * a.d[k];
        return r;
    }
    // Builds the product in a new value first, so v is not overwritten while the derivatives still
    // need it.
    ExactValue& operator*=(const ExactValue& o) { return *this = *this * o; }
    // c counts as a constant, so the derivatives take the same factor as the value.
    void scale(double c) {
        const T f(c);
        v *= f;
        for (T& y : d) y *= f;
    }
};

template <class T>
class ExactLeaves {
public:
    // q is formed in T, so with rationals the priors sum to exactly 1: p = 0.25 gives 1/16, 6/16
    // and 9/16.
    ExactLeaves(const std::vector<PedRow>& rows, double p, const double* pen) : rows_(rows) {
        const T pp(p), q = T(1) - pp;
        prior_[0].v = pp * pp;
        prior_[1].v = 2 * pp * q;
        prior_[2].v = q * q;
        one_.v = 1;
        for (int c = 0; c < 3; ++c) {
            affected_[c].v = T(pen[c]);
            affected_[c].d[c] = 1;
            unaffected_[c].v = T(1) - T(pen[c]);
            unaffected_[c].d[3 + c] = 1;
        }
    }
    ExactValue<T> one() const { return one_; }
    ExactValue<T> prior(int g) const { return prior_[g]; }
    ExactValue<T> penetrance(int row, int g) const {
        const int status = rows_[static_cast<size_t>(row)].status;
        return status == 2 ? affected_[g] : (status == 1 ? unaffected_[g] : one_);
    }

private:
    // Held by reference, so the rows must outlive the leaves.
    const std::vector<PedRow>& rows_;
    ExactValue<T> one_, prior_[3], affected_[3], unaffected_[3];
};

// x must be positive. For 3/8 the pairs are 0.75 * 2^2 and 0.5 * 2^4, giving ln 1.5 - 2 ln 2 = ln
// 0.375.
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
// Divides in T and rounds only the quotient, so operands too small for a double still give a
// usable ratio.
double ratio(const mpq_class& a, const mpq_class& b) { return mpq_class(a / b).get_d(); }
double ratio(const mpf_class& a, const mpf_class& b) { return mpf_class(a / b).get_d(); }

// 0 when the classic peel below can run on the table, else the code kavro
// and eval_direct give: the checker's, or a loop or second mate.
int classic_peel_code(int n, const int* table, double p) {
    core::Pedigree ped;
    int code = core::build(n, table, p, core::PedigreeColumns{}, ped, nullptr);
    // A table with both a second mate and a loop reports the second mate.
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
    const ExactLeaves<T> leaves(rows, p, pen);
    const ExactValue<T> total = classic::peel_total<ExactValue<T>>(leaves, n, table.data(), p);
    r.log_likelihood = log_of(total.v);
    // 1 - pen[c] falls as pen[c] rises, so its derivative enters with a minus sign; dividing by L
    // gives the slope of ln L.
    for (int c = 0; c < 3; ++c) r.score[c] = ratio(total.d[c] - total.d[3 + c], total.v);
    return r;
}

}  // namespace

double relative_error_of(const std::vector<PedRow>& rows, double p, const double* pen, double approx) {
    mpf_set_default_prec(256);  // its own error, about n 2^-256, is far below a double's
    std::vector<int> table = to_table(rows);
    const int n = static_cast<int>(rows.size());
    if (classic_peel_code(n, table.data(), p) != 0) return std::nan("");
    const ExactLeaves<mpf_class> leaves(rows, p, pen);
    const ExactValue<mpf_class> total = classic::peel_total<ExactValue<mpf_class>>(leaves, n, table.data(), p);
    if (!(total.v > 0)) return std::nan("");
    // Subtracting before rounding to double keeps the small difference that cancellation would
    // otherwise lose.
    const mpf_class diff = abs(mpf_class(approx) - total.v);
    return mpf_class(diff / total.v).get_d();
}

ExactResult exact_peel(const std::vector<PedRow>& rows, double allele_freq, const double* pen, bool exact) {
    if (exact) return run<mpq_class>(rows, allele_freq, pen);
    // An mpf value takes the default precision at its creation, so this must come before run
    // builds any.
    mpf_set_default_prec(1024);
    return run<mpf_class>(rows, allele_freq, pen);
}

}  // namespace pedpoly::testing

#endif

// References for the direct peel's numbers: the sum over every assignment of
// unordered genotypes, written over any peel number T and Leaves (it shares
// nothing with the planner), and an exact rational number with gradient and
// Hessian (GMP) to run it, or the plan, in.
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/pedigree.h"

#ifdef PEDPOLY_HAVE_GMP
#include <gmpxx.h>
#endif

namespace pedpoly::testing {

// Probability that a parent of unordered genotype g (copies of allele 2)
// passes allele 2.
inline double passes_allele2(int g) { return 0.5 * g; }

// Sum over all 3^n genotype assignments of the part's rows (rows outside
// the part are ignored). Exponential: up to about 10 rows.
template <class T, class Leaves>
T genotype_sum(const core::Pedigree& ped, const Leaves& leaves) {
    std::vector<int> rows;
    for (int r = 0; r < ped.n; ++r)
        if (ped.in_part.empty() || ped.in_part[static_cast<std::size_t>(r)]) rows.push_back(r);
    // Parents before children.
    std::vector<int> order, placed(static_cast<std::size_t>(ped.n), 0);
    while (order.size() < rows.size()) {
        bool progress = false;
        for (int r : rows) {
            const auto i = static_cast<std::size_t>(r);
            if (placed[i]) continue;
            const int f = ped.father[i], m = ped.mother[i];
            if (f >= 0 && !(placed[static_cast<std::size_t>(f)] && placed[static_cast<std::size_t>(m)])) continue;
            const int tw = ped.twin_of.empty() ? r : ped.twin_of[i];
            if (tw != r && !placed[static_cast<std::size_t>(tw)]) continue;  // a twin after its group's first row
            placed[i] = 1;
            order.push_back(r);
            progress = true;
        }
        if (!progress) throw std::runtime_error("cycle of ancestry");
    }
    std::vector<int> g(static_cast<std::size_t>(ped.n), 0);
    T total{};
    std::function<void(std::size_t, const T&)> step = [&](std::size_t depth, const T& w) {
        if (depth == order.size()) {
            total += w;
            return;
        }
        const int r = order[depth];
        const auto i = static_cast<std::size_t>(r);
        const int f = ped.father[i], m = ped.mother[i];
        const int tw = ped.twin_of.empty() ? r : ped.twin_of[i];
        for (int gi = 0; gi < 3; ++gi) {
            if (tw != r && gi != g[static_cast<std::size_t>(tw)]) continue;  // a twin shares the genotype
            T wi = w;
            if (tw == r) {
                if (f < 0) {
                    wi *= leaves.prior(gi);
                } else {
                    const double a = passes_allele2(g[static_cast<std::size_t>(f)]);
                    const double b = passes_allele2(g[static_cast<std::size_t>(m)]);
                    const double t = gi == 0 ? (1 - a) * (1 - b) : gi == 2 ? a * b : a * (1 - b) + (1 - a) * b;
                    if (t == 0.0) continue;
                    wi.scale(t);
                }
            }
            wi *= leaves.penetrance(r, gi);
            g[i] = gi;
            step(depth + 1, wi);
        }
    };
    step(0, leaves.one());
    return total;
}

// Rows of a small pedigree given directly (no validation): parents as rows,
// -1 for founders.
struct SmallRow {
    int father = -1, mother = -1, status = 0, liability = 0, proband = 0;
};

inline core::Pedigree small_pedigree(const std::vector<SmallRow>& rows, int n_classes) {
    core::Pedigree p;
    p.n = static_cast<int>(rows.size());
    p.n_classes = n_classes;
    for (int r = 0; r < p.n; ++r) {
        const SmallRow& s = rows[static_cast<std::size_t>(r)];
        p.id.push_back(r + 1);
        p.father.push_back(s.father);
        p.mother.push_back(s.mother);
        p.status.push_back(s.status);
        p.sex.push_back(0);
        p.liability.push_back(s.liability);
        p.proband.push_back(s.proband);
        p.twin_of.push_back(r);
        p.in_part.push_back(1);
    }
    return p;
}

// A random small pedigree with arbitrary matings: loops, several mates,
// inbreeding. Parents are drawn among earlier rows.
inline std::vector<SmallRow> random_small(std::mt19937_64& rng, int n, int n_classes) {
    std::vector<SmallRow> rows(static_cast<std::size_t>(n));
    const int founders = 2 + static_cast<int>(rng() % 2);
    for (int r = 0; r < n; ++r) {
        SmallRow& s = rows[static_cast<std::size_t>(r)];
        if (r >= founders && rng() % 5 != 0) {
            s.father = static_cast<int>(rng() % static_cast<unsigned>(r));
            do s.mother = static_cast<int>(rng() % static_cast<unsigned>(r));
            while (s.mother == s.father);
        }
        s.status = static_cast<int>(rng() % 3);
        s.liability = static_cast<int>(rng() % static_cast<unsigned>(n_classes));
        s.proband = s.status != 0 && rng() % 3 == 0;
    }
    return rows;
}

#ifdef PEDPOLY_HAVE_GMP
// Exact rational number with gradient and (full) Hessian in m parameters.
struct ExactDual {
    mpq_class v;
    std::vector<mpq_class> g, h;  // empty: zero
    ExactDual() = default;
    ExactDual& operator+=(const ExactDual& b) {
        v += b.v;
        add(g, b.g);
        add(h, b.h);
        return *this;
    }
    friend ExactDual operator*(const ExactDual& a, const ExactDual& b) {
        ExactDual r;
        r.v = a.v * b.v;
        const std::size_t m = std::max(a.g.size(), b.g.size());
        r.g.assign(m, 0);
        r.h.assign(m * m, 0);
        for (std::size_t k = 0; k < m; ++k) r.g[k] = at(a.g, k) * b.v + a.v * at(b.g, k);
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t l = 0; l < m; ++l)
                r.h[k * m + l] = at(a.h, k * m + l) * b.v + a.v * at(b.h, k * m + l) + at(a.g, k) * at(b.g, l) +
                                 at(a.g, l) * at(b.g, k);
        return r;
    }
    ExactDual& operator*=(const ExactDual& b) { return *this = *this * b; }
    ExactDual& scale(double c) {
        const mpq_class q(c);
        v *= q;
        for (auto& x : g) x *= q;
        for (auto& x : h) x *= q;
        return *this;
    }
    static const mpq_class& at(const std::vector<mpq_class>& x, std::size_t i) {
        static const mpq_class zero(0);
        return i < x.size() ? x[i] : zero;
    }
    static void add(std::vector<mpq_class>& x, const std::vector<mpq_class>& y) {
        if (x.size() < y.size()) x.resize(y.size(), 0);
        for (std::size_t i = 0; i < y.size(); ++i) x[i] += y[i];
    }
};

// ln of a positive rational, to double precision (the ratio first, in 256
// bits, so that huge numerators and denominators do not cancel in the logs).
inline double exact_log(const mpq_class& q) {
    const mpf_class f(q, 256);
    long e = 0;
    const double d = mpf_get_d_2exp(&e, f.get_mpf_t());
    return std::log(d) + static_cast<double>(e) * 0.69314718055994530942;
}

// A ratio of rationals as a double, correctly scaled (no overflow on the way).
inline double exact_ratio(const mpq_class& a, const mpq_class& b) {
    if (a == 0) return 0.0;
    const mpq_class r = a / b;
    long en = 0, ed = 0;
    const double n = mpz_get_d_2exp(&en, r.get_num().get_mpz_t());
    const double d = mpz_get_d_2exp(&ed, r.get_den().get_mpz_t());
    return std::ldexp(n / d, static_cast<int>(en - ed));
}

// Leaves in exact arithmetic over x (same layout as direct::ModelLeaves).
class ExactLeaves {
public:
    ExactLeaves(const core::Pedigree& ped, bool probands_only, const std::vector<double>& x)
        : ped_(&ped), probands_only_(probands_only), m_(x.size()) {
        const mpq_class p(x.back()), q = 1 - p;
        const std::size_t ip = m_ - 1;
        const mpq_class pr[3] = {p * p, 2 * p * q, q * q}, dp[3] = {2 * p, 2 - 4 * p, -2 * q}, hp[3] = {2, -4, 2};
        for (int g = 0; g < 3; ++g) {
            ExactDual& d = prior_[g];
            d.v = pr[g];
            d.g.assign(m_, 0);
            d.h.assign(m_ * m_, 0);
            d.g[ip] = dp[g];
            d.h[ip * m_ + ip] = hp[g];
        }
        one_.v = 1;
        for (std::size_t k = 0; k + 1 < m_; ++k) {
            ExactDual a, u;
            a.v = mpq_class(x[k]);
            u.v = 1 - a.v;
            a.g.assign(m_, 0);
            u.g.assign(m_, 0);
            a.g[k] = 1;
            u.g[k] = -1;
            affected_.push_back(a);
            unaffected_.push_back(u);
        }
    }
    const ExactDual& one() const { return one_; }
    const ExactDual& prior(int g) const { return prior_[g]; }
    const ExactDual& penetrance(int row, int g) const {
        const auto i = static_cast<std::size_t>(row);
        const int s = ped_->status[i];
        if (s == 0 || (probands_only_ && !ped_->proband[i])) return one_;
        const std::size_t k = static_cast<std::size_t>(3 * ped_->liability[i] + g);
        return s == 2 ? affected_[k] : unaffected_[k];
    }

private:
    const core::Pedigree* ped_;
    bool probands_only_;
    std::size_t m_;
    ExactDual one_, prior_[3];
    std::vector<ExactDual> affected_, unaffected_;
};
#endif

}  // namespace pedpoly::testing

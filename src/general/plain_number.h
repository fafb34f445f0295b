// The simplest number of the general peel: one double, no derivatives, no
// rescaling (so pedigrees whose likelihood underflows a double give 0). It
// times the plan in the benchmarks and checks it in the tests; PointLeaves
// gives the model's factors at one penetrance point.
#pragma once

#include <vector>

#include "core/pedigree.h"
#include "general/peel_number.h"

namespace pedpoly::general {

struct PlainNumber {
    double v = 0.0;

    PlainNumber() = default;
    explicit PlainNumber(double x) : v(x) {}
    PlainNumber& operator+=(const PlainNumber& o) {
        v += o.v;
        return *this;
    }
    PlainNumber& operator*=(const PlainNumber& o) {
        v *= o.v;
        return *this;
    }
    friend PlainNumber operator*(const PlainNumber& a, const PlainNumber& b) { return PlainNumber(a.v * b.v); }
    void scale(double c) { v *= c; }
};

static_assert(is_peel_number_v<PlainNumber>);

// Founder priors p^2, 2pq, q^2 (p the frequency of allele 1) and, for row r
// of class c = liability[r], pen[3c + g] when affected, 1 - pen[3c + g] when
// unaffected, 1 when unknown. `pen` holds 3 values per liability class.
class PointLeaves {
public:
    PointLeaves(const core::Pedigree& ped, double allele_freq, const double* pen)
        : ped_(ped), pen_(pen) {
        const double p = allele_freq, q = 1.0 - allele_freq;
        prior_[0] = p * p;
        prior_[1] = 2.0 * p * q;
        prior_[2] = q * q;
    }
    PlainNumber one() const { return PlainNumber(1.0); }
    PlainNumber prior(int g) const { return PlainNumber(prior_[g]); }
    PlainNumber penetrance(int row, int g) const {
        const size_t r = static_cast<size_t>(row);
        const double x = pen_[3 * ped_.liability[r] + g];
        const int s = ped_.status[r];
        return PlainNumber(s == 2 ? x : (s == 1 ? 1.0 - x : 1.0));
    }

private:
    const core::Pedigree& ped_;
    const double* pen_;
    double prior_[3];
};

}  // namespace pedpoly::general

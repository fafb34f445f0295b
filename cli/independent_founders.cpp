#include "independent_founders.h"

#include <cmath>

namespace pedpoly::cli {

namespace {

void genotype_weights(double p, double w[3]) {
    const double q = 1.0 - p;
    w[0] = p * p;
    w[1] = 2.0 * p * q;
    w[2] = q * q;
}

}  // namespace

void independent_log_likelihood(const Pedigree& ped, double allele_freq, const double* pen, double* out) {
    double w[3];
    genotype_weights(allele_freq, w);
    const double affected = w[0] * pen[0] + w[1] * pen[1] + w[2] * pen[2];
    int n_affected = 0, n_unaffected = 0;
    for (int r = 0; r < ped.n; ++r) {
        if (ped.status(r) == 2) ++n_affected;
        if (ped.status(r) == 1) ++n_unaffected;
    }
    // Counted once: every affected individual has the same marginal, and so
    // has every unaffected one. 1 - w.pen is formed as w.(1 - pen): the
    // weights sum to 1, and 1 - pen is exact near pen = 1, where the
    // difference of two numbers near 1 would lose every digit.
    const double unaffected = w[0] * (1.0 - pen[0]) + w[1] * (1.0 - pen[1]) + w[2] * (1.0 - pen[2]);
    out[0] = 0.0;
    for (int k = 0; k < 3; ++k) out[k + 1] = 0.0;
    if (n_affected > 0) {
        out[0] += n_affected * std::log(affected);
        for (int k = 0; k < 3; ++k) out[k + 1] += n_affected * w[k] / affected;
    }
    if (n_unaffected > 0) {
        out[0] += n_unaffected * std::log(unaffected);
        for (int k = 0; k < 3; ++k) out[k + 1] -= n_unaffected * w[k] / unaffected;
    }
}

std::map<long long, double> independent_polynomial(const Pedigree& ped, double allele_freq, int base) {
    double w[3];
    genotype_weights(allele_freq, w);
    const long long step[3] = {1, base, static_cast<long long>(base) * base};
    std::map<long long, double> poly{{0, 1.0}};
    for (int r = 0; r < ped.n; ++r) {
        const int s = ped.status(r);
        if (s == 0) continue;
        // Factor: affected w . pen; unaffected 1 - w . pen.
        std::map<long long, double> next;
        for (const auto& [e, c] : poly) {
            if (s == 1) next[e] += c;
            for (int k = 0; k < 3; ++k) next[e + step[k]] += (s == 2 ? 1.0 : -1.0) * c * w[k];
        }
        poly.clear();
        for (const auto& [e, c] : next)
            if (c != 0.0) poly.emplace(e, c);
        if (poly.empty()) poly.emplace(0, 0.0);
    }
    return poly;
}

}  // namespace pedpoly::cli

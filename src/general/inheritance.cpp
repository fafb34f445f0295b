/*
 * Expands per-genotype transmission probabilities into 27-entry child-given-parents tables and
 * supplies founder genotype weights. Fixed tables are built once and handed out as pointers, while
 * a table for a given tau is written into the caller's array.
 */
#include "general/inheritance.h"

namespace pedpoly::general {

namespace {

struct Tables {
    double mendelian[2][2][27];  // [chromosome][child]
    double support[2][2][27];
    Tables() {
        const double tau[3] = {0.0, 0.5, 1.0};
        for (int c = 0; c < 2; ++c)
            for (int child = 0; child < 2; ++child) {
                const auto chr = static_cast<core::Chromosome>(c);
                transmission_table(chr, child, tau, mendelian[c][child]);
                // With all factors at 1 nothing cancels, so only entries that vanish at every tau
                // stay 0; an autosomal 1/2 child sums to 2, hence the clamp to 1.
                const double a[3] = {1.0, 1.0, 1.0}, b[3] = {1.0, 1.0, 1.0};
                transmission_numbers(chr, child, a, b, support[c][child]);
                for (double& v : support[c][child]) v = v != 0.0 ? 1.0 : 0.0;
            }
    }
};

const Tables& tables() {
    // Built on the first call, thread-safely; returned pointers stay valid until static
    // destruction.
    static const Tables t;
    return t;
}

}  // namespace

void transmission_table(core::Chromosome chromosome, int child, const double tau[3], double out[27]) {
    const double a[3] = {tau[0], tau[1], tau[2]};
    const double b[3] = {1.0 - tau[0], 1.0 - tau[1], 1.0 - tau[2]};
    transmission_numbers(chromosome, child, a, b, out);
}

const double* transmission_support(core::Chromosome chromosome, int child) {
    return tables().support[static_cast<int>(chromosome)][child];
}

const double* mendelian_table(core::Chromosome chromosome, int child) {
    if (chromosome == core::Chromosome::autosomal) return kTransmission;
    return tables().mendelian[1][child];
}

void founder_weights(core::Chromosome chromosome, int founder, double p, double out[3]) {
    const double q = 1.0 - p;
    // At p = 0.3 this gives (0.3, 0, 0.7), against (0.09, 0.42, 0.49) otherwise.
    if (chromosome == core::Chromosome::x && founder == kMaleFounder) {
        out[0] = p, out[1] = 0.0, out[2] = q;
        return;
    }
    out[0] = p * p, out[1] = 2.0 * (p * q), out[2] = q * q;
}

}  // namespace pedpoly::general

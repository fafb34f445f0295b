/*
 * Sums over ordered genotypes by a depth-first walk that places parents before children. Each
 * assignment of nonzero weight reaches a callback as its prior-times-transmission weight and a
 * signature, the counts of affected and unaffected people per genotype class. The likelihood
 * raises the penetrances and their complements to those counts, while the polynomial first pools
 * weights by signature and then expands the complements into monomials.
 */
#include "support/exhaustive_oracle.h"

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace pedpoly::testing {

namespace {

using Signature = std::array<int, 6>;  // affected per class, then unaffected per class

// Ordered genotype codes, paternal allele first: 1 is 1/1, 2 is 1/2, 3 is 2/1 and 4 is 2/2.
// Classes 0, 1 and 2 count the copies of allele 2.
int paternal_allele(int g) { return (g == 1 || g == 2) ? 1 : 2; }
int maternal_allele(int g) { return (g == 1 || g == 3) ? 1 : 2; }
int genotype_class(int g) { return g == 1 ? 0 : (g == 4 ? 2 : 1); }

// Probability that a parent of genotype g passes allele a.
long double passes(int g, int a) {
    if (g == 2 || g == 3) return 0.5L;
    int own = g == 1 ? 1 : 2;
    return own == a ? 1.0L : 0.0L;
}

// Visits every genotype assignment in an order where parents come first,
// calling leaf(weight, signature) with the prior-times-transmission weight.
void enumerate(const std::vector<PedRow>& rows, double p,
               const std::function<void(long double, const Signature&)>& leaf) {
    const size_t n = rows.size();
    std::unordered_map<int, size_t> index;
    for (size_t i = 0; i < n; ++i) index[rows[i].id] = i;
    std::vector<size_t> order;
    std::vector<char> placed(n, 0);
    while (order.size() < n) {
        bool progress = false;
        for (size_t i = 0; i < n; ++i) {
            if (placed[i]) continue;
            const PedRow& r = rows[i];
            // The father alone decides who is a founder; a row with a father needs both parents in
            // the table, or index.at throws.
            if (r.father != 0 && !(placed[index.at(r.father)] && placed[index.at(r.mother)])) continue;
            placed[i] = 1;
            order.push_back(i);
            progress = true;
        }
        if (!progress) throw std::runtime_error("pedigree has a cycle");
    }
    const long double pl = p, ql = 1.0L - static_cast<long double>(p);
    // Entry 0 is padding, as genotypes run from 1 to 4; p is the frequency of allele 1.
    const long double prior[5] = {0, pl * pl, pl * ql, pl * ql, ql * ql};
    std::vector<int> g(n, 0);
    Signature sig{};
    std::function<void(size_t, long double)> step = [&](size_t depth, long double w) {
        if (depth == n) {
            leaf(w, sig);
            return;
        }
        const size_t i = order[depth];
        const PedRow& r = rows[i];
        for (int gi = 1; gi <= 4; ++gi) {
            long double wi;
            if (r.father == 0) {
                wi = prior[gi];
            } else {
                wi = passes(g[index.at(r.father)], paternal_allele(gi)) *
                     passes(g[index.at(r.mother)], maternal_allele(gi));
            }
            // Cuts the whole subtree below an impossible transmission or a zero prior.
            if (wi == 0.0L) continue;
            g[i] = gi;
            int slot = -1;
            if (r.status == 2) slot = genotype_class(gi);
            if (r.status == 1) slot = 3 + genotype_class(gi);
            if (slot >= 0) ++sig[static_cast<size_t>(slot)];
            step(depth + 1, w * wi);
            // Undoes the count, because all branches of the walk share one signature.
            if (slot >= 0) --sig[static_cast<size_t>(slot)];
        }
    };
    step(0, 1.0L);
}

long double binomial(int n, int k) {
    long double r = 1.0L;
    // Multiplying before dividing keeps each intermediate a whole number: binomial(4, 2) goes 1,
    // 3, 6.
    for (int j = 1; j <= k; ++j) r = r * (n - k + j) / j;
    return r;
}

}  // namespace

std::map<int, double> exhaustive_polynomial(const std::vector<PedRow>& rows, double allele_freq, int base) {
    std::map<Signature, long double> by_signature;
    enumerate(rows, allele_freq, [&](long double w, const Signature& s) { by_signature[s] += w; });
    std::map<int, long double> acc;
    const long long b = base;
    for (const auto& [s, w] : by_signature) {
        // Expands (1 - x)^k for each class. With s[3] = 2 and the other unaffected counts 0,
        // weight w gives w, -2w and w at class 0 exponents s[0], s[0] + 1 and s[0] + 2.
        for (int j0 = 0; j0 <= s[3]; ++j0)
            for (int j1 = 0; j1 <= s[4]; ++j1)
                for (int j2 = 0; j2 <= s[5]; ++j2) {
                    long double c = w * binomial(s[3], j0) * binomial(s[4], j1) * binomial(s[5], j2);
                    if ((j0 + j1 + j2) % 2 == 1) c = -c;
                    // Exponents are digits in the given base: (2, 1, 3) in base 10 packs to 312.
                    // The base must exceed every exponent, or different monomials merge, and the
                    // packed value must fit an int.
                    long long e = (s[0] + j0) + (s[1] + j1) * b + (s[2] + j2) * b * b;
                    acc[static_cast<int>(e)] += c;
                }
    }
    std::map<int, double> out;
    for (const auto& [e, c] : acc)
        if (static_cast<double>(c) != 0.0) out[e] = static_cast<double>(c);
    return out;
}

long double exhaustive_likelihood(const std::vector<PedRow>& rows, double allele_freq, const double* pen) {
    long double total = 0.0L;
    enumerate(rows, allele_freq, [&](long double w, const Signature& s) {
        long double f = w;
        for (int c = 0; c < 3; ++c) {
            // A zero count gives a factor of 1 even at penetrance 0, since pow(0, 0) is 1.
            f *= std::pow(static_cast<long double>(pen[c]), s[static_cast<size_t>(c)]);
            f *= std::pow(1.0L - static_cast<long double>(pen[c]), s[static_cast<size_t>(3 + c)]);
        }
        total += f;
    });
    return total;
}

}  // namespace pedpoly::testing

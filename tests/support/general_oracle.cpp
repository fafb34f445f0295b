/*
 * Sums over genotype assignments by plain recursion. enumerate gives each person a genotype after
 * the parents have theirs, multiplies up the weight and counts the status factors in a packed
 * Signature. oracle_polynomial merges equal signatures and expands them into monomials, while
 * oracle_likelihood evaluates each leaf at given penetrances, so the two results can be compared.
 */
#include "support/general_oracle.h"

#include "support/ordered_genotypes.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace pedpoly::testing {

namespace {

// Counts of (affected, unaffected) x class x genotype class, 5 bits each.
using Signature = uint64_t;

int genotype_class(int g) { return ordered::unordered(g); }
using ordered::maternal;
using ordered::passes;
using ordered::paternal;

// Fields 0-5 count affected people and 6-11 unaffected ones; an unaffected person of class 1 and
// genotype class 2 goes to 6 + 3 + 2 = 11, bits 55-59. A count must stay at or below 31, or it
// carries into the next field.
int field(bool affected, int cls, int gclass) { return (affected ? 0 : 6) + 3 * cls + gclass; }

// Calls leaf(weight, signature) for every assignment of nonzero weight.
void enumerate(const std::vector<GeneralRow>& rows, double p,
               const std::function<void(long double, Signature)>& leaf) {
    const size_t n = rows.size();
    std::unordered_map<int, size_t> index;
    for (size_t i = 0; i < n; ++i) index[rows[i].id] = i;
    const OracleOrder parents = parents_first(rows);
    const std::vector<size_t>& order = parents.order;
    const std::unordered_map<int, size_t>& twin_first = parents.twin_first;
    // Affected people of a third class would land in fields 6-8, which belong to the unaffected of
    // class 0.
    for (const GeneralRow& r : rows)
        if (r.liability < 0 || r.liability > 1) throw std::runtime_error("oracle: at most 2 classes");
    const long double pl = p, ql = 1.0L - static_cast<long double>(p);
    // Ordered genotypes run from 1 to 4, so entry 0 is only padding. The two heterozygotes are
    // separate: p = 0.1 gives 0.01, 0.09, 0.09, 0.81.
    const long double prior[5] = {0, pl * pl, pl * ql, pl * ql, ql * ql};
    std::vector<int> g(n, 0);
    std::function<void(size_t, long double, Signature)> step = [&](size_t depth, long double w, Signature sig) {
        if (depth == n) {
            leaf(w, sig);
            return;
        }
        const size_t i = order[depth];
        const GeneralRow& r = rows[i];
        // A later twin must repeat the first one's genotype at weight 1, so the group's prior or
        // transmission is counted once, though each twin's status still counts.
        const bool copy = r.twin != 0 && twin_first.at(r.twin) != i;
        for (int gi = 1; gi <= 4; ++gi) {
            long double wi;
            if (copy) wi = gi == g[twin_first.at(r.twin)] ? 1.0L : 0.0L;
            else if (r.father == 0) wi = prior[gi];
            else wi = passes(g[index.at(r.father)], paternal(gi)) * passes(g[index.at(r.mother)], maternal(gi));
            // Dropping a zero weight here cuts off the whole subtree below it.
            if (wi == 0.0L) continue;
            g[i] = gi;
            Signature s = sig;
            if (r.status != 0) s += Signature{1} << (5 * field(r.status == 2, r.liability, genotype_class(gi)));
            step(depth + 1, w * wi, s);
        }
    };
    step(0, 1.0L, 0);
}

int count(Signature s, int f) { return static_cast<int>((s >> (5 * f)) & 31u); }

// Each division is exact, since r is a binomial coefficient after every step: C(5,2) goes 1, 4,
// 10.
long double binomial(int n, int k) {
    long double r = 1.0L;
    for (int j = 1; j <= k; ++j) r = r * (n - k + j) / j;
    return r;
}

}  // namespace

ExponentPolynomial oracle_polynomial(const std::vector<GeneralRow>& rows, int n_classes, double allele_freq) {
    std::unordered_map<Signature, long double> by_signature;
    enumerate(rows, allele_freq, [&](long double w, Signature s) { by_signature[s] += w; });
    std::map<std::vector<int>, long double> acc;
    const int vars = 3 * n_classes;
    for (const auto& [s, w] : by_signature) {
        // Expand prod (1 - x_v)^u_v: choose j_v of the u_v factors' -x_v.
        std::vector<int> u(static_cast<size_t>(vars)), j(static_cast<size_t>(vars), 0);
        for (int v = 0; v < vars; ++v) u[static_cast<size_t>(v)] = count(s, 6 + v);
        // Steps j like an odometer from all zeros up to u, with variable 0 fastest. With no
        // unaffected people it makes one pass.
        while (true) {
            long double c = w;
            int sign = 0;
            std::vector<int> e(static_cast<size_t>(vars));
            for (int v = 0; v < vars; ++v) {
                const size_t x = static_cast<size_t>(v);
                c *= binomial(u[x], j[x]);
                sign += j[x];
                e[x] = count(s, v) + j[x];
            }
            // Different signatures can meet in one monomial. One affected and one unaffected
            // person sharing x give x(1 - x): +w at exponent 1, -w at exponent 2.
            acc[e] += (sign % 2 == 1) ? -c : c;
            int v = 0;
            while (v < vars && j[static_cast<size_t>(v)] == u[static_cast<size_t>(v)]) j[static_cast<size_t>(v++)] = 0;
            if (v == vars) break;
            ++j[static_cast<size_t>(v)];
        }
    }
    ExponentPolynomial out;
    // Tested after rounding to double, so a coefficient that underflows there is dropped as well.
    for (const auto& [e, c] : acc)
        if (static_cast<double>(c) != 0.0) out[e] = static_cast<double>(c);
    return out;
}

long double oracle_likelihood(const std::vector<GeneralRow>& rows, double allele_freq, const double* pen) {
    long double total = 0.0L;
    enumerate(rows, allele_freq, [&](long double w, Signature s) {
        long double f = w;
        for (int v = 0; v < 6; ++v) {
            const long double x = pen[v];
            if (count(s, v) != 0) f *= std::pow(x, count(s, v));
            if (count(s, 6 + v) != 0) f *= std::pow(1.0L - x, count(s, 6 + v));
        }
        total += f;
    });
    return total;
}

}  // namespace pedpoly::testing

/*
 * Enumerates ordered genotypes 1 to 4 row by row, recursing in an order that puts parents before
 * their children. Along each path it carries the product of priors and transmissions as a weight
 * and tallies, per penetrance variable, how many affected and unaffected rows use it. Penetrances
 * enter only at a leaf, where factor turns each pair of counts into a value and two derivatives,
 * which are combined into the running likelihood, gradient and Hessian.
 */
#include "support/class_oracle.h"

#include "support/ordered_genotypes.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace pedpoly::testing {

namespace {

using ordered::maternal;
using ordered::passes;
using ordered::paternal;
int genotype_class(int g) { return ordered::unordered(g); }

// x^a (1 - x)^u and its first two derivatives in x.
void factor(long double x, int a, int u, long double out[3]) {
    auto pw = [](long double b, int e) { return e <= 0 ? 1.0L : std::pow(b, e); };
    const long double y = 1.0L - x;
    // With x = 0.5, a = 2, u = 1 this gives 0.125, then slope 0.5 - 0.25 = 0.25 and second
    // derivative 1 - 2 = -1. The tests on a and u below drop terms whose power would be negative.
    out[0] = pw(x, a) * pw(y, u);
    out[1] = (a > 0 ? a * pw(x, a - 1) * pw(y, u) : 0.0L) - (u > 0 ? u * pw(x, a) * pw(y, u - 1) : 0.0L);
    long double d2 = 0.0L;
    if (a > 1) d2 += static_cast<long double>(a) * (a - 1) * pw(x, a - 2) * pw(y, u);
    if (a > 0 && u > 0) d2 -= 2.0L * a * u * pw(x, a - 1) * pw(y, u - 1);
    if (u > 1) d2 += static_cast<long double>(u) * (u - 1) * pw(x, a) * pw(y, u - 2);
    out[2] = d2;
}

}  // namespace

ClassOracleValue class_oracle(const std::vector<GeneralRow>& rows, int n_classes, double allele_freq, const double* pen) {
    const size_t n = rows.size();
    const size_t vars = static_cast<size_t>(3 * n_classes);
    std::unordered_map<int, size_t> index;
    for (size_t i = 0; i < n; ++i) index[rows[i].id] = i;
    // Keeps every index 3 * liability + genotype class inside the vars-sized arrays.
    for (const GeneralRow& r : rows)
        if (r.liability < 0 || r.liability >= n_classes) throw std::runtime_error("class_oracle: class out of range");
    const OracleOrder parents = parents_first(rows);
    const std::vector<size_t>& order = parents.order;
    const std::unordered_map<int, size_t>& twin_first = parents.twin_first;
    const long double p = allele_freq, q = 1.0L - static_cast<long double>(allele_freq);
    // Slot 0 is unused. The heterozygote fills two slots, so p = 0.6 gives 0.36, 0.24, 0.24, 0.16,
    // which sum to 1.
    const long double prior[5] = {0, p * p, p * q, p * q, q * q};
    ClassOracleValue out;
    out.gradient.assign(vars, 0.0L);
    out.hessian.assign(vars * vars, 0.0L);
    std::vector<int> g(n, 0);
    // affected[v], unaffected[v]: counts of each variable's factors.
    std::vector<int> affected(vars, 0), unaffected(vars, 0);
    std::vector<long double> f(vars * 3);
    std::function<void(size_t, long double)> step = [&](size_t depth, long double w) {
        if (depth == n) {
            for (size_t v = 0; v < vars; ++v) factor(pen[v], affected[v], unaffected[v], &f[3 * v]);
            long double all = w;
            for (size_t v = 0; v < vars; ++v) all *= f[3 * v];
            out.likelihood += all;
            for (size_t v = 0; v < vars; ++v) {
                // Multiplied afresh instead of dividing the full product by f[3 * v], which is
                // zero when, say, a penetrance of 0 meets an affected row.
                long double others = w;
                for (size_t k = 0; k < vars; ++k)
                    if (k != v) others *= f[3 * k];
                out.gradient[v] += others * f[3 * v + 1];
                out.hessian[v * vars + v] += others * f[3 * v + 2];
                for (size_t u = v + 1; u < vars; ++u) {
                    long double rest = w;
                    for (size_t k = 0; k < vars; ++k)
                        if (k != v && k != u) rest *= f[3 * k];
                    const long double h = rest * f[3 * v + 1] * f[3 * u + 1];
                    out.hessian[v * vars + u] += h;
                    out.hessian[u * vars + v] += h;
                }
            }
            return;
        }
        const size_t i = order[depth];
        const GeneralRow& r = rows[i];
        const bool copy = r.twin != 0 && twin_first.at(r.twin) != i;
        for (int gi = 1; gi <= 4; ++gi) {
            long double wi;
            // A later twin adds no prior or transmission of its own, but its status still counts
            // below.
            if (copy) wi = gi == g[twin_first.at(r.twin)] ? 1.0L : 0.0L;
            else if (r.father == 0) wi = prior[gi];
            else wi = passes(g[index.at(r.father)], paternal(gi)) * passes(g[index.at(r.mother)], maternal(gi));
            if (wi == 0.0L) continue;
            g[i] = gi;
            const size_t v = static_cast<size_t>(3 * r.liability + genotype_class(gi));
            if (r.status == 2) ++affected[v];
            if (r.status == 1) ++unaffected[v];
            step(depth + 1, w * wi);
            // Undo the tally so that the next genotype starts from the same counts.
            if (r.status == 2) --affected[v];
            if (r.status == 1) --unaffected[v];
        }
    };
    step(0, 1.0L);
    return out;
}

}  // namespace pedpoly::testing

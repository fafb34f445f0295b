/*
 * Sums a pedigree likelihood by walking a tree of genotype choices, one row per level in the order
 * parents_first gives, with first and second derivatives carried along in jets. A complete path
 * adds its product to the likelihood, gradient, Hessian and the posterior cells of its genotypes;
 * the posteriors are divided by the likelihood once the walk is over. restricted_posterior reaches
 * the same probabilities as a ratio of two such walks.
 */
#include "support/person_oracle.h"

#include "support/ordered_genotypes.h"

#include <stdexcept>
#include <unordered_map>

namespace pedpoly::testing {

namespace {

using ordered::maternal;
using ordered::passes;
using ordered::paternal;
using ordered::unordered;

// A value with its gradient and Hessian in m variables.
struct Jet {
    long double v = 0.0L;
    std::vector<long double> g, h;
    explicit Jet(std::size_t m, long double value = 0.0L) : v(value), g(m, 0.0L), h(m * m, 0.0L) {}
};

// Product rule to second order; both jets must have the same m. With a = b = x at x = 3 it gives v
// = 9, g = 3 + 3 = 6 and h = 0 + 0 + 1 + 1 = 2.
Jet times(const Jet& a, const Jet& b) {
    const std::size_t m = a.g.size();
    Jet r(m, a.v * b.v);
    for (std::size_t i = 0; i < m; ++i) r.g[i] = a.v * b.g[i] + b.v * a.g[i];
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
            r.h[i * m + j] = a.v * b.h[i * m + j] + b.v * a.h[i * m + j] + a.g[i] * b.g[j] + b.g[i] * a.g[j];
    return r;
}

}  // namespace

std::vector<long double> PersonOracleValue::log_gradient() const {
    std::vector<long double> out(gradient.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = gradient[i] / likelihood;
    return out;
}

std::vector<long double> PersonOracleValue::log_hessian() const {
    const std::size_t m = gradient.size();
    std::vector<long double> out(m * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
            out[i * m + j] = hessian[i * m + j] / likelihood - gradient[i] * gradient[j] / (likelihood * likelihood);
    return out;
}

PersonOracleValue person_oracle(const std::vector<GeneralRow>& rows, double allele_freq, int n_theta,
                                const RowFactor& factor) {
    const std::size_t n = rows.size();
    const std::size_t m = static_cast<std::size_t>(n_theta) + 1;
    // The allele frequency is the last variable, after the n_theta parameters.
    const std::size_t ip = m - 1;
    const OracleOrder parents = parents_first(rows);
    const std::vector<std::size_t>& order = parents.order;
    const auto& index = parents.index;
    const auto& twin_first = parents.twin_first;
    // Each row's factor at each genotype, and the founder priors, as jets.
    std::vector<Jet> own;
    for (std::size_t i = 0; i < n; ++i)
        for (int g = 0; g < 3; ++g) {
            Jet f(m);
            std::vector<long double> grad(m - 1, 0.0L), hess((m - 1) * (m - 1), 0.0L);
            factor(static_cast<int>(i), g, f.v, grad, hess);
            // The factor's Hessian has stride m - 1 and the jet's has stride m: with n_theta = 2,
            // entry (1,0) moves from index 2 to 3. The row and column of p stay zero, as a factor
            // does not depend on p.
            for (std::size_t a = 0; a + 1 < m; ++a) {
                f.g[a] = grad[a];
                for (std::size_t b = 0; b + 1 < m; ++b) f.h[a * m + b] = hess[a * (m - 1) + b];
            }
            own.push_back(f);
        }
    const long double p = allele_freq, q = 1.0L - p;
    // Indexed by ordered genotype 1 to 4, so slot 0 is unused. The four priors sum to 1, hence
    // their first and second derivatives sum to 0.
    std::vector<Jet> prior(5, Jet(m));
    prior[1].v = p * p, prior[1].g[ip] = 2 * p, prior[1].h[ip * m + ip] = 2;
    for (int k : {2, 3}) prior[static_cast<std::size_t>(k)].v = p * q, prior[static_cast<std::size_t>(k)].g[ip] = 1 - 2 * p,
                                               prior[static_cast<std::size_t>(k)].h[ip * m + ip] = -2;
    prior[4].v = q * q, prior[4].g[ip] = -2 * q, prior[4].h[ip * m + ip] = 2;

    PersonOracleValue out;
    out.gradient.assign(m, 0.0L);
    out.hessian.assign(m * m, 0.0L);
    out.posterior.assign(n, {0.0L, 0.0L, 0.0L});
    std::vector<int> g(n, 0);
    // One slot per depth: a deeper step writes only higher slots, and the vector is not resized,
    // so the reference w stays valid through the recursion.
    std::vector<Jet> partial(n + 1, Jet(m));
    partial[0].v = 1.0L;
    std::function<void(std::size_t)> step = [&](std::size_t depth) {
        const Jet& w = partial[depth];
        if (depth == n) {
            out.likelihood += w.v;
            for (std::size_t a = 0; a < m; ++a) out.gradient[a] += w.g[a];
            for (std::size_t a = 0; a < m * m; ++a) out.hessian[a] += w.h[a];
            for (std::size_t i = 0; i < n; ++i) out.posterior[i][static_cast<std::size_t>(unordered(g[i]))] += w.v;
            return;
        }
        const std::size_t i = order[depth];
        const GeneralRow& r = rows[i];
        // A later member of a twin group takes the first member's genotype with weight 1, so the
        // group's prior or transmission counts once, while each member's own factor still
        // multiplies in.
        const bool copy = r.twin != 0 && twin_first.at(r.twin) != i;
        for (int gi = 1; gi <= 4; ++gi) {
            const int u = unordered(gi);
            // Bit u of the restriction allows unordered genotype u, and 0 allows all: 5 (binary
            // 101) admits 1/1 and 2/2 but no heterozygote.
            if (r.genotype != 0 && ((r.genotype >> u) & 1) == 0) continue;
            Jet t(m);
            if (copy) {
                if (gi != g[twin_first.at(r.twin)]) continue;
                t.v = 1.0L;
            } else if (r.father == 0) {
                t = prior[static_cast<std::size_t>(gi)];
            } else {
                t.v = passes(g[index.at(r.father)], paternal(gi)) * passes(g[index.at(r.mother)], maternal(gi));
                if (t.v == 0.0L) continue;
            }
            // Set before descending, because children and twin copies further down read it.
            g[i] = gi;
            partial[depth + 1] = times(times(w, t), own[3 * i + static_cast<std::size_t>(u)]);
            step(depth + 1);
        }
    };
    step(0);
    for (auto& post : out.posterior)
        for (long double& v : post) v /= out.likelihood;
    return out;
}

// Captures copies, so the function may outlive its arguments. The factor is linear in pen, which
// is why the Hessian is left at zero. Class 1 with g = 2 uses entry 5, so the gradient needs three
// entries per class.
RowFactor class_factors(const std::vector<GeneralRow>& rows, std::vector<double> pen) {
    return [rows, pen](int row, int g, long double& value, std::vector<long double>& gradient,
                       std::vector<long double>&) {
        const GeneralRow& r = rows[static_cast<std::size_t>(row)];
        const std::size_t k = static_cast<std::size_t>(3 * r.liability + g);
        if (r.status == 0) {
            value = 1.0L;
        } else if (r.status == 2) {
            value = pen[k];
            gradient[k] = 1.0L;
        } else {
            value = 1.0L - static_cast<long double>(pen[k]);
            gradient[k] = -1.0L;
        }
    };
}

long double restricted_posterior(const std::vector<GeneralRow>& rows, double allele_freq, int n_theta,
                                 const RowFactor& factor, int row, int g) {
    std::vector<GeneralRow> narrowed = rows;
    const GeneralRow& target = rows[static_cast<std::size_t>(row)];
    for (GeneralRow& r : narrowed)
        if (r.id == target.id || (target.twin != 0 && r.twin == target.twin)) {
            // An unrestricted row counts as 7, all three bits. Restriction 6 with g = 1 leaves 2;
            // with g = 0 nothing is left, and the early return is needed because storing 0 would
            // mean unrestricted.
            const int allowed = (r.genotype == 0 ? 7 : r.genotype) & (1 << g);
            if (allowed == 0) return 0.0L;
            r.genotype = allowed;
        }
    return person_oracle(narrowed, allele_freq, n_theta, factor).likelihood /
           person_oracle(rows, allele_freq, n_theta, factor).likelihood;
}

}  // namespace pedpoly::testing

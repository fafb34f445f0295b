/*
 * Computes the log likelihood of unrelated people under an onset model, with derivatives in the
 * model parameters and the allele frequency, and simulates such people. With no relatives to link
 * them, each person contributes the log of a sum over three genotypes, or a single term when the
 * genotype is known. Simulated people with hidden genotypes carry -1, which is what makes evaluate
 * sum over them.
 */
#include "support/unrelated_onset.h"

#include <cmath>
#include <random>

#include "pedpoly.h"

namespace pedpoly::testing {

int UnrelatedOnsetObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& result) {
    const size_t P = static_cast<size_t>(model_.size()), m = P + 1;
    const double p = x[P], q = 1.0 - p;
    // Genotype weights and their derivatives in p, which is stored after the P model parameters.
    // At p = 0.9 the weights are 0.81, 0.18, 0.01 and the first derivatives 1.8, -1.6, -0.2,
    // summing to 0.
    const double w[3] = {p * p, 2 * p * q, q * q}, dw[3] = {2 * p, 2 * (1 - 2 * p), -2 * q}, d2w[3] = {2, -4, 2};
    result.loglik = 0.0;
    result.gradient.assign(m, 0.0);
    result.hessian.assign(want_hessian ? m * m : 0, 0.0);
    result.code = 0;
    std::vector<double> L(m), H(m * m), grad(P), hess(P * P);
    for (const UnrelatedPerson& u : persons_) {
        std::fill(L.begin(), L.end(), 0.0);
        std::fill(H.begin(), H.end(), 0.0);
        double value = 0.0;
        const double eta = u.x.empty() ? 0.0 : model_.eta(x, u.x.data());
        for (int g = 0; g < 3; ++g) {
            if (u.genotype >= 0 && g != u.genotype) continue;
            // A known genotype is conditioned on: its weight is 1 with zero derivatives, so that
            // person adds nothing to the derivatives in p.
            const double wg = u.genotype >= 0 ? 1.0 : w[g], dwg = u.genotype >= 0 ? 0.0 : dw[g];
            const double d2wg = u.genotype >= 0 ? 0.0 : d2w[g];
            onset::LogFactor lf;
            model_.log_factor(u.person, g, x, eta, &lf);
            double f = 0.0;
            model_.expand(lf, u.x.empty() ? nullptr : u.x.data(), &f, grad.data(), hess.data());
            value += wg * f;
            for (size_t i = 0; i < P; ++i) {
                L[i] += wg * grad[i];
                // Weights depend only on p and factors only on the model parameters, so the mixed
                // terms are dw times the factor's gradient, written to both halves to keep H
                // symmetric.
                H[i * m + P] += dwg * grad[i];
                H[P * m + i] += dwg * grad[i];
                for (size_t j = 0; j < P; ++j) H[i * m + j] += wg * hess[i * P + j];
            }
            L[P] += dwg * f;
            H[P * m + P] += d2wg * f;
        }
        // Written as a negation so that NaN is caught along with zero. One such person ends the
        // evaluation, and the sums from earlier people are cleared.
        if (!(value > 0.0)) {
            result.loglik = -HUGE_VAL;
            result.code = PEDPOLY_ERR_IMPOSSIBLE;
            std::fill(result.gradient.begin(), result.gradient.end(), 0.0);
            std::fill(result.hessian.begin(), result.hessian.end(), 0.0);
            return result.code;
        }
        result.loglik += std::log(value);
        for (size_t i = 0; i < m; ++i) result.gradient[i] += L[i] / value;
        if (want_hessian)
            for (size_t i = 0; i < m; ++i)
                for (size_t j = 0; j < m; ++j)
                    result.hessian[i * m + j] += H[i * m + j] / value - L[i] * L[j] / (value * value);
    }
    return 0;
}

std::vector<UnrelatedPerson> simulate_unrelated(const onset::Model& model, const std::vector<double>& phi, double p,
                                                int n, double seen_min, double seen_max, bool known_genotypes,
                                                std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::exponential_distribution<double> exponential(1.0);
    std::vector<UnrelatedPerson> out;
    for (int i = 0; i < n; ++i) {
        UnrelatedPerson u;
        const int g = (uniform(rng) < p ? 0 : 1) + (uniform(rng) < p ? 0 : 1);
        // Values follow the order of the model's covariate list: a fair 0/1 draw for sexfemale, a
        // standard normal for the others.
        for (const std::string& name : model.spec().covariates)
            u.x.push_back(name == "sexfemale" ? (uniform(rng) < 0.5 ? 1.0 : 0.0) : normal(rng));
        const double eta = model.eta(phi.data(), u.x.data());
        const double onset = model.onset_age(0, g, phi.data(), eta, exponential(rng));
        const double seen = seen_min + (seen_max - seen_min) * uniform(rng);
        // The recorded age is the earlier of onset and last seen: onset 52 seen at 60 gives status
        // 2 at 52, seen at 45 gives status 1 at 45.
        const bool affected = onset <= seen;
        std::string why;
        model.observe(affected ? 2 : 1, affected ? onset : seen, std::nan(""), 0, onset::MissingAge::refuse, &u.person,
                      &why);
        // Hiding the genotype uses no random draw, so one seed yields the same people either way.
        u.genotype = known_genotypes ? g : -1;
        out.push_back(std::move(u));
    }
    return out;
}

}  // namespace pedpoly::testing

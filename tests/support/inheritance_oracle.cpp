/*
 * Turns a pedigree and a model into a likelihood with derivatives and genotype posteriors by
 * walking a tree of allele assignments. Parameters, penetrances, allele draws and transmissions
 * first become Jets, so plain products and sums carry the derivatives along. A recursive step then
 * fixes one row per level, parents before children, and multiplies the weight so far by that row's
 * factors. A full assignment adds its weight to the total and to the posteriors, which are
 * normalized at the end. A separate function converts the result to ln L.
 */
#include "support/inheritance_oracle.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace pedpoly::testing {

namespace {

// A number with its gradient and Hessian in m parameters.
struct Jet {
    long double v = 0.0L;
    std::vector<long double> d, h;
    explicit Jet(std::size_t m = 0, long double value = 0.0L) : v(value), d(m, 0.0L), h(m * m, 0.0L) {}
    static Jet variable(std::size_t m, std::size_t k, long double value) {
        Jet j(m, value);
        j.d[k] = 1.0L;
        return j;
    }
    static Jet one_minus(const Jet& a) {
        Jet r(a.d.size(), 1.0L - a.v);
        for (std::size_t k = 0; k < a.d.size(); ++k) r.d[k] = -a.d[k];
        for (std::size_t k = 0; k < a.h.size(); ++k) r.h[k] = -a.h[k];
        return r;
    }
};

// Product rule to second order. The two cross terms keep the Hessian symmetric: a variable at 3
// times itself gives v = 9, d = 3 + 3 = 6 and h = 0 + 0 + 1 + 1 = 2. Both operands must have the
// same m.
Jet operator*(const Jet& a, const Jet& b) {
    const std::size_t m = a.d.size();
    Jet r(m, a.v * b.v);
    for (std::size_t k = 0; k < m; ++k) r.d[k] = a.v * b.d[k] + b.v * a.d[k];
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l)
            r.h[k * m + l] = a.v * b.h[k * m + l] + b.v * a.h[k * m + l] + a.d[k] * b.d[l] + a.d[l] * b.d[k];
    return r;
}

void add(Jet& a, const Jet& b) {
    a.v += b.v;
    for (std::size_t k = 0; k < a.d.size(); ++k) a.d[k] += b.d[k];
    for (std::size_t k = 0; k < a.h.size(); ++k) a.h[k] += b.h[k];
}

}  // namespace

OracleValue inheritance_oracle(const std::vector<GeneralRow>& rows, const InheritanceModel& model, const double* x) {
    const std::size_t n = rows.size();
    const bool persons = model.n_theta > 0;
    const std::size_t npen = static_cast<std::size_t>(persons ? model.n_theta : 3 * model.n_classes);
    // With two classes and transmission, npen = 6, so p is x[6], tau0..tau2 are x[7] to x[9], and
    // m = 10.
    const std::size_t m = npen + 1 + (model.transmission ? 3 : 0);
    const OracleOrder parents = parents_first(rows);
    const std::unordered_map<int, std::size_t>& index = parents.index;
    std::vector<int> status(n);
    for (std::size_t i = 0; i < n; ++i) status[i] = model.probands_only ? 0 : rows[i].status;
    if (model.probands_only)
        for (int r : model.probands) status[static_cast<std::size_t>(r)] = rows[static_cast<std::size_t>(r)].status;
    const std::vector<std::size_t>& order = parents.order;
    const std::unordered_map<int, std::size_t>& twin_first = parents.twin_first;
    const Jet one(m, 1.0L);
    std::vector<Jet> pen, unpen;
    for (std::size_t k = 0; k < npen && !persons; ++k) {
        pen.push_back(Jet::variable(m, k, x[k]));
        unpen.push_back(Jet::one_minus(pen.back()));
    }
    // a per-person model: each row's factor at each genotype, with its
    // derivatives in theta
    std::vector<Jet> own;
    for (std::size_t i = 0; i < n && persons; ++i)
        for (int g = 0; g < 3; ++g) {
            Jet f(m, 1.0L);
            if (status[i] != 0) {
                std::vector<long double> grad(npen, 0.0L), hess(npen * npen, 0.0L);
                model.factor(static_cast<int>(i), g, f.v, grad, hess);
                for (std::size_t a = 0; a < npen; ++a) {
                    f.d[a] = grad[a];
                    // The strides differ: with npen = 2 and m = 3, hess[2] lands in h[3]. The p
                    // and tau entries stay zero, as this factor depends on theta alone.
                    for (std::size_t b = 0; b < npen; ++b) f.h[a * m + b] = hess[a * npen + b];
                }
            }
            own.push_back(f);
        }
    // allele draws of a founder: allele 1 with p
    const Jet p = Jet::variable(m, npen, x[npen]);
    // Entry 0 only fills the slot, so that alleles 1 and 2 can index directly.
    const Jet draw[3] = {Jet(m), p, Jet::one_minus(p)};  // index: allele 1 or 2
    // passing allele 2 from a parent of genotype g: tau_g
    std::vector<Jet> tau;
    const double mendelian[3] = {0.0, 0.5, 1.0};
    for (std::size_t g = 0; g < 3; ++g)
        tau.push_back(model.transmission ? Jet::variable(m, npen + 1 + g, x[npen + 1 + g]) : Jet(m, mendelian[g]));
    auto pass = [&](int parent_genotype, int allele) {
        const Jet& t = tau[static_cast<std::size_t>(parent_genotype)];
        return allele == 2 ? t : Jet::one_minus(t);
    };
    auto male = [&](std::size_t i) { return model.x_linked && rows[i].sex == 1; };
    // each person's alleles (0 for a male's missing second one) and genotype
    std::vector<int> a1(n, 0), a2(n, 0), geno(n, 0);
    OracleValue out;
    out.posterior.assign(n, {0.0L, 0.0L, 0.0L});
    Jet total(m);
    std::function<void(std::size_t, const Jet&)> step = [&](std::size_t depth, const Jet& w) {
        if (depth == n) {
            add(total, w);
            for (std::size_t i = 0; i < n; ++i) out.posterior[i][static_cast<std::size_t>(geno[i])] += w.v;
            return;
        }
        const std::size_t i = order[depth];
        const GeneralRow& r = rows[i];
        const bool copy = r.twin != 0 && twin_first.at(r.twin) != i;
        const int n_second = male(i) ? 1 : 2;
        for (int x1 = 1; x1 <= 2; ++x1)
            for (int x2 = 1; x2 <= n_second; ++x2) {
                const int second = male(i) ? 0 : x2;
                Jet wi = one;
                if (copy) {
                    const std::size_t f = twin_first.at(r.twin);
                    // A later twin keeps just the assignment its group's first member holds, with
                    // weight one, so the group's alleles are drawn once. Its own status factor is
                    // still applied below.
                    if (a1[f] != x1 || a2[f] != second) continue;
                } else if (r.father == 0) {
                    wi = draw[x1];
                    if (!male(i)) wi = wi * draw[x2];
                } else {
                    const std::size_t fa = index.at(r.father), mo = index.at(r.mother);
                    if (male(i)) {
                        wi = pass(geno[mo], x1);  // his one allele is his mother's
                    } else {
                        // x1 from the father (under X, his one allele or nothing else), x2 from the mother
                        wi = pass(geno[fa], x1) * pass(geno[mo], x2);
                    }
                }
                // Each level overwrites its own row's cells on every pass. That needs no undoing,
                // because deeper levels read only rows placed earlier in the order.
                a1[i] = x1;
                a2[i] = second;
                geno[i] = male(i) ? (x1 == 2 ? 2 : 0) : (x1 == 2) + (x2 == 2);
                // A mask of 5 (bits 0 and 2) drops the heterozygote, genotype 1, and its whole
                // subtree.
                if (r.genotype != 0 && ((r.genotype >> geno[i]) & 1) == 0) continue;
                if (persons) {
                    wi = wi * own[3 * i + static_cast<std::size_t>(geno[i])];
                } else {
                    // Liability class 1 with genotype 2 reads entry 5. A status other than 1 or 2
                    // leaves the weight as it is.
                    const std::size_t v = static_cast<std::size_t>(3 * r.liability + geno[i]);
                    if (status[i] == 2) wi = wi * pen[v];
                    if (status[i] == 1) wi = wi * unpen[v];
                }
                // A branch of value zero is still followed: with tau0 a parameter at 0, its value
                // vanishes but its derivative need not.
                step(depth + 1, w * wi);
            }
    };
    step(0, one);
    out.likelihood = total.v;
    out.gradient = total.d;
    out.hessian = total.h;
    // The total must be nonzero here; a likelihood of 0 turns the posteriors into NaN.
    for (auto& post : out.posterior)
        for (long double& v : post) v /= total.v;
    return out;
}

// Uses d2 ln L = H / L - (g / L)(g / L)'. For L = p^2 at p = 0.5, L = 0.25, g = 1 and H = 2 give a
// gradient of 4 and a Hessian of 8 - 16 = -8.
void oracle_log(const OracleValue& v, double* loglik, std::vector<double>& gradient, std::vector<double>& hessian) {
    const std::size_t m = v.gradient.size();
    *loglik = static_cast<double>(std::log(v.likelihood));
    gradient.assign(m, 0.0);
    hessian.assign(m * m, 0.0);
    for (std::size_t k = 0; k < m; ++k) gradient[k] = static_cast<double>(v.gradient[k] / v.likelihood);
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l)
            hessian[k * m + l] = static_cast<double>(v.hessian[k * m + l] / v.likelihood -
                                                     (v.gradient[k] / v.likelihood) * (v.gradient[l] / v.likelihood));
}

}  // namespace pedpoly::testing

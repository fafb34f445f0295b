#include "analysis/cosegregation.h"

#include <cmath>
#include <limits>
#include <utility>

#include "analysis/lone_individuals.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

namespace {

constexpr double kLn10 = 2.302585092994045684;

bool tested(int mask) { return mask != 0 && mask != 7; }

// A carrier result excludes 1/1; a proband must be affected with one.
bool affected_carrier(int status, int mask) { return status == 2 && tested(mask) && (mask & 1) == 0; }

// ln L of ped at x by its own direct peel (ped is consumed).
int ln_likelihood(core::Pedigree&& ped, const double* x, const core::Inheritance& inheritance,
                  const general::PlanBudget& budget, double* loglik) {
    direct::CompiledPedigree peel;
    const int code = peel.compile(std::move(ped), budget, nullptr, inheritance);
    if (code != PEDPOLY_OK) return code;
    return peel.evaluate(x, direct::Order::value, false, loglik, nullptr, nullptr);
}

// ped with every status unknown (and so no proband).
core::Pedigree without_phenotypes(const core::Pedigree& ped) {
    core::Pedigree out = ped;
    std::fill(out.status.begin(), out.status.end(), std::int8_t{0});
    std::fill(out.proband.begin(), out.proband.end(), std::int8_t{0});
    out.phenotyped = out.phenotyped_in_part = out.probands = 0;
    return out;
}

// ped with the genotype results of the probands alone (keep_probands) or of
// nobody.
core::Pedigree with_proband_genotypes(core::Pedigree ped, bool keep_probands) {
    for (std::size_t r = 0; r < ped.genotype.size(); ++r)
        if (!(keep_probands && r < ped.proband.size() && ped.proband[r] != 0)) ped.genotype[r] = 7;
    return ped;
}

}  // namespace

double Cosegregation::log10_uncorrected() const { return (ln_joint - ln_phenotypes - ln_genotypes) / kLn10; }

double Cosegregation::log10_correction() const {
    if (probands == 0) return 0.0;
    return (ln_phenotypes + ln_proband_genotypes - ln_proband_joint) / kLn10;
}

double Cosegregation::log10_bf() const {
    // L(P) cancels: formed without it, so that a phenotype likelihood
    // beyond the doubles' range does not enter.
    if (probands == 0) return log10_uncorrected();
    return (ln_joint + ln_proband_genotypes - ln_genotypes - ln_proband_joint) / kLn10;
}

int proband_not_carrier(const core::Pedigree& ped) {
    for (int r = 0; r < ped.n; ++r) {
        const std::size_t i = static_cast<std::size_t>(r);
        if (i < ped.proband.size() && ped.proband[i] != 0 && !affected_carrier(ped.status[i], ped.allowed(r)))
            return r;
    }
    return -1;
}

int cosegregation(const core::Pedigree& ped, const double* x, const core::Inheritance& inheritance,
                  const general::PlanBudget& budget, Cosegregation& out, int* row) {
    if (row != nullptr) *row = -1;
    out = Cosegregation{};
    const int refused = proband_not_carrier(ped);
    if (refused >= 0) {
        if (row != nullptr) *row = refused;
        return PEDPOLY_ERR_PROBAND_NOT_CARRIER;
    }
    for (int r = 0; r < ped.n; ++r) {
        const std::size_t i = static_cast<std::size_t>(r);
        out.tested += tested(ped.allowed(r)) ? 1 : 0;
        out.probands += i < ped.proband.size() && ped.proband[i] != 0 ? 1 : 0;
    }
    // A likelihood of 0 is no error here: its logarithm, -inf, says it.
    auto ln = [&](core::Pedigree&& p, double* value) {
        const int code = ln_likelihood(std::move(p), x, inheritance, budget, value);
        if (code == PEDPOLY_ERR_IMPOSSIBLE) *value = -std::numeric_limits<double>::infinity();
        return code == PEDPOLY_ERR_IMPOSSIBLE ? PEDPOLY_OK : code;
    };
    const core::Pedigree unknown = without_phenotypes(ped);
    int code = ln(core::Pedigree(ped), &out.ln_joint);
    if (code == PEDPOLY_OK) code = ln(with_proband_genotypes(ped, false), &out.ln_phenotypes);
    if (code == PEDPOLY_OK) code = ln(core::Pedigree(unknown), &out.ln_genotypes);
    if (code == PEDPOLY_OK && out.probands > 0) {
        code = ln(with_proband_genotypes(ped, true), &out.ln_proband_joint);
        // The proband flags first: clearing the phenotypes clears them.
        if (code == PEDPOLY_OK) code = ln(without_phenotypes(with_proband_genotypes(ped, true)), &out.ln_proband_genotypes);
    }
    if (code != PEDPOLY_OK) return code;
    // The factor's denominators must not be 0 (L(G) > 0: the results are Mendelian).
    const bool impossible = std::isinf(out.ln_phenotypes) || (out.probands > 0 && std::isinf(out.ln_proband_joint));
    return impossible ? PEDPOLY_ERR_IMPOSSIBLE : PEDPOLY_OK;
}

int cosegregation(const UnlinkedIndividuals& u, const double* x, const core::Inheritance& inheritance, int classes,
                  Cosegregation& out, int* row) {
    if (row != nullptr) *row = -1;
    out = Cosegregation{};
    const core::ParameterLayout layout = inheritance.layout(classes);
    const double p = x[layout.freq()];
    // Every factor's logarithm is summed: L(P) for unlinked people is a
    // product of their own factors, so a zero factor is ln 0 = -inf.
    for (std::size_t r = 0; r < u.status.size(); ++r) {
        const int s = u.status[r];
        const int mask = u.genotype.empty() || u.genotype[r] == 0 ? 7 : u.genotype[r];
        const bool proband = !u.proband.empty() && u.proband[r] != 0;
        if (proband && !affected_carrier(s, mask)) {
            if (row != nullptr) *row = static_cast<int>(r);
            out = Cosegregation{};
            return PEDPOLY_ERR_PROBAND_NOT_CARRIER;
        }
        const bool male = inheritance.x_linked() && !u.sex.empty() && u.sex[r] == 1;
        const Weights w(p, male);
        const double* pen = x + 3 * (u.liability.empty() ? 0 : u.liability[r]);
        double joint = 0.0, phen = 0.0, geno = 0.0;
        for (int g = 0; g < 3; ++g) {
            const double f = s == 2 ? pen[g] : s == 1 ? 1.0 - pen[g] : 1.0;
            const bool allowed = ((mask >> g) & 1) != 0;
            phen += w.w[g] * f;
            if (!allowed) continue;
            joint += w.w[g] * f;
            geno += w.w[g];
        }
        out.tested += tested(mask) ? 1 : 0;
        out.ln_joint += std::log(joint);
        out.ln_phenotypes += std::log(phen);
        out.ln_genotypes += std::log(geno);
        if (proband) {
            ++out.probands;
            out.ln_proband_joint += std::log(joint);
            out.ln_proband_genotypes += std::log(geno);
        } else {
            out.ln_proband_joint += std::log(phen);
        }
    }
    const bool impossible = std::isinf(out.ln_phenotypes) || std::isinf(out.ln_proband_joint);
    return impossible ? PEDPOLY_ERR_IMPOSSIBLE : PEDPOLY_OK;
}

}  // namespace pedpoly::analysis

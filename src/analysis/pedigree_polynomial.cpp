#include "analysis/pedigree_polynomial.h"

#include "analysis/kavro.h"
#include "evaluation/peel_rounding.h"
#include "general/general_polynomial.h"
#include "general/plan.h"
#include "pedpoly.h"

namespace pedpoly::analysis {

std::vector<int> host_table(const core::Pedigree& ped) {
    const std::size_t n = static_cast<std::size_t>(ped.n);
    std::vector<int> t(5 * n, 0);
    for (std::size_t r = 0; r < n; ++r) {
        t[r] = ped.id[r];
        t[n + r] = ped.father[r] >= 0 ? ped.id[static_cast<std::size_t>(ped.father[r])] : 0;
        t[2 * n + r] = ped.mother[r] >= 0 ? ped.id[static_cast<std::size_t>(ped.mother[r])] : 0;
        t[4 * n + r] = ped.status[r];
    }
    return t;
}

int pedigree_polynomial(const core::Pedigree& ped, double p, long long term_bound, const int* table,
                        PedigreePolynomial& out, core::Chromosome chromosome) {
    out = PedigreePolynomial{};
    if (ped.n_classes != 1 || ped.has_twins || chromosome == core::Chromosome::x) {
        general::BuildRounding rounding;
        const int code = general::likelihood_polynomial(ped, p, general::polynomial_budget(), out.classes, nullptr,
                                                        rounding, chromosome);
        if (code != PEDPOLY_OK) return code;
        out.coefficients = evaluation::built_coefficients(rounding);
        return PEDPOLY_OK;
    }
    std::vector<int> made;
    if (table == nullptr) {
        made = host_table(ped);
        table = made.data();
    }
    out.packed = true;
    out.base = ped.phenotyped + 1;
    out.coef.resize(static_cast<std::size_t>(term_bound));
    out.expo.resize(static_cast<std::size_t>(term_bound));
    const int terms = likelihood_polynomial(ped.n, table, p, out.base, out.coef.data(), out.expo.data());
    if (terms < 0) return terms;
    out.coef.resize(static_cast<std::size_t>(terms));
    out.expo.resize(static_cast<std::size_t>(terms));
    out.coef.shrink_to_fit();
    out.expo.shrink_to_fit();
    out.coefficients = evaluation::peel_coefficients(ped.n, ped.phenotyped);
    return PEDPOLY_OK;
}

}  // namespace pedpoly::analysis

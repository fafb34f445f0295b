#include "general/general_polynomial.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/term_bound.h"
#include "general/genotype_peel.h"
#include "general/plan_detail.h"
#include "general/multi_polynomial_leaves.h"
#include "general/run.h"
#include "pedpoly.h"

namespace pedpoly::general {

PlanBudget polynomial_budget() {
    PlanBudget b;
    // A unit of work (one assignment of a step times one term of its table)
    // costs about 30-60 ns of polynomial arithmetic (general_peel_bench: a
    // 2,000-person pedigree with 20 marriage loops and 30 phenotyped is
    // 6.2e8 units in about 40 s), so a minute is about 1e9 units.
    b.max_work = 1e9;
    b.polynomial_terms = true;
    b.bytes_per_entry = static_cast<double>(sizeof(MultiPolynomial));
    b.bytes_per_term = 16.0;  // a one-word key and a coefficient
    return b;
}

namespace {

// X-linked Mendelian inheritance as constants: its tables, and a male
// founder's prior (p, 0, q) beside the leaves' Hardy-Weinberg ones.
class XLinkedConstants {
public:
    XLinkedConstants(const MultiPolynomialLeaves& leaves, double p) : leaves_(leaves) {
        const double w[3] = {p, 0.0, 1.0 - p};
        for (int g = 0; g < 3; ++g) {
            male_[g] = MultiPolynomial::constant(leaves.layout(), w[g]);
            male_[g].set_rounding(1.0);  // q = 1 - p rounds once
        }
    }
    const double* table(int child) const { return mendelian_table(core::Chromosome::x, child); }
    template <class T>
    const T* numbers(int) const {
        return nullptr;
    }
    const double* support(int child) const { return table(child); }
    MultiPolynomial prior(int founder, int g) const { return founder == kMaleFounder ? male_[g] : leaves_.prior(g); }

private:
    const MultiPolynomialLeaves& leaves_;
    MultiPolynomial male_[3];
};

int build(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget, MultiPolynomial& out,
          PlanEstimate* estimate, BuildRounding* rounding, core::Chromosome chromosome) {
    Plan plan;
    const int code = make_plan(ped, budget, plan, estimate);
    if (code != PEDPOLY_OK) return code;
    if (!ped.genotype.empty() && ped.loops > 0 && !genotypes_possible(plan)) return PEDPOLY_ERR_MENDELIAN;
    try {
        const MultiPolynomialLeaves leaves(ped, allele_freq);
        Workspace<MultiPolynomial> ws(plan);
        if (chromosome == core::Chromosome::x)
            out = run<MultiPolynomial>(plan, leaves, XLinkedConstants(leaves, allele_freq), ws);
        else
            out = run<MultiPolynomial>(plan, leaves, ws);
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
    if (rounding != nullptr) {
        // Coefficient multiplications, from the plan. Every table holds at
        // most T terms (the whole polynomial's bound, core::term_bound), so
        // each of a step's 3^|set| assignments multiplies its partial product
        // by each of its messages at most T * T times and scales it at most T
        // times; the unary factors (a prior times the penetrances of a twin
        // group: at most 3 products a row) and the final product of the
        // parts' results add fewer than (3 n + results) T * T.
        const double terms = static_cast<double>(core::term_bound(ped));
        double assignments = 0.0;
        for (const PlanStep& st : plan.steps)
            assignments += std::pow(3.0, st.scope_size) * (st.input_end - st.input_begin + 1.0);
        const double extra = 3.0 * ped.n + static_cast<double>(plan.results.size()) + 1.0;
        const double products = (assignments + extra) * terms * terms;
        rounding->roundings = out.rounding();
        rounding->log2_products = std::log2(std::max(products, 1.0)) + 1e-9;
        rounding->phenotyped = ped.phenotyped;
    }
    return PEDPOLY_OK;
}

}  // namespace

int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget,
                          MultiPolynomial& out, PlanEstimate* estimate, core::Chromosome chromosome) {
    return build(ped, allele_freq, budget, out, estimate, nullptr, chromosome);
}

int likelihood_polynomial(const core::Pedigree& ped, double allele_freq, const PlanBudget& budget,
                          MultiPolynomial& out, PlanEstimate* estimate, BuildRounding& rounding,
                          core::Chromosome chromosome) {
    return build(ped, allele_freq, budget, out, estimate, &rounding, chromosome);
}

}  // namespace pedpoly::general

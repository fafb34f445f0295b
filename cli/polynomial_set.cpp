/*
 * Turns each pedigree into a packed likelihood polynomial, keeping its unit and its terms at the
 * same index of two arrays. The constructor sizes both arrays first and then runs build_one over
 * the indices on the thread pool, so a task writes only to its own two slots and needs no lock. A
 * pedigree that cannot be built leaves a nonzero code in its unit while the others go on.
 * drop_rejected later closes the gaps in both arrays together, so an index taken before it may no
 * longer hold.
 */
#include "polynomial_set.h"

#include <chrono>
#include <memory>
#include <new>

#include "progress.h"

namespace pedpoly::cli {

namespace {

struct PolynomialFree {
    void operator()(pedpoly_polynomial* p) const { pedpoly_polynomial_free(p); }
};

}  // namespace

PolynomialSet::PolynomialSet(std::vector<Pedigree> pedigrees, const PolynomialOptions& options, ThreadPool& pool)
    : options_(options) {
    units_.resize(pedigrees.size());
    polys_.resize(pedigrees.size());
    for (size_t i = 0; i < pedigrees.size(); ++i) units_[i].ped = std::move(pedigrees[i]);
    const auto start = std::chrono::steady_clock::now();
    Progress bar("building", units_.size(), options.progress);
    pool.parallel_for(units_.size(), 1, [&](size_t i) {
        build_one(units_[i], polys_[i], &units_[i].code, &units_[i].reason);
        bar.advance();
    });
    bar.finish();
    build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PolynomialSet::build_one(const Unit& u, PolynomialTerms& out, int* code, std::string* reason) const {
    const Pedigree& ped = u.ped;
    // The reason stays empty here, which lets group_rejections show the checker's own detail
    // instead.
    if (ped.code != 0) {
        *code = ped.code;
        return;
    }
    const int k = ped.phenotyped;
    // An exponent can reach k, so its digit needs the values 0 to k: k = 9 gives base 10, where
    // exponents 2, 1 and 3 pack to 2 + 10 + 300 = 312.
    out.base = options_.base > 0 ? options_.base : k + 1;
    const std::string too_many = std::to_string(k) + " phenotyped individuals: too many for a polynomial";
    pedpoly_polynomial* made = nullptr;
    const int classes = options_.classes;
    out.classes = classes;
    if (!ped.linked) {
        bool tested = false;
        for (int g : ped.genotype) tested = tested || (g != 0 && g != 7);
        if (tested) {
            *code = PEDPOLY_ERR_BAD_GENOTYPE;
            *reason = "tested individuals related to nobody: their polynomial is not written with genotypes (fit, eval "
                      "and carriers take them)";
            return;
        }
        std::vector<int> status(static_cast<size_t>(ped.n)), liability(static_cast<size_t>(ped.n));
        for (int r = 0; r < ped.n; ++r) {
            status[static_cast<size_t>(r)] = ped.status(r);
            liability[static_cast<size_t>(r)] = class_of(ped, static_cast<size_t>(r));
        }
        *code = pedpoly_polynomial_create_unlinked_classes(ped.n, status.data(), liability.data(), classes,
                                                           options_.allele_freq, options_.max_terms, &made);
        // The filled reason matters: with this code and an empty reason, rejection_line would
        // blame a given --base.
        if (*code == PEDPOLY_ERR_TOO_COMPLEX) {  // only its term bound makes it so
            *code = PEDPOLY_ERR_BAD_BASE;
            *reason = too_many;
        }
    } else {
        // Every column the likelihood reads: twins share a genotype, and each
        // row's status is in its own class's penetrances.
        int row = -1;
        const PedigreeHandle pedigree = make_pedigree(ped, classes, true, code, &row);
        if (*code != 0) return;
        pedpoly_pedigree_info info{};
        pedpoly_pedigree_describe(pedigree.get(), &info);
        // Tested before the build, so that an oversized polynomial is refused without computing
        // its terms.
        if (info.term_bound > options_.max_terms) {
            *code = PEDPOLY_ERR_BAD_BASE;
            *reason = too_many;
            return;
        }
        *code = pedpoly_polynomial_create(pedigree.get(), options_.allele_freq, options_.max_terms, &made);
    }
    // Lack of memory is thrown rather than recorded as a rejection of this one pedigree.
    if (*code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (*code != 0) return;
    const std::unique_ptr<pedpoly_polynomial, PolynomialFree> poly(made);
    int n_term = 0;
    pedpoly_polynomial_size(poly.get(), &n_term, nullptr);
    out.coef.resize(static_cast<size_t>(n_term));
    std::vector<int> expo(static_cast<size_t>(n_term) * static_cast<size_t>(classes));
    // The library decides whether the base decodes (the same rule for every pedigree).
    *code = pedpoly_polynomial_terms(poly.get(), out.base, out.coef.data(), expo.data(), n_term);
    // Emptied so that a rejected unit does not keep coefficients without their exponents.
    if (*code != 0) {
        out.coef.clear();
        return;
    }
    out.expo.assign(expo.begin(), expo.end());
}

// Kept entries move forward in order: with codes 0, 5, 0 the entry at 2 goes to 1, and 1 is
// returned.
size_t PolynomialSet::drop_rejected() {
    size_t kept = 0;
    for (size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].code != 0) continue;
        if (kept != i) {
            units_[kept] = std::move(units_[i]);
            polys_[kept] = std::move(polys_[i]);
        }
        ++kept;
    }
    const size_t dropped = units_.size() - kept;
    units_.resize(kept);
    polys_.resize(kept);
    return dropped;
}

int PolynomialSet::phenotyped() const {
    int total = 0;
    for (const Unit& u : units_) total += u.ped.phenotyped;
    return total;
}

}  // namespace pedpoly::cli

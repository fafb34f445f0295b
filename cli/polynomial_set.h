// The likelihood polynomials `pedpoly poly` prints: one per pedigree, built
// in parallel through the typed API (pedpoly_polynomial, with the pedigree's
// twins and liability classes; for unlinked individuals the expanded product
// of their marginals) and packed with the base asked for.
#pragma once

#include <string>
#include <vector>

#include "analysis_set.h"
#include "thread_pool.h"

namespace pedpoly::cli {

struct PolynomialOptions {
    double allele_freq = 0.5;
    int base = 0;  // 0: the smallest that decodes, phenotyped count + 1
    int classes = 1;  // liability classes of the data: each polynomial is in 3 penetrances a class
    // Pedigrees whose polynomial could have more terms than this are refused.
    long long max_terms = 50'000'000;
    bool progress = true;
};

// One pedigree's polynomial, packed with base `base`: term t's exponents of
// class c's penetrances are expo[classes * t + c] = a + b*base + c*base^2.
struct PolynomialTerms {
    int base = 0;
    int classes = 1;
    std::vector<double> coef;
    std::vector<long long> expo;
};

class PolynomialSet {
public:
    // Builds every pedigree's polynomial, in parallel: rejections in units() (code != 0).
    PolynomialSet(std::vector<Pedigree> pedigrees, const PolynomialOptions& options, ThreadPool& pool);

    const std::vector<Unit>& units() const { return units_; }
    const std::vector<PolynomialTerms>& polynomials() const { return polys_; }  // one per unit
    // Leaves out the rejected pedigrees; returns how many.
    size_t drop_rejected();
    int phenotyped() const;
    double build_seconds() const { return build_seconds_; }

private:
    void build_one(const Unit& u, PolynomialTerms& out, int* code, std::string* reason) const;

    PolynomialOptions options_;
    std::vector<Unit> units_;
    std::vector<PolynomialTerms> polys_;
    double build_seconds_ = 0.0;
};

}  // namespace pedpoly::cli

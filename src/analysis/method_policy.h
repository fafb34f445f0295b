// Which path evaluates a pedigree: the library's one rule, used by the
// command-line tool, the R package and the typed API alike.
//
// The polynomial costs one build (kavro for one class, the general peel for
// several) and then about a few nanoseconds a term a point; the direct peel costs its plan's work a point and nothing in
// advance. The polynomial's answer is trusted only while its rigorous error
// bound stays at or below the tolerance; the direct peel is always accurate.
#pragma once

#include <string>
#include <vector>

#include "core/inheritance.h"
#include "core/pedigree.h"
#include "core/term_bound.h"

namespace pedpoly::analysis {

enum class Method { automatic = 0, polynomial = 1, direct = 2 };

struct MethodOptions {
    Method method = Method::automatic;
    // Largest polynomial ever built, in terms (memory: 12 bytes a term).
    long long max_terms = 5'000'000;
    // Under `automatic`, pedigrees with more phenotyped individuals than this
    // get no polynomial: its bound almost never holds there (cancellation
    // grows with every unaffected person), so building it is wasted work.
    int auto_max_phenotyped = 60;
    // Largest relative error of L accepted from the polynomial.
    double tolerance = 1e-8;
    // Relative cost of one polynomial term and of one unit of the direct
    // plan's work (PlanEstimate::work) a point. Whole fits decide these
    // figures, not one evaluation: a polynomial must first be built (kavro),
    // and a fit asks for few points, so the build is most of its cost. On
    // the simulated families of 4-30 people (1,000 families, 2 threads,
    // about 30 points) the direct peel alone fits in 0.35 s and the forced
    // polynomial in 0.8 s, although one of its points (the dense fused pass,
    // about 0.5 ns a term) is cheaper than the direct peel's. With these
    // weights only pedigrees whose plan is large against their polynomial
    // get one.
    double ns_per_term = 5.0;
    double ns_per_work = 2.0;
    // Several classes: a term of the multi-class pass (3 penetrances a
    // class, nested sums) costs about this many times one of the one-class
    // fused pass (multi_pass_bench: 3.6-7.8 ns against 2.4-5.3 ns a term).
    double multi_class_term_factor = 1.5;
};

struct MethodChoice {
    bool build_polynomial = false;  // build the polynomial (and use it while its bound holds)
    bool direct_fallback = true;    // evaluate directly where the polynomial's bound fails
    long long term_bound = 0;
    int code = 0;                   // nonzero: the requested method cannot serve this pedigree
    std::string reason;             // why, in words, when no polynomial is built or code != 0
};

// The choice for one pedigree. `direct_work` is the direct plan's estimated
// work a point (PlanEstimate::work), or a negative value when unknown.
//
// The polynomial is in the penetrances at a fixed p with the Mendelian
// tables (autosomal, or X-linked: the general peel's) as its constants.
// When tau is a parameter it would be another polynomial at every tau (a
// fixed tau other than Mendelian is no model of the analysis): evaluated
// directly, and a forced polynomial is PEDPOLY_ERR_BAD_ARGUMENT, with the
// reason.
MethodChoice choose_method(const core::Pedigree& ped, const MethodOptions& options, double direct_work,
                           const core::Inheritance& inheritance = {});

}  // namespace pedpoly::analysis

/*
 * Turns pedigrees into units and sums their ln L and scores at a penetrance point. The constructor
 * builds units in parallel, leaving in each a polynomial, a note or an error code. Evaluation then
 * takes the closed form, the stored polynomial or the direct evaluator. It does not look at the
 * error codes, so drop_rejected() belongs between construction and evaluate().
 */
#include "likelihood_set.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/term_bound.h"
#include "independent_founders.h"
#include "pedpoly.h"
#include "progress.h"

namespace pedpoly::cli {

LikelihoodSet::LikelihoodSet(std::vector<Pedigree> pedigrees, const BuildOptions& options, ThreadPool& pool)
    : options_(options), pool_(pool) {
    units_.reserve(pedigrees.size());
    for (Pedigree& p : pedigrees) {
        Unit u;
        u.ped = std::move(p);
        units_.push_back(std::move(u));
    }
    const auto start = std::chrono::steady_clock::now();
    Progress bar("building", units_.size(), options.progress);
    // Each task writes to its own element, and units_ is not resized while the pool runs.
    pool_.parallel_for(units_.size(), 1, [&](size_t i) {
        build_one(units_[i]);
        bar.advance();
    });
    bar.finish();
    build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void LikelihoodSet::build_one(Unit& u) {
    const Pedigree& ped = u.ped;
    if (ped.code != 0) {
        u.code = ped.code;
        return;
    }
    const int k = ped.phenotyped;
    // A packed exponent holds three digits of 0 to k. For k = 4 the base is 5, and exponents 2, 1,
    // 1 pack to 2 + 1*5 + 1*25 = 32.
    u.base = options_.base > 0 ? options_.base : k + 1;
    if (!ped.linked) {
        // Closed form, nothing to build; the base only matters for printing.
        if (u.base <= k) u.code = PEDPOLY_ERR_BAD_BASE;
        return;
    }

    int n = ped.n;
    double p = options_.allele_freq;
    std::vector<int> table = ped.table;
    if (options_.method != EvalMethod::direct) {
        const long long cap = core::max_terms(k);
        const bool decodable = core::base_fits(k, u.base);
        const bool worth_it = options_.method != EvalMethod::automatic || k <= options_.auto_max_phenotyped;
        // A base set by the caller goes to kavro even if base_fits says no; a negative n_term from
        // kavro becomes the unit's code.
        if (cap <= options_.max_terms && (decodable || options_.base > 0) && worth_it) {
            std::vector<double> coef(static_cast<size_t>(cap));
            std::vector<int> expo(static_cast<size_t>(cap));
            int n_term = 0;
            kavro(&n, table.data(), &p, &u.base, coef.data(), expo.data(), &n_term);
            if (n_term < 0) {
                u.code = n_term;
                return;
            }
            // cap is the upper bound that sized the buffers; the unit keeps just the n_term
            // entries in use.
            u.coef.assign(coef.begin(), coef.begin() + n_term);
            u.expo.assign(expo.begin(), expo.begin() + n_term);
            u.n_term = n_term;
            return;
        }
        // An explicit polynomial request has no fallback, while automatic goes on to the direct
        // evaluator with a note.
        if (options_.method == EvalMethod::polynomial) {
            u.code = PEDPOLY_ERR_BAD_BASE;
            u.reason = std::to_string(k) + " phenotyped individuals: too many for a polynomial";
            return;
        }
        u.note = std::to_string(k) + " phenotyped individuals: no polynomial built, evaluated directly";
    }
    // No polynomial: let the direct evaluator check the table once.
    double pen[3] = {0.5, 0.5, 0.5}, out[4];
    int code = 0;
    eval_direct(&n, table.data(), &p, pen, out, &code);
    u.code = code;
}

size_t LikelihoodSet::drop_rejected() {
    std::vector<Unit> kept;
    kept.reserve(units_.size());
    for (Unit& u : units_)
        if (u.code == 0) kept.push_back(std::move(u));
    // Moved-from units still count in units_.size(), so this has to come before the assignment.
    const size_t dropped = units_.size() - kept.size();
    units_ = std::move(kept);
    return dropped;
}

int LikelihoodSet::phenotyped() const {
    int total = 0;
    for (const Unit& u : units_) total += u.ped.phenotyped;
    return total;
}

PointValue LikelihoodSet::evaluate_one(const Unit& u, const double* pen_in, double tolerance) const {
    PointValue v;
    double pen[3] = {pen_in[0], pen_in[1], pen_in[2]};
    if (!u.ped.linked) {
        double out[4];
        independent_log_likelihood(u.ped, options_.allele_freq, pen, out);
        v.log_likelihood = out[0];
        for (int k = 0; k < 3; ++k) v.score[static_cast<size_t>(k)] = out[k + 1];
        v.method = used_closed_form;
        return v;
    }
    int n = u.ped.n, base = u.base, n_term = u.n_term;
    double p = options_.allele_freq;
    // The library takes mutable pointers, hence the casts here and the local copies of the
    // scalars.
    int* table = const_cast<int*>(u.ped.table.data());
    double* coef = const_cast<double*>(u.coef.data());
    int* expo = const_cast<int*>(u.expo.data());
    double out[5] = {0, 0, 0, 0, 0};
    int code = 0;
    switch (options_.method) {
        case EvalMethod::automatic: {
            double tol = tolerance;
            // Null pointers stand for a unit without a polynomial. On return, code 1 means the
            // polynomial was used and a negative code is an error.
            eval_auto(&n, table, &p, pen, n_term > 0 ? coef : nullptr, n_term > 0 ? expo : nullptr, &base, &n_term,
                      &tol, out, &code);
            v.method = code == 1 ? used_polynomial : used_direct;
            break;
        }
        case EvalMethod::polynomial: {
            eval_fr(pen, coef, expo, &base, &n_term, out);
            eval_grr(pen, coef, expo, &base, &n_term, out + 1);
            v.method = used_polynomial;
            break;
        }
        case EvalMethod::direct: {
            eval_direct(&n, table, &p, pen, out, &code);
            v.method = used_direct;
            break;
        }
    }
    if (code < 0)
        throw std::runtime_error("pedigree " + u.ped.name + ": " + pedpoly_strerror(code));
    v.log_likelihood = out[0];
    for (int k = 0; k < 3; ++k) v.score[static_cast<size_t>(k)] = out[k + 1];
    return v;
}

PointValue LikelihoodSet::evaluate(const double* pen, double tolerance, std::vector<PointValue>* per_unit) {
    // Workers fill one slot per unit, and the sums and counts are then made serially in unit
    // order, because floating-point addition depends on order. scratch_ and counts_ are shared
    // members, so two evaluate() calls on one set must not overlap.
    scratch_.resize(units_.size());
    pool_.parallel_for(units_.size(), 4, [&](size_t i) { scratch_[i] = evaluate_one(units_[i], pen, tolerance); });
    PointValue total;
    for (const PointValue& v : scratch_) {
        total.log_likelihood += v.log_likelihood;
        for (size_t k = 0; k < 3; ++k) total.score[k] += v.score[k];
        ++counts_[static_cast<size_t>(v.method)];
    }
    if (per_unit) *per_unit = scratch_;
    return total;
}

}  // namespace pedpoly::cli

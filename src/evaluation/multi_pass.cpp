/*
 * Turns a sparse polynomial into flat arrays once, then computes its value, log, derivatives and
 * error bound at any number of points. The constructor splits the terms into runs and fixes the
 * offsets of the power tables and open sums; ok() turns true only at its end. Each evaluate() call
 * fills the power tables for its point, lets walk() accumulate the runs through fold(), and
 * converts the root sum's derivatives of L into those of ln L. The prepared arrays are only read
 * there, and the working buffer belongs to the calling thread.
 */
#include "evaluation/multi_pass.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "evaluation/bound_arithmetic.h"

namespace pedpoly::evaluation {

namespace {

using namespace bound;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An open sum of level l (a polynomial in y_0 .. y_(l-1)) in the scratch:
// value, radius, magnitude, then l gradient entries, then the lower
// triangle of the Hessian, l (l + 1) / 2 entries.
inline int sum_size(int l) { return 3 + l + l * (l + 1) / 2; }

// Adds y_l^e * child (level l) into parent (level l + 1); q is the power
// table row of y_l at e: y_l^e, its radius, e y_l^(e-1), e (e-1) y_l^(e-2).
template <bool kHessian>
inline void fold(const double* child, int l, const double* q, double* parent) {
    // Parent and child must not overlap: the parent is updated in place while the child is still
    // being read. Folding adds to the parent, so the parent must start at zero.
    const double p = q[0], rp = q[1], d = q[2], dd = q[3];
    const double cv = child[0];
    const double z = p * cv;
    const double rz = product_radius(z, p, rp, cv, child[1]);
    parent[0] = parent[0] + z;
    // Uses parent[0] after the addition, because the rounding of a sum is bounded by kU times the
    // computed result.
    parent[1] = parent[1] + (rz + kU * std::fabs(parent[0]));
    // The child's magnitude is scaled by the largest size the exact power can have, |p| + rp, so
    // it stays an upper bound.
    parent[2] = parent[2] + child[2] * (std::fabs(p) + rp);
    const double* cg = child + 3;
    double* pg = parent + 3;
    for (int w = 0; w < l; ++w) pg[w] += p * cg[w];
    pg[l] += d * cv;
    if (kHessian) {
        const double* ch = child + 3 + l;
        double* ph = parent + 3 + (l + 1);
        // The child's triangle fills the parent's first n entries and y_l appends one row of l +
        // 1. For l = 1, n = 1: ph[0] takes the old second derivative, ph[1] the mixed one, ph[2]
        // the one in y_1 twice.
        const int n = l * (l + 1) / 2;
        for (int k = 0; k < n; ++k) ph[k] += p * ch[k];
        for (int w = 0; w < l; ++w) ph[n + w] += d * cg[w];
        ph[n + l] += dd * cv;
    }
}

using Run = PreparedMultiPolynomial::Run;

// Expects scratch and child zeroed on entry. The total ends in child when a is 1, otherwise in the
// open sum of level a, which is never folded further.
template <bool kHessian>
void walk(const double* coef, const std::uint16_t* digit0, const Run* runs, std::size_t n_runs,
          const std::uint16_t* run_digits, int a, const double* tables, const int* table_offset,
          const int* level_offset, double* scratch, double* child) {
    const double* quad0 = tables + table_offset[0];
    const int stride = a - 1;
    for (std::size_t r = 0; r < n_runs; ++r) {
        const Run& run = runs[r];
        // The run's sums over y_0, with the value's radius and magnitude.
        double s = 0.0, s0 = 0.0, s00 = 0.0, radius = 0.0, magnitude = 0.0;
        for (int j = run.first; j < run.end; ++j) {
            const double w = coef[j];
            const double* q = quad0 + 4 * digit0[j];
            const double term = w * q[0];
            double rt = kU * std::fabs(term) + std::fabs(w) * q[1];
            // The relative term kU * |term| does not cover a product that underflows, so results
            // below kFloor get the absolute allowance kTiny as well.
            rt = rt + (rt < kFloor ? kTiny : 0.0);
            s = s + term;
            radius = radius + (rt + kU * std::fabs(s));
            magnitude = magnitude + (std::fabs(term) + rt);
            s0 += w * q[2];
            if (kHessian) s00 += w * q[3];
        }
        // With one active variable there are no outer exponents, so the run's sums are themselves
        // the result and no fold takes place.
        if (a == 1) {
            child[0] += s;
            child[1] += radius + kU * std::fabs(child[0]);
            child[2] += magnitude;
            child[3] += s0;
            child[4] += s00;
            continue;
        }
        const std::uint16_t* mine = run_digits + r * static_cast<std::size_t>(stride);
        if (r > 0) {
            // Close the open sums of levels 2 .. level, each into its parent
            // with the exponent it was opened under.
            const std::uint16_t* before = mine - stride;
            // Innermost first, since each level must receive its child's sum before it is folded
            // itself. With a = 3, a run of level 1 closes nothing, while level 2 folds the level 2
            // sum into level 3 under the previous run's exponent of y_2.
            for (int l = 2; l <= run.level; ++l) {
                double* open = scratch + level_offset[l];
                fold<kHessian>(open, l, tables + table_offset[l] + 4 * before[l - 1],
                               scratch + level_offset[l + 1]);
                // The emptied sum is reused for the next exponent, so leftovers would be counted
                // twice.
                std::fill(open, open + sum_size(l), 0.0);
            }
        }
        child[0] = s;
        child[1] = radius;
        child[2] = magnitude;
        child[3] = s0;
        child[4] = s00;
        // The level 1 sum is complete after one run, so it is folded at once and child is
        // overwritten by the next run.
        fold<kHessian>(child, 1, tables + table_offset[1] + 4 * mine[0], scratch + level_offset[2]);
    }
    if (a > 1 && n_runs > 0) {
        const std::uint16_t* last = run_digits + (n_runs - 1) * static_cast<std::size_t>(stride);
        // No later run triggers these closes, so the sums still open are folded here under the
        // last run's exponents. For a = 2 the loop is empty, as level 2 is already the root.
        for (int l = 2; l < a; ++l)
            fold<kHessian>(scratch + level_offset[l], l, tables + table_offset[l] + 4 * last[l - 1],
                           scratch + level_offset[l + 1]);
    }
}

}  // namespace

PreparedMultiPolynomial::PreparedMultiPolynomial(const general::MultiPolynomial& p) {
    const int v = p.layout().variables;
    const int n = p.terms();
    variables_ = v;
    // Returning early leaves ok_ false; the same holds for the exponent check below.
    if (v <= 0 && n > 0) return;
    std::vector<int> e(static_cast<std::size_t>(std::max(v, 1)));
    std::vector<int> top(static_cast<std::size_t>(std::max(v, 1)), 0);
    for (int i = 0; i < n; ++i) {
        p.exponents(i, e.data());
        for (int k = 0; k < v; ++k) top[static_cast<std::size_t>(k)] = std::max(top[static_cast<std::size_t>(k)], e[static_cast<std::size_t>(k)]);
    }
    for (int k = 0; k < v; ++k)
        if (top[static_cast<std::size_t>(k)] > 0) active_.push_back(k);
    // A constant polynomial has no active variable; taking variable 0 with largest exponent 0 lets
    // the rest of the code assume a >= 1.
    if (active_.empty()) active_.push_back(0);
    const int a = static_cast<int>(active_.size());
    for (int k : active_) {
        if (top[static_cast<std::size_t>(k)] > 65535) return;
        max_digit_.push_back(top[static_cast<std::size_t>(k)]);
    }
    coef_.resize(static_cast<std::size_t>(n));
    digit0_.resize(static_cast<std::size_t>(n));
    std::vector<std::uint16_t> head(static_cast<std::size_t>(a > 1 ? a - 1 : 0));
    std::vector<std::uint16_t> digits(head.size());
    for (int i = 0; i < n; ++i) {
        p.exponents(i, e.data());
        coef_[static_cast<std::size_t>(i)] = p.coefficient(i);
        digit0_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(e[static_cast<std::size_t>(active_[0])]);
        for (int l = 1; l < a; ++l)
            digits[static_cast<std::size_t>(l - 1)] = static_cast<std::uint16_t>(e[static_cast<std::size_t>(active_[static_cast<std::size_t>(l)])]);
        // Only neighbouring terms are compared. Equal outer exponents that are not adjacent form
        // separate runs, which costs extra folds but leaves the sum complete.
        if (i > 0 && digits == head) {
            runs_.back().end = i + 1;
            continue;
        }
        // The outermost level whose exponent changed (all of them for the first run).
        int level = a - 1;
        // Stops at level 1 without testing it: the digits differ somewhere, so if no higher level
        // changed, y_1 did. Going from (y_1, y_2) = (3, 0) to (0, 1) gives level 2.
        if (i > 0)
            while (level > 1 && digits[static_cast<std::size_t>(level - 1)] == head[static_cast<std::size_t>(level - 1)]) --level;
        runs_.push_back(Run{i, i + 1, level});
        run_digits_.insert(run_digits_.end(), digits.begin(), digits.end());
        head = digits;
    }
    int offset = 0;
    for (int l = 0; l < a; ++l) {
        table_offset_.push_back(offset);
        // Four doubles for each exponent from 0 to the largest. Largest exponents 2 and 1 give
        // offsets 0 and 12 and a total of 20.
        offset += 4 * (max_digit_[static_cast<std::size_t>(l)] + 1);
    }
    tables_size_ = offset;
    level_offset_.assign(static_cast<std::size_t>(a + 1), 0);
    offset = 0;
    // Levels below 2 need no slot, since a run's own sum lives in child. For a = 3 the sums take 8
    // and 12 doubles, at offsets 0 and 8.
    for (int l = 2; l <= a; ++l) {
        level_offset_[static_cast<std::size_t>(l)] = offset;
        offset += sum_size(l);
    }
    scratch_size_ = offset;
    // Along any chain of the radius's operations: at most 2 a run's terms
    // plus 2 a child at each level of the tree (at most the terms), 8 a fold
    // and 5 a power: within 2 chain + 25.
    double digits_total = 0.0;
    for (int d : max_digit_) digits_total += d;
    chain_ = static_cast<double>(a) * n + 4.0 * a + 3.0 * digits_total;
    ok_ = true;
}

void PreparedMultiPolynomial::evaluate(const double* x, bool want_hessian, MultiResult& out,
                                       const CoefficientError& coefficients) const {
    const std::size_t v = static_cast<std::size_t>(variables_);
    // Sized over all variables, so those without an exponent keep a derivative of 0.
    out.score.assign(v, 0.0);
    if (want_hessian)
        out.hessian.assign(v * v, 0.0);
    else
        out.hessian.clear();
    out.likelihood = 0.0;
    out.bound = kInf;
    // Without terms L is 0: ln L is minus infinity, its derivatives are undefined and the bound
    // stays infinite.
    if (coef_.empty()) {
        out.log_likelihood = std::log(0.0);
        std::fill(out.score.begin(), out.score.end(), kNaN);
        std::fill(out.hessian.begin(), out.hessian.end(), kNaN);
        return;
    }
    const int a = active_variables();
    thread_local std::vector<double> buffer;
    // Keeps its capacity between calls on a thread, but is zeroed each time because the sums
    // accumulate. The last 5 doubles are child: value, radius, magnitude, one gradient and one
    // Hessian entry.
    buffer.assign(static_cast<std::size_t>(tables_size_ + scratch_size_ + 5), 0.0);
    double* const tables = buffer.data();
    double* const scratch = tables + tables_size_;
    double* const child = scratch + scratch_size_;
    // Power tables by repeated multiplication with their radii, and the
    // derivatives' factors e y^(e-1), e (e-1) y^(e-2).
    for (int l = 0; l < a; ++l) {
        const double y = x[active_[static_cast<std::size_t>(l)]];
        double* q = tables + table_offset_[static_cast<std::size_t>(l)];
        const int top = max_digit_[static_cast<std::size_t>(l)];
        // Ascending order matters, as each row reads the powers in the one or two rows before it.
        // For y = 0.5 and k = 3 the row holds 0.125, its radius, 3 * 0.25 = 0.75 and 3 * 2 * 0.5 =
        // 3.
        for (int k = 0; k <= top; ++k) {
            double* row = q + 4 * k;
            if (k == 0) {
                // Exponent 0 gives 1 even at y = 0, and no division by y occurs, so a zero
                // coordinate needs no special case.
                row[0] = 1.0;
                row[1] = 0.0;
            } else if (k == 1) {
                row[0] = y;
                row[1] = 0.0;
            } else {
                row[0] = q[4 * (k - 1)] * y;
                row[1] = product_radius(row[0], q[4 * (k - 1)], q[4 * (k - 1) + 1], y, 0.0);
            }
            row[2] = k == 0 ? 0.0 : static_cast<double>(k) * q[4 * (k - 1)];
            row[3] = k < 2 ? 0.0 : static_cast<double>(k) * (k - 1) * q[4 * (k - 2)];
        }
    }
    if (want_hessian)
        walk<true>(coef_.data(), digit0_.data(), runs_.data(), runs_.size(), run_digits_.data(), a, tables,
                   table_offset_.data(), level_offset_.data(), scratch, child);
    else
        walk<false>(coef_.data(), digit0_.data(), runs_.data(), runs_.size(), run_digits_.data(), a, tables,
                    table_offset_.data(), level_offset_.data(), scratch, child);
    const double* root = a == 1 ? child : scratch + level_offset_[static_cast<std::size_t>(a)];
    const double total = root[0];
    out.likelihood = total;
    out.log_likelihood = std::log(total);
    const double* g = root + 3;
    // Positions in the gradient follow the active order, and active_ maps them back to the
    // caller's variables.
    for (int l = 0; l < a; ++l) out.score[static_cast<std::size_t>(active_[static_cast<std::size_t>(l)])] = g[l] / total;
    if (want_hessian) {
        const double* h = root + 3 + a;
        for (int i = 0; i < a; ++i)
            for (int j = 0; j <= i; ++j) {
                const std::size_t vi = static_cast<std::size_t>(active_[static_cast<std::size_t>(i)]);
                const std::size_t vj = static_cast<std::size_t>(active_[static_cast<std::size_t>(j)]);
                // The second derivative of ln L is L_ij / L - (L_i / L)(L_j / L), so the scores
                // must be filled in first. The pair i = 2, j = 1 is read from h[4].
                const double value = h[i * (i + 1) / 2 + j] / total - out.score[vi] * out.score[vj];
                out.hessian[vi * v + vj] = value;
                out.hessian[vj * v + vi] = value;
            }
    }
    // Capped because converting a double outside the range of int is undefined.
    const double chain = std::min(chain_, static_cast<double>(INT_MAX / 4));
    out.bound = finish_bound(total, root[1], root[2], static_cast<int>(chain), coefficients);
}

}  // namespace pedpoly::evaluation

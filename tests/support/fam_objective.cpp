/*
 * Turns .fam text into one numbered table per family and sums ln L, score and Hessian over the
 * families for a fitter. One objective builds packed coefficients through kavro in its constructor
 * and evaluates them with eval_auto; the other holds polynomial handles and peels a family
 * directly when its error bound is too large. Both fill a gradient of 4 and a 4 x 4 Hessian whose
 * last row and column, for the fixed allele frequency, stay zero. A family that returns an error
 * code ends the evaluation of that point.
 */
#include "support/fam_objective.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "pedpoly.h"

namespace pedpoly::testing {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<FamPedigree> parse_fam(const std::string& text) {
    struct Row {
        std::string id, father, mother;
        int status;
    };
    std::vector<std::string> order;
    std::map<std::string, std::vector<Row>> families;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string fam, id, fa, mo, sex, phen;
        // Blank lines and lines with fewer than six fields are skipped silently; further fields
        // are ignored.
        if (!(f >> fam >> id >> fa >> mo >> sex >> phen)) continue;
        // The map sorts families by name, so their order of appearance is kept separately.
        if (!families.count(fam)) order.push_back(fam);
        families[fam].push_back({id, fa, mo, phen == "1" ? 1 : phen == "2" ? 2 : 0});
    }
    std::vector<FamPedigree> out;
    for (const std::string& fam : order) {
        const std::vector<Row>& rows = families[fam];
        std::map<std::string, int> number;
        // Numbers start at 1 because 0 means no parent in the table; a repeated id keeps its first
        // number.
        for (const Row& r : rows) number.emplace(r.id, static_cast<int>(number.size()) + 1);
        FamPedigree p;
        p.family = fam;
        p.n = static_cast<int>(rows.size());
        p.table.assign(static_cast<size_t>(p.n) * 5, 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t n = rows.size();
            // A parent id other than 0 that has no row in the family makes number.at throw.
            auto ref = [&](const std::string& s) { return s == "0" ? 0 : number.at(s); };
            // Column-major layout: with n = 3, row 1 has its id at 1, father at 4, mother at 7 and
            // status at 13.
            p.table[i] = number.at(rows[i].id);
            p.table[n + i] = ref(rows[i].father);
            p.table[2 * n + i] = ref(rows[i].mother);
            p.table[4 * n + i] = rows[i].status;
            p.phenotyped += rows[i].status != 0;
        }
        out.push_back(std::move(p));
    }
    return out;
}

FamObjective::FamObjective(std::vector<FamPedigree> pedigrees, double allele_freq, double hessian_step)
    : peds_(std::move(pedigrees)), p_(allele_freq), step_(hessian_step) {
    for (FamPedigree& p : peds_) {
        const long long k = p.phenotyped;
        // No exponent can exceed the number of phenotyped people, so base k + 1 keeps packed
        // exponents distinct.
        p.base = p.phenotyped + 1;
        // Number of monomials in three variables of total degree at most k, the most terms
        // possible: k = 2 gives 3 * 4 * 5 / 6 = 10.
        const size_t cap = static_cast<size_t>((k + 1) * (k + 2) * (k + 3) / 6);
        p.coef.assign(cap, 0.0);
        p.expo.assign(cap, 0);
        int count = 0;
        kavro(&p.n, p.table.data(), &p_, &p.base, p.coef.data(), p.expo.data(), &count);
        // A negative count is an error code; otherwise it is the number of terms, and the buffers
        // are trimmed to it.
        if (count < 0) throw std::runtime_error("family " + p.family + ": " + pedpoly_strerror(count));
        p.coef.resize(static_cast<size_t>(count));
        p.expo.resize(static_cast<size_t>(count));
    }
}

int FamObjective::total(const double* pen_in, double* f, double* score) {
    // Counts passes over all families: one evaluate with Hessian adds up to seven, or four when
    // every difference is forward.
    ++calls_;
    *f = 0.0;
    score[0] = score[1] = score[2] = 0.0;
    for (FamPedigree& p : peds_) {
        double pen[3] = {pen_in[0], pen_in[1], pen_in[2]}, out[5] = {0, 0, 0, 0, 0}, tol = 1e-8;
        int count = static_cast<int>(p.coef.size()), method = 0;
        eval_auto(&p.n, p.table.data(), &p_, pen, p.coef.data(), p.expo.data(), &p.base, &count, &tol, out, &method);
        // f and score hold only partial sums after this return.
        if (method < 0) return method;
        *f += out[0];
        for (int i = 0; i < 3; ++i) score[i] += out[i + 1];
    }
    const bool finite = std::isfinite(*f) && std::isfinite(score[0]) && std::isfinite(score[1]) && std::isfinite(score[2]);
    return finite ? 0 : PEDPOLY_ERR_IMPOSSIBLE;
}

int FamObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& r) {
    double f = 0.0, g[3];
    r.code = total(x, &f, g);
    r.loglik = f;
    r.gradient.assign(4, 0.0);
    r.hessian.clear();
    if (r.code != 0) return r.code;
    for (int i = 0; i < 3; ++i) r.gradient[static_cast<size_t>(i)] = g[i];
    if (!want_hessian) return 0;
    r.hessian.assign(16, 0.0);
    for (int i = 0; i < 3; ++i) {
        double up[3] = {x[0], x[1], x[2]}, down[3] = {x[0], x[1], x[2]}, gu[3], gd[3], fu, fd;
        const double h = step_ * std::max(1.0, std::fabs(x[i]));
        // Both ends start from the centre score, so a forward-only difference finds gd already
        // equal to g while down stays at x.
        std::copy(g, g + 3, gu);
        std::copy(g, g + 3, gd);
        // Near 1 there is no room for a full forward step, so the code goes back to two points
        // with the upper one clamped. At x = 1 that is a backward difference.
        const bool forward_only = forward_ && x[i] + h <= 1.0;
        up[i] = std::min(1.0, x[i] + h);
        if (!forward_only) down[i] = std::max(0.0, x[i] - h);
        // total has already overwritten the score buffer when it fails, so the centre point and
        // its score are put back; if the other side succeeded, the quotient becomes one-sided.
        if (total(up, &fu, gu) != 0) std::copy(x, x + 3, up), std::copy(g, g + 3, gu);
        if (!forward_only && total(down, &fd, gd) != 0) std::copy(x, x + 3, down), std::copy(g, g + 3, gd);
        for (int l = 0; l < 3; ++l)
            r.hessian[static_cast<size_t>(l * 4 + i)] = (gu[l] - gd[l]) / (up[i] - down[i]);
    }
    // Entries (i, l) and (l, i) come from steps in different penetrances and differ slightly, so
    // both are set to their mean.
    for (size_t i = 0; i < 3; ++i)
        for (size_t l = 0; l < i; ++l)
            r.hessian[i * 4 + l] = r.hessian[l * 4 + i] = 0.5 * (r.hessian[i * 4 + l] + r.hessian[l * 4 + i]);
    return 0;
}

// Owns its polynomial and keeps the family's table for the direct peel.
struct PolynomialObjective::Unit {
    FamPedigree ped;
    pedpoly_polynomial* poly = nullptr;
};

PolynomialObjective::PolynomialObjective(const std::vector<FamPedigree>& pedigrees, double allele_freq,
                                         double tolerance)
    : p_(allele_freq), tolerance_(tolerance) {
    for (const FamPedigree& fp : pedigrees) {
        auto* u = new Unit{fp, nullptr};
        units_.push_back(u);
        const size_t n = static_cast<size_t>(fp.n);
        pedpoly_pedigree_columns setup{};
        setup.n = fp.n;
        // The columns point straight into the family's table; its unused fourth column is skipped.
        setup.id = fp.table.data();
        setup.father = fp.table.data() + n;
        setup.mother = fp.table.data() + 2 * n;
        setup.status = fp.table.data() + 4 * n;
        setup.n_classes = 1;
        pedpoly_pedigree* ped = nullptr;
        int row = -1;
        int code = pedpoly_pedigree_create(&setup, &ped, &row);
        if (code == 0) code = pedpoly_polynomial_create(ped, p_, 0, &u->poly);
        // The polynomial is used without the pedigree it was built from, so the pedigree is freed
        // here, before a failure can throw.
        pedpoly_pedigree_free(ped);
        if (code != 0) throw std::runtime_error("family " + fp.family + ": " + pedpoly_strerror(code));
    }
}

PolynomialObjective::~PolynomialObjective() {
    for (Unit* u : units_) {
        pedpoly_polynomial_free(u->poly);
        delete u;
    }
}

int PolynomialObjective::evaluate(const double* x, bool want_hessian, fit::PointResult& r) {
    ++points_;
    r.loglik = 0.0;
    r.gradient.assign(4, 0.0);
    r.hessian.assign(want_hessian ? 16 : 0, 0.0);
    r.code = 0;
    const double pen[3] = {x[0], x[1], x[2]};
    for (Unit* u : units_) {
        double ll = 0.0, score[3], hess[9], bound = 0.0;
        int code = pedpoly_polynomial_evaluate(u->poly, pen, &ll, score, want_hessian ? hess : nullptr, &bound);
        if (code != 0) return r.code = code;
        // Written as a negation so that a NaN bound also leads to the direct peel.
        if (!(bound <= tolerance_)) {
            ++direct_;
            double out[4];
            double pp[3] = {pen[0], pen[1], pen[2]}, p = p_;
            eval_direct(&u->ped.n, u->ped.table.data(), &p, pp, out, &code);
            if (code != 0) return r.code = code;
            ll = out[0];
            std::copy(out + 1, out + 4, score);
            for (int i = 0; want_hessian && i < 3; ++i) {
                double up[3] = {pen[0], pen[1], pen[2]}, down[3] = {pen[0], pen[1], pen[2]}, ou[4], od[4];
                // The ends are clamped to [0, 1] and the quotient divides by the distance really
                // left: at pen = 0 it is 1e-5, not 2e-5.
                up[i] = std::min(1.0, pen[i] + 1e-5);
                down[i] = std::max(0.0, pen[i] - 1e-5);
                eval_direct(&u->ped.n, u->ped.table.data(), &p, up, ou, &code);
                eval_direct(&u->ped.n, u->ped.table.data(), &p, down, od, &code);
                for (int l = 0; l < 3; ++l) hess[l * 3 + i] = (ou[l + 1] - od[l + 1]) / (up[i] - down[i]);
            }
        }
        r.loglik += ll;
        for (size_t i = 0; i < 3; ++i) r.gradient[i] += score[i];
        // Averaging with the transpose makes the differenced Hessian symmetric and leaves a
        // symmetric one unchanged; the 3 x 3 block goes into the top left of the 4 x 4 result.
        for (size_t i = 0; want_hessian && i < 3; ++i)
            for (size_t l = 0; l < 3; ++l) r.hessian[i * 4 + l] += 0.5 * (hess[i * 3 + l] + hess[l * 3 + i]);
    }
    const bool finite = std::isfinite(r.loglik) && std::isfinite(r.gradient[0]) && std::isfinite(r.gradient[1]) &&
                        std::isfinite(r.gradient[2]);
    // Each family may succeed and the sum still be infinite or NaN, which is reported as an
    // impossible point.
    return r.code = finite ? 0 : PEDPOLY_ERR_IMPOSSIBLE;
}

}  // namespace pedpoly::testing

// The fitting engine against the NLopt fitter the tool used before, on 1,000
// simulated families of 4 to 30 people (p = 0.6, penetrances 0.05/0.40/0.85,
// 10% unknown status), free model, p fixed. Both maximise the same objective
// (kavro polynomials evaluated by eval_auto; built once, outside the timing).
// Counters: score_calls = evaluations of ln L and score over all families
// (the real cost today, the engine's Hessian by central differences costing 6
// of them a point); points = points the optimiser asked for (what the cost
// becomes when the Hessian comes from the same pass as the score).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <functional>
#include <limits>
#include <random>

#include <nlopt.hpp>

#include "fit/engine.h"
#include "fit/model.h"
#include "fit/moment_start.h"
#include "support/fam_objective.h"
#include "support/random_pedigree.h"

namespace {

using pedpoly::testing::FamObjective;
using pedpoly::testing::FamPedigree;

// Random structures from the test generator; genotypes dropped from founders
// to children and statuses drawn from the penetrances.
std::vector<FamPedigree> simulated_families(int count, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double p = 0.6, pen[3] = {0.05, 0.40, 0.85};
    std::vector<FamPedigree> out;
    for (int f = 0; f < count; ++f) {
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = 4 + static_cast<int>(rng() % 27);
        opt.max_size = 30;
        opt.p_phenotyped = 0.0;
        std::vector<pedpoly::testing::PedRow> rows = pedpoly::testing::random_pedigree(rng, opt);
        std::map<int, size_t> row_of;
        for (size_t i = 0; i < rows.size(); ++i) row_of[rows[i].id] = i;
        std::vector<int> alleles(rows.size() * 2, -1);  // count of allele 2 from each parent
        std::function<void(size_t)> draw = [&](size_t i) {
            if (alleles[2 * i] >= 0) return;
            if (rows[i].father == 0) {
                alleles[2 * i] = unit(rng) >= p;
                alleles[2 * i + 1] = unit(rng) >= p;
                return;
            }
            const size_t fa = row_of.at(rows[i].father), mo = row_of.at(rows[i].mother);
            draw(fa);
            draw(mo);
            alleles[2 * i] = alleles[2 * fa + (rng() & 1)];
            alleles[2 * i + 1] = alleles[2 * mo + (rng() & 1)];
        };
        FamPedigree ped;
        ped.family = "F" + std::to_string(f);
        ped.n = static_cast<int>(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            draw(i);
            if (unit(rng) < 0.1) continue;
            rows[i].status = unit(rng) < pen[alleles[2 * i] + alleles[2 * i + 1]] ? 2 : 1;
            ++ped.phenotyped;
        }
        ped.table = pedpoly::testing::to_table(rows);
        out.push_back(std::move(ped));
    }
    return out;
}

FamObjective& objective() {
    static FamObjective obj(simulated_families(1000, 20261222), 0.6);
    return obj;
}

pedpoly::fit::ModelMap free_model() {
    pedpoly::fit::ModelSpec setup;
    setup.freq = 0.6;
    pedpoly::fit::ModelMap lm;
    std::string error;
    pedpoly::fit::compile_model(setup, &lm, &error);
    return lm;
}

std::string digits(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "lnL %.10f", v);
    return buf;
}

// Arg 0: central differences of the score for the Hessian (6 scores a
// point); arg 1: forward differences while searching, central ones for the
// standard errors at the end, as the tool does today.
void BM_EngineFit(benchmark::State& state) {
    FamObjective& obj = objective();
    const pedpoly::fit::ModelMap lm = free_model();
    pedpoly::fit::FitResult r;
    long long calls = 0;
    const bool forward = state.range(0) == 1;
    for (auto _ : state) {
        const long long before = obj.score_calls();
        obj.set_forward(forward);
        r = pedpoly::fit::fit(lm, obj);
        obj.set_forward(false);
        if (forward) {
            const pedpoly::fit::FitResult at = pedpoly::fit::standard_errors(lm, obj, r.theta);
            r.se = at.se;
            r.evaluations += at.evaluations;
        }
        calls = obj.score_calls() - before;
    }
    obj.set_forward(false);
    state.counters["points"] = r.evaluations;
    state.counters["score_calls"] = static_cast<double>(calls);
    state.counters["starts"] = static_cast<double>(r.runs.size() - 1);
    state.counters["converged"] = r.converged;
    state.SetLabel(digits(r.loglik));
}
BENCHMARK(BM_EngineFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine with the analytic Hessian of the fused polynomial pass (direct
// peeling where a polynomial's bound fails): what a point costs once the
// Hessian comes from the same pass as the score.
void BM_EngineFitAnalyticHessian(benchmark::State& state) {
    static pedpoly::testing::PolynomialObjective obj(objective().pedigrees(), 0.6);
    const pedpoly::fit::ModelMap lm = free_model();
    pedpoly::fit::FitResult r;
    long long points = 0, direct = 0;
    for (auto _ : state) {
        const long long before = obj.points(), direct_before = obj.direct_fallbacks();
        r = pedpoly::fit::fit(lm, obj);
        points = obj.points() - before;
        direct = obj.direct_fallbacks() - direct_before;
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["score_calls"] = static_cast<double>(points);
    state.counters["direct_pedigree_points"] = static_cast<double>(direct);
    state.counters["starts"] = static_cast<double>(r.runs.size() - 1);
    state.counters["converged"] = r.converged;
    state.SetLabel(digits(r.loglik));
}
BENCHMARK(BM_EngineFitAnalyticHessian)->Unit(benchmark::kMillisecond)->Iterations(3);

// The affection counts of the families, for the engine's data-driven starts.
pedpoly::fit::FamilyMoments family_moments(const std::vector<FamPedigree>& peds) {
    pedpoly::fit::FamilyMoments m;
    for (const FamPedigree& ped : peds) {
        const size_t n = static_cast<size_t>(ped.n);
        std::map<int, int> row_of;
        for (size_t r = 0; r < n; ++r) row_of[ped.table[r]] = static_cast<int>(r);
        std::vector<int> father(n, -1), mother(n, -1), status(n);
        for (size_t r = 0; r < n; ++r) {
            if (ped.table[n + r] != 0) father[r] = row_of.at(ped.table[n + r]);
            if (ped.table[2 * n + r] != 0) mother[r] = row_of.at(ped.table[2 * n + r]);
            status[r] = ped.table[4 * n + r];
        }
        m.add_pedigree(ped.n, father.data(), mother.data(), status.data(), nullptr);
    }
    return m;
}

// The same analytic objective, offering the families' counts: the first
// starts are the data's (moment estimates, one per risk allele). Against
// BM_EngineFitAnalyticHessian: the points the data's starts save.
void BM_EngineFitDataStarts(benchmark::State& state) {
    struct WithMoments final : pedpoly::fit::Objective {
        pedpoly::testing::PolynomialObjective inner{objective().pedigrees(), 0.6};
        pedpoly::fit::FamilyMoments counts = family_moments(objective().pedigrees());
        int classes() const override { return 1; }
        int evaluate(const double* x, bool want_hessian, pedpoly::fit::PointResult& r) override {
            return inner.evaluate(x, want_hessian, r);
        }
        bool moments(pedpoly::fit::FamilyMoments* out) const override {
            *out = counts;
            return true;
        }
    };
    static WithMoments obj;
    const pedpoly::fit::ModelMap lm = free_model();
    pedpoly::fit::FitResult r;
    long long points = 0;
    for (auto _ : state) {
        const long long before = obj.inner.points();
        r = pedpoly::fit::fit(lm, obj);
        points = obj.inner.points() - before;
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["starts"] = static_cast<double>(r.runs.size() - 1);
    state.counters["starts_at_best"] = r.starts_at_best;
    state.counters["converged"] = r.converged;
    state.SetLabel(digits(r.loglik));
}
BENCHMARK(BM_EngineFitDataStarts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Profile-likelihood intervals of the three penetrances after the fit (what
// confint(type = "profile") runs): every refit warm-started on the profile
// path. Counter: the refits' points, all three intervals.
void BM_EngineProfileIntervals(benchmark::State& state) {
    static pedpoly::testing::PolynomialObjective obj(objective().pedigrees(), 0.6);
    const pedpoly::fit::ModelMap lm = free_model();
    const pedpoly::fit::FitResult best = pedpoly::fit::fit(lm, obj);
    long long points = 0;
    double width = 0.0;
    for (auto _ : state) {
        const long long before = obj.points();
        width = 0.0;
        for (int j = 0; j < 3; ++j) {
            const pedpoly::fit::ProfileInterval ci = pedpoly::fit::profile_interval(lm, obj, best, j);
            width += ci.upper - ci.lower;
        }
        points = obj.points() - before;
    }
    state.counters["points"] = static_cast<double>(points);
    char label[64];
    std::snprintf(label, sizeof label, "summed widths %.9f", width);
    state.SetLabel(label);
}
BENCHMARK(BM_EngineProfileIntervals)->Unit(benchmark::kMillisecond)->Iterations(1);

// The previous fitter: L-BFGS from the centre and the 8 corners at 0.2/0.8
// of the box, the best polished with tight tolerances, then the observed
// information by central differences of the score.
struct Counted {
    FamObjective& obj;
    static double call(unsigned, const double* x, double* grad, void* data) {
        auto* self = static_cast<Counted*>(data);
        pedpoly::fit::PointResult r;
        const double xx[4] = {x[0], x[1], x[2], 0.6};
        self->obj.evaluate(xx, false, r);
        if (r.code != 0) {
            if (grad) grad[0] = grad[1] = grad[2] = 0.0;
            return -1e300;
        }
        if (grad)
            for (int i = 0; i < 3; ++i) grad[i] = r.gradient[static_cast<size_t>(i)];
        return r.loglik;
    }
};

double lbfgs(Counted& c, std::vector<double>& x, double ftol, double xtol) {
    nlopt::opt opt(nlopt::LD_LBFGS, 3);
    opt.set_lower_bounds(std::vector<double>(3, 1e-6));
    opt.set_upper_bounds(std::vector<double>(3, 1 - 1e-6));
    opt.set_max_objective(Counted::call, &c);
    opt.set_ftol_rel(ftol);
    opt.set_xtol_rel(xtol);
    opt.set_maxeval(2000);
    double f = -std::numeric_limits<double>::infinity();
    try {
        opt.optimize(x, f);
    } catch (const std::exception&) {
    }
    return Counted::call(3, x.data(), nullptr, &c);
}

void BM_PreviousNloptFit(benchmark::State& state) {
    FamObjective& obj = objective();
    Counted c{obj};
    double best_f = 0.0;
    long long calls = 0;
    for (auto _ : state) {
        const long long before = obj.score_calls();
        std::vector<std::vector<double>> starts = {{0.5, 0.5, 0.5}};
        for (int mask = 0; mask < 8; ++mask)
            starts.push_back({mask & 1 ? 0.8 : 0.2, mask & 2 ? 0.8 : 0.2, mask & 4 ? 0.8 : 0.2});
        std::vector<double> best;
        best_f = -std::numeric_limits<double>::infinity();
        for (std::vector<double> x : starts) {
            const double f = lbfgs(c, x, 1e-8, 1e-7);
            if (f > best_f) best_f = f, best = x;
        }
        best_f = std::max(best_f, lbfgs(c, best, 1e-13, 1e-11));
        pedpoly::fit::PointResult r;
        for (int j = 0; j < 3; ++j)
            for (double h : {1e-5, -1e-5}) {
                double xx[4] = {best[0], best[1], best[2], 0.6};
                xx[j] += h;
                obj.evaluate(xx, false, r);
            }
        calls = obj.score_calls() - before;
    }
    state.counters["points"] = static_cast<double>(calls);
    state.counters["score_calls"] = static_cast<double>(calls);
    state.SetLabel(digits(best_f));
}
BENCHMARK(BM_PreviousNloptFit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// The Hessian of a per-person penetrance model against the fixed
// penetrances' on the same compiled pedigrees: "bush" pedigrees of 15 (a
// small family) and 1,000 people and the looped "cousins" of 1,000, half
// phenotyped. Models: the fixed penetrances (3 a class, and p); the same
// numbers as each person's own factor (phi = the three penetrances: the
// per-person path's own cost, nothing else differs); a logistic penetrance
// with a covariate per person (phi of 4). Each at a point the doubles carry
// (the fast path) and at pen0 = 1e-310, a subnormal, which only the scaled
// numbers carry. The score alone (Order::gradient) beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/pedigree.h"
#include "core/penetrance_model.h"
#include "direct/compiled_pedigree.h"
#include "pedpoly.h"
#include "support/large_pedigrees.h"

namespace {

using pedpoly::direct::Order;
using pedpoly::testing::LargeShape;

// pen_g (affected) or 1 - pen_g (unaffected), phi = (pen0, pen1, pen2).
class PenetranceFactors final : public pedpoly::core::PersonFactors {
public:
    // The rows passed to evaluate() index this vector directly, so it must hold one status for
    // each row of the pedigree the model is compiled with.
    explicit PenetranceFactors(std::vector<int> status) : status_(std::move(status)) {}
    void evaluate(int row, const double* phi, int order, pedpoly::core::PersonFactor& out) const override {
        // Only status 2 takes the affected branch; every other code gives 1 - phi[g].
        const bool affected = status_[static_cast<std::size_t>(row)] == 2;
        out.support = 3;
        for (int g = 0; g < 3; ++g) {
            // The parameters are listed in their own order, so slot a of the gradient and the
            // Hessian is the derivative by phi[a].
            out.param[g] = g;
            out.value[g] = affected ? phi[g] : 1.0 - phi[g];
            // Order 0 wants values only, order 1 adds the gradient and order 2 the Hessian, so
            // each level leaves the loop body early when the next is not asked for.
            if (order < 1) continue;
            // Genotype g depends on phi[g] alone. For an unaffected person and g = 1 the row is
            // (0, -1, 0).
            for (int a = 0; a < 3; ++a) out.gradient[g][a] = a == g ? (affected ? 1.0 : -1.0) : 0.0;
            if (order < 2) continue;
            // The factor is linear in phi, so its second derivatives are 0. They are written out
            // so that nothing rests on what out held before.
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) out.hessian[g][a][b] = 0.0;
        }
    }

private:
    std::vector<int> status_;
};

// s(a_g + b z_r), phi = (a0, a1, a2, b); z_r in [-1, 1].
class LogisticFactors final : public pedpoly::core::PersonFactors {
public:
    explicit LogisticFactors(std::vector<int> status) : status_(std::move(status)) {}
    void evaluate(int row, const double* phi, int order, pedpoly::core::PersonFactor& out) const override {
        const auto r = static_cast<std::size_t>(row);
        // Row 0 gives -1, row 10 gives 0, row 20 gives 1, and row 21 starts again at -1. The
        // remainder is cast to int before 10 is taken off, since an unsigned subtraction would
        // wrap for remainders below 10.
        const double z = static_cast<double>(static_cast<int>(r % 21) - 10) / 10.0, sign = status_[r] == 2 ? 1.0 : -1.0;
        out.support = 4;
        for (int a = 0; a < 4; ++a) out.param[a] = a;
        for (int g = 0; g < 3; ++g) {
            const double s = 1.0 / (1.0 + std::exp(-(phi[g] + phi[3] * z)));
            // s1 and s2 are the first and second derivatives of the logistic by its argument t,
            // and dt holds the derivatives of t by phi. At t = 0, s = 0.5, s1 = 0.25 and s2 = 0.
            const double s1 = s * (1.0 - s), s2 = s1 * (1.0 - 2.0 * s), dt[4] = {g == 0 ? 1.0 : 0.0, g == 1 ? 1.0 : 0.0, g == 2 ? 1.0 : 0.0, z};
            out.value[g] = status_[r] == 2 ? s : 1.0 - s;
            for (int a = 0; a < 4 && order >= 1; ++a) {
                // This is the chain rule. The sign turns the derivatives of s into those of 1 - s,
                // and since t is linear in phi the Hessian needs no term with second derivatives
                // of t.
                out.gradient[g][a] = sign * s1 * dt[a];
                for (int b = 0; b < 4 && order >= 2; ++b) out.hessian[g][a][b] = sign * s2 * dt[a] * dt[b];
            }
        }
    }

private:
    std::vector<int> status_;
};

enum class Model { fixed, penetrance_factors, logistic };

// One pedigree compiled with one model, with the ordinary and the subnormal point to evaluate it
// at. The points are as long as the model's parameters: phi, then p last.
struct Case {
    pedpoly::direct::CompiledPedigree compiled;
    int n = 0;
    std::vector<double> x, scaled_x;
    Case(LargeShape shape, int size, Model model) {
        const pedpoly::testing::LargeTable t = pedpoly::testing::large_pedigree(shape, size, size / 2);
        n = t.n;
        pedpoly::core::Pedigree ped;
        if (pedpoly::core::build(n, t.cells.data(), 0.5, {}, ped, nullptr) != PEDPOLY_OK) return;
        std::vector<int> status(ped.status.begin(), ped.status.end());
        switch (model) {
            case Model::fixed:
                compiled.compile(ped, {}, nullptr);
                x = {0.05, 0.4, 0.85, 0.7};
                break;
            case Model::penetrance_factors:
                // The 3 is the length of phi. The point equals the fixed model's, so both runs
                // work out the same likelihood and differ only in the path taken.
                compiled.compile(ped, std::make_shared<PenetranceFactors>(status), 3, {}, nullptr);
                x = {0.05, 0.4, 0.85, 0.7};
                break;
            case Model::logistic:
                compiled.compile(ped, std::make_shared<LogisticFactors>(status), 4, {}, nullptr);
                x = {-2.9, -0.4, 1.7, 0.3, 0.7};
                break;
        }
        scaled_x = x;
        // With b = 0.3 the argument for g = 0 lies between -709.6 and -709.0. That is below
        // -708.4, the logarithm of 2^-1022, yet exp(709.6) is still finite, so s comes out
        // subnormal and not 0.
        if (model == Model::logistic) scaled_x[0] = -709.3;  // s(t) below 2^-1022: subnormal
        else scaled_x[0] = 1e-310;
    }
};

void Hessian(benchmark::State& state, LargeShape shape, Model model, bool scaled) {
    Case c(shape, static_cast<int>(state.range(0)), model);
    const std::size_t m = c.x.size();
    std::vector<double> g(m), h(m * m);
    double lnl = 0.0;
    const double* x = scaled ? c.scaled_x.data() : c.x.data();
    // One evaluation outside the timed loop proves that the point can be evaluated; the loop
    // itself does not look at the return code.
    if (c.compiled.evaluate(x, Order::hessian, false, &lnl, g.data(), h.data()) != PEDPOLY_OK) {
        state.SkipWithError("evaluation failed");
        return;
    }
    for (auto _ : state) {
        c.compiled.evaluate(x, Order::hessian, false, &lnl, g.data(), h.data());
        benchmark::DoNotOptimize(h.data());
    }
    state.counters["persons"] = c.n;
    // The rate is persons times iterations over time, and inverting it gives seconds a person:
    // 1,000 persons in 1 ms an iteration show as 1 us.
    state.counters["ns_a_person"] =
        benchmark::Counter(static_cast<double>(c.n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Score(benchmark::State& state, LargeShape shape, Model model) {
    Case c(shape, static_cast<int>(state.range(0)), model);
    std::vector<double> g(c.x.size());
    double lnl = 0.0;
    for (auto _ : state) {
        // The gradient order needs no Hessian buffer, hence the null pointer.
        c.compiled.evaluate(c.x.data(), Order::gradient, false, &lnl, g.data(), nullptr);
        benchmark::DoNotOptimize(g.data());
    }
    state.counters["persons"] = c.n;
}

// The sizes argument is pasted as it stands behind each registration, so it must be a chain of
// member calls beginning with an arrow. The last registration has no semicolon because the use of
// the macro supplies it.
#define PERSON_BENCH(shape, sizes)                                                                                      \
    BENCHMARK_CAPTURE(Hessian, shape##_fixed, LargeShape::shape, Model::fixed, false) sizes;                          \
    BENCHMARK_CAPTURE(Hessian, shape##_penetrance_factors, LargeShape::shape, Model::penetrance_factors, false) sizes; \
    BENCHMARK_CAPTURE(Hessian, shape##_logistic, LargeShape::shape, Model::logistic, false) sizes;                    \
    BENCHMARK_CAPTURE(Hessian, shape##_fixed_scaled, LargeShape::shape, Model::fixed, true) sizes;                    \
    BENCHMARK_CAPTURE(Hessian, shape##_penetrance_factors_scaled, LargeShape::shape, Model::penetrance_factors, true) \
        sizes;                                                                                                          \
    BENCHMARK_CAPTURE(Hessian, shape##_logistic_scaled, LargeShape::shape, Model::logistic, true) sizes;              \
    BENCHMARK_CAPTURE(Score, shape##_fixed, LargeShape::shape, Model::fixed) sizes;                                   \
    BENCHMARK_CAPTURE(Score, shape##_logistic, LargeShape::shape, Model::logistic) sizes

PERSON_BENCH(bush, ->Arg(15)->Arg(1000)->Unit(benchmark::kMicrosecond));
PERSON_BENCH(cousins, ->Arg(1000)->Unit(benchmark::kMicrosecond));

}  // namespace

BENCHMARK_MAIN();

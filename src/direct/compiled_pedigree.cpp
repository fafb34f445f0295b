#include "direct/compiled_pedigree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "direct/fast_hessian.h"
#include "direct/fast_lanes.h"
#include "direct/fast_peel.h"
#include "direct/inheritance_factors.h"
#include "direct/leaves.h"
#include "direct/scaled_number.h"
#include "direct/scaled_posteriors.h"
#include "general/genotype_peel.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "pedpoly.h"

namespace pedpoly::direct {

constexpr int kMaxClasses = PEDPOLY_MAX_CLASSES;  // one compiled number type per class count

// What make_plan and the probands' mask read of a pedigree (the columns
// peel_columns keeps, below), in two arrays: kept to plan the scaled path
// again when a point first needs it. A small pedigree's column arrays cost
// more in their headers than in their entries, so they are packed.
class PackedColumns {
public:
    explicit PackedColumns(const core::Pedigree& p)
        : n_(p.n), n_classes_(p.n_classes), probands_(p.probands), loops_(p.loops), has_twins_(p.has_twins),
          in_part_(!p.in_part.empty()), twin_of_(!p.twin_of.empty()), liability_(!p.liability.empty()),
          proband_(!p.proband.empty()), sex_(!p.sex.empty()), genotype_(!p.genotype.empty()) {
        const std::size_t n = static_cast<std::size_t>(n_);
        rows_.reserve(n * (2 + (twin_of_ ? 1 : 0) + (liability_ ? 1 : 0)));
        rows_.insert(rows_.end(), p.father.begin(), p.father.end());
        rows_.insert(rows_.end(), p.mother.begin(), p.mother.end());
        if (twin_of_) rows_.insert(rows_.end(), p.twin_of.begin(), p.twin_of.end());
        if (liability_) rows_.insert(rows_.end(), p.liability.begin(), p.liability.end());
        flags_.reserve(n * (1 + (in_part_ ? 1 : 0) + (proband_ ? 1 : 0) + (sex_ ? 1 : 0) + (genotype_ ? 1 : 0)));
        flags_.insert(flags_.end(), p.status.begin(), p.status.end());
        for (const char c : p.in_part) flags_.push_back(static_cast<std::int8_t>(c));
        if (proband_) flags_.insert(flags_.end(), p.proband.begin(), p.proband.end());
        if (sex_) flags_.insert(flags_.end(), p.sex.begin(), p.sex.end());
        for (const std::uint8_t m : p.genotype) flags_.push_back(static_cast<std::int8_t>(m));
    }

    // The pedigree packed, as peel_columns left it.
    core::Pedigree unpack() const {
        core::Pedigree k;
        const auto n = static_cast<std::ptrdiff_t>(n_);
        k.n = n_;
        k.n_classes = n_classes_;
        k.loops = loops_;
        k.probands = probands_;
        k.has_twins = has_twins_;
        auto row = rows_.begin();
        k.father.assign(row, row + n);
        k.mother.assign(row + n, row + 2 * n);
        row += 2 * n;
        if (twin_of_) k.twin_of.assign(row, row + n), row += n;
        if (liability_) k.liability.assign(row, row + n);
        auto flag = flags_.begin();
        k.status.assign(flag, flag + n);
        flag += n;
        if (in_part_) {
            k.in_part.resize(static_cast<std::size_t>(n));
            for (std::ptrdiff_t r = 0; r < n; ++r) k.in_part[static_cast<std::size_t>(r)] = static_cast<char>(flag[r]);
            flag += n;
        }
        if (proband_) k.proband.assign(flag, flag + n), flag += n;
        if (sex_) k.sex.assign(flag, flag + n), flag += n;
        if (genotype_) {
            k.genotype.resize(static_cast<std::size_t>(n));
            for (std::ptrdiff_t r = 0; r < n; ++r) k.genotype[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(flag[r]);
        }
        return k;
    }

    std::size_t bytes() const {
        return sizeof(*this) + rows_.capacity() * sizeof(std::int32_t) + flags_.capacity() * sizeof(std::int8_t);
    }

private:
    int n_, n_classes_, probands_;
    long long loops_;
    bool has_twins_, in_part_, twin_of_, liability_, proband_, sex_, genotype_;  // the last six: the column is kept
    std::vector<std::int32_t> rows_;  // father, mother, then twin_of and liability when kept
    std::vector<std::int8_t> flags_;  // status, then in_part, proband, sex and genotype when kept
};

// The fast program is all most points need. The general plan, which the
// scaled path runs, is as large as the program and its workspaces together
// (about 70 bytes a person), so it is not kept: it is made again from the
// pedigree's peel columns (about 10 bytes a person) when a point first needs
// it, and is the same plan, bit for bit.
class DirectEngine {
public:
    virtual ~DirectEngine() = default;
    virtual int evaluate(const double* x, Order order, double* loglik, double* gradient, double* hessian,
                         EvaluationScratch* scratch) = 0;
    virtual std::size_t workspace_bytes() const = 0;
    // P(g_v = g | data) for each variable v of the plan, 3 a variable.
    virtual int variable_posteriors(const double* x, std::vector<double>& out, EvaluationScratch* scratch) = 0;
    // Row r's phenotype factor at each genotype at x, whether its phenotype
    // counts in the peel or not (rows outside the part).
    virtual void row_factor(const core::Pedigree& ped, int r, const double* x, double f[3]) const {
        const auto i = static_cast<std::size_t>(r);
        const int s = ped.status[i];
        const double* pen = x + 3 * (ped.liability.empty() ? 0 : ped.liability[i]);
        for (int g = 0; g < 3; ++g) f[g] = s == 2 ? pen[g] : (s == 1 ? 1.0 - pen[g] : 1.0);
    }

    // The scaled path's plan: 0, or the code make_plan gave.
    int ensure_plan() {
        if (plan) return PEDPOLY_OK;
        auto made = std::make_unique<general::Plan>();
        int code;
        if (probands_only) {
            const core::Pedigree masked = probands_masked(source->unpack());
            code = general::make_plan(masked, budget, *made, nullptr);
        } else {
            code = general::make_plan(source->unpack(), budget, *made, nullptr);
        }
        if (code == PEDPOLY_OK) plan = std::move(made);
        return code;
    }

    // The same pedigree with every status and genotype but the probands'
    // unknown: the denominator L(probands' phenotypes and genotypes).
    static core::Pedigree probands_masked(const core::Pedigree& ped) {
        core::Pedigree masked = ped;
        bool restricted = false;
        for (int r = 0; r < masked.n; ++r) {
            const auto i = static_cast<std::size_t>(r);
            const bool proband = !masked.proband.empty() && masked.proband[i] != 0;
            if (!proband) masked.status[i] = 0;
            if (masked.genotype.empty()) continue;
            if (!proband) masked.genotype[i] = 7;
            restricted = restricted || masked.genotype[i] != 7;
        }
        if (!restricted) masked.genotype.clear();
        return masked;
    }

    std::shared_ptr<const PackedColumns> source;  // what the plan is made from
    bool probands_only = false;                    // the probands' phenotypes alone
    general::PlanBudget budget;
    core::Inheritance inheritance;
    std::unique_ptr<general::Plan> plan;  // while compiling, then again once a point needs it
    LeafMap map;
    FastPeel fast;  // ln L and the score in plain doubles, when they can carry the point (Mendelian autosomal)
    std::unique_ptr<LaneWorkspace> lanes;  // several points at once without a caller's scratch
    // Posteriors: a program that keeps every step (made at the first call).
    std::unique_ptr<FastPeel> posterior_fast;
    std::size_t posterior_vars = 0;
};

struct EvaluationScratch::Impl {
    FastPeelWorkspace fast;
    LaneWorkspace lanes;
    std::tuple<std::unique_ptr<FastHessian<4>>, std::unique_ptr<FastHessian<7>>, std::unique_ptr<FastHessian<10>>,
               std::unique_ptr<FastHessian<13>>, std::unique_ptr<FastHessian<16>>, std::unique_ptr<FastHessian<19>>,
               std::unique_ptr<FastHessian<22>>, std::unique_ptr<FastHessian<25>>, std::unique_ptr<FastHessian<28>>>
        by_params;
    template <int M>
    FastHessian<M>& get() {
        std::unique_ptr<FastHessian<M>>& h = std::get<std::unique_ptr<FastHessian<M>>>(by_params);
        if (!h) h = std::make_unique<FastHessian<M>>();
        return *h;
    }
    std::size_t hessian_bytes() const {
        std::size_t b = 0;
        std::apply([&](const auto&... h) { ((b += h ? h->bytes() : 0), ...); }, by_params);
        return b;
    }
};

EvaluationScratch::EvaluationScratch() : impl_(std::make_unique<Impl>()) {}
EvaluationScratch::~EvaluationScratch() = default;
EvaluationScratch::EvaluationScratch(EvaluationScratch&&) noexcept = default;
EvaluationScratch& EvaluationScratch::operator=(EvaluationScratch&&) noexcept = default;

namespace {

// The leaves and workspace of one number type, made at its first use.
template <class T>
struct NumberState {
    NumberState(const LeafMap& map, const general::Plan& plan, const core::Inheritance& inheritance)
        : leaves(map), factors(inheritance.layout(map.n_classes), inheritance.chromosome), ws(plan) {}
    // A per-person model's, in its padded layout (Padding below).
    NumberState(const LeafMap& map, const general::Plan& plan, const core::ParameterLayout& padded,
                core::Chromosome chromosome)
        : leaves(map), factors(padded, chromosome), ws(plan) {}
    ModelLeaves<T> leaves;
    InheritanceFactors<T> factors;
    general::Workspace<T> ws;
};

// ln L of a scaled peel's total and, as T carries them, its gradient and
// Hessian (d2 ln L = d2 L / L - (d ln L)(d ln L)'); L = 0 is
// PEDPOLY_ERR_IMPOSSIBLE with -inf and zero derivatives.
template <class T>
int log_derivatives(const T& total, double* loglik, double* gradient, double* hessian) {
    constexpr std::size_t m = T::params;
    if (total.is_zero()) {
        *loglik = -std::numeric_limits<double>::infinity();
        if (T::order >= 1 && gradient != nullptr)
            for (std::size_t k = 0; k < m; ++k) gradient[k] = 0.0;
        if (T::order >= 2 && hessian != nullptr)
            for (std::size_t k = 0; k < m * m; ++k) hessian[k] = 0.0;
        return PEDPOLY_ERR_IMPOSSIBLE;
    }
    *loglik = total.ln_value();
    if constexpr (T::order >= 1) {
        for (std::size_t k = 0; k < m; ++k) gradient[k] = total.log_gradient(static_cast<int>(k));
    }
    if constexpr (T::order >= 2) {
        // d2 ln L = (d2 L) / L - (d ln L)(d ln L)', formed in the scaled numbers
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t l = k; l < m; ++l)
                hessian[k * m + l] = hessian[l * m + k] = total.log_hessian(static_cast<int>(k), static_cast<int>(l));
    }
    return PEDPOLY_OK;
}

// M parameters; Fast: the fast paths first (Mendelian autosomal
// inheritance), else the scaled path alone.
template <int M, bool Fast>
class Engine final : public DirectEngine {
public:
    int evaluate(const double* x, Order order, double* loglik, double* gradient, double* hessian,
                 EvaluationScratch* scratch) override {
        if constexpr (!Fast) {
            switch (order) {
                case Order::value: return run(v_, x, loglik, gradient, hessian);
                case Order::gradient: return run(g_, x, loglik, gradient, hessian);
                case Order::hessian: return run(h_, x, loglik, gradient, hessian);
            }
            return PEDPOLY_ERR_BAD_ARGUMENT;
        } else {
            return evaluate_fast(x, order, loglik, gradient, hessian, scratch);
        }
    }

    int evaluate_fast(const double* x, Order order, double* loglik, double* gradient, double* hessian,
                      EvaluationScratch* scratch) {
        // The fast path first; what it cannot give comes from the scaled
        // path, and whatever it gives wins, so that every order reports the
        // same ln L and the same gradient.
        using R = FastPeel::Result;
        double fast_lnl = 0.0, fast_g[M];
        FastPeelWorkspace* const ws = scratch != nullptr ? &scratch->impl().fast : nullptr;
        const R fast_result = fast.evaluate(x, &fast_lnl, order == Order::value ? nullptr : fast_g, ws);
        if (fast_result == R::value && order == Order::value) {
            *loglik = fast_lnl;
            return PEDPOLY_OK;
        }
        if (fast_result == R::value_and_gradient && order == Order::gradient) {
            *loglik = fast_lnl;
            for (int k = 0; k < M; ++k) gradient[k] = fast_g[k];
            return PEDPOLY_OK;
        }
        if (fast_result == R::value_and_gradient && order == Order::hessian) {
            if (scratch == nullptr && !fast_hessian_) fast_hessian_ = std::make_unique<FastHessian<M>>();
            FastHessian<M>& fh = scratch != nullptr ? scratch->impl().get<M>() : *fast_hessian_;
            if (fh.evaluate(fast.program(), x, hessian)) {
                *loglik = fast_lnl;
                for (int k = 0; k < M; ++k) gradient[k] = fast_g[k];
                return PEDPOLY_OK;
            }
        }
        int code = PEDPOLY_ERR_BAD_ARGUMENT;
        switch (order) {
            case Order::value: code = run(v_, x, loglik, gradient, hessian); break;
            case Order::gradient: code = run(g_, x, loglik, gradient, hessian); break;
            case Order::hessian: code = run(h_, x, loglik, gradient, hessian); break;
        }
        if (code == PEDPOLY_OK && fast_result != R::none) {
            *loglik = fast_lnl;
            if (fast_result == R::value_and_gradient)
                for (int k = 0; k < M; ++k) gradient[k] = fast_g[k];
        }
        return code;
    }

    int variable_posteriors(const double* x, std::vector<double>& out, EvaluationScratch* scratch) override {
        if (!posterior_fast) {
            const bool had_plan = plan != nullptr;
            const int code = ensure_plan();
            if (code != PEDPOLY_OK) return code;
            auto made = std::make_unique<FastPeel>();
            made->compile(*plan, map, inheritance, true);
            posterior_fast = std::move(made);
            posterior_vars = static_cast<std::size_t>(plan->n_vars);
            if (!had_plan) plan.reset();
        }
        out.assign(3 * posterior_vars, 0.0);
        FastPeelWorkspace* const ws = scratch != nullptr ? &scratch->impl().fast : nullptr;
        if (posterior_fast->posteriors(x, out.data(), ws)) return PEDPOLY_OK;
        const FastProgram& prog = posterior_fast->program();
        const PosteriorPoint point{x, nullptr, x + prog.inheritance.layout(prog.classes).freq()};
        return scaled_posteriors(prog, point, out.data()) ? PEDPOLY_OK : PEDPOLY_ERR_IMPOSSIBLE;
    }

    std::size_t workspace_bytes() const override {
        std::size_t b = 0;
        if (fast_hessian_) b += fast_hessian_->bytes();
        b += state_bytes(v_) + state_bytes(g_) + state_bytes(h_);
        return b;
    }

private:
    template <class T>
    static std::size_t state_bytes(const std::unique_ptr<NumberState<T>>& state) {
        if (!state) return 0;
        return sizeof(NumberState<T>) + state->ws.arena.capacity() * sizeof(T) + state->ws.digits.capacity() * sizeof(int) +
               state->ws.offsets.capacity() * sizeof(std::int64_t);
    }

    template <class T>
    int run(std::unique_ptr<NumberState<T>>& state, const double* x, double* loglik, double* gradient,
            double* hessian) {
        if (!state) {
            const int code = ensure_plan();
            if (code != PEDPOLY_OK) return code;
            state = std::make_unique<NumberState<T>>(map, *plan, inheritance);
        }
        state->leaves.set_point(x);
        state->factors.set_point(x);
        return log_derivatives(general::run<T>(*plan, state->leaves, state->factors, state->ws), loglik, gradient, hessian);
    }

    std::unique_ptr<FastHessian<M>> fast_hessian_;  // the Hessian in plain doubles without a caller's scratch
    std::unique_ptr<NumberState<ScaledNumber<M, 0>>> v_;
    std::unique_ptr<NumberState<ScaledNumber<M, 1>>> g_;
    std::unique_ptr<NumberState<ScaledNumber<M, 2>>> h_;
};

// A per-person model's x = (phi, p, [tau]) in a block of n parameters:
// phi first, then zeros, p and tau last, where the numbers with derivatives
// keep them (tau's tangents are the last three).
struct Padding {
    int n_phi = 0;
    bool tau = false;
    int n = 0;
    core::ParameterLayout padded() const { return core::ParameterLayout{n - 1 - (tau ? 3 : 0), tau}; }
    int size() const { return n_phi + 1 + (tau ? 3 : 0); }  // the caller's entries
    bool fits() const { return size() <= n; }
    // Where the caller's entry k is.
    int at(int k) const { return k < n_phi ? k : padded().freq() + (k - n_phi); }
    void pad(const double* x, double* out) const {
        std::fill(out, out + n, 0.0);
        for (int k = 0; k < size(); ++k) out[at(k)] = x[k];
    }
};

// A per-person model's Hessian on the fast path, in FastHessian<H>'s H
// directions (to, a Padding of H): each person leaf seeded with its
// factor's value and gradient, the passes, then phi's rows by the chain
// rule: d2 ln L / dphi_a dx = sum over persons and g of the tangent of the
// leaf's adjoint times df_g / dphi_a, plus the adjoint times
// d2 f_g / dphi_a dphi_b. x: the caller's point; xp: the point the factors
// read (phi first); out: to.size()^2 entries in the caller's order. false:
// the doubles could not carry the point. The chain rule's own sums are
// checked for being finite, not by the flags: a model's factor may
// underflow to 0 harmlessly (a survival far past its scale), and what the
// sums could lose to underflow is below the doubles' reach beside the
// largest entry.
template <int H>
bool fast_person_hessian(FastHessian<H>& fh, const FastProgram& prog, const core::PersonFactors& factors,
                         const LeafMap& map, const Padding& to, const double* x, const double* xp, double* out) {
    using Dual = typename FastHessian<H>::Dual;
    double at_h[H];
    to.pad(x, at_h);
    Dual* const leaf = fh.person_leaves(prog);
    core::PersonFactor f;
    for (std::size_t r = 0; r < map.person.size(); ++r) {
        const int slot = map.person[r];
        if (slot < 0) continue;
        factors.evaluate(static_cast<int>(r), xp, 1, f);
        for (int g = 0; g < 3; ++g) {
            Dual& l = leaf[3 * static_cast<std::size_t>(slot) + static_cast<std::size_t>(g)];
            l.v = f.value[g];
            for (double& d : l.d) d = 0.0;
            for (int a = 0; a < f.support; ++a) l.d[f.param[a]] = f.gradient[g][a];
        }
    }
    double h[H][H];
    if (!fh.evaluate_persons(prog, to.padded(), at_h, h)) return false;
    const Dual* const adj = fh.leaf_adjoints() + prog.person_leaf();
    for (std::size_t r = 0; r < map.person.size(); ++r) {
        const int slot = map.person[r];
        if (slot < 0) continue;
        factors.evaluate(static_cast<int>(r), xp, 2, f);
        const Dual* const a = adj + 3 * static_cast<std::size_t>(slot);
        for (int i = 0; i < f.support; ++i) {
            double* const row = h[f.param[i]];
            for (int g = 0; g < 3; ++g) {
                const double df = f.gradient[g][i];
                if (df != 0.0)
                    for (int k = 0; k < H; ++k) row[k] += a[g].d[k] * df;
                for (int j = 0; j < f.support; ++j) row[f.param[j]] += a[g].v * f.hessian[g][i][j];
            }
        }
    }
    const int m = to.size();
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) {
            const int a = to.at(j), b = to.at(k);
            const double v = a == b ? h[a][a] : 0.5 * (h[a][b] + h[b][a]);
            if (!std::isfinite(v)) return false;
            out[j * m + k] = v;
        }
    return true;
}

// A per-person penetrance model (core/penetrance_model.h), under any
// inheritance: the caller's x = (phi, p, [tau]) is padded to the engine's M
// parameters (Padding). The fast path gives ln L and each person leaf's
// adjoint, which the chain rule turns into the score through each factor's
// sparse gradient, and the Hessian from tangents seeded by those gradients;
// the points the doubles cannot carry go to the scaled numbers with the
// factors as leaves.
template <int M>
class PersonEngine final : public DirectEngine {
public:
    PersonEngine(std::shared_ptr<const core::PersonFactors> factors, int n_phi, bool tau)
        : factors_(std::move(factors)), pad_{n_phi, tau, M} {}

    int evaluate(const double* x, Order order, double* loglik, double* gradient, double* hessian,
                 EvaluationScratch* scratch) override {
        double xp[M];
        pad_.pad(x, xp);
        if (order != Order::hessian && fast_point(xp, order == Order::gradient, loglik, gradient, scratch))
            return PEDPOLY_OK;
        // The Hessian: the fast path's ln L and score, which win over the
        // scaled path's whatever gives the Hessian, so that every order
        // reports the same ones.
        const int m = pad_.size();
        double fast_lnl = 0.0, fast_g[M];
        const bool fast_score = order == Order::hessian && fast_point(xp, true, &fast_lnl, fast_g, scratch);
        if (fast_score && fast_hessian(x, xp, hessian, scratch)) {
            *loglik = fast_lnl;
            for (int k = 0; k < m; ++k) gradient[k] = fast_g[k];
            return PEDPOLY_OK;
        }
        double g[M], h[M * M];
        int code = PEDPOLY_ERR_BAD_ARGUMENT;
        switch (order) {
            case Order::value: code = run(v_, xp, loglik, g, h); break;
            case Order::gradient: code = run(g_, xp, loglik, g, h); break;
            case Order::hessian: code = run(h_, xp, loglik, g, h); break;
        }
        if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
        // Back from the padded parameters.
        if (order >= Order::gradient)
            for (int k = 0; k < m; ++k) gradient[k] = g[pad_.at(k)];
        if (order == Order::hessian)
            for (int k = 0; k < m; ++k)
                for (int l = 0; l < m; ++l) hessian[k * m + l] = h[pad_.at(k) * M + pad_.at(l)];
        if (code == PEDPOLY_OK && fast_score) {
            *loglik = fast_lnl;
            for (int k = 0; k < m; ++k) gradient[k] = fast_g[k];
        }
        return code;
    }

    int variable_posteriors(const double* x, std::vector<double>& out, EvaluationScratch* scratch) override {
        double xp[M];
        pad_.pad(x, xp);
        if (!posterior_fast) {
            const bool had_plan = plan != nullptr;
            const int code = ensure_plan();
            if (code != PEDPOLY_OK) return code;
            auto made = std::make_unique<FastPeel>();
            made->compile(*plan, map, inheritance, true);
            posterior_fast = std::move(made);
            posterior_vars = static_cast<std::size_t>(plan->n_vars);
            if (!had_plan) plan.reset();
        }
        out.assign(3 * posterior_vars, 0.0);
        FastPeelWorkspace* const ws = scratch != nullptr ? &scratch->impl().fast : nullptr;
        fill_leaves(xp);
        adjoint_.resize(leaf_.size());
        double lnl = 0.0, d_pt[4];
        if (posterior_fast->evaluate_persons(leaf_.data(), xp + pad_.padded().freq(), &lnl, adjoint_.data(), d_pt, ws) ==
                FastPeel::Result::value_and_gradient &&
            posterior_fast->last_posteriors(out.data()))
            return PEDPOLY_OK;
        const PosteriorPoint point{nullptr, leaf_.data(), xp + pad_.padded().freq()};
        return scaled_posteriors(posterior_fast->program(), point, out.data()) ? PEDPOLY_OK : PEDPOLY_ERR_IMPOSSIBLE;
    }

    std::size_t workspace_bytes() const override {
        return (leaf_.capacity() + adjoint_.capacity()) * sizeof(double) + (own_ ? own_->impl().hessian_bytes() : 0);
    }

    void row_factor(const core::Pedigree& ped, int r, const double* x, double f[3]) const override {
        f[0] = f[1] = f[2] = 1.0;
        if (ped.status[static_cast<std::size_t>(r)] == 0) return;
        double xp[M];
        pad_.pad(x, xp);
        core::PersonFactor pf;
        factors_->evaluate(r, xp, 0, pf);
        for (int g = 0; g < 3; ++g) f[g] = pf.value[g];
    }

private:

    // Each counted row's factors, as the fast program's person leaves.
    void fill_leaves(const double* xp) {
        leaf_.resize(3 * static_cast<std::size_t>(map.persons));
        core::PersonFactor f;
        for (std::size_t r = 0; r < map.person.size(); ++r) {
            const int slot = map.person[r];
            if (slot < 0) continue;
            factors_->evaluate(static_cast<int>(r), xp, 0, f);
            for (int g = 0; g < 3; ++g) leaf_[3 * static_cast<std::size_t>(slot) + static_cast<std::size_t>(g)] = f.value[g];
        }
    }

    // The Hessian on the fast path, in the smallest size of FastHessian that
    // holds phi, p and tau (the sizes the fixed penetrances' classes have: a
    // model of few parameters does not pay for the largest).
    bool fast_hessian(const double* x, const double* xp, double* hessian, EvaluationScratch* scratch) {
        if (scratch == nullptr) {
            if (!own_) own_ = std::make_unique<EvaluationScratch>();
            scratch = own_.get();
        }
        EvaluationScratch::Impl& s = scratch->impl();
        const FastProgram& prog = fast.program();
        Padding to = pad_;
        for (const int n : {4, 7, 10, 13}) {
            to.n = n;
            if (!to.fits()) continue;
            switch (n) {
                case 4: return fast_person_hessian(s.get<4>(), prog, *factors_, map, to, x, xp, hessian);
                case 7: return fast_person_hessian(s.get<7>(), prog, *factors_, map, to, x, xp, hessian);
                case 10: return fast_person_hessian(s.get<10>(), prog, *factors_, map, to, x, xp, hessian);
                default: return fast_person_hessian(s.get<13>(), prog, *factors_, map, to, x, xp, hessian);
            }
        }
        return false;
    }

    // ln L and, when asked, the score from the fast path: d ln L / d phi_k =
    // sum over persons and genotypes of the leaf's adjoint times d f / d phi_k;
    // p's and tau's from the passes.
    bool fast_point(const double* xp, bool want_gradient, double* loglik, double* gradient, EvaluationScratch* scratch) {
        FastPeelWorkspace* const ws = scratch != nullptr ? &scratch->impl().fast : nullptr;
        fill_leaves(xp);
        adjoint_.resize(leaf_.size());
        double lnl = 0.0, d_pt[4] = {};
        const FastPeel::Result r = fast.evaluate_persons(leaf_.data(), xp + pad_.padded().freq(), &lnl,
                                                         want_gradient ? adjoint_.data() : nullptr, d_pt, ws);
        if (r == FastPeel::Result::none || (want_gradient && r != FastPeel::Result::value_and_gradient)) return false;
        if (want_gradient) {
            const int n_phi = pad_.n_phi;
            double g[M] = {};
            core::PersonFactor f;
            for (std::size_t row = 0; row < map.person.size(); ++row) {
                const int slot = map.person[row];
                if (slot < 0) continue;
                factors_->evaluate(static_cast<int>(row), xp, 1, f);
                const double* a = adjoint_.data() + 3 * static_cast<std::size_t>(slot);
                for (int k = 0; k < f.support; ++k)
                    g[f.param[k]] += a[0] * f.gradient[0][k] + a[1] * f.gradient[1][k] + a[2] * f.gradient[2][k];
            }
            for (int k = 0; k < n_phi; ++k) {
                if (!std::isfinite(g[k])) return false;
                gradient[k] = g[k];
            }
            for (int k = n_phi; k < pad_.size(); ++k) gradient[k] = d_pt[k - n_phi];
        }
        *loglik = lnl;
        return true;
    }

    template <class T>
    int run(std::unique_ptr<NumberState<T>>& state, const double* xp, double* loglik, double* gradient, double* hessian) {
        if (!state) {
            const int code = ensure_plan();
            if (code != PEDPOLY_OK) return code;
            state = std::make_unique<NumberState<T>>(map, *plan, pad_.padded(), inheritance.chromosome);
        }
        state->leaves.set_point(xp, *factors_, pad_.padded().freq());
        state->factors.set_point(xp);
        return log_derivatives(general::run<T>(*plan, state->leaves, state->factors, state->ws), loglik, gradient,
                               hessian);
    }

    std::shared_ptr<const core::PersonFactors> factors_;
    Padding pad_;
    std::vector<double> leaf_, adjoint_;
    std::unique_ptr<EvaluationScratch> own_;  // the Hessian's workspace without a caller's scratch
    std::unique_ptr<NumberState<ScaledNumber<M, 0>>> v_;
    std::unique_ptr<NumberState<ScaledNumber<M, 1>>> g_;
    std::unique_ptr<NumberState<ScaledNumber<M, 2>>> h_;
};

// The engine of a per-person model of n_phi parameters: one size, which
// holds them, p and tau (each size is a copy of the scaled numbers' code in
// the library, whose installed size R's check limits).
constexpr int kPersonEngineParams = 13;

std::unique_ptr<DirectEngine> make_person_engine(std::shared_ptr<const core::PersonFactors> factors, int n_phi,
                                                 bool tau) {
    if (Padding{n_phi, tau, kPersonEngineParams}.fits())
        return std::make_unique<PersonEngine<kPersonEngineParams>>(std::move(factors), n_phi, tau);
    return nullptr;
}

template <bool Fast>
std::unique_ptr<DirectEngine> make_engine(int params) {
    switch (params) {
        case 4: return std::make_unique<Engine<4, Fast>>();
        case 7: return std::make_unique<Engine<7, Fast>>();
        case 10: return std::make_unique<Engine<10, Fast>>();
        case 13: return std::make_unique<Engine<13, Fast>>();
        case 16: return std::make_unique<Engine<16, Fast>>();
        case 19: return std::make_unique<Engine<19, Fast>>();
        case 22: return std::make_unique<Engine<22, Fast>>();
        case 25: return std::make_unique<Engine<25, Fast>>();
        case 28: return std::make_unique<Engine<28, Fast>>();
        default: return nullptr;
    }
}

std::unique_ptr<DirectEngine> make_engine(int classes, const core::Inheritance& inheritance) {
    return make_engine<true>(inheritance.layout(classes).size());
}

// The plan and leaf map of `ped` (all its phenotypes count); the fast
// program is compiled from them afterwards (finish_engine), once the
// pedigree may have been released.
// A per-person penetrance model, when one is given.
struct PersonModel {
    std::shared_ptr<const core::PersonFactors> factors;
    int n_phi = 0;
};

int plan_engine(const core::Pedigree& ped, const general::PlanBudget& budget, const core::Inheritance& inheritance,
                general::PlanEstimate* estimate, std::unique_ptr<DirectEngine>& out, const PersonModel* person = nullptr) {
    if (person == nullptr && (ped.n_classes < 1 || ped.n_classes > kMaxClasses)) return PEDPOLY_ERR_BAD_CLASS;
    std::unique_ptr<DirectEngine> e =
        person != nullptr ? make_person_engine(person->factors, person->n_phi, inheritance.transmission)
                          : make_engine(ped.n_classes, inheritance);
    if (!e) return person != nullptr ? PEDPOLY_ERR_BAD_ARGUMENT : PEDPOLY_ERR_BAD_CLASS;
    e->plan = std::make_unique<general::Plan>();
    const int code = general::make_plan(ped, budget, *e->plan, estimate);
    if (code != PEDPOLY_OK) return code;
    // Around loops the checker's arc consistency is not the whole answer.
    if (!ped.genotype.empty() && ped.loops > 0 && !general::genotypes_possible(*e->plan)) return PEDPOLY_ERR_MENDELIAN;
    e->map = person != nullptr ? make_person_map(ped, Phenotypes::all) : make_leaf_map(ped, Phenotypes::all);
    e->budget = budget;
    e->inheritance = inheritance;
    out = std::move(e);
    return PEDPOLY_OK;
}

// The fast program, from the plan, which goes as soon as it is read.
void finish_engine(DirectEngine& e, std::shared_ptr<const PackedColumns> source, bool probands_only) {
    e.source = std::move(source);
    e.probands_only = probands_only;
    e.fast.compile(std::move(*e.plan), e.map, e.inheritance);
    e.plan.reset();
}

template <class V>
std::size_t capacity_bytes(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

// What make_plan and the probands' mask read of `ped` (copied from a const
// pedigree, moved from another), without the columns that say nothing: the
// twin groups of a pedigree without twins, the classes of one class, the
// flags of no proband.
template <class Ped>
std::shared_ptr<const core::Pedigree> peel_columns(Ped& ped, bool sexes) {
    auto kept = std::make_shared<core::Pedigree>();
    core::Pedigree& k = *kept;
    auto take = [](auto& to, auto& from) {
        if constexpr (std::is_const_v<Ped>) to = from;
        else to = std::move(from);
    };
    k.n = ped.n;
    k.n_classes = ped.n_classes;
    k.loops = ped.loops;
    k.probands = ped.probands;
    k.has_twins = ped.has_twins;
    take(k.father, ped.father);
    take(k.mother, ped.mother);
    take(k.status, ped.status);
    take(k.in_part, ped.in_part);
    bool twins = false;
    for (std::size_t r = 0; r < ped.twin_of.size() && !twins; ++r) twins = ped.twin_of[r] != static_cast<int>(r);
    if (twins) take(k.twin_of, ped.twin_of);
    if (ped.n_classes > 1) take(k.liability, ped.liability);
    if (ped.probands > 0) take(k.proband, ped.proband);
    if (sexes) take(k.sex, ped.sex);
    if (!ped.genotype.empty()) take(k.genotype, ped.genotype);
    return kept;
}

// The scaled path keeps a workspace for each order it was asked (a fit
// asks values, gradients and Hessians): the bytes of one entry of each,
// up to `order`, for the engines' parameter counts.
template <int M>
double scaled_entry_bytes(int order) {
    double b = sizeof(ScaledNumber<M, 0>);
    if (order >= 1) b += sizeof(ScaledNumber<M, 1>);
    if (order >= 2) b += sizeof(ScaledNumber<M, 2>);
    return b;
}

double scaled_entry_bytes(int params, int order) {
    switch (params) {
        case 4: return scaled_entry_bytes<4>(order);
        case 7: return scaled_entry_bytes<7>(order);
        case 10: return scaled_entry_bytes<10>(order);
        case 13: return scaled_entry_bytes<13>(order);
        case 16: return scaled_entry_bytes<16>(order);
        case 19: return scaled_entry_bytes<19>(order);
        case 22: return scaled_entry_bytes<22>(order);
        case 25: return scaled_entry_bytes<25>(order);
        case 28: return scaled_entry_bytes<28>(order);
        default: return scaled_entry_bytes<28>(order);  // no engine has more
    }
}

// The budget of a peel of `params` parameters (see peel_budget).
general::PlanBudget budget_for(const general::PlanBudget& limits, int params) {
    general::PlanBudget b = limits;
    const int order = std::clamp(limits.derivatives, 0, 2);
    b.bytes_per_entry = scaled_entry_bytes(params, order);
    // The fast passes: a message's entry and its adjoint's, and with the
    // Hessian both again with their M tangents.
    b.bytes_per_kept_entry = 2.0 * 8.0 * (1.0 + (order >= 2 ? params + 1.0 : 0.0));
    return b;
}

}  // namespace

general::PlanBudget peel_budget(const general::PlanBudget& limits, int n_classes, const core::Inheritance& inheritance) {
    return budget_for(limits, inheritance.layout(n_classes).size());
}

int check_point(const double* x, const core::ParameterLayout& layout) {
    for (int k = 0; k < layout.penetrance; ++k)
        if (!(x[k] >= 0.0 && x[k] <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;
    const double p = x[layout.freq()];
    if (!(p >= 0.0 && p <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    if (layout.transmission)
        for (int g = 0; g < 3; ++g)
            if (!(x[layout.tau(g)] >= 0.0 && x[layout.tau(g)] <= 1.0)) return PEDPOLY_ERR_BAD_TRANSMISSION;
    return PEDPOLY_OK;
}

CompiledPedigree::CompiledPedigree() = default;
CompiledPedigree::~CompiledPedigree() = default;
CompiledPedigree::CompiledPedigree(CompiledPedigree&&) noexcept = default;
CompiledPedigree& CompiledPedigree::operator=(CompiledPedigree&&) noexcept = default;

int CompiledPedigree::compile(const core::Pedigree& ped, const general::PlanBudget& budget,
                              general::PlanEstimate* estimate, const core::Inheritance& inheritance) {
    return compile_from(ped, nullptr, budget, estimate, inheritance);
}

int CompiledPedigree::compile(core::Pedigree&& ped, const general::PlanBudget& budget,
                              general::PlanEstimate* estimate, const core::Inheritance& inheritance) {
    return compile_from(ped, &ped, budget, estimate, inheritance);
}

int CompiledPedigree::compile(const core::Pedigree& ped, std::shared_ptr<const core::PersonFactors> factors, int n_phi,
                              const general::PlanBudget& budget, general::PlanEstimate* estimate,
                              const core::Inheritance& inheritance) {
    if (!factors || n_phi < 1 || n_phi > max_person_parameters(inheritance)) return PEDPOLY_ERR_BAD_ARGUMENT;
    const PersonModel person{std::move(factors), n_phi};
    return compile_from(ped, nullptr, budget, estimate, inheritance, &person);
}

int CompiledPedigree::compile_from(const core::Pedigree& ped, core::Pedigree* release,
                                   const general::PlanBudget& budget, general::PlanEstimate* estimate,
                                   const core::Inheritance& inheritance, const void* person_model) {
    const auto* person = static_cast<const PersonModel*>(person_model);
    try {
        if (person == nullptr && (ped.n_classes < 1 || ped.n_classes > kMaxClasses)) return PEDPOLY_ERR_BAD_CLASS;
        {
            const int code = core::check_inheritance(ped, inheritance, nullptr);
            if (code != PEDPOLY_OK) return code;
        }
        const int n_classes = ped.n_classes;
        const bool with_probands = ped.probands > 0;
        // Planned from its peel columns alone: a pedigree given away goes
        // before planning, and each plan once its fast program has read it.
        const bool sexes = inheritance.x_linked();
        std::shared_ptr<const core::Pedigree> source =
            release != nullptr ? peel_columns(*release, sexes) : peel_columns(ped, sexes);
        if (release != nullptr) *release = core::Pedigree{};
        const auto packed = std::make_shared<const PackedColumns>(*source);
        std::unique_ptr<DirectEngine> all, probands;
        const general::PlanBudget counted = person != nullptr ? budget_for(budget, kPersonEngineParams)
                                                              : peel_budget(budget, n_classes, inheritance);
        int code = plan_engine(*source, counted, inheritance, estimate, all, person);
        if (code != PEDPOLY_OK) return code;
        // the males, for the rows no genotype explains under X
        std::vector<char> male;
        if (inheritance.x_linked()) {
            const std::vector<char> is_father = core::mark_fathers(*source);
            male.resize(static_cast<std::size_t>(source->n));
            for (int r = 0; r < source->n; ++r)
                male[static_cast<std::size_t>(r)] = core::effective_sex(*source, is_father, r) == 1 ? 1 : 0;
        }
        if (!with_probands) source.reset();  // planned: the packed columns are what is kept
        finish_engine(*all, packed, false);
        if (with_probands) {
            // The probands' likelihood: the same pedigree with every other
            // status unknown, planned on its own (fewer penetrance factors).
            {
                const core::Pedigree masked = DirectEngine::probands_masked(*source);
                code = plan_engine(masked, counted, inheritance, nullptr, probands, person);
            }
            if (code != PEDPOLY_OK) return code;
            finish_engine(*probands, packed, true);
        }
        classes_ = n_classes;
        inheritance_ = inheritance;
        person_parameters_ = person != nullptr ? person->n_phi : 0;
        male_ = std::move(male);
        all_ = std::move(all);
        probands_ = std::move(probands);
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

std::size_t CompiledPedigree::bytes() const {
    std::size_t b = 0;
    for (const DirectEngine* e : {all_.get(), probands_.get()}) {
        if (e == nullptr) continue;
        b += sizeof(*e) + e->fast.bytes() + capacity_bytes(e->map.kind) + e->workspace_bytes();
        if (e->posterior_fast) b += e->posterior_fast->bytes();
        if (e->lanes) b += sizeof(LaneWorkspace) + e->lanes->bytes();
        if (e->plan) b += general::plan_bytes(*e->plan);
    }
    if (all_ && all_->source) b += all_->source->bytes();  // shared by both engines
    return b;
}

int CompiledPedigree::check(const double* x) const {
    const core::ParameterLayout l = layout();
    if (person_parameters_ == 0) return check_point(x, l);
    for (int k = 0; k < person_parameters_; ++k)
        if (!std::isfinite(x[k])) return PEDPOLY_ERR_BAD_PENETRANCE;
    // p and tau as under fixed penetrances
    core::ParameterLayout rest = l;
    rest.penetrance = 0;
    return check_point(x + l.freq(), rest);
}

int CompiledPedigree::evaluate(const double* x, Order order, bool probands_only, double* loglik, double* gradient,
                               double* hessian, EvaluationScratch* scratch) {
    if (!all_ || loglik == nullptr || (order >= Order::gradient && gradient == nullptr) ||
        (order == Order::hessian && hessian == nullptr))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    const int code = check(x);
    if (code != PEDPOLY_OK) return code;
    DirectEngine* e = probands_only ? probands_.get() : all_.get();
    if (e == nullptr) return PEDPOLY_ERR_NO_PROBAND;
    try {
        return e->evaluate(x, order, loglik, gradient, hessian, scratch);
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

int CompiledPedigree::evaluate_points(int n, const double* x, Order order, bool probands_only, double* loglik,
                                      double* gradient, int* code, EvaluationScratch* scratch) {
    if (!all_ || n < 0 || order == Order::hessian || (n > 0 && (x == nullptr || loglik == nullptr || code == nullptr)) ||
        (n > 0 && order == Order::gradient && gradient == nullptr))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    DirectEngine* e = probands_only ? probands_.get() : all_.get();
    const auto m = static_cast<std::size_t>(params());
    const auto one = [&](int i) {
        const std::size_t at = static_cast<std::size_t>(i) * m;
        code[i] = evaluate(x + at, order, probands_only, loglik + i, order == Order::gradient ? gradient + at : nullptr,
                           nullptr, scratch);
    };
    // The score, a per-person model's leaves (from its factors) and a
    // pedigree too large for the lanes: one point at a time.
    if (order != Order::value || e == nullptr || person_parameters_ > 0 || !lanes_pay(e->fast.program())) {
        for (int i = 0; i < n; ++i) one(i);
        return PEDPOLY_OK;
    }
    int i = 0, nb = 0;
    int batch[kLanes];
    try {
        LaneWorkspace* ws = nullptr;
        if (scratch != nullptr) {
            ws = &scratch->impl().lanes;
        } else {
            if (!e->lanes) e->lanes = std::make_unique<LaneWorkspace>();
            ws = e->lanes.get();
        }
        double bx[kLanes * 28], bl[kLanes];
        bool given[kLanes];
        while (i < n) {
            // the next points that are in range, up to kLanes of them
            nb = 0;
            for (; i < n && nb < kLanes; ++i) {
                code[i] = check(x + static_cast<std::size_t>(i) * m);
                if (code[i] != PEDPOLY_OK) continue;
                std::copy(x + static_cast<std::size_t>(i) * m, x + static_cast<std::size_t>(i + 1) * m,
                          bx + static_cast<std::size_t>(nb) * m);
                batch[nb++] = i;
            }
            if (nb == 0) break;
            if (nb < kLeastLanePoints) {
                for (int b = 0; b < nb; ++b) one(batch[b]);
                nb = 0;
                continue;
            }
            evaluate_lanes(e->fast.program(), nb, bx, bl, given, *ws);
            for (int b = 0; b < nb; ++b) {
                if (given[b]) loglik[batch[b]] = bl[b];
                else one(batch[b]);  // the scaled path, or L = 0
            }
            nb = 0;
        }
    } catch (const std::bad_alloc&) {
        for (int b = 0; b < nb; ++b) code[batch[b]] = PEDPOLY_ERR_NO_MEMORY;
        for (; i < n; ++i) code[i] = PEDPOLY_ERR_NO_MEMORY;
    }
    return PEDPOLY_OK;
}

int CompiledPedigree::posteriors(const double* x, double* posterior, EvaluationScratch* scratch) {
    if (!all_ || posterior == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int code = check(x);
    if (code != PEDPOLY_OK) return code;
    try {
        std::vector<double> by_var;
        const int got = all_->variable_posteriors(x, by_var, scratch);
        if (got != PEDPOLY_OK) return got;
        const core::Pedigree ped = all_->source->unpack();
        const std::vector<int> var = general::variable_of_rows(ped, nullptr);
        const double p = x[layout().freq()], prior[3] = {p * p, 2.0 * p * (1.0 - p), (1.0 - p) * (1.0 - p)};
        for (int r = 0; r < ped.n; ++r) {
            double* out = posterior + 3 * static_cast<std::size_t>(r);
            const int v = var[static_cast<std::size_t>(r)];
            if (v >= 0) {
                for (int g = 0; g < 3; ++g) out[g] = by_var[3 * static_cast<std::size_t>(v) + static_cast<std::size_t>(g)];
                continue;
            }
            // Outside the part: its prior, phenotype and restriction alone.
            double f[3];
            all_->row_factor(ped, r, x, f);
            double sum = 0.0;
            for (int g = 0; g < 3; ++g) {
                out[g] = ((ped.allowed(r) >> g) & 1) != 0 ? prior[g] * f[g] : 0.0;
                sum += out[g];
            }
            for (int g = 0; g < 3; ++g) out[g] = sum > 0.0 ? out[g] / sum : std::numeric_limits<double>::quiet_NaN();
        }
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

std::vector<int> CompiledPedigree::unexplained_rows(const double* x) const {
    std::vector<int> rows;
    if (!all_ || !all_->source) return rows;
    const LeafMap& map = all_->map;
    const core::Pedigree ped = all_->source->unpack();
    for (int r = 0; r < ped.n; ++r) {
        const auto i = static_cast<std::size_t>(r);
        const bool counted = map.person.empty() ? map.kind[i] >= 0 : map.person[i] >= 0;
        if (!counted) continue;
        // the genotypes it may have: its restriction's; an X-linked male 1/1 or 2/2 only
        int allowed = ped.allowed(r);
        if (i < male_.size() && male_[i] != 0) allowed &= 5;
        double f[3];
        all_->row_factor(ped, r, x, f);
        bool explained = false;
        for (int g = 0; g < 3; ++g) explained = explained || (((allowed >> g) & 1) != 0 && f[g] != 0.0);
        if (!explained) rows.push_back(r);
    }
    return rows;
}

}  // namespace pedpoly::direct

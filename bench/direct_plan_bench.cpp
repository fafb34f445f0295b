// The compiled direct peel: nanoseconds per person per point (value only,
// with the gradient, with the Hessian) on loop-free pedigrees of 10 to 10^6
// people (and under each inheritance: tau a parameter, X-linked), the host entry eval_direct (validation, plan and one point), and
// peak resident memory at 10^4..10^6 people.
//
//   direct_plan_bench [benchmark flags]
//   direct_plan_bench --write-linkage DIR   writes the pedigrees of the FASTLINK
//                                           comparison (bench/fastlink_compare.sh)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_pedigrees.h"
#include "core/inheritance.h"
#include "core/pedigree.h"
#include "direct/compiled_pedigree.h"
#include "direct/fast_hessian.h"
#include "direct/fast_peel.h"
#include "direct/leaves.h"
#include "general/plain_number.h"
#include "general/plan_detail.h"
#include "general/run.h"
#include "pedpoly.h"

namespace {

using pedpoly::direct::CompiledPedigree;
using pedpoly::direct::Order;

struct Row {
    int id, father, mother, sex, status;
};

// A loop-free pedigree in which every parent has one mate, built in linear
// time: a person without a mate is picked at random, married to a new founder,
// and given 1-4 children. About half the people are phenotyped (35% of those
// affected), as in the FASTLINK comparison of issue 15.
std::vector<Row> linear_pedigree(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(n) + 4);
    std::vector<int> single;  // rows without a mate
    auto add = [&](int father, int mother) {
        const int id = static_cast<int>(rows.size()) + 1;
        const int status = chance(0.5) ? (chance(0.35) ? 2 : 1) : 0;
        rows.push_back({id, father, mother, 0, status});
        return id;
    };
    const int f = add(0, 0), m = add(0, 0);
    rows[0].sex = 1;
    rows[1].sex = 2;
    const int kids = 2 + static_cast<int>(rng() % 3);
    for (int k = 0; k < kids; ++k) single.push_back(add(f, m));
    while (static_cast<int>(rows.size()) < n && !single.empty()) {
        const std::size_t pick = rng() % single.size();
        const int x = single[pick];
        single[pick] = single.back();
        single.pop_back();
        const int mate = add(0, 0);
        const bool x_father = chance(0.5);
        rows[static_cast<std::size_t>(x - 1)].sex = x_father ? 1 : 2;
        rows[static_cast<std::size_t>(mate - 1)].sex = x_father ? 2 : 1;
        const int c = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < c && static_cast<int>(rows.size()) < n; ++k)
            single.push_back(x_father ? add(x, mate) : add(mate, x));
    }
    return rows;
}

std::vector<int> host_table(const std::vector<Row>& rows) {
    const std::size_t n = rows.size();
    std::vector<int> t(5 * n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = rows[i].id;
        t[i + n] = rows[i].father;
        t[i + 2 * n] = rows[i].mother;
        t[i + 3 * n] = 0;
        t[i + 4 * n] = rows[i].status;
    }
    return t;
}

int phenotyped(const std::vector<Row>& rows) {
    int k = 0;
    for (const Row& r : rows) k += r.status != 0;
    return k;
}

// 60 penetrance points (the FASTLINK comparison's grid), p = 0.2.
std::vector<std::vector<double>> points() {
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 60; ++i) {
        const double a = 0.01 + 0.004 * i, b = 0.2 + 0.01 * (i % 30), c = 0.5 + 0.008 * i;
        pts.push_back({a, b, c, 0.2});
    }
    return pts;
}

constexpr double kFreq = 0.2;

CompiledPedigree compile(const std::vector<Row>& rows) {
    const std::vector<int> table = host_table(rows);
    pedpoly::core::Pedigree ped;
    if (pedpoly::core::build(static_cast<int>(rows.size()), table.data(), kFreq, {}, ped, nullptr) != 0) std::abort();
    CompiledPedigree c;
    if (c.compile(ped, {}, nullptr) != 0) std::abort();
    return c;
}

void BM_CompiledPoint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Order order = static_cast<Order>(state.range(1));
    const std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
    CompiledPedigree c = compile(rows);
    const auto pts = points();
    double lnl = 0, g[4], h[16];
    std::size_t i = 0;
    for (auto _ : state) {
        c.evaluate(pts[i].data(), order, false, &lnl, g, h);
        benchmark::DoNotOptimize(lnl);
        benchmark::DoNotOptimize(g[0]);
        if (++i == pts.size()) i = 0;
    }
    state.counters["people"] = n;
    state.counters["phenotyped"] = phenotyped(rows);
    state.counters["ns_per_person"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["lnL"] = lnl;
}

void compiled_args(benchmark::internal::Benchmark* b) {
    for (int order : {0, 1, 2})
        for (int n : {10, 30, 100, 300, 999, 1000, 10000, 100000, 1000000}) b->Args({n, order});
    b->ArgNames({"n", "order"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CompiledPoint)->Apply(compiled_args);

// Points in batches of `batch` (evaluate_points: up to 8 in the vector lanes
// of one pass), value or score; ns_per_person is per point, as above.
void BM_CompiledBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Order order = static_cast<Order>(state.range(1));
    const int batch = static_cast<int>(state.range(2));
    const std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
    CompiledPedigree c = compile(rows);
    const auto pts = points();
    std::vector<double> x;
    for (const auto& p : pts) x.insert(x.end(), p.begin(), p.end());
    std::vector<double> lnl(pts.size()), g(4 * pts.size());
    std::vector<int> code(pts.size());
    pedpoly::direct::EvaluationScratch scratch;
    std::size_t i = 0;
    for (auto _ : state) {
        c.evaluate_points(batch, x.data() + 4 * i, order, false, lnl.data(), g.data(), code.data(), &scratch);
        benchmark::DoNotOptimize(lnl[0]);
        benchmark::DoNotOptimize(g[0]);
        i += static_cast<std::size_t>(batch);
        if (i + static_cast<std::size_t>(batch) > pts.size()) i = 0;
    }
    state.counters["people"] = n;
    state.counters["ns_per_person"] = benchmark::Counter(static_cast<double>(state.iterations()) * n * batch,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["lnL"] = lnl[0];
}
BENCHMARK(BM_CompiledBatch)
    ->ArgsProduct({{10, 30, 100, 300, 999, 10000, 100000, 1000000}, {0, 1}, {1, 4, 8}})
    ->ArgNames({"n", "order", "batch"})
    ->Unit(benchmark::kMicrosecond);

// A point under each inheritance (model 0: Mendelian autosomal, 1: tau a
// parameter, 2: X-linked, 3: X-linked with tau) on the same pedigrees, every
// person's sex known: what making transmission a parameter or the locus
// X-linked costs a point against the Mendelian one.
void BM_InheritancePoint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Order order = static_cast<Order>(state.range(1));
    const int model = static_cast<int>(state.range(2));
    std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
    std::mt19937_64 rng(7u + static_cast<unsigned>(n));
    std::vector<int> sex;
    for (Row& r : rows) {
        if (r.sex == 0) r.sex = 1 + static_cast<int>(rng() % 2);
        sex.push_back(r.sex);
    }
    const std::vector<int> table = host_table(rows);
    pedpoly::core::PedigreeColumns columns;
    columns.sex = sex.data();
    pedpoly::core::Pedigree ped;
    if (pedpoly::core::build(n, table.data(), kFreq, columns, ped, nullptr) != 0) std::abort();
    pedpoly::core::Inheritance inheritance;
    inheritance.transmission = model % 2 == 1;
    inheritance.chromosome = model >= 2 ? pedpoly::core::Chromosome::x : pedpoly::core::Chromosome::autosomal;
    CompiledPedigree c;
    if (c.compile(ped, {}, nullptr, inheritance) != 0) std::abort();
    auto pts = points();
    if (inheritance.transmission)
        for (auto& x : pts) x.insert(x.end(), {0.02, 0.48, 0.97});
    double lnl = 0, g[7], h[49];
    std::size_t i = 0;
    for (auto _ : state) {
        c.evaluate(pts[i].data(), order, false, &lnl, g, h);
        benchmark::DoNotOptimize(lnl);
        benchmark::DoNotOptimize(g[0]);
        if (++i == pts.size()) i = 0;
    }
    state.counters["ns_per_person"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["lnL"] = lnl;
}
BENCHMARK(BM_InheritancePoint)
    ->ArgsProduct({{10, 30, 1000}, {0, 1, 2}, {0, 1, 2, 3}})
    ->ArgNames({"n", "order", "model"})
    ->Unit(benchmark::kMicrosecond);

// The fast passes alone (no checks of the point, no fallback), with the
// floating-point operations their program does a person, counted from the
// program: forward, forward + adjoint, and the Hessian's passes (every
// multiply of two numbers with M tangents is 3M + 1 operations). At one
// operation a cycle, flops / GHz is the arithmetic limit in ns a person;
// the fixed kernels do not skip zero constants, so all are counted.
struct Flops {
    double forward = 0, reverse = 0;
};
// The forward pass skips the steps that repeat another's table, and forms
// each distinct product of a step's leaves once.
Flops count_flops(const pedpoly::direct::FastProgram& prog) {
    Flops f;
    std::vector<char> repeated(prog.steps.size(), 0);
    for (const auto& r : prog.repeats) repeated[static_cast<std::size_t>(r.first)] = 1;
    for (std::size_t s = 0; s < prog.steps.size(); ++s) {
        const auto& st = prog.steps[s];
        const auto& set = prog.unary_sets[static_cast<std::size_t>(st.unary_set)];
        const double n_in = st.in_end - st.in_begin, nf = set.unary_end - set.unary_begin, j = st.out_size;
        if (!repeated[s]) f.forward += j * (3 * (1 + n_in) + 2);
        f.reverse += j * (13 + 12 * n_in) + 3 * nf * nf;
    }
    for (const auto& set : prog.unary_sets) f.forward += 3 * (set.unary_end - set.unary_begin);
    return f;
}

void BM_FastPasses(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    const std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
    const std::vector<int> table = host_table(rows);
    pedpoly::core::Pedigree ped;
    if (pedpoly::core::build(n, table.data(), kFreq, {}, ped, nullptr) != 0) std::abort();
    pedpoly::general::Plan plan;
    pedpoly::general::PlanEstimate est;
    pedpoly::general::make_plan(ped, {}, plan, &est);
    const pedpoly::direct::LeafMap map = pedpoly::direct::make_leaf_map(ped, pedpoly::direct::Phenotypes::all);
    pedpoly::direct::FastPeel fast;
    fast.compile(plan, map);
    pedpoly::direct::FastHessian<4> hess;
    const auto pts = points();
    double lnl = 0, g[4], h[16];
    std::size_t i = 0;
    bool ok = true;
    for (auto _ : state) {
        if (order == 2)
            ok = ok && hess.evaluate(fast.program(), pts[i].data(), h);
        else
            ok = ok && fast.evaluate(pts[i].data(), &lnl, order == 1 ? g : nullptr) != pedpoly::direct::FastPeel::Result::none;
        benchmark::DoNotOptimize(h[0]);
        benchmark::DoNotOptimize(g[0]);
        if (++i == pts.size()) i = 0;
    }
    if (!ok) state.SkipWithError("the fast path handed the point over");
    const Flops f = count_flops(fast.program());
    const double passes = order == 0 ? f.forward : f.forward + f.reverse;
    state.counters["flops_per_person"] = (order == 2 ? 13.0 : 1.0) * passes / n;
    state.counters["steps_per_run"] = static_cast<double>(fast.program().steps.size()) / static_cast<double>(fast.program().runs.size());
    state.counters["ns_per_person"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FastPasses)
    ->ArgsProduct({{10, 100, 1000, 10000}, {0, 1, 2}})
    ->ArgNames({"n", "order"})
    ->Unit(benchmark::kMicrosecond);

// The executor's own cost: the same plan run with plain doubles (no
// exponents, no derivatives; underflows beyond a few hundred people).
void BM_PlainPoint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
    const std::vector<int> table = host_table(rows);
    pedpoly::core::Pedigree ped;
    if (pedpoly::core::build(n, table.data(), kFreq, {}, ped, nullptr) != 0) std::abort();
    pedpoly::general::Plan plan;
    pedpoly::general::PlanEstimate est;
    pedpoly::general::make_plan(ped, {}, plan, &est);
    pedpoly::general::Workspace<pedpoly::general::PlainNumber> ws(plan);
    const double pen[3] = {0.05, 0.4, 0.85};
    const pedpoly::general::PointLeaves leaves(ped, kFreq, pen);
    for (auto _ : state) benchmark::DoNotOptimize(pedpoly::general::run(plan, leaves, ws).v);
    state.counters["ns_per_person"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["work_per_person"] = est.work / n;
    state.counters["largest_set"] = est.largest_set;
    state.counters["arena_per_person"] = static_cast<double>(plan.arena_size) / n;
    state.counters["plan_bytes_per_person"] = static_cast<double>(pedpoly::general::plan_bytes(plan)) / n;
}
BENCHMARK(BM_PlainPoint)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The host entry: validation, plan and one point with the score, per call.
void BM_EvalDirectHost(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
    std::vector<int> table = host_table(rows);
    double p = kFreq, pen[3] = {0.05, 0.4, 0.85}, out[4];
    int nn = n, code = 0;
    for (auto _ : state) {
        eval_direct(&nn, table.data(), &p, pen, out, &code);
        benchmark::DoNotOptimize(out[0]);
    }
    if (code != 0) state.SkipWithError("eval_direct failed");
    state.counters["ns_per_person"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvalDirectHost)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Peak resident memory added by eval_direct (table included) and by a
// compiled pedigree evaluated with the score, per person.
void BM_PeakMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool compiled = state.range(1) != 0;
    long kib = 0;
    for (auto _ : state) {
        kib = pedpoly::bench::peak_extra_kib([&] {
            std::vector<int> table = host_table(linear_pedigree(n, 15u + static_cast<unsigned>(n)));
            double p = kFreq, pen[3] = {0.05, 0.4, 0.85}, out[4];
            int nn = n, code = 0;
            if (compiled) {
                pedpoly::core::Pedigree ped;
                pedpoly::core::build(nn, table.data(), p, {}, ped, nullptr);
                CompiledPedigree c;
                c.compile(ped, {}, nullptr);
                const double x[4] = {pen[0], pen[1], pen[2], p};
                double g[4];
                c.evaluate(x, Order::gradient, false, out, g, nullptr);
            } else {
                eval_direct(&nn, table.data(), &p, pen, out, &code);
            }
        });
    }
    state.counters["peak_MiB"] = static_cast<double>(kib) / 1024.0;
    state.counters["bytes_per_person"] = static_cast<double>(kib) * 1024.0 / n;
}
BENCHMARK(BM_PeakMemory)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"n", "compiled"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// LINKAGE files for FASTLINK (bench/fastlink_compare.sh): DIR/pedN.dat in the
// processed pedigree format (pointers to first child and next siblings) with
// an affection locus (one liability class) and a marker with one allele that
// everybody carries, so that mlink's likelihood is the one-locus likelihood.
// Prints "n rows phenotyped lnL" (ln L at the first comparison point, for the
// check that both programs compute the same thing).
int write_linkage(const char* dir) {
    for (int n : {10, 30, 100, 300, 999}) {  // FASTLINK's unknown refuses 1000 people
        const std::vector<Row> rows = linear_pedigree(n, 15u + static_cast<unsigned>(n));
        const std::size_t m = rows.size();
        std::vector<int> first_child(m + 1, 0), next_pat(m + 1, 0), next_mat(m + 1, 0), last_pat(m + 1, 0),
            last_mat(m + 1, 0);
        for (const Row& r : rows) {
            if (r.father == 0) continue;
            const auto f = static_cast<std::size_t>(r.father), mo = static_cast<std::size_t>(r.mother);
            if (first_child[f] == 0) first_child[f] = r.id;
            if (first_child[mo] == 0) first_child[mo] = r.id;
            if (last_pat[f] != 0) next_pat[static_cast<std::size_t>(last_pat[f])] = r.id;
            if (last_mat[mo] != 0) next_mat[static_cast<std::size_t>(last_mat[mo])] = r.id;
            last_pat[f] = r.id;
            last_mat[mo] = r.id;
        }
        const std::string path = std::string(dir) + "/ped" + std::to_string(n) + ".dat";
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return 1;
        for (const Row& r : rows) {
            const auto i = static_cast<std::size_t>(r.id);
            std::fprintf(f, "1 %d %d %d %d %d %d %d 0  %d 1  1 1\n", r.id, r.father, r.mother, first_child[i], next_pat[i],
                         next_mat[i], r.sex != 0 ? r.sex : 1, r.status);
        }
        std::fclose(f);
        CompiledPedigree c = compile(rows);
        double lnl = 0;
        c.evaluate(points()[0].data(), Order::value, false, &lnl, nullptr, nullptr);
        std::printf("%d %zu %d %.10f\n", n, m, phenotyped(rows), lnl);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-linkage") == 0) return write_linkage(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

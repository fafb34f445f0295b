// kavro, eval_direct and eval_auto on loop-free pedigrees of 10^4 to 10^6
// people with few phenotyped: time and peak resident memory beyond the input
// table and the outputs, per person (bytes_per_person). Pedigrees are built
// directly (no random generator, which is too slow at this size):
//   "bush": a founder couple's children each marry a founder and have
//           sibships of 6, generation after generation (about log_7 n deep);
//   "pairs": as bush with sibships of 2 (many more families, deeper);
//   "star": one couple with n - 2 children.
// eval_auto is given no polynomial, so that it takes its direct branch.
// Each figure depends a little on the heap the earlier cases left in this
// process (kavro at 10^6 leaves the most): for figures to compare, run one
// entry per process, e.g. --benchmark_filter=EvalDirect. The child's peak
// also holds what does not grow with the pedigree as fast (the code pages
// it touches, the allocator's free space: 1-3 MB), a third of the figure at
// 10^4 people and a tenth or so at 10^5; each case also reports that part,
// measured on 100 people, and the bytes a person beyond it. The structures'
// own bytes a person are tested in tests/direct_memory_test.cpp and
// tests/kavro_footprint_test.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pedigrees.h"
#include "pedpoly.h"

namespace {

constexpr int kPhenotyped = 10;

struct Table {
    std::vector<int> cells;  // column-major n x 5
    int n = 0;
};

Table make(int shape, int n, int phenotyped) {
    std::vector<int> id, father, mother, status;
    auto add = [&](int f, int m) {
        id.push_back(static_cast<int>(id.size()) + 1);
        father.push_back(f);
        mother.push_back(m);
        status.push_back(0);
        return id.back();
    };
    if (shape == 2) {  // star
        const int f = add(0, 0), m = add(0, 0);
        while (static_cast<int>(id.size()) < n) add(f, m);
    } else {  // bush (6 children) or pairs (2), grown breadth first
        const int sibship = shape == 0 ? 6 : 2;
        std::vector<int> parents = {add(0, 0)};
        for (size_t next = 0; next < parents.size() && static_cast<int>(id.size()) + sibship + 1 <= n; ++next) {
            const int mate = add(0, 0);
            for (int k = 0; k < sibship; ++k) parents.push_back(add(parents[next], mate));
        }
    }
    const int size = static_cast<int>(id.size());
    for (int j = 0; j < phenotyped && j < size; ++j) status[static_cast<size_t>((j * 7919L) % size)] = 1 + j % 2;
    Table t;
    t.n = size;
    t.cells.resize(5 * static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        t.cells[static_cast<size_t>(i)] = id[static_cast<size_t>(i)];
        t.cells[static_cast<size_t>(i + size)] = father[static_cast<size_t>(i)];
        t.cells[static_cast<size_t>(i + 2 * size)] = mother[static_cast<size_t>(i)];
        t.cells[static_cast<size_t>(i + 4 * size)] = status[static_cast<size_t>(i)];
    }
    return t;
}

// Times `call` on the table (one iteration: these are seconds at 10^6),
// then measures the peak resident memory one more call adds, in a forked
// child. The same measure on 100 people of the same shape is the part that
// does not grow with the pedigree (fixed_KiB); bytes_per_person_beyond_fixed
// is what is left a person.
template <class Call>
void measure(benchmark::State& st, int shape, Table& t, Call call) {
    // No DoNotOptimize on `code`: with this compiler its "+r,m" operand was
    // seen to read a neighbouring stack slot (a pointer's low half) after the
    // loop, which made a good call look like an error. The calls have effects
    // of their own, so nothing needs guarding.
    int code = 0;
    for (auto _ : st) {
        code = call(t);
        benchmark::ClobberMemory();
    }
    if (code < 0) st.SkipWithError(pedpoly_strerror(code));
    const long kib = pedpoly::bench::peak_extra_kib([&] { call(t); });
    Table small = make(shape, 100, kPhenotyped);
    const long fixed = pedpoly::bench::peak_extra_kib([&] { call(small); });
    st.counters["people"] = t.n;
    st.counters["peak_MiB"] = static_cast<double>(kib) / 1024.0;
    st.counters["bytes_per_person"] = static_cast<double>(kib) * 1024.0 / t.n;
    st.counters["fixed_KiB"] = static_cast<double>(fixed);
    st.counters["bytes_per_person_beyond_fixed"] = static_cast<double>(kib - fixed) * 1024.0 / t.n;
}

void BM_KavroLarge(benchmark::State& st) {
    const int shape = static_cast<int>(st.range(0));
    Table t = make(shape, static_cast<int>(st.range(1)), kPhenotyped);
    std::vector<double> coef(286);
    std::vector<int> expo(286);
    double p = 0.2;
    int base = kPhenotyped + 1;
    measure(st, shape, t, [&](Table& u) {
        int count = 0, n = u.n;
        kavro(&n, u.cells.data(), &p, &base, coef.data(), expo.data(), &count);
        return count;
    });
}

void BM_EvalDirectLarge(benchmark::State& st) {
    const int shape = static_cast<int>(st.range(0));
    Table t = make(shape, static_cast<int>(st.range(1)), kPhenotyped);
    double p = 0.2, pen[3] = {0.9, 0.5, 0.1}, out[4];
    measure(st, shape, t, [&](Table& u) {
        int code = 0, n = u.n;
        eval_direct(&n, u.cells.data(), &p, pen, out, &code);
        return code;
    });
}

void BM_EvalAutoLarge(benchmark::State& st) {
    const int shape = static_cast<int>(st.range(0));
    Table t = make(shape, static_cast<int>(st.range(1)), kPhenotyped);
    double p = 0.2, pen[3] = {0.9, 0.5, 0.1}, out[5];
    int base = kPhenotyped + 1, n_term = 0;
    measure(st, shape, t, [&](Table& u) {
        int method = 0, n = u.n;
        eval_auto(&n, u.cells.data(), &p, pen, nullptr, nullptr, &base, &n_term, nullptr, out, &method);
        return method;
    });
}

#define PEDPOLY_LARGE(bm) \
    BENCHMARK(bm)->ArgsProduct({{0, 1, 2}, {10000, 100000, 1000000}})->Unit(benchmark::kMillisecond)->Iterations(1)
PEDPOLY_LARGE(BM_KavroLarge);
PEDPOLY_LARGE(BM_EvalDirectLarge);
PEDPOLY_LARGE(BM_EvalAutoLarge);

}  // namespace

BENCHMARK_MAIN();

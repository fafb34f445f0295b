// Navigation speed on random loop-free, one-mate pedigrees with many
// branches: the driver's navigation sequence (nuclear table, terminal list,
// branch ordering) and each step alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "classic/navigation.h"
#include "exports/current_pedigree.h"
#include "classic/nuclear_table.h"
#include "support/random_pedigree.h"

namespace {

using pedpoly::exports::state;

// One generated table per (size, random ids), kept across benchmarks.
const std::vector<int>& table_for(int size, bool random_ids) {
    // Holds the tables for the whole run, so the references handed out stay valid as other sizes
    // are added.
    static std::map<std::pair<int, bool>, std::vector<int>> cache;
    auto key = std::make_pair(size, random_ids);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The seed depends on the size alone, so a run can be repeated and both id settings of one
        // size start the generator in the same state.
        std::mt19937_64 rng(20240611ULL + static_cast<uint64_t>(size));
        pedpoly::testing::RandomPedigreeOptions opt;
        opt.size = size;
        opt.max_size = size;
        opt.max_children = 5;
        opt.p_up = 0.3;
        opt.random_ids = random_ids;
        it = cache.emplace(key, pedpoly::testing::to_table(pedpoly::testing::random_pedigree(rng, opt))).first;
    }
    return it->second;
}

// A table has five ints a person, so 5,000 cells mean 1,000 rows. The benchmarks size their
// buffers by this count, not by the size asked for.
int rows_in(const std::vector<int>& table) { return static_cast<int>(table.size() / 5); }

// Counts the entries before the first 0, so {4, 9, 0, 0} gives 2. A list that fills its buffer has
// no 0 to end it, hence the check on the length. Buffers must be zeroed before each fill or old
// entries would be counted.
int count_ids(const std::vector<int>& list) {
    int k = 0;
    while (k < static_cast<int>(list.size()) && list[static_cast<size_t>(k)] != 0) ++k;
    return k;
}

// make_nuclear + search_terminal + branch, from the loaded table on.
void BM_DriverNavigation(benchmark::State& bs) {
    const std::vector<int>& table = table_for(static_cast<int>(bs.range(0)), bs.range(1) != 0);
    const int n = rows_in(table);
    std::vector<int> terminals(static_cast<size_t>(n)), order(static_cast<size_t>(n));
    int n_branches = 0, n_terminals = 0;
    for (auto _ : bs) {
        // The load is inside the timed loop because each iteration ends by releasing the pedigree.
        // The figure therefore also covers the load, the release and the buffer clearing.
        pedpoly::exports::load_pedigree(n, table.data(), 0.1, 1 << 12);
        pedpoly::exports::make_nuclear();
        std::fill(terminals.begin(), terminals.end(), 0);
        std::fill(order.begin(), order.end(), 0);
        // The starting person is read from the nuclear table, so make_nuclear has to come first.
        pedpoly::exports::search_terminal(pedpoly::exports::state().nuclear[1][0], terminals.data());
        // branch is not passed this array; it sits in the shared state, one zeroed int per row.
        // The caller allocates it, frees it and resets the pointer, so that the state does not
        // keep a dangling one.
        pedpoly::exports::state().visited = static_cast<int*>(std::calloc(static_cast<size_t>(n), sizeof(int)));
        pedpoly::exports::branch(terminals.data(), order.data());
        std::free(pedpoly::exports::state().visited);
        pedpoly::exports::state().visited = nullptr;
        pedpoly::exports::release_pedigree_nuclear();
        n_branches = count_ids(order);
        n_terminals = count_ids(terminals);
    }
    bs.counters["individuals"] = n;
    bs.counters["terminals"] = n_terminals;
    bs.counters["branches"] = n_branches;
}

// Loads the table once for the single-step benchmarks below.
struct Loaded {
    // Holds the shared pedigree state for one benchmark: the constructor loads, builds the nuclear
    // table and allocates the visited array, in that order, and the destructor undoes it. There is
    // only one such state, so two of these must not be alive at once.
    explicit Loaded(const std::vector<int>& table) : n(rows_in(table)) {
        pedpoly::exports::load_pedigree(n, table.data(), 0.1, 1 << 12);
        pedpoly::exports::make_nuclear();
        pedpoly::exports::state().visited = static_cast<int*>(std::calloc(static_cast<size_t>(n), sizeof(int)));
    }
    ~Loaded() {
        std::free(pedpoly::exports::state().visited);
        pedpoly::exports::state().visited = nullptr;
        pedpoly::exports::release_pedigree_nuclear();
    }
    int n;
};

void BM_MakeNuclear(benchmark::State& bs) {
    const std::vector<int>& table = table_for(static_cast<int>(bs.range(0)), bs.range(1) != 0);
    Loaded loaded(table);
    // Repeats the step on the pedigree that Loaded set up, which keeps the load and the release
    // out of the time.
    for (auto _ : bs) pedpoly::exports::make_nuclear();
}

void BM_SearchTerminal(benchmark::State& bs) {
    Loaded loaded(table_for(static_cast<int>(bs.range(0)), bs.range(1) != 0));
    std::vector<int> terminals(static_cast<size_t>(loaded.n));
    for (auto _ : bs) {
        // Every iteration starts from an empty list, as in the driver sequence; this fill of n
        // ints is part of the time.
        std::fill(terminals.begin(), terminals.end(), 0);
        pedpoly::exports::search_terminal(pedpoly::exports::state().nuclear[1][0], terminals.data());
        benchmark::DoNotOptimize(terminals.data());
    }
}

// Every individual's terminal list, which together visit each row many times.
void BM_AllTerminalLists(benchmark::State& bs) {
    // One iteration makes n searches and clears n ints before each, so the work grows at least
    // with the square of n: for 1,000 people the fills alone write a million ints.
    Loaded loaded(table_for(static_cast<int>(bs.range(0)), bs.range(1) != 0));
    const size_t n = static_cast<size_t>(loaded.n);
    std::vector<int> terminals(n);
    for (auto _ : bs) {
        for (size_t i = 0; i < n; ++i) {
            std::fill(terminals.begin(), terminals.end(), 0);
            // Goes by the id stored in the row, because with random ids it need not be i + 1.
            pedpoly::exports::search_terminal(pedpoly::exports::state().pedigree[i].id, terminals.data());
        }
        benchmark::DoNotOptimize(terminals.data());
    }
}

void BM_Branch(benchmark::State& bs) {
    Loaded loaded(table_for(static_cast<int>(bs.range(0)), bs.range(1) != 0));
    const size_t n = static_cast<size_t>(loaded.n);
    std::vector<int> terminals(n), order(n);
    // Found once before the loop, so that only branch and its resets are timed. The vector starts
    // out zeroed and needs no fill here.
    pedpoly::exports::search_terminal(pedpoly::exports::state().nuclear[1][0], terminals.data());
    for (auto _ : bs) {
        // The array outlives the iteration, so marks from one call would still be there at the
        // next. Clearing it in place gives the fresh state that the driver sequence gets from
        // calloc, without timing an allocation.
        std::memset(pedpoly::exports::state().visited, 0, n * sizeof(int));
        std::fill(order.begin(), order.end(), 0);
        pedpoly::exports::branch(terminals.data(), order.data());
        benchmark::DoNotOptimize(order.data());
    }
}

// Every individual's ancestor and descendant walk: the walks alone.
void BM_AllWalks(benchmark::State& bs) {
    Loaded loaded(table_for(static_cast<int>(bs.range(0)), bs.range(1) != 0));
    const size_t n = static_cast<size_t>(loaded.n);
    std::vector<int> list(n);
    for (auto _ : bs) {
        for (size_t i = 0; i < n; ++i) {
            const int id = pedpoly::exports::state().pedigree[i].id;
            std::fill(list.begin(), list.end(), 0);
            pedpoly::exports::search_ancesters(id, list.data());
            // Both walks share one buffer, so the ancestors are wiped before the descendants are
            // written.
            std::fill(list.begin(), list.end(), 0);
            pedpoly::exports::search_descendants(id, list.data());
        }
        benchmark::DoNotOptimize(list.data());
    }
}

// Four cases; the second value is read back as a flag by comparing it with 0.
void sizes(benchmark::internal::Benchmark* b) {
    for (int size : {1000, 10000})
        for (int random_ids : {0, 1}) b->Args({size, random_ids});
    b->ArgNames({"n", "random_ids"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DriverNavigation)->Apply(sizes);
BENCHMARK(BM_MakeNuclear)->Apply(sizes);
BENCHMARK(BM_SearchTerminal)->Apply(sizes);
// Only 1,000 people: at 10,000 the quadratic fills alone would be 100 times as much work. The same
// holds for BM_AllWalks.
BENCHMARK(BM_AllTerminalLists)->Args({1000, 1})->ArgNames({"n", "random_ids"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Branch)->Apply(sizes);
BENCHMARK(BM_AllWalks)->Args({1000, 1})->ArgNames({"n", "random_ids"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Reading pedigree files: rows per second and peak memory per input byte
// for each layout (generated in memory: families of 17, as in FASTLINK's
// example sizes).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "io/input_files.h"
#include "io/pedigree_file.h"

namespace {

// Scans the status file word by word for the process's peak resident set and returns the number
// after the label. The result is 0 where the file or the field does not exist. The peak covers the
// whole life of the process and does not fall when memory is released.
long peak_rss_kb() {
    std::ifstream s("/proc/self/status");
    std::string k;
    long v = 0;
    while (s >> k)
        if (k == "VmHWM:" && s >> v) return v;
    return 0;
}

// BM_Read casts its first benchmark argument to this type, so reordering the names changes what
// the registered cases 0, 1 and 2 mean.
enum Layout { plink, csv, linkage_post };

// Writes the same text for the same arguments: in each family a founder couple, 1 and 2, and their
// 15 children, 3 to 17.
std::string make_file(Layout layout, long families) {
    std::string out;
    if (layout == csv) out += "famid,id,father,mother,sex,status\n";
    for (long f = 1; f <= families; ++f) {
        const std::string fam = "FAM" + std::to_string(f);
        for (int i = 1; i <= 17; ++i) {
            const bool founder = i <= 2;
            const std::string fa = founder ? "0" : "1", mo = founder ? "0" : "2";
            // The founders' sexes must fit their use as father 1 and mother 2; children alternate,
            // child 3 getting 2 and child 4 getting 1.
            const std::string sex = i == 1 ? "1" : i == 2 ? "2" : std::to_string(1 + i % 2);
            // Alternates within a family and between families: person 1 has status 1 in family 1
            // (8 % 2 = 0) and 2 in family 2 (9 % 2 = 1).
            const std::string st = std::to_string(1 + (i * 7 + f) % 2);
            if (layout == csv) {
                out += fam + "," + std::to_string(i) + "," + fa + "," + mo + "," + sex + "," + st + "\n";
            } else if (layout == plink) {
                out += fam + " " + std::to_string(i) + " " + fa + " " + mo + " " + sex + " " + st + "\n";
            } else {
                // pointers: founders point to child 3; children to the next sib
                const std::string first = founder ? "3" : "0";
                // Child 3 points to 4 and child 17 ends the chain with 0. All are full sibs, so
                // the same pointer serves for both parents' chains.
                const std::string next = (!founder && i < 17) ? std::to_string(i + 1) : "0";
                out += fam + " " + std::to_string(i) + " " + fa + " " + mo + " " + first + " " + next + " " + next +
                       " " + sex + " 0 " + st + " 1 2\n";
            }
        }
    }
    return out;
}

void BM_Read(benchmark::State& state) {
    const Layout layout = static_cast<Layout>(state.range(0));
    const std::string text = make_file(layout, state.range(1));
    long rows = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        pedpoly::io::Problems problems;
        std::vector<pedpoly::io::Family> families;
        pedpoly::io::FamilyCollector collector(families, problems);
        // Plink and linkage_post text both go in as b.ped, so only the content tells them apart
        // here.
        pedpoly::io::PedigreeReader reader(in, layout == csv ? "b.csv" : "b.ped", {}, problems);
        pedpoly::io::Family f;
        while (reader.next(f)) collector.add(std::move(f));
        if (!problems.empty()) state.SkipWithError("problems in the generated file");
        // Reset so that the count is that of one pass (6,000 families give 102,000 rows); the rate
        // counter below multiplies by the iterations itself.
        rows = 0;
        for (const auto& fam : families) rows += static_cast<long>(fam.rows.size());
        benchmark::DoNotOptimize(families.data());
    }
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    // Includes the input text and whatever earlier cases reached; the largest input is registered
    // last. Run one case per process for figures to compare.
    state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1e3;
}

// Layout (0 plink, 1 csv, 2 linkage-post), families of 17.
BENCHMARK(BM_Read)->Args({0, 6000})->Args({1, 6000})->Args({2, 6000})->Args({0, 60000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

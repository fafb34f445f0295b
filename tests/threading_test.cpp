// The library's state is per thread: pedigrees peeled concurrently on
// separate threads give exactly what they give one after another.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support/kavro_runner.h"
#include "support/random_pedigree.h"

namespace {

// Runs 32 pedigrees one by one, then again on eight threads, and demands equal results. State
// shared between calls could show up as a difference.
TEST(Threads, ConcurrentKavroCallsMatchSerialOnes) {
    std::mt19937_64 rng(8);
    std::vector<std::vector<pedpoly::testing::PedRow>> pedigrees;
    for (int i = 0; i < 32; ++i) {
        pedpoly::testing::RandomPedigreeOptions opt;
        // Target sizes run from 10 to 10 + 31 * 3 = 103, while the phenotype cap keeps the base at
        // 26 or less.
        opt.size = 10 + i * 3;
        opt.max_phenotyped = 25;
        pedigrees.push_back(pedpoly::testing::random_pedigree(rng, opt));
    }
    auto base_of = [](const auto& rows) { return pedpoly::testing::phenotyped_count(rows) + 1; };
    std::vector<pedpoly::testing::KavroResult> serial;
    for (const auto& rows : pedigrees) serial.push_back(pedpoly::testing::run_kavro(rows, 0.25, base_of(rows)));

    std::vector<pedpoly::testing::KavroResult> parallel(pedigrees.size());
    std::vector<std::thread> threads;
    const size_t workers = 8;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Worker 1 takes pedigrees 1, 9, 17 and 25. No two workers write the same element of
            // the presized vector, so no lock is needed.
            for (int round = 0; round < 3; ++round)
                for (size_t i = w; i < pedigrees.size(); i += workers)
                    parallel[i] = pedpoly::testing::run_kavro(pedigrees[i], 0.25, base_of(pedigrees[i]));
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < pedigrees.size(); ++i) {
        EXPECT_EQ(serial[i].coef, parallel[i].coef) << i;
        EXPECT_EQ(serial[i].expo, parallel[i].expo) << i;
    }
}

}  // namespace

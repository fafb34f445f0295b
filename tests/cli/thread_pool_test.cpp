// The worker pool: every index once, errors passed back, reuse across loops.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "thread_pool.h"

namespace pedpoly::cli {
namespace {

TEST(ThreadPool, EveryIndexExactlyOnceOverManyLoops) {
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (size_t n : {0, 1, 3, 17, 1000}) {
            for (size_t chunk : {1, 4, 64}) {
                std::vector<std::atomic<int>> hits(n);
                pool.parallel_for(n, chunk, [&](size_t i) { hits[i].fetch_add(1); });
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << threads << " " << n << " " << chunk;
            }
        }
    }
}

TEST(ThreadPool, ExceptionReachesTheCallerAndThePoolStaysUsable) {
    ThreadPool pool(4);
    EXPECT_THROW(pool.parallel_for(500, 2,
                                   [](size_t i) {
                                       if (i == 321) throw std::runtime_error("item 321");
                                   }),
                 std::runtime_error);
    std::atomic<size_t> sum{0};
    pool.parallel_for(100, 3, [&](size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950u);
}

}  // namespace
}  // namespace pedpoly::cli

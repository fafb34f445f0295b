// The worker pool: every index once, errors passed back, reuse across loops.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "thread_pool.h"
#include "support/process_memory.h"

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

using pedpoly::testing::address_space_bytes;

TEST(ThreadPool, ThreadsTheSystemRefusesAreDoneWithout) {
    // In a child process whose address space leaves room for only a few
    // thread stacks: the pool starts what it can and still runs every item.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
    const unsigned long long used = address_space_bytes();
    if (used == 0) GTEST_SKIP() << "no /proc/self/status";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = static_cast<rlim_t>(used + (48ull << 20));
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        // One malloc arena: a thread that found the main arena busy would
        // otherwise reserve 64 MB of address space for one of its own, and
        // whether it does depends on timing, so a loaded machine could turn
        // the thread limit this test is about into a failed allocation.
        mallopt(M_ARENA_MAX, 1);
        ThreadPool pool(200);
        if (pool.size() >= 200 || pool.shortfall().empty()) _exit(4);
        std::vector<std::atomic<int>> hits(1000);
        pool.parallel_for(hits.size(), 3, [&](size_t i) { hits[i].fetch_add(1); });
        for (auto& h : hits)
            if (h.load() != 1) _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit normally (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit, 4: no shortfall seen, 5: an item was not run once";
}

}  // namespace
}  // namespace pedpoly::cli

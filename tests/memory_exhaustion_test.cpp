// Exhausted memory is an error code, never a crash or a wrong polynomial:
// kavro runs in a child process whose address space is capped a few
// megabytes above what it already uses, at several caps.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pedpoly.h"
#include "support/kavro_runner.h"
#include "support/random_pedigree.h"
#include "support/process_memory.h"
#include "support/sanitizers.h"

namespace {

// The address space in use (-1 when unknown).
long address_space_bytes() {
    // The qualified name is needed: unqualified, the call would resolve to this function and
    // recurse.
    const unsigned long long bytes = pedpoly::testing::address_space_bytes();
    return bytes == 0 ? -1 : static_cast<long>(bytes);
}

// 0: the child reproduced the unlimited polynomial; 1: it got
// PEDPOLY_ERR_NO_MEMORY with its outputs untouched; anything else: a fault.
int kavro_under_cap(const std::vector<int>& table, int n, int base, long extra_bytes, int expected_terms,
                    const std::vector<double>& expected_coef) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Both buffers are allocated before the cap is set, so they don't use up its allowance.
        // The -7 fill makes stray writes detectable.
        std::vector<double> coef(static_cast<size_t>(expected_terms) + 8, -7.0);
        std::vector<int> expo(coef.size(), -7);
        // Measured after the allocations above, so extra_bytes is headroom on top of them.
        const long now = address_space_bytes();
        struct rlimit cap = {static_cast<rlim_t>(now + extra_bytes), static_cast<rlim_t>(now + extra_bytes)};
        setrlimit(RLIMIT_AS, &cap);
        int nn = n, bb = base, count = 0;
        double p = 0.3;
        // count returns either the number of terms or an error code, so it is tested for the error
        // first.
        kavro(&nn, const_cast<int*>(table.data()), &p, &bb, coef.data(), expo.data(), &count);
        if (count == PEDPOLY_ERR_NO_MEMORY) {
            // Covers the eight spare slots too; one changed element in either array gives outcome
            // 3.
            for (size_t i = 0; i < coef.size(); ++i)
                if (coef[i] != -7.0 || expo[i] != -7) _exit(3);
            // _exit skips the atexit handlers and stdio flushing that the child inherited from the
            // test process.
            _exit(1);
        }
        if (count != expected_terms) _exit(4);
        // Compared exactly, without tolerance: the child must repeat the parent's arithmetic bit
        // for bit.
        for (int i = 0; i < count; ++i)
            if (coef[static_cast<size_t>(i)] != expected_coef[static_cast<size_t>(i)]) _exit(5);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The offset keeps signals apart from the exit codes 0 to 5: an abort, signal 6, becomes 106.
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(MemoryExhaustion, KavroReportsItInsteadOfCrashing) {
#ifdef PEDPOLY_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#endif
    std::mt19937_64 rng(4);
    pedpoly::testing::RandomPedigreeOptions opt;
    opt.size = 300;
    opt.max_size = 300;
    opt.max_phenotyped = 70;
    opt.p_phenotyped = 0.9;
    const auto rows = pedpoly::testing::random_pedigree(rng, opt);
    const int k = pedpoly::testing::phenotyped_count(rows);
    // The reference run, made without a cap. Its 0.3 and k + 1 must match the p and base used in
    // the child, or the coefficients would differ.
    const auto full = pedpoly::testing::run_kavro(rows, 0.3, k + 1);
    ASSERT_GT(full.n_term, 1000);
    const std::vector<int> table = pedpoly::testing::to_table(rows);
    int no_memory = 0, complete = 0;
    for (long extra : {1L << 20, 4L << 20, 16L << 20, 64L << 20, 1L << 30}) {
        const int outcome = kavro_under_cap(table, static_cast<int>(rows.size()), k + 1, extra, full.n_term, full.coef);
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "cap +" << (extra >> 20) << " MiB: outcome " << outcome;
        no_memory += outcome == 1;
        complete += outcome == 0;
    }
    // Without these two checks the test could pass with every cap giving the same outcome, leaving
    // one of the two paths unexercised.
    EXPECT_GT(no_memory, 0) << "no cap was tight enough to exhaust memory";
    EXPECT_GT(complete, 0) << "no cap was loose enough to finish";
}

}  // namespace

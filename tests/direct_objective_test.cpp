// The objective over a set of pedigrees (direct peel): totals against the
// exact genotype sum with and without ascertainment correction, the same
// bits whatever the thread count, and its refusals and impossible points.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <thread>
#include <string>

#include "analysis/pedigree_set_objective.h"
#include "pedpoly.h"
#include "support/direct_reference.h"
#include "support/general_pedigree.h"
#include "support/process_memory.h"

namespace {

using pedpoly::core::Pedigree;
using pedpoly::analysis::Ascertainment;
using pedpoly::analysis::PedigreeSetObjective;
using pedpoly::analysis::PedigreeSetOptions;

// Random pedigrees with loops and several mates, each with at least one proband.
std::vector<Pedigree> random_set(std::mt19937_64& rng, int count, int classes, int max_size) {
    std::vector<Pedigree> peds;
    while (static_cast<int>(peds.size()) < count) {
        pedpoly::testing::GeneralPedigreeOptions opt;
        // Sizes run from 3 to max_size inclusive: with max_size 7 the remainder is taken modulo 5,
        // giving 0 to 4 and so 3 to 7 people. max_size must be at least 3, since 2 would take the
        // remainder by zero.
        opt.size = 3 + static_cast<int>(rng() % static_cast<unsigned>(max_size - 2));
        opt.n_classes = classes;
        Pedigree ped = pedpoly::testing::hand_pedigree(pedpoly::testing::random_general_pedigree(rng, opt), classes);
        for (int r = 0; r < ped.n; ++r) {
            const auto i = static_cast<std::size_t>(r);
            // The first row that is in the part and has a known phenotype becomes a proband
            // without a draw; later eligible rows do so with chance 1 in 4. The count is raised
            // with the flag, because the two must agree.
            if (ped.in_part[i] && ped.status[i] != 0 && (ped.probands == 0 || rng() % 4 == 0)) {
                ped.proband[i] = 1;
                ++ped.probands;
            }
        }
        // A pedigree with no eligible row is dropped and another is drawn, so the loop runs on the
        // number kept, not the number tried.
        if (ped.probands > 0) peds.push_back(std::move(ped));
    }
    return peds;
}

#ifdef PEDPOLY_HAVE_GMP
TEST(PedigreeSetObjective, TotalsMatchTheExactSumWithAndWithoutCorrection) {
    std::mt19937_64 rng(5);
    for (int classes : {1, 2}) {
        const std::vector<Pedigree> peds = random_set(rng, 12, classes, 7);
        // Three penetrances per class, then the allele frequency in the last place: 4 parameters
        // for one class, 7 for two.
        std::vector<double> x(static_cast<std::size_t>(3 * classes + 1));
        for (double& v : x) v = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
        const std::size_t m = x.size();
        for (Ascertainment a : {Ascertainment::none, Ascertainment::proband}) {
            PedigreeSetOptions opt;
            opt.ascertainment = a;
            PedigreeSetObjective obj;
            ASSERT_EQ(0, obj.build(peds, classes, opt, nullptr));
            pedpoly::fit::PointResult r;
            ASSERT_EQ(0, obj.evaluate(x.data(), true, r));
            double want = 0;
            std::vector<double> grad(m, 0), hess(m * m, 0);
            for (const Pedigree& ped : peds) {
                // The corrected log-likelihood is that of the whole pedigree minus that of its
                // probands alone, so variant 0 is added and variant 1, with the probands' leaves,
                // is subtracted. Without correction the second sum is not taken.
                for (int variant = 0; variant < (a == Ascertainment::proband ? 2 : 1); ++variant) {
                    const double sign = variant == 0 ? 1.0 : -1.0;
                    const auto t = pedpoly::testing::genotype_sum<pedpoly::testing::ExactDual>(
                        ped, pedpoly::testing::ExactLeaves(ped, variant == 1, x));
                    want += sign * pedpoly::testing::exact_log(t.v);
                    for (std::size_t k = 0; k < m; ++k) {
                        // Derivative of a logarithm: the sum's first derivative divided by the sum
                        // itself.
                        grad[k] += sign * pedpoly::testing::exact_ratio(pedpoly::testing::ExactDual::at(t.g, k), t.v);
                        // Second derivative of ln L, (L_kl L - L_k L_l) / L^2. With L = 0.5, L_k =
                        // 0.2, L_l = 0.1 and L_kl = 0.3 it is (0.15 - 0.02) / 0.25 = 0.52. The
                        // subtraction is done in the exact type, so cancellation between the two
                        // products costs no digits.
                        for (std::size_t l = 0; l < m; ++l)
                            hess[k * m + l] += sign * pedpoly::testing::exact_ratio(
                                pedpoly::testing::ExactDual::at(t.h, k * m + l) * t.v -
                                    pedpoly::testing::ExactDual::at(t.g, k) * pedpoly::testing::ExactDual::at(t.g, l),
                                t.v * t.v);
                    }
                }
            }
            EXPECT_NEAR(want, r.loglik, 1e-11 * std::fabs(want));
            // The tolerance is relative for large entries and absolute below 1, because a
            // derivative near zero would otherwise have to match almost exactly. The bounds widen
            // from value to gradient to Hessian.
            for (std::size_t k = 0; k < m; ++k) EXPECT_NEAR(grad[k], r.gradient[k], 1e-9 * std::max(1.0, std::fabs(grad[k])));
            for (std::size_t k = 0; k < m * m; ++k) EXPECT_NEAR(hess[k], r.hessian[k], 1e-8 * std::max(1.0, std::fabs(hess[k])));
            EXPECT_TRUE(r.accurate);
        }
    }
}
#endif

TEST(PedigreeSetObjective, SameBitsWhateverTheThreadCount) {
    std::mt19937_64 rng(6);
    const std::vector<Pedigree> peds = random_set(rng, 300, 2, 30);
    const double x[7] = {0.1, 0.4, 0.8, 0.2, 0.5, 0.7, 0.3};
    pedpoly::fit::PointResult ref;
    for (int threads : {1, 2, 3, 8}) {
        PedigreeSetOptions opt;
        opt.threads = threads;
        opt.ascertainment = Ascertainment::proband;
        PedigreeSetObjective obj;
        ASSERT_EQ(0, obj.build(peds, 2, opt, nullptr));
        pedpoly::fit::PointResult r;
        ASSERT_EQ(0, obj.evaluate(x, true, r));
        // The one-thread run supplies the reference, so 1 has to stay first in the list of thread
        // counts.
        if (threads == 1) {
            ref = r;
            continue;
        }
        EXPECT_EQ(ref.loglik, r.loglik) << threads;
        EXPECT_EQ(ref.gradient, r.gradient) << threads;
        EXPECT_EQ(ref.hessian, r.hessian) << threads;
    }
    // Block by block, as a process of a distributed fit adds them: the same bits.
    PedigreeSetOptions opt;
    opt.ascertainment = Ascertainment::proband;
    PedigreeSetObjective obj;
    ASSERT_EQ(0, obj.build(peds, 2, opt, nullptr));
    // With one or two blocks the order of adding would hardly be tested; 300 pedigrees are there
    // to give more.
    ASSERT_GT(obj.local_blocks(), 2u);
    pedpoly::fit::PointResult total = pedpoly::fit::zero_result(7, true), part;
    // Floating-point addition is not associative, so the partial results are added in ascending
    // block order, starting from a zero result of 7 parameters with room for the Hessian.
    for (std::size_t b = 0; b < obj.local_blocks(); ++b) {
        ASSERT_EQ(0, obj.evaluate_block(b, x, true, part));
        pedpoly::fit::add_partial(total, part);
    }
    EXPECT_EQ(ref.loglik, total.loglik);
    EXPECT_EQ(ref.gradient, total.gradient);
    EXPECT_EQ(ref.hessian, total.hessian);
}

TEST(PedigreeSetObjective, RefusalsAndImpossiblePoints) {
    std::mt19937_64 rng(7);
    std::vector<Pedigree> peds = random_set(rng, 5, 1, 8);
    // A pedigree without probands is refused under correction, named by index.
    peds[3].probands = 0;
    // The flags are cleared along with the count, so that the pedigree does not contradict itself.
    std::fill(peds[3].proband.begin(), peds[3].proband.end(), 0);
    PedigreeSetOptions opt;
    opt.ascertainment = Ascertainment::proband;
    PedigreeSetObjective obj;
    // Starts at -2, which is neither an index nor the -1 expected after success, so a build that
    // left it untouched would be noticed.
    int failed = -2;
    EXPECT_EQ(PEDPOLY_ERR_NO_PROBAND, obj.build(peds, 1, opt, &failed));
    EXPECT_EQ(3, failed);
    // The pedigrees have one class but two are asked for, so the mismatch is reported at the first
    // pedigree, index 0.
    EXPECT_EQ(PEDPOLY_ERR_BAD_CLASS, obj.build(peds, 2, PedigreeSetOptions{}, &failed));
    EXPECT_EQ(0, failed);
    // The same set is accepted without correction, although pedigree 3 has no proband, and the
    // object can be built again after two refusals.
    ASSERT_EQ(0, obj.build(peds, 1, PedigreeSetOptions{}, &failed));
    EXPECT_EQ(-1, failed);

    // Every affected person impossible: -inf, zero derivatives, the first pedigree named.
    const double x[4] = {0, 0, 0, 0.3};
    pedpoly::fit::PointResult r;
    int first = -1;
    // Finds the first pedigree with an affected person (status 2). With zero penetrances it is the
    // first whose likelihood is 0, and so the one first_failed() must name.
    for (std::size_t i = 0; i < peds.size() && first < 0; ++i)
        for (int s : peds[i].status)
            if (s == 2) first = static_cast<int>(i);
    ASSERT_GE(first, 0);
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, obj.evaluate(x, true, r));
    EXPECT_EQ(PEDPOLY_ERR_IMPOSSIBLE, r.code);
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), r.loglik);
    EXPECT_EQ(std::vector<double>(4, 0.0), r.gradient);
    EXPECT_EQ(std::vector<double>(16, 0.0), r.hessian);
    EXPECT_EQ(first, obj.first_failed());
    EXPECT_FALSE(obj.unexplained_rows(first, x).empty());

    const double bad[4] = {0.1, 0.2, 0.3, 1.5};
    EXPECT_EQ(PEDPOLY_ERR_BAD_FREQUENCY, obj.evaluate(bad, false, r));
    // r still held 16 Hessian entries from the call before; a call that does not ask for the
    // Hessian must leave none of them behind.
    EXPECT_TRUE(r.hessian.empty());
}

using pedpoly::testing::address_space_bytes;

TEST(PedigreeSetObjective, ThreadsTheSystemRefusesAreDoneWithout) {
    // Asked for 200 threads in a child process whose address space leaves
    // room for a few thread stacks: build and evaluation start what they can
    // and give the one-thread bits.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
    std::mt19937_64 rng(8);
    const std::vector<Pedigree> peds = random_set(rng, 300, 1, 20);
    const double x[4] = {0.1, 0.4, 0.8, 0.3};
    PedigreeSetObjective one;
    ASSERT_EQ(0, one.build(peds, 1, PedigreeSetOptions{}, nullptr));
    pedpoly::fit::PointResult ref;
    ASSERT_EQ(0, one.evaluate(x, true, ref));
    // Measured after the reference is computed, so that the limit counts what the child inherits
    // from this process.
    const unsigned long long used = address_space_bytes();
    if (used == 0) GTEST_SKIP() << "no /proc/self/status";
    // The limit is set in a child so that the tests after this one are not bound by it; the
    // pedigrees, the point and the reference reach it as inherited memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 96 MiB beyond what is already mapped: at 8 MiB a stack, a common default, 12 stacks
        // would fill it, far short of 200.
        const rlim_t limit = static_cast<rlim_t>(used + (96ull << 20));
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        // One malloc arena: a thread that found the main arena busy would
        // otherwise reserve 64 MB of address space for one of its own, and
        // whether it does depends on timing, so a loaded machine could turn
        // the thread limit this test is about into a failed allocation.
        mallopt(M_ARENA_MAX, 1);
        PedigreeSetOptions opt;
        opt.threads = 200;
        PedigreeSetObjective many;
        // The child reports through its exit code, since a failed expectation recorded there would
        // not reach the parent. _exit also skips the exit handlers and output buffers copied from
        // the parent.
        if (many.build(peds, 1, opt, nullptr) != 0) _exit(4);
        pedpoly::fit::PointResult r;
        if (many.evaluate(x, true, r) != 0) _exit(5);
        if (r.loglik != ref.loglik || r.gradient != ref.gradient || r.hessian != ref.hessian) _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit normally (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit, 4: build refused, 5: evaluation refused, 6: other bits";
}

TEST(PedigreeSetObjective, ThreadsAreCappedAtTheBlocksAndTheCores) {
    // A request of 10^5 threads once started as many as asked.
    std::mt19937_64 rng(9);
    const std::vector<Pedigree> peds = random_set(rng, 40, 1, 12);
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct Case {
        int asked;
        std::size_t pedigrees;
    };
    for (const Case c : {Case{100000, 40}, Case{100000, 1}, Case{0, 40}, Case{1, 40}, Case{-5, 40}}) {
        const std::vector<Pedigree> some(peds.begin(), peds.begin() + static_cast<long>(c.pedigrees));
        PedigreeSetOptions opt;
        opt.threads = c.asked;
        PedigreeSetObjective obj;
        ASSERT_EQ(0, obj.build(some, 1, opt, nullptr));
        const std::size_t blocks = obj.local_blocks();
        // Zero and negative requests both mean as many threads as there are cores; a positive one
        // is cut to the cores.
        int expect = c.asked > 0 ? std::min(c.asked, cores) : cores;
        // There is no use for more threads than blocks, but at least one remains. On 8 cores, a
        // request of 100000 becomes 8, and with 3 blocks it becomes 3.
        expect = std::min<std::size_t>(expect, std::max<std::size_t>(1, blocks));
        EXPECT_EQ(expect, obj.threads()) << "asked " << c.asked << ", " << c.pedigrees << " pedigrees";
    }
}

}  // namespace

// Soak: one process runs kavro, eval_fr, eval_grr, eval_fr_bound, eval_direct
// and eval_auto on tens of thousands of pedigrees, valid ones of many shapes
// and ones with a single known defect each, checks that every answer stays
// sane, and that resident memory stays flat once the first thousand kavro
// calls are done (a leak of even a few bytes per call would show).
//
// Under AddressSanitizer it runs fewer pedigrees and skips the memory figure
// (the sanitizer's quarantine grows on its own); LeakSanitizer then checks
// that nothing is left allocated at exit.
//   PEDPOLY_SOAK_PEDIGREES=N  number of pedigrees (default 50000, 5000 sanitized)
//   PEDPOLY_SOAK_NO_RSS=1     skip the memory assertion (e.g. under valgrind)
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/term_bound.h"
#include "pedpoly.h"
#include "support/random_pedigree.h"

#if defined(__SANITIZE_ADDRESS__)
#define PEDPOLY_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEDPOLY_SOAK_SANITIZED 1
#endif
#endif
#ifndef PEDPOLY_SOAK_SANITIZED
#define PEDPOLY_SOAK_SANITIZED 0
#endif

namespace {

using pedpoly::testing::PedRow;
using pedpoly::testing::RandomPedigreeOptions;

constexpr int kGuard = 8;
constexpr double kCoefSentinel = -31337.25;
constexpr int kExpoSentinel = -424242;

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? std::atoi(v) : fallback;
}

// One case: a table, its arguments and the code kavro must give (0: a polynomial).
struct Case {
    std::vector<PedRow> rows;
    double p = 0.3;
    int base = 10;
    int kavro_code = 0;
    int direct_code = 0;  // eval_direct has no base to check
    const char* kind = "valid";
};

int uniform(std::mt19937_64& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

int largest_base(int k) {
    long long b = 1;
    while ((k + 1) * (b + 1) * (b + 1) <= (1LL << 31)) ++b;
    return static_cast<int>(b);
}

std::vector<PedRow> valid_rows(std::mt19937_64& rng) {
    RandomPedigreeOptions opt;
    // The largest shapes come often, so that every scratch size is reached early.
    opt.size = uniform(rng, 0, 3) == 0 ? 32 : uniform(rng, 3, 32);
    opt.max_phenotyped = uniform(rng, 0, 3) == 0 ? 12 : uniform(rng, 0, 12);
    opt.max_children = uniform(rng, 1, 5);
    opt.random_ids = uniform(rng, 0, 1) == 1;
    opt.shuffle = uniform(rng, 0, 1) == 1;
    return pedpoly::testing::random_pedigree(rng, opt);
}

// Index of an individual who is nobody's parent (and so has no mate).
size_t childless(const std::vector<PedRow>& rows, std::mt19937_64& rng) {
    std::vector<size_t> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        bool parent = false;
        for (const PedRow& r : rows) parent = parent || r.father == rows[i].id || r.mother == rows[i].id;
        if (!parent) out.push_back(i);
    }
    return out[static_cast<size_t>(uniform(rng, 0, static_cast<int>(out.size()) - 1))];
}

int fresh_id(const std::vector<PedRow>& rows) {
    int top = 0;
    for (const PedRow& r : rows) top = std::max(top, std::abs(r.id));
    return top + 1;
}

Case make_case(std::mt19937_64& rng) {
    Case c;
    c.rows = valid_rows(rng);
    const int k = pedpoly::testing::phenotyped_count(c.rows);
    c.p = uniform(rng, 0, 9) == 0 ? static_cast<double>(uniform(rng, 0, 1)) : uniform(rng, 1, 999) / 1000.0;
    c.base = uniform(rng, 0, 4) == 0 ? largest_base(k) : k + uniform(rng, 1, 6);
    const int kind = uniform(rng, 0, 19);
    auto set = [&](int code, const char* name) {
        c.kavro_code = c.direct_code = code;
        c.kind = name;
    };
    switch (kind) {
        case 0: {  // two siblings of a new family have a child together
            const PedRow x = c.rows[childless(c.rows, rng)];
            int id = fresh_id(c.rows);
            const int mate = id++, c1 = id++, c2 = id++, z = id++;
            c.rows.push_back({mate, 0, 0, 0, 0});
            // Status 0 throughout: the base chosen for k stays valid, so the loop is what is refused.
            c.rows.push_back({c1, x.id, mate, 0, 0});
            c.rows.push_back({c2, x.id, mate, 0, 0});
            c.rows.push_back({z, c1, c2, 0, 0});
            set(PEDPOLY_ERR_LOOP, "loop");
            c.direct_code = 0;  // the direct peel plans loops
            c.kavro_code = 0;  // kavro peels loops with the general peel
            break;
        }
        case 1: {  // children with two different mates
            const PedRow x = c.rows[childless(c.rows, rng)];
            int id = fresh_id(c.rows);
            const int m1 = id++, m2 = id++;
            c.rows.push_back({m1, 0, 0, 0, 0});
            c.rows.push_back({m2, 0, 0, 0, 0});
            c.rows.push_back({id++, x.id, m1, 0, 0});
            c.rows.push_back({id++, m2, x.id, 0, 0});
            set(PEDPOLY_ERR_TWO_MATES, "two mates");
            c.direct_code = 0;  // and several mates
            c.kavro_code = 0;  // and several mates
            break;
        }
        case 2: {
            for (PedRow& r : c.rows)
                if (r.father != 0) {
                    r.mother = fresh_id(c.rows);
                    break;
                }
            set(PEDPOLY_ERR_MISSING_PARENT, "missing parent");
            break;
        }
        case 3: {
            const size_t i = static_cast<size_t>(uniform(rng, 1, static_cast<int>(c.rows.size()) - 1));
            c.rows[i].id = c.rows[i - 1].id;
            // The copied id's parents and children still refer to one of the two rows.
            set(PEDPOLY_ERR_DUPLICATE_ID, "duplicate id");
            break;
        }
        case 4: {  // a founder above x becomes x's child
            size_t x = 0;
            while (c.rows[x].father == 0) ++x;
            size_t a = x;
            for (;;) {
                size_t next = c.rows.size();
                for (size_t j = 0; j < c.rows.size(); ++j)
                    if (c.rows[j].id == c.rows[a].father) next = j;
                if (next == c.rows.size()) break;
                a = next;
            }
            size_t other = 0;
            while (other == x || other == a) ++other;
            c.rows[a].father = c.rows[x].id;
            c.rows[a].mother = c.rows[other].id;
            set(PEDPOLY_ERR_OWN_ANCESTOR, "own ancestor");
            break;
        }
        case 5:
            c.rows[static_cast<size_t>(uniform(rng, 0, static_cast<int>(c.rows.size()) - 1))].status =
                uniform(rng, 0, 1) == 0 ? 3 : -1;
            set(PEDPOLY_ERR_BAD_STATUS, "bad status");
            break;
        case 6: {
            const double bad[4] = {std::numeric_limits<double>::quiet_NaN(), -0.1, 1.5,
                                   std::numeric_limits<double>::infinity()};
            c.p = bad[uniform(rng, 0, 3)];
            set(PEDPOLY_ERR_BAD_FREQUENCY, "bad frequency");
            break;
        }
        case 7: {
            const int choice = uniform(rng, 0, 2);
            c.base = choice == 0 ? k : (choice == 1 ? 0 : largest_base(k) + 1);
            c.kavro_code = PEDPOLY_ERR_BAD_BASE;
            c.direct_code = 0;
            c.kind = "bad base";
            break;
        }
        case 8:
            for (PedRow& r : c.rows)
                if (r.father != 0) {
                    r.mother = 0;
                    break;
                }
            set(PEDPOLY_ERR_ONE_PARENT, "one parent");
            break;
        case 9:
            for (PedRow& r : c.rows) r.father = r.mother = 0;
            set(PEDPOLY_ERR_NO_PARENTS, "no parents");
            break;
        case 10:
            c.rows.resize(2);
            set(PEDPOLY_ERR_TOO_FEW_ROWS, "too few rows");
            break;
        default:
            break;  // valid
    }
    return c;
}

struct Tally {
    long calls = 0;
    long failures = 0;
    long compared = 0;  // points where polynomial and direct peel were compared
    void fail(const std::string& what) {
        if (++failures <= 10) ADD_FAILURE() << what;
    }
};

void run_case(const Case& c, std::mt19937_64& rng, Tally& t) {
    std::vector<int> table = pedpoly::testing::to_table(c.rows);
    int n = static_cast<int>(c.rows.size());
    const int k = pedpoly::testing::phenotyped_count(c.rows);
    const size_t cells = static_cast<size_t>(pedpoly::core::max_terms(k > 0 ? k : 0));
    std::vector<double> coef(cells + kGuard, kCoefSentinel);
    std::vector<int> expo(cells + kGuard, kExpoSentinel);
    double p = c.p;
    int base = c.base;
    int count = 0;
    kavro(&n, table.data(), &p, &base, coef.data(), expo.data(), &count);
    ++t.calls;
    const std::string what = std::string(c.kind) + ", n " + std::to_string(n) + ", k " + std::to_string(k);
    const size_t written = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = written; i < coef.size(); ++i)
        if (coef[i] != kCoefSentinel || expo[i] != kExpoSentinel) {
            t.fail(what + ": cell " + std::to_string(i) + " beyond the result written");
            break;
        }
    if (c.kavro_code != 0) {
        if (count != c.kavro_code) t.fail(what + ": kavro gave " + std::to_string(count));
    } else if (count <= 0 || written > cells) {
        t.fail(what + ": kavro gave " + std::to_string(count) + " for a valid pedigree");
    } else {
        for (size_t i = 0; i < written; ++i) {
            if (!std::isfinite(coef[i])) t.fail(what + ": coefficient not finite");
            if (i > 0 && expo[i] <= expo[i - 1]) t.fail(what + ": exponents not ascending");
        }
    }

    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int q = 0; q < 2; ++q) {
        double pen[3] = {unit(rng), unit(rng), unit(rng)};
        if (q == 1 && uniform(rng, 0, 7) == 0) pen[uniform(rng, 0, 2)] = uniform(rng, 0, 1) == 0 ? -0.5 : 1.5;
        const bool valid_pen = pen[0] >= 0 && pen[0] <= 1 && pen[1] >= 0 && pen[1] <= 1 && pen[2] >= 0 && pen[2] <= 1;
        double lnl = 0.0, score[3] = {0, 0, 0}, bound[2] = {0, 0};
        if (count > 0) {
            eval_fr(pen, coef.data(), expo.data(), &base, &count, &lnl);
            eval_grr(pen, coef.data(), expo.data(), &base, &count, score);
            eval_fr_bound(pen, coef.data(), expo.data(), &base, &count, bound);
            t.calls += 3;
            if (valid_pen && std::isfinite(bound[1]) && !(std::isfinite(lnl) && lnl <= std::log1p(bound[1]) + 1e-9))
                t.fail(what + ": ln L " + std::to_string(lnl) + " with bound " + std::to_string(bound[1]));
        }
        double direct[4] = {0, 0, 0, 0};
        int code = 1;
        eval_direct(&n, table.data(), &p, pen, direct, &code);
        ++t.calls;
        const int want = c.direct_code != 0 ? c.direct_code : (valid_pen ? 0 : PEDPOLY_ERR_BAD_PENETRANCE);
        if (code != want) t.fail(what + ": eval_direct gave " + std::to_string(code) + ", expected " + std::to_string(want));
        if (code == 0 && (std::isnan(direct[0]) || direct[0] > 1e-9))
            t.fail(what + ": direct ln L " + std::to_string(direct[0]));
        if (code == 0 && count > 0 && bound[1] < 1e-8) {
            ++t.compared;
            if (!(std::fabs(lnl - direct[0]) <= 1e-7 * std::max(1.0, std::fabs(direct[0])) + 2 * bound[1]))
                t.fail(what + ": polynomial ln L " + std::to_string(lnl) + ", direct " + std::to_string(direct[0]));
        }
        double out[5];
        int method = 0;
        eval_auto(&n, table.data(), &p, pen, coef.data(), expo.data(), &base, &count, nullptr, out, &method);
        ++t.calls;
        // A loop's polynomial (kavro peels loops) while the direct peel
        // refuses them: eval_auto answers from the polynomial or refuses too.
        const bool polynomial_only = count > 0 && code != 0 && c.direct_code != 0;
        if (!valid_pen ? method != PEDPOLY_ERR_BAD_PENETRANCE
                       : (code == 0 ? method != 1 && method != 2
                                    : (polynomial_only ? method != 1 && method != code : method != code)))
            t.fail(what + ": eval_auto gave " + std::to_string(method));
    }
}

TEST(Soak, ManyPedigreesStaySaneAndMemoryStaysFlat) {
    const int pedigrees = env_int("PEDPOLY_SOAK_PEDIGREES", PEDPOLY_SOAK_SANITIZED ? 5000 : 50000);
    const bool check_rss = !PEDPOLY_SOAK_SANITIZED && env_int("PEDPOLY_SOAK_NO_RSS", 0) == 0;
    std::mt19937_64 rng(20241222);
    Tally t;
    long rss_after_first = -1;
    int kavro_calls = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pedigrees; ++i) {
        const Case c = make_case(rng);
        run_case(c, rng, t);
        if (++kavro_calls == 1000) rss_after_first = resident_bytes();
    }
    const long rss_end = resident_bytes();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %d pedigrees, %ld library calls, %ld polynomial/direct comparisons in %.1f s\n", pedigrees,
                t.calls, t.compared, seconds);
    std::printf("soak: resident memory %.2f MiB after 1000 kavro calls, %.2f MiB at the end (growth %+.2f MiB)\n",
                rss_after_first / 1048576.0, rss_end / 1048576.0, (rss_end - rss_after_first) / 1048576.0);
    EXPECT_EQ(t.failures, 0) << "failures (the first 10 are reported above)";
    EXPECT_GT(t.compared, pedigrees / 4) << "too few points where the polynomial could be checked";
    if (check_rss && rss_after_first > 0) {
        EXPECT_LT(rss_end - rss_after_first, 2L << 20) << "resident memory grew by more than 2 MiB";
    }
}

}  // namespace

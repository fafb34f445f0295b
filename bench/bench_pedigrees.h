// Pedigrees for benchmarks: random loop-free, one-mate pedigrees of a given
// size with exactly k phenotyped individuals spread over the whole pedigree.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/random_pedigree.h"

namespace pedpoly::bench {

inline std::vector<testing::PedRow> pedigree_with_phenotypes(int size, int k, unsigned seed) {
    std::mt19937_64 rng(seed);
    testing::RandomPedigreeOptions opt;
    opt.size = size;
    opt.max_size = size;
    opt.p_phenotyped = 0.0;
    std::vector<testing::PedRow> rows = testing::random_pedigree(rng, opt);
    std::vector<size_t> who(rows.size());
    for (size_t i = 0; i < who.size(); ++i) who[i] = i;
    std::shuffle(who.begin(), who.end(), rng);
    for (int j = 0; j < k && j < static_cast<int>(who.size()); ++j)
        rows[who[static_cast<size_t>(j)]].status = (rng() % 100) < 35 ? 2 : 1;
    return rows;
}

// Peak resident memory (KiB) that fn adds, measured in a forked child so each
// case starts from the same baseline. Memory freed earlier in this process is
// given back first: a child would otherwise reuse those inherited resident
// pages and seem to need less.
template <class Fn>
long peak_extra_kib(Fn fn) {
    malloc_trim(0);
    auto child_peak = [](auto body) -> long {
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        int status = 0;
        struct rusage ru {};
        wait4(pid, &status, 0, &ru);
        return ru.ru_maxrss;
    };
    const long base = child_peak([] {});
    const long with = child_peak(fn);
    return with - base;
}

}  // namespace pedpoly::bench

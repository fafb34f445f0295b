// How many threads are worth starting for `work` independent items: never
// more than the items, never more than the cores, at least one. A request of
// 0 or less means "as many as the cores". Asking for more cannot make a sum
// faster, and the system's task limit is shared with every other program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

namespace pedpoly::core {

inline int usable_threads(int requested, std::size_t work) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int t = requested > 0 ? std::min(requested, cores) : cores;
    if (work < static_cast<std::size_t>(t)) t = static_cast<int>(std::max<std::size_t>(1, work));
    return t;
}

}  // namespace pedpoly::core

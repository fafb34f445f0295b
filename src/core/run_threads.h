// Work spread over threads the system may refuse: a thread it will not start
// is not waited for, the caller's thread always works, so fewer threads give
// the same results. The first exception a thread throws is thrown again
// once every thread has stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pedpoly::core {

// Calls body() on up to `threads` threads (the caller's among them).
template <class Body>
void run_on_threads(int threads, Body body) {
    std::exception_ptr failure;
    std::mutex lock;
    auto worker = [&]() {
        try {
            body();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// Calls body(i) for every i in [0, count), each thread taking the next i;
// after a failure no new i is handed out.
template <class Body>
void parallel_for(std::size_t count, int threads, Body body) {
    std::atomic<std::size_t> next{0};
    const std::size_t wanted = threads > 1 ? static_cast<std::size_t>(threads) : 1;
    run_on_threads(static_cast<int>(count < wanted ? (count > 0 ? count : 1) : wanted), [&]() {
        try {
            for (std::size_t i = next++; i < count; i = next++) body(i);
        } catch (...) {
            next = count;
            throw;
        }
    });
}

}  // namespace pedpoly::core

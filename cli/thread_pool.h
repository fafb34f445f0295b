// A fixed set of worker threads that run one parallel loop at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pedpoly::cli {

class ThreadPool {
public:
    // threads <= 0: one per hardware thread. The calling thread takes part
    // in every loop, so threads - 1 workers are started. A worker the system
    // refuses to create is not waited for: the pool runs with the threads it
    // got (size() < requested(); at worst the calling thread alone).
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    int requested() const { return requested_; }
    // Why fewer threads than requested were started ("" when all were).
    const std::string& shortfall() const { return shortfall_; }

    // Calls body(i) for every i in [0, n), items handed out dynamically in
    // chunks of `chunk`. The first exception thrown by a body is rethrown here.
    void parallel_for(size_t n, size_t chunk, const std::function<void(size_t)>& body);

private:
    void worker_loop();
    void run_items();

    std::vector<std::thread> workers_;
    int requested_ = 1;
    std::string shortfall_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* body_ = nullptr;
    size_t n_ = 0, chunk_ = 1, next_ = 0;
    unsigned long generation_ = 0;
    int busy_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
};

}  // namespace pedpoly::cli

/*
 * Runs indexed loops on worker threads that live as long as the pool, with the calling thread
 * working beside them. parallel_for publishes a loop under mutex_ and raises generation_;
 * worker_loop notices the new number and enters run_items, where the threads claim chunks through
 * next_. The caller waits until no worker is busy and then rethrows the first stored exception.
 * The loop's state is shared, so one loop on a pool must end before the next starts.
 */
#include "thread_pool.h"

#include <algorithm>
#include <system_error>

namespace pedpoly::cli {

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    requested_ = threads;
    workers_.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            workers_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error& e) {
            shortfall_ = e.what();
            break;
        }
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::run_items() {
    for (;;) {
        size_t begin, end;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= n_ || error_) return;
            begin = next_;
            // With n_ = 10 and chunk_ = 4 the claims are [0, 4), [4, 8) and [8, 10).
            end = std::min(n_, begin + chunk_);
            next_ = end;
        }
        try {
            for (size_t i = begin; i < end; ++i) (*body_)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
            return;
        }
    }
}

void ThreadPool::worker_loop() {
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            // Counted under the lock that took the generation, so the caller cannot see busy_ at 0
            // while this worker is about to claim items.
            ++busy_;
        }
        run_items();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        done_.notify_all();
    }
}

void ThreadPool::parallel_for(size_t n, size_t chunk, const std::function<void(size_t)>& body) {
    if (n == 0) return;
    if (workers_.empty() || n <= chunk) {
        for (size_t i = 0; i < n; ++i) body(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = &body;
        n_ = n;
        chunk_ = std::max<size_t>(1, chunk);
        next_ = 0;
        error_ = nullptr;
        ++generation_;
    }
    wake_.notify_all();
    run_items();
    std::exception_ptr error;
    {
        // Every item is handed out once next_ reaches n_; wait for the
        // workers still running theirs.
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0 && (next_ >= n_ || error_); });
        error = error_;
        body_ = nullptr;
        // A worker that wakes late now finds next_ >= n_ and leaves run_items without touching
        // body_.
        n_ = 0;
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace pedpoly::cli

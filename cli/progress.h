// A one-line progress bar on stderr, drawn only when stderr is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace pedpoly::cli {

class Progress {
public:
    // enabled: draw at all (the caller passes false for --quiet); the bar is
    // drawn only when stderr is a terminal as well.
    Progress(std::string label, size_t total, bool enabled);
    ~Progress();
    // Thread-safe; redraws at most a few times per second.
    void advance(size_t k = 1);
    void finish();

private:
    void draw(size_t done);

    std::string label_;
    size_t total_;
    bool active_;
    std::atomic<size_t> done_{0};
    std::mutex draw_mutex_;
    std::chrono::steady_clock::time_point last_draw_;
};

bool stderr_is_terminal();

}  // namespace pedpoly::cli

/*
 * Redraws one terminal line by starting it with a carriage return. Workers add to an atomic
 * counter in advance(), and one that gets the mutex may draw. finish() draws the last count and
 * ends the line; the destructor calls it too.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace pedpoly::cli {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::string label, size_t total, bool enabled)
    : label_(std::move(label)), total_(total), active_(enabled && total > 0 && stderr_is_terminal()) {
    if (active_) draw(0);
}

Progress::~Progress() { finish(); }

void Progress::advance(size_t k) {
    if (!active_) return;
    const size_t done = done_.fetch_add(k) + k;
    // A worker never waits for another's drawing; a count skipped here appears with a later draw.
    std::unique_lock<std::mutex> lock(draw_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    draw(done);
}

void Progress::draw(size_t done) {
    constexpr int width = 30;
    const double frac = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    // At 15 of 60 this is 7: seven '=', then '>', padded to 30.
    const int filled = static_cast<int>(frac * width);
    std::string bar(static_cast<size_t>(filled), '=');
    if (filled < width) bar += '>';
    bar.resize(width, ' ');
    std::fprintf(stderr, "\r%s [%s] %zu/%zu", label_.c_str(), bar.c_str(), done, total_);
    std::fflush(stderr);
    last_draw_ = std::chrono::steady_clock::now();
}

void Progress::finish() {
    if (!active_) return;
    {
        std::lock_guard<std::mutex> lock(draw_mutex_);
        draw(done_.load());
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
    // Makes a second finish() do nothing. The flag is not atomic, so workers must be done by then.
    active_ = false;
}

}  // namespace pedpoly::cli

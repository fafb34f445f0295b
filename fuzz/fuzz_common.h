// Helpers shared by the fuzz targets: a byte reader that never runs past the
// input, a check macro that reports and aborts (libFuzzer then saves the
// input), and exactly sized output arrays with guard cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace pedpoly::fuzz {

// Every target is built twice: fast (PEDPOLY_FUZZ_ORACLES=0: the library's own
// invariants, thousands of inputs a second) and `<target>_oracle` (=1: also
// the independent references, far slower per input).
#ifndef PEDPOLY_FUZZ_ORACLES
#define PEDPOLY_FUZZ_ORACLES 1
#endif
constexpr bool kOracles = PEDPOLY_FUZZ_ORACLES != 0;

// Reads the input front to back; once it is used up every read yields 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() {
        std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | (static_cast<std::uint16_t>(byte()) << 8));
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(byte()) << (8 * k);
        return v;
    }
    std::int32_t i32() {
        const std::uint32_t v = u32();
        std::int32_t out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(byte()) << (8 * k);
        return v;
    }
    double raw_double() {
        const std::uint64_t v = u64();
        double out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    // Value in [lo, hi] from one byte (hi - lo < 256 gives every value).
    int in_range(int lo, int hi) {
        const unsigned span = static_cast<unsigned>(hi - lo) + 1u;
        return lo + static_cast<int>(byte() % span);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "\n*** invariant violated at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace pedpoly::fuzz

// Prints the condition and a formatted explanation, then aborts.
#define FUZZ_CHECK(cond, ...)                                                      \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "\n*** check failed: %s\n    ", #cond);           \
            std::fprintf(stderr, __VA_ARGS__);                                     \
            std::fprintf(stderr, "\n");                                            \
            ::pedpoly::fuzz::fail(__FILE__, __LINE__, #cond);                      \
        }                                                                          \
    } while (0)

namespace pedpoly::fuzz {

inline std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Same double bit for bit; any NaN matches any NaN.
inline bool same_bits(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return bits(x) == bits(y);
}

// A heap array of exactly `used` cells for the callee followed by `guard`
// cells, every cell preset to a sentinel; AddressSanitizer sees the end of the
// block, and intact() tells whether any cell past `from` was written.
template <class T>
class GuardedArray {
public:
    GuardedArray(std::size_t used, std::size_t guard, T sentinel)
        : used_(used), total_(used + guard), sentinel_(sentinel),
          cells_(static_cast<T*>(std::malloc((total_ > 0 ? total_ : 1) * sizeof(T)))) {
        if (cells_ == nullptr) std::abort();
        for (std::size_t i = 0; i < total_; ++i) cells_[i] = sentinel_;
    }
    ~GuardedArray() { std::free(cells_); }
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;

    T* data() { return cells_; }
    const T* data() const { return cells_; }
    std::size_t used() const { return used_; }
    std::size_t total() const { return total_; }
    T& operator[](std::size_t i) { return cells_[i]; }
    const T& operator[](std::size_t i) const { return cells_[i]; }

    // True when every cell from `from` to the end still holds the sentinel.
    bool intact(std::size_t from) const {
        for (std::size_t i = from; i < total_; ++i)
            if (std::memcmp(&cells_[i], &sentinel_, sizeof(T)) != 0) return false;
        return true;
    }

private:
    std::size_t used_, total_;
    T sentinel_;
    T* cells_;
};

}  // namespace pedpoly::fuzz

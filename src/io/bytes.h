// Numbers and texts as bytes and back, for what the processes of a
// distributed run send each other (the same on every machine: fixed width,
// little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pedpoly::io {

class ByteWriter {
public:
    void number(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) bytes_.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    }
    void text(const std::string& s) {
        number(s.size());
        bytes_ += s;
    }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

// Reads what a ByteWriter wrote; ok() turns false, for good, at the first
// read past the end.
class ByteReader {
public:
    explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t number() {
        if (!ok_ || bytes_.size() - at_ < 8) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes_[at_ + static_cast<std::size_t>(k)]);
        at_ += 8;
        return v;
    }
    std::string text() {
        const std::uint64_t n = number();
        if (!ok_ || bytes_.size() - at_ < n) {
            ok_ = false;
            return {};
        }
        std::string s = bytes_.substr(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return s;
    }
    bool ok() const { return ok_; }
    bool done() const { return ok_ && at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace pedpoly::io

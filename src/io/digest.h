// A digest of the bytes a process read, so that the processes of a
// distributed run can tell that they hold the same input (a stale copy of a
// file on one node would otherwise fit other data without a word). Not
// cryptographic: a 64-bit hash of four multiply-rotate lanes over 8-byte
// words, fast enough to run over every input byte on every process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pedpoly::io {

class ByteDigest {
public:
    ByteDigest();
    // Adds bytes in order; the value depends only on the bytes, not on how
    // they were split into calls.
    void update(const void* data, std::size_t size);
    std::uint64_t value() const;
    std::uint64_t bytes() const { return total_; }

private:
    void round(const unsigned char* block);
    std::uint64_t lane_[4];
    unsigned char pending_[32];
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

// One input file's size and digest; readable false (with `error` the
// reason) when it cannot be opened or read.
struct FileDigest {
    bool readable = false;
    std::uint64_t bytes = 0;
    std::uint64_t hash = 0;
    std::string error;
};

FileDigest digest_file(const std::string& path);

// "3f2a...": the digest as 16 hex digits, for messages.
std::string hex_digest(std::uint64_t hash);

}  // namespace pedpoly::io

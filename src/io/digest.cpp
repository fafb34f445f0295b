/*
 * Hashes a byte stream in constant memory and applies that hash to whole files. Bytes are cut into
 * 32-byte blocks whose four words each feed a lane of their own; a partial block waits in pending_
 * until later bytes complete it, and value() folds lanes, length and leftover bytes into 64 bits.
 * digest_file passes a file through in chunks, and its hash and size are meaningful only when
 * readable is true.
 */
#include "io/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace pedpoly::io {

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ULL;

// r must lie in 1..63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

std::uint64_t word(const unsigned char* p) {
    std::uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | p[k];  // little-endian on every machine
    return w;
}

std::uint64_t mix(std::uint64_t lane, std::uint64_t w) { return rotl(lane + w * kP2, 31) * kP1; }

}  // namespace

ByteDigest::ByteDigest() : lane_{kP1 + kP2, kP2, 0, 0 - kP1} {}

void ByteDigest::round(const unsigned char* block) {
    for (int k = 0; k < 4; ++k) lane_[k] = mix(lane_[k], word(block + 8 * k));
}

void ByteDigest::update(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    total_ += size;
    // Between calls pending_size_ stays below 32. With 20 bytes waiting and 50 arriving, 12
    // complete the block, one whole block follows and 6 are kept.
    if (pending_size_ > 0) {
        const std::size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        size -= take;
        if (pending_size_ < sizeof pending_) return;
        round(pending_);
        pending_size_ = 0;
    }
    for (; size >= 32; p += 32, size -= 32) round(p);
    std::memcpy(pending_, p, size);
    pending_size_ = size;
}

// Leaves the state untouched, so more bytes can still be added afterwards.
std::uint64_t ByteDigest::value() const {
    std::uint64_t h = rotl(lane_[0], 1) + rotl(lane_[1], 7) + rotl(lane_[2], 12) + rotl(lane_[3], 18);
    for (int k = 0; k < 4; ++k) h = (h ^ mix(0, lane_[k])) * kP1 + kP3;
    h ^= total_;
    for (std::size_t i = 0; i < pending_size_; ++i) h = rotl(h ^ (pending_[i] * kP3), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

FileDigest digest_file(const std::string& path) {
    FileDigest d;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        d.error = std::strerror(errno);
        return d;
    }
    ByteDigest digest;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data arrived, so the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The message is taken before close, which may overwrite errno.
            d.error = std::strerror(errno);
            ::close(fd);
            return d;
        }
        if (got == 0) break;
        digest.update(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    d.readable = true;
    d.bytes = digest.bytes();
    d.hash = digest.value();
    return d;
}

std::string hex_digest(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace pedpoly::io

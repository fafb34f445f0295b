// The input digest the processes of a distributed run compare: it must
// depend on the bytes alone (not on how a reader splits them into calls),
// and tell apart inputs that differ by one byte or by their length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "io/digest.h"

namespace {

std::uint64_t digest_in_pieces(const std::string& text, std::size_t piece) {
    pedpoly::io::ByteDigest d;
    for (std::size_t at = 0; at < text.size(); at += piece) d.update(text.data() + at, std::min(piece, text.size() - at));
    return d.value();
}

std::string sample(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + (i * 7919) % 75);
    return s;
}

TEST(InputDigest, TheSameBytesInAnyPiecesGiveTheSameDigest) {
    for (std::size_t n : {0, 1, 31, 32, 33, 1000}) {
        const std::string text = sample(n);
        const std::uint64_t whole = digest_in_pieces(text, text.size() + 1);
        for (std::size_t piece : {1, 3, 8, 31, 32, 33, 100}) EXPECT_EQ(digest_in_pieces(text, piece), whole) << n << " " << piece;
    }
}

TEST(InputDigest, OneByteOrOneLengthApartDiffers) {
    const std::string text = sample(1000);
    const std::uint64_t d = digest_in_pieces(text, 64);
    for (std::size_t at : {0, 17, 500, 999}) {
        std::string other = text;
        other[at] = static_cast<char>(other[at] ^ 1);
        EXPECT_NE(digest_in_pieces(other, 64), d) << at;
    }
    EXPECT_NE(digest_in_pieces(text.substr(0, 999), 64), d);
    EXPECT_NE(digest_in_pieces(text + '\0', 64), d);
    // Zero bytes of different lengths (the tail is mixed with the length).
    EXPECT_NE(digest_in_pieces(std::string(5, '\0'), 8), digest_in_pieces(std::string(6, '\0'), 8));
}

TEST(InputDigest, AFileDigestsItsBytes) {
    const std::string path = testing::TempDir() + "/digest_test.fam";
    const std::string text = sample(3 << 20);  // beyond one read buffer
    std::ofstream(path, std::ios::binary) << text;
    const pedpoly::io::FileDigest f = pedpoly::io::digest_file(path);
    ASSERT_TRUE(f.readable) << f.error;
    EXPECT_EQ(f.bytes, text.size());
    EXPECT_EQ(f.hash, digest_in_pieces(text, 4096));
    std::remove(path.c_str());
    const pedpoly::io::FileDigest missing = pedpoly::io::digest_file(path);
    EXPECT_FALSE(missing.readable);
    EXPECT_FALSE(missing.error.empty());
}

}  // namespace

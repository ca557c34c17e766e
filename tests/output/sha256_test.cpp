/*
 * Checks the SHA-256 code against published digests, then checks that typed values are hashed as
 * little-endian bytes while their minimum and maximum are tracked. sha256_hex hashes a message in
 * one update and serves as the yardstick: StandardVectors ties it to known results, and the later
 * digest checks compare with it. Input may arrive in any number of pieces before finish, which
 * returns the result.
 */
#include "grating/output/sha256.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestravel {
namespace {

// The length comes from text.size(), so NUL bytes are hashed like others. A caller with NULs in a
// literal must give std::string the length, or the message is cut short.
std::string sha256_hex(const std::string& text) {
    Sha256 hash;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return Sha256::hex(hash.finish());
}

TEST(Sha256, StandardVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The third message has 56 bytes. With the 0x80 byte and the 8-byte length it needs 65, so its
    // padding spills into a second block. The last one fills exactly 15,625 blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size();
}

// Any split of the message gives the same digest, across block and padding boundaries; the
// object starts over after finish().
TEST(Sha256, PiecesAndReuse) {
    // The text repeats every 50 characters, out of step with the 64-byte blocks, so that
    // neighbouring blocks differ.
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += static_cast<char>('A' + i % 50);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    // 55 bytes are the most that fit one block with padding (55 + 1 + 8 = 64) and 119 the most for
    // two; 56 and 120 each need one block more.
    for (std::size_t length : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
        const std::string whole = sha256_hex(message.substr(0, length));
        // Pieces of 7 straddle the block ends, and pieces of 64 match them. At length 0 the loop
        // does not run, so finish is called on a sink that was never written to.
        for (std::size_t piece : {1u, 7u, 64u}) {
            Sha256Sink sink;
            for (std::size_t at = 0; at < length; at += piece)
                sink.write(std::span(bytes + at, std::min(piece, length - at)));
            EXPECT_EQ(Sha256::hex(sink.finish()), whole) << length << " in " << piece;
        }
    }
    Sha256 hash;
    hash.update(std::span(bytes, 10));
    hash.update({}); // empty, with no data pointer, in the middle of a block
    EXPECT_EQ(Sha256::hex(hash.finish()), sha256_hex(message.substr(0, 10)));
    hash.update(std::span(bytes, 10));
    // Called just for its reset: the next finish, with no update between, has to give the digest
    // of an empty message.
    hash.finish();
    EXPECT_EQ(Sha256::hex(hash.finish()), sha256_hex(""));
}

// 16-bit values hash as their little-endian bytes, floats as their four little-endian bytes,
// whatever the band split.
TEST(ValueDigest, BytesHashedAndRange) {
    const std::vector<std::uint16_t> words = {0x0102, 0xFFFE, 0x0300};
    ValueDigest digest16;
    digest16.add(std::span(words).first(1));
    digest16.add(std::span(words).subspan(1));
    const ValueSummary s16 = digest16.finish();
    // The explicit length 6 is needed because 0x0300 puts a NUL byte in the middle of the literal.
    EXPECT_EQ(s16.sha256, sha256_hex(std::string("\x02\x01\xFE\xFF\x00\x03", 6)));
    EXPECT_EQ(s16.min, 0x0102);
    EXPECT_EQ(s16.max, 0xFFFE);

    const std::vector<float> floats = {1.0f, -0.5f, 0.25f};
    ValueDigest digest32;
    digest32.add(std::span(floats));
    const ValueSummary s32 = digest32.finish();
    EXPECT_EQ(s32.sha256,
              sha256_hex(std::string("\x00\x00\x80\x3F\x00\x00\x00\xBF\x00\x00\x80\x3E", 12)));
    // The range is compared as numbers, not as bits: -0.5f is 0xBF000000, which as an unsigned
    // integer would be the largest of the three.
    EXPECT_EQ(s32.min, -0.5);
    EXPECT_EQ(s32.max, 1.0);

    const std::vector<std::uint8_t> bytes = {7, 3, 9};
    ValueDigest digest8;
    digest8.add(std::span(bytes));
    const ValueSummary s8 = digest8.finish();
    EXPECT_EQ(s8.sha256, sha256_hex("\x07\x03\x09"));
    EXPECT_EQ(s8.min, 3);
    EXPECT_EQ(s8.max, 9);
}

// The range of long runs (the loop works in blocks of 64), with the extremes in a block, at its
// edges or in the rest, values on both sides of 0x8000, in one call or two.
TEST(ValueDigest, RangeOfLongRunsWhereverTheExtremesLie) {
    // 1000 values are 15 blocks and a rest of 40 that starts at 960, so 63, 64, 127, 959 and 960
    // sit at block edges. The two lists share no position; otherwise the high value would
    // overwrite the low one.
    for (const std::size_t low_at : {0u, 63u, 64u, 500u, 959u, 998u})
        for (const std::size_t high_at : {1u, 127u, 960u, 999u}) {
            SCOPED_TRACE(std::to_string(low_at) + " " + std::to_string(high_at));
            std::vector<std::uint16_t> words(1000);
            std::vector<std::uint8_t> bytes(1000);
            for (std::size_t i = 0; i < words.size(); ++i) {
                // The filler spans 0x7F80 to 0x807F and the bytes 100 to 149, strictly inside the
                // planted extremes. A signed comparison would take 0x80F0 or 201 for negative and
                // report the wrong range.
                words[i] = static_cast<std::uint16_t>(0x7F80 + (i * 37) % 256);
                bytes[i] = static_cast<std::uint8_t>(100 + (i * 37) % 50);
            }
            words[low_at] = 0x7F10;
            words[high_at] = 0x80F0;
            bytes[low_at] = 7;
            bytes[high_at] = 201;
            ValueDigest whole16, split16, whole8;
            whole16.add(std::span<const std::uint16_t>(words));
            // 130 is two blocks and two values, so the first call ends in a rest and the second
            // starts off the block grid.
            split16.add(std::span<const std::uint16_t>(words).first(130));
            split16.add(std::span<const std::uint16_t>(words).subspan(130));
            whole8.add(std::span<const std::uint8_t>(bytes));
            for (const ValueSummary& s : {whole16.finish(), split16.finish()}) {
                EXPECT_EQ(s.min, 0x7F10);
                EXPECT_EQ(s.max, 0x80F0);
            }
            const ValueSummary s8 = whole8.finish();
            EXPECT_EQ(s8.min, 7);
            EXPECT_EQ(s8.max, 201);
        }
}

// A long 16-bit run crosses the helper's internal chunking.
TEST(ValueDigest, LongRunMatchesByteHash) {
    std::vector<std::uint16_t> words(5000);
    std::string bytes;
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(i * 40503u);
        // The low byte is appended first by arithmetic, so the expected bytes do not depend on the
        // host's byte order.
        bytes += static_cast<char>(words[i] & 0xFF);
        bytes += static_cast<char>(words[i] >> 8);
    }
    Sha256 hash;
    // hash_values only feeds the hash; the caller still has to call finish.
    hash_values(hash, std::span<const std::uint16_t>(words));
    EXPECT_EQ(Sha256::hex(hash.finish()), sha256_hex(bytes));
}

} // namespace
} // namespace kestravel

// archive/crc32_test.cpp - the CRC-32 value: check value, table, splits of the input.
#include "archive/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

uint32_t checksumOf(const std::string& bytes) {
    Crc32 crc;
    crc.add(bytes.data(), bytes.size());
    return crc.value();
}

// The byte-at-a-time step of the format, as the reference for the fast path.
uint32_t bytewise(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) crc = (crc >> 8) ^ crcTable[(crc ^ b) & 0xFF];
    return ~crc;
}

TEST(Crc32, KnownValues) {
    struct Case { std::string bytes; uint32_t crc; };
    const Case cases[] = {
        {"123456789", 0xCBF43926},          // the published check value
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
        {std::string(32, '\xFF'), 0xFF6CAB0B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(checksumOf(c.bytes), c.crc);
        EXPECT_EQ(~crcUpdate(0xFFFFFFFF, c.bytes.data(), c.bytes.size()), c.crc);
    }
}

TEST(Crc32, TableFollowsTheReflectedPolynomial) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t v = n;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xEDB88320 : v >> 1;
        ASSERT_EQ(crcTable[n], v) << n;
    }
    EXPECT_EQ(crcTable[1], 0x77073096u);
}

TEST(Crc32, AnySplitGivesTheSameResult) {
    const std::string data = testing_support::randomBytes(4099, 7);
    const uint32_t whole = checksumOf(data);
    EXPECT_EQ(whole, bytewise(data));
    // Block sizes below, at and above the 16-byte step, and an unaligned start.
    for (size_t block : {1u, 3u, 15u, 16u, 17u, 31u, 32u, 100u, 4098u}) {
        SCOPED_TRACE(block);
        Crc32 crc;
        for (size_t at = 0; at < data.size(); at += block) {
            const size_t n = std::min(block, data.size() - at);
            crc.add(data.data() + at, n);
        }
        EXPECT_EQ(crc.value(), whole);
    }
    // Every length up to two steps past a block, from every offset within one block.
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 48; ++length) {
            const std::string piece = data.substr(offset, length);
            ASSERT_EQ(checksumOf(piece), bytewise(piece)) << offset << "+" << length;
        }
    }
}

TEST(Crc32, ZeroLengthLeavesTheAccumulator) {
    Crc32 crc{0x12345678};
    crc.add("x", 0);
    crc.add(nullptr, 0);
    EXPECT_EQ(crc.running, 0x12345678u);
}

}  // namespace

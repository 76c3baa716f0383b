// pack/input_reader_test.cpp - the reader's CRC, count and sound filter.
#include "pack/input_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "pack/pack_test_support.h"

using namespace pack_testing;

namespace {

uint32_t crcOfBytes(const std::string& bytes) {
    crcValue = 0xFFFFFFFF;
    updateCrc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return ~crcValue;
}

TEST(InputReader, SoundFilterKeepsItsStateAcrossCalls) {
    uint8_t bytes[] = {10, 12, 9, 200, 0};
    resetInputFilter();
    applySoundFilter(bytes, 2);
    applySoundFilter(bytes + 2, 3);
    const uint8_t expected[] = {10, 2, 253, 191, 56};
    EXPECT_EQ(std::string(bytes, bytes + 5), std::string(expected, expected + 5));
    resetInputFilter();
    uint8_t again[] = {10};
    applySoundFilter(again, 1);
    EXPECT_EQ(again[0], 10);
}

// Through a real file: the CRC covers the bytes as read, the engine sees them filtered.
TEST(InputReader, SoundFilterOnFileTypeNineOnly) {
    const std::string input = "\x0A\x0C\x09";
    for (int32_t type : {0, -1, 9}) {
        SCOPED_TRACE(type);
        EngineSwitches switches;
        switches.fileTypeSwitch = type;
        const Packed p = compressBytes(input, 7, switches);
        EXPECT_EQ(p.inputCount, 3u);
        EXPECT_EQ(p.crc, crcOfBytes(input));
        const std::vector<Item> expected = type == 9 ? std::vector<Item>{literal(10), literal(2), literal(253)}
                                                     : std::vector<Item>{literal(10), literal(12), literal(9)};
        EXPECT_EQ(singleBlockItems(p), expected);
    }
}

TEST(InputReader, EmptyFileReadsNothing) {
    const Packed p = compressBytes("", 7);
    EXPECT_EQ(p.inputCount, 0u);
    EXPECT_EQ(p.crc, 0u);   // the complement of the untouched start value
    EXPECT_EQ(p.bytes, "");
}

}  // namespace

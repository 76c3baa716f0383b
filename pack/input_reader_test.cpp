// pack/input_reader_test.cpp - the reader's CRC, count and sound filter.
#include "pack/input_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "pack/pack_test_support.h"
#include "platform/platform.h"
#include "tests/support/arj_format.h"

using namespace pack_testing;

namespace {

TEST(InputReader, SoundFilterKeepsItsStateAcrossCalls) {
    uint8_t bytes[] = {10, 12, 9, 200, 0};
    uint8_t previous = 0;
    applySoundFilter(previous, bytes, 2);
    applySoundFilter(previous, bytes + 2, 3);
    const uint8_t expected[] = {10, 2, 253, 191, 56};
    EXPECT_EQ(std::string(bytes, bytes + 5), std::string(expected, expected + 5));
    EXPECT_EQ(previous, 0);
    previous = 0;
    uint8_t again[] = {10};
    applySoundFilter(previous, again, 1);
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
        EXPECT_EQ(p.crc, arj_format::crc32(input));
        const std::vector<Item> expected = type == 9 ? std::vector<Item>{literal(10), literal(2), literal(253)}
                                                     : std::vector<Item>{literal(10), literal(12), literal(9)};
        EXPECT_EQ(singleBlockItems(p), expected);
    }
}

// Text mode (-t1): carriage returns go, a Ctrl-Z ends the request it meets; a request that
// starts at one ends the input.
TEST(InputReader, TextModeAsTheEngineReadsIt) {
    const struct {
        const char* name;
        std::string input, archived;
    } cases[] = {
        {"CR LF and a final Ctrl-Z", "a\r\nb\x1A", "a\nb"},
        {"a lone CR", "a\rb", "ab"},
        {"Ctrl-Z in the middle", "abc\x1A" "def", "abcdef"},
        {"a request starting at a Ctrl-Z", "abc\x1A\x1A" "def", "abc"},
        {"nothing but CRs before a Ctrl-Z", "\r\r\x1A" "def", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSwitches text;
        text.fileTypeSwitch = 1;
        const Packed p = compressBytes(c.input, 7, text);
        EXPECT_EQ(p.inputCount, c.archived.size());
        EXPECT_EQ(p.crc, arj_format::crc32(c.archived));
        EXPECT_EQ(replay(singleBlockItems(p)), c.archived);
    }
}

TEST(InputReader, AFailedReadEndsTheInputAndSaysWhy) {
    InputReader input;
    startInput(input, -1);   // no file: every read fails
    uint8_t buffer[16];
    EXPECT_EQ(readInput(input, buffer, sizeof buffer), 0u);
    EXPECT_NE(input.failure, 0);
    EXPECT_EQ(input.byteCount, 0u);
    EXPECT_EQ(readInput(input, buffer, sizeof buffer), 0u);   // and nothing after it
    startInput(input, -1);   // a new entry starts without it
    EXPECT_EQ(input.failure, 0);
}

TEST(InputReader, NoReadGoesPastTheLimit) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "f", std::string(1000, 'x'));
    const int handle = openFileForReading((dir / "f").c_str(), false);
    ASSERT_GE(handle, 0);
    InputReader input;
    startInput(input, handle);
    input.limit = 300;
    uint8_t buffer[256];
    EXPECT_EQ(readInput(input, buffer, sizeof buffer), 256u);
    EXPECT_EQ(readInput(input, buffer, sizeof buffer), 44u);
    EXPECT_EQ(readInput(input, buffer, sizeof buffer), 0u);
    EXPECT_EQ(input.byteCount, 300u);
    EXPECT_EQ(input.failure, 0);
    closeFile(handle);
}

TEST(InputReader, EmptyFileReadsNothing) {
    const Packed p = compressBytes("", 7);
    EXPECT_EQ(p.inputCount, 0u);
    EXPECT_EQ(p.crc, 0u);   // the complement of the untouched start value
    EXPECT_EQ(p.bytes, "");
}

}  // namespace

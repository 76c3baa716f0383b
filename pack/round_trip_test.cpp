// pack/round_trip_test.cpp - every level's output, decoded by the companion extractor's
// decoder, gives back the input; with the sound filter the decoded bytes are the filtered ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/decode.h"
#include "pack/input_reader.h"
#include "pack/pack_test_support.h"

using namespace pack_testing;
using testing_support::randomBytes;
using testing_support::sampleText;

namespace {

struct Sample {
    const char* name;
    std::string bytes;
};

// Each record takes 5 to 11 bytes, 4 of counter, 1 of field and 0 to 6 zeros, and every 97th is
// followed by 40 to 339 bytes of text. The loop stops at or past size, so the last record is cut
// to give exactly size bytes.
std::string structuredBinary(size_t size) {
    // Records of a little-endian counter, a slowly changing field and padding: matches of
    // every length and many distances.
    std::string s;
    for (uint32_t i = 0; s.size() < size; ++i) {
        const uint32_t v = i * 2654435761u;
        s.append(reinterpret_cast<const char*>(&i), 4);
        s += char(v >> 28);
        s.append(i % 7, '\0');
        if (i % 97 == 0) s += sampleText(40 + i % 300, i);
    }
    s.resize(size);
    return s;
}

// Built once on the first call and shared by the tests; callers get a reference and must not
// expect a fresh copy.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"one byte", "x"},
        {"two equal bytes", "aa"},
        {"three bytes", "abc"},
        {"300-byte run", std::string(300, 'r')},
        {"text 20 KB", sampleText(20000, 1)},
        {"random 3 KB", randomBytes(3000, 2)},
        {"structured 150 KB", structuredBinary(150000)},
        {"text then run then text, 200 KB",
         sampleText(90000, 3) + std::string(30000, '\0') + sampleText(80000, 4)},
    };
    return all;
}

// The decoder is told the expected size. A refusal comes back as a text that equals none of the
// inputs, so the caller's comparison fails.
std::string decode(const Packed& p, size_t size) {
    std::string out(size, '\0');
    const bool ok = decodeEntryData(1, reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(),
                                    reinterpret_cast<uint8_t*>(out.data()), size);
    return ok ? out : "(decoder refused the data)";
}

void expectRoundTrip(int level, const EngineSwitches& switches) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const Packed p = compressBytes(s.bytes, level, switches);
        EXPECT_EQ(p.inputCount, s.bytes.size());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, up to 200 KB
        // each, on a mismatch.
        EXPECT_TRUE(decode(p, s.bytes.size()) == s.bytes);
    }
}

class RoundTrip : public testing::TestWithParam<int> {};   // the pack level

TEST_P(RoundTrip, DecoderGivesBackEveryInput) { expectRoundTrip(GetParam(), {}); }

TEST_P(RoundTrip, WithinTheOldExtractorsDistance) {
    EngineSwitches md;
    md.maxDistance = 26624;
    expectRoundTrip(GetParam(), md);
}

TEST_P(RoundTrip, SmallestAndLargeItemBuffers) {
    // 25 bytes hold exactly one group of eight matches: a flag byte and eight items of 3 bytes.
    for (int32_t jh : {25, 16000, 65534}) {
        SCOPED_TRACE(jh);
        EngineSwitches switches;
        switches.huffmanBuffer = jh;
        expectRoundTrip(GetParam(), switches);
    }
}

TEST_P(RoundTrip, OddArchivePositions) {
    const std::string input = sampleText(70000, 8);
    // All four are odd; the last is 45113. decode is not told the position, so the data must
    // decode without it.
    for (uint32_t position : {1u, 7u, 32767u, 32768u + 12345u}) {
        SCOPED_TRACE(position);
        const Packed p = compressBytes(input, GetParam(), {}, position);
        EXPECT_TRUE(decode(p, input.size()) == input);
    }
}

TEST_P(RoundTrip, SoundFilterDecodesToTheFilteredBytes) {
    std::string wave;
    // A triangle wave with a period of 200 samples: it climbs from 78 at i = 0 to 178 at i = 100,
    // then falls to 79 at i = 199.
    for (int i = 0; i < 30000; ++i) wave += char(128 + int(100 * ((i % 200) < 100 ? i % 100 : 100 - i % 100) / 100) - 50);
    std::string filtered = wave;
    // The filter's running state, passed by reference; it starts at 0 for the entry.
    uint8_t previous = 0;
    applySoundFilter(previous, reinterpret_cast<uint8_t*>(filtered.data()), uint32_t(filtered.size()));
    EngineSwitches sound;
    sound.fileTypeSwitch = 9;
    const Packed p = compressBytes(wave, GetParam(), sound);
    EXPECT_TRUE(decode(p, wave.size()) == filtered);
}

// Range leaves out its end, so the levels run from 1 to 10.
INSTANTIATE_TEST_SUITE_P(AllLevels, RoundTrip, testing::Range(1, 11));

}  // namespace

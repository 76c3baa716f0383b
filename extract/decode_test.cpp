// extract/decode_test.cpp - the entry decoders against archives written by the real arj, and
// against hand-built streams for what arj never writes (distances beyond 26624, edge codes).
#include "extract/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/arj_format.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// --- the raw entries of an archive, read with just enough checking for a test --------------

struct RawEntry {
    std::string name;
    int method = 0;
    unsigned fileType = 0;
    std::string packed;
    uint32_t originalSize = 0;
};

// The entries of an archive that starts with its main header, in file order.
std::vector<RawEntry> rawEntries(const std::string& archive) {
    const arj_format::Layout layout = arj_format::readLayout(archive);
    if (!layout.error.empty()) throw std::runtime_error("bad header: " + layout.error);
    std::vector<RawEntry> entries;
    for (const arj_format::Block& b : layout.entries)
        entries.push_back({b.name, int(b.method), b.fileType, b.data, b.unpackedSize});
    return entries;
}

bool decodes(const RawEntry& e, std::string& out) {
    out.assign(e.originalSize, '\0');
    return decodeEntryData(e.method, reinterpret_cast<const uint8_t*>(e.packed.data()), e.packed.size(),
                           reinterpret_cast<uint8_t*>(out.data()), out.size());
}

// The streaming form with a reader that hands out `chunk` bytes at a time.
struct StreamRun {
    const std::string* packed;
    size_t at = 0;
    size_t chunk;
    std::string out;
};

size_t readChunk(void* context, uint8_t* buffer, size_t size) {
    StreamRun& r = *static_cast<StreamRun*>(context);
    const size_t n = std::min({size, r.chunk, r.packed->size() - r.at});
    std::memcpy(buffer, r.packed->data() + r.at, n);
    r.at += n;
    return n;
}

bool appendOut(void* context, const uint8_t* bytes, size_t size) {
    static_cast<StreamRun*>(context)->out.append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

DecodeStatus decodeStreamed(int method, const std::string& packed, uint32_t originalSize, size_t chunk,
                            std::string& out) {
    StreamRun r{&packed, 0, chunk, {}};
    const DecodeStatus status = decodeEntryStream(method, originalSize, readChunk, appendOut, &r);
    out = r.out;
    return status;
}

// Inputs that reach the corners of the format: empty, tiny, long runs (longest matches at
// distance 1), text (many blocks and short codes), noise (stored or coded literals) and records
// repeating at 20000 bytes (distances near the 26624 that arj reaches).
struct Sample {
    const char* name;
    std::string bytes;
};

std::vector<Sample> samples() {
    std::string records;
    const std::string record = randomBytes(20000, 7);
    for (int i = 0; i < 6; ++i) records += record + randomBytes(500, 100 + i);
    return {
        {"empty", ""},
        {"two", "aa"},
        {"run", std::string(3000, 'x') + "y" + std::string(70000, 'x')},
        {"text", sampleText(300000, 1)},
        {"noise", randomBytes(70000, 2)},
        {"records", records},
        {"mixed", sampleText(40000, 3) + randomBytes(3000, 4) + sampleText(40000, 3)},
    };
}

class RealArchive : public testing::TestWithParam<int> {};   // the arj method, 1 to 4

TEST_P(RealArchive, EveryEntryDecodesInBothForms) {
    if (testing_support::findOnPath("arj").empty()) GTEST_SKIP() << "arj is not installed here";
    TempDir dir;
    const std::vector<Sample> inputs = samples();
    std::vector<std::string> argv = {"arj", "a", "-y", "-m" + std::to_string(GetParam()), dir / "t.arj"};
    for (const Sample& s : inputs) {
        writeFile(dir / s.name, s.bytes);
        argv.push_back(s.name);
    }
    RunOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(run(argv, options).exitCode, 0);

    const std::vector<RawEntry> entries = rawEntries(readFile(dir / "t.arj"));
    ASSERT_EQ(entries.size(), inputs.size());
    bool sawMethod = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        SCOPED_TRACE(e.name + " method " + std::to_string(e.method));
        ASSERT_EQ(e.name, inputs[i].name);
        sawMethod |= e.method == GetParam();
        std::string out;
        EXPECT_TRUE(decodes(e, out));
        EXPECT_TRUE(out == inputs[i].bytes);
        for (size_t chunk : {size_t(1), size_t(7), size_t(1) << 20}) {
            EXPECT_EQ(decodeStreamed(e.method, e.packed, e.originalSize, chunk, out), DecodeStatus::ok);
            EXPECT_TRUE(out == inputs[i].bytes) << "chunk " << chunk;
        }
    }
    EXPECT_TRUE(sawMethod);
}

// Cut short anywhere, the data of a small coded entry never decode; flipped bits may decode to
// garbage (the CRC catches that) but never reach outside the buffers (the sanitizer build).
TEST_P(RealArchive, ShortOrDamagedDataFailCleanly) {
    if (testing_support::findOnPath("arj").empty()) GTEST_SKIP() << "arj is not installed here";
    TempDir dir;
    writeFile(dir / "f", sampleText(3000, 9));
    RunOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(run({"arj", "a", "-y", "-m" + std::to_string(GetParam()), dir / "t.arj", "f"}, options).exitCode, 0);
    const RawEntry e = rawEntries(readFile(dir / "t.arj")).at(0);
    ASSERT_EQ(e.method, GetParam());
    std::string out;
    for (size_t cut = 0; cut < e.packed.size(); ++cut) {
        RawEntry shortened = e;
        shortened.packed.resize(cut);
        EXPECT_FALSE(decodes(shortened, out)) << "cut at " << cut;
    }
    for (size_t bit = 0; bit < e.packed.size() * 8; bit += 3) {
        RawEntry damaged = e;
        damaged.packed[bit / 8] = char(damaged.packed[bit / 8] ^ (1 << (bit % 8)));
        decodes(damaged, out);
        decodeStreamed(e.method, damaged.packed, e.originalSize, 5, out);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, RealArchive, testing::Range(1, 5));

// --- hand-built streams ---------------------------------------------------------------------

struct BitWriter {
    std::string bytes;
    unsigned used = 0;   // bits used in the last byte
    void put(unsigned n, uint32_t value) {
        for (int i = int(n) - 1; i >= 0; --i) {
            if (used == 0) bytes.push_back('\0');
            if ((value >> i) & 1) bytes.back() = char(bytes.back() | (0x80 >> used));
            used = (used + 1) % 8;
        }
    }
};

// One block with fixed codes: the literal/length code gives the match of length 3 (symbol 256)
// the code 0 and every literal b the 9 bits 1 b; the position code gives class 0 the code 0 and
// class 16 the code 1. Items: a literal (>= 0) or the distance of a length-3 match (< 0).
void putBlock(BitWriter& w, const std::vector<int>& items) {
    w.put(16, uint32_t(items.size()));
    // Pre-tree: 12 lengths; symbol 3 (code length 1) and symbol 11 (length 9) get 1 bit each.
    w.put(5, 12);
    w.put(3, 0), w.put(3, 0), w.put(3, 0);   // zero runs unused
    w.put(2, 0);                             // no zero lengths skipped after symbol 2
    w.put(3, 1);                             // symbol 3: code 0
    for (int s = 4; s <= 10; ++s) w.put(3, 0);
    w.put(3, 1);                             // symbol 11: code 1
    // Literal/length lengths: 256 times 9 (pre-tree code 1), then 1 for symbol 256 (code 0).
    w.put(9, 257);
    for (int s = 0; s < 256; ++s) w.put(1, 1);
    w.put(1, 0);
    // Position tree: 17 lengths of 3 bits, classes 0 and 16 of length 1.
    w.put(5, 17);
    w.put(3, 1);
    for (int k = 1; k < 16; ++k) w.put(3, 0);
    w.put(3, 1);
    for (int item : items) {
        if (item >= 0) {
            w.put(9, 0x100 | uint32_t(item));
            continue;
        }
        const uint32_t value = uint32_t(-item) - 1;
        w.put(1, 0);
        if (value == 0) {
            w.put(1, 0);   // class 0
        } else {
            ASSERT_GE(value, 32768u);
            w.put(1, 1), w.put(15, value - 32768);   // class 16 and its 15 low bits
        }
    }
}

bool decodeBytes(int method, const std::string& packed, std::string& out) {
    return decodeEntryData(method, reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                           reinterpret_cast<uint8_t*>(out.data()), out.size());
}

TEST(BlockFormat, MatchesReachTheWholeHistoryAcrossBlocks) {
    const std::string prefix = randomBytes(65536, 11);
    std::vector<int> first(prefix.begin(), prefix.begin() + 40000), second(prefix.begin() + 40000, prefix.end());
    for (int& b : first) b = uint8_t(b);
    for (int& b : second) b = uint8_t(b);
    second.push_back(-65536);   // the first three bytes again
    second.push_back(-1);       // the third byte thrice
    second.push_back(-32769);
    BitWriter w;
    putBlock(w, first);
    putBlock(w, second);
    std::string expected = prefix + prefix.substr(0, 3) + std::string(3, prefix[2]);
    expected += expected.substr(expected.size() - 32769, 3);

    std::string out(expected.size(), '\0');
    ASSERT_TRUE(decodeBytes(1, w.bytes, out));
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(decodeStreamed(2, w.bytes, uint32_t(expected.size()), 3, out), DecodeStatus::ok);
    EXPECT_TRUE(out == expected);
}

// Longer than the streaming form's window: the history it keeps across each slide must still
// hold every byte the farthest distance reaches.
TEST(BlockFormat, FarMatchesAcrossTheStreamingWindow) {
    const std::string period = randomBytes(65536, 12);
    std::vector<int> items(period.begin(), period.end());
    for (int& b : items) b = uint8_t(b);
    const size_t repeats = 2500000 / 3;
    items.insert(items.end(), repeats, -65536);   // every match copies the byte 65536 back
    BitWriter w;
    for (size_t at = 0; at < items.size(); at += 65535)
        putBlock(w, std::vector<int>(items.begin() + at, items.begin() + std::min(items.size(), at + 65535)));
    std::string expected;
    while (expected.size() < period.size() + 3 * repeats) expected += period;
    expected.resize(period.size() + 3 * repeats);

    std::string out(expected.size(), '\0');
    ASSERT_TRUE(decodeBytes(3, w.bytes, out));
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(decodeStreamed(3, w.bytes, uint32_t(expected.size()), 4096, out), DecodeStatus::ok);
    EXPECT_TRUE(out == expected);
}

TEST(BlockFormat, RejectsWhatNoEncoderWrites) {
    struct Case {
        const char* what;
        std::vector<int> items;
        size_t originalSize;
    };
    const Case cases[] = {
        {"match before the first byte", {'a', 'b', -32769}, 5},
        {"match past the end of the entry", {'a', -1}, 3},
        {"more bytes wanted than coded", {'a', 'b'}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        putBlock(w, c.items);
        std::string out(c.originalSize, '\0');
        EXPECT_FALSE(decodeBytes(1, w.bytes, out));
        EXPECT_EQ(decodeStreamed(1, w.bytes, uint32_t(c.originalSize), 1, out), DecodeStatus::badData);
    }
}

TEST(BlockFormat, RejectsBadTrees) {
    struct Case {
        const char* what;
        std::string (*build)();
    };
    const Case cases[] = {
        {"pre-tree count above 19", [] { BitWriter w; w.put(16, 1), w.put(5, 20); return w.bytes + std::string(8, '\0'); }},
        {"single pre-tree symbol 19", [] { BitWriter w; w.put(16, 1), w.put(5, 0), w.put(5, 19); return w.bytes + std::string(8, '\0'); }},
        {"over-subscribed pre-tree", [] {
             BitWriter w; w.put(16, 1), w.put(5, 3);
             w.put(3, 1), w.put(3, 1), w.put(3, 1);   // three codes of length 1
             return w.bytes + std::string(8, '\0'); }},
        {"incomplete pre-tree", [] {
             BitWriter w; w.put(16, 1), w.put(5, 2);
             w.put(3, 1), w.put(3, 2);                // lengths 1 and 2 leave a code unused
             return w.bytes + std::string(8, '\0'); }},
        {"code length 17", [] {
             BitWriter w; w.put(16, 1), w.put(5, 1);
             w.put(3, 7), w.put(11, 0x7FE);            // 7 + ten more ones
             return w.bytes + std::string(8, '\0'); }},
        {"literal count above 510", [] {
             BitWriter w; w.put(16, 1), w.put(5, 0), w.put(5, 3);   // pre-tree: only symbol 3
             w.put(9, 511);
             return w.bytes + std::string(8, '\0'); }},
        {"zero run past the last symbol", [] {
             BitWriter w; w.put(16, 1), w.put(5, 0), w.put(5, 2);   // pre-tree: only symbol 2
             w.put(9, 500);
             w.put(9, 300), w.put(9, 500);                          // 320 + 520 zero lengths
             return w.bytes + std::string(8, '\0'); }},
        {"single position class 17", [] {
             BitWriter w; w.put(16, 1), w.put(5, 0), w.put(5, 3);
             w.put(9, 0), w.put(9, 'a');                            // one literal
             w.put(5, 0), w.put(5, 17);
             return w.bytes + std::string(8, '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out(10, '\0');
        EXPECT_FALSE(decodeBytes(1, c.build(), out));
    }
}

// Method 4: a length prefix of w ones (at most 7), w bits v: n = 2^w - 1 + v; n = 0 a literal of
// 8 bits; otherwise a match of n + 2 bytes, a position prefix of e ones (at most 4), 9 + e bits v:
// the distance is 2^(9+e) - 512 + v + 1.
struct FastWriter : BitWriter {
    void literal(uint8_t b) { put(1, 0), put(8, b); }
    void match(unsigned len, unsigned dist) {
        const unsigned n = len - 2;
        unsigned w = 0;
        while (w < 7 && n >= (2u << w) - 1) ++w;
        put(w, (1u << w) - 1);
        if (w < 7) put(1, 0);
        put(w, n - ((1u << w) - 1));
        unsigned e = 0;
        while (e < 4 && dist - 1 >= (1u << (10 + e)) - 512) ++e;
        put(e, (1u << e) - 1);
        if (e < 4) put(1, 0);
        put(9 + e, dist - 1 - ((1u << (9 + e)) - 512));
    }
};

TEST(FastMethod, LongestLengthAndFarthestDistance) {
    const std::string prefix = randomBytes(15872, 5);
    FastWriter w;
    for (char c : prefix) w.literal(uint8_t(c));
    w.match(256, 15872);   // seven ones, no stop bit; four ones, no stop bit
    w.match(3, 1);
    w.match(18, 600);
    std::string expected = prefix + prefix.substr(0, 256);
    expected += std::string(3, expected.back());
    expected += expected.substr(expected.size() - 600, 18);
    std::string out(expected.size(), '\0');
    ASSERT_TRUE(decodeBytes(4, w.bytes, out));
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(decodeStreamed(4, w.bytes, uint32_t(expected.size()), 2, out), DecodeStatus::ok);
    EXPECT_TRUE(out == expected);

    out.resize(expected.size() - 1);   // the last match runs past the end
    EXPECT_FALSE(decodeBytes(4, w.bytes, out));
}

TEST(StoredAndUnknown, SizesMustAgree) {
    std::string out(3, '\0');
    EXPECT_TRUE(decodeBytes(0, "abc", out));
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(decodeBytes(0, "abcd", out));
    EXPECT_FALSE(decodeBytes(0, "ab", out));
    EXPECT_FALSE(decodeBytes(5, "abc", out));
    EXPECT_FALSE(decodeBytes(-1, "abc", out));
    EXPECT_EQ(decodeStreamed(0, "abc", 3, 1, out), DecodeStatus::ok);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(decodeStreamed(0, "abcd", 3, 2, out), DecodeStatus::badData);
    EXPECT_EQ(decodeStreamed(0, "ab", 3, 2, out), DecodeStatus::badData);
    EXPECT_EQ(decodeStreamed(7, "abc", 3, 2, out), DecodeStatus::badData);
}

TEST(StreamForm, WriterCanStopTheRun) {
    BitWriter w;
    putBlock(w, {'a', 'b', 'c'});
    StreamRun r{&w.bytes, 0, 100, {}};
    const DecodeStatus status = decodeEntryStream(
        1, 3, readChunk, [](void*, const uint8_t*, size_t) { return false; }, &r);
    EXPECT_EQ(status, DecodeStatus::stopped);
}

}  // namespace

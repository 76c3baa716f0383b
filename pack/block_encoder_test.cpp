// pack/block_encoder_test.cpp - block layout, the bit writer and its alignment, block limits.
#include "pack/block_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extract/decode.h"
#include "pack/code_lengths.h"
#include "pack/pack_test_support.h"

using namespace pack_testing;

namespace {

// Bits written as text ("0101..."), packed most significant first and padded with zeros.
std::string packBits(const std::string& bits) {
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
}

std::string field(unsigned width, unsigned value) {
    std::string s;
    for (unsigned i = width; i-- > 0;) s += (value >> i) & 1 ? '1' : '0';
    return s;
}

void recordItems(HuffmanEncoder& e, const std::vector<Item>& items) {
    for (const Item& it : items) {
        if (it.length == 1) {
            recordItem(e, it.literal, 0);
        } else {
            recordItem(e, it.length + 253, it.distance - 1);
        }
    }
}

// Items straight into the encoder, bytes captured from the sink.
Packed encodeItems(const std::vector<Item>& items, uint32_t archivePosition = 0, int32_t huffmanBuffer = 16000,
                   bool tuneLengths = false) {
    Packed result;
    std::vector<uint8_t> itemBuffer(static_cast<size_t>(huffmanBuffer));
    const auto e = std::make_unique<HuffmanEncoder>();
    e->itemBuffer = itemBuffer.data();
    e->itemBufferSize = uint32_t(huffmanBuffer);
    e->bits.sink = {captureSink, &result};
    e->tuneLengths = tuneLengths;
    startEncoding(*e, archivePosition);
    recordItems(*e, items);
    finishEncoding(*e);
    return result;
}

TEST(BlockEncoder, PositionClassIsTheBitLength) {
    const unsigned cases[][2] = {{0, 0},   {1, 1},    {2, 2},     {3, 2},     {4, 3},      {7, 3},
                                 {255, 8}, {256, 9},  {511, 9},   {512, 10},  {32767, 15}, {32768, 16},
                                 {65275, 16}, {65535, 16}};
    for (const auto& c : cases) EXPECT_EQ(positionClass(c[0]), c[1]) << "value " << c[0];
}

TEST(BlockEncoder, EmptyEntryWritesNothing) {
    const Packed p = encodeItems({});
    EXPECT_EQ(p.bytes, "");
    EXPECT_TRUE(p.pieceSizes.empty());
}

// Count 2; a literal/length "tree" of one symbol: pre-tree count 0 and 0, 9-bit 0, the symbol;
// an empty position tree; the items take no bits. 54 bits, 7 bytes.
const std::string TWO_EQUAL_BYTES_BITS =
    field(16, 2) + field(5, 0) + field(5, 0) + field(9, 0) + field(9, 'a') + field(5, 0) + field(5, 0);

TEST(BlockEncoder, TwoEqualBytesGiveOneSymbolBlockOf54Bits) {
    ASSERT_EQ(TWO_EQUAL_BYTES_BITS.size(), 54u);
    const Packed p = encodeItems({literal('a'), literal('a')});
    EXPECT_EQ(p.bytes, packBits(TWO_EQUAL_BYTES_BITS));
    EXPECT_EQ(p.bytes.size(), 7u);
}

// Two literals of different value: lengths 1 and 1 sent through a pre-tree whose only symbol
// is 3 (length 1); the long zero runs need pre-tree symbol 2, so the pre-tree has two symbols.
TEST(BlockEncoder, BlockWithoutMatchesSendsAnEmptyPositionTree) {
    const Packed p = encodeItems({literal('a'), literal('b'), literal('a')});
    // Lengths: 97 zeros, 1, 1, then nothing (trailing zeros are not sent): n = 99.
    // Pre-tree counts: symbol 2 once (run of 97), symbol 3 twice: lengths 1 and 1,
    // codes 2 -> 0 and 3 -> 1.
    const std::string pretree = field(5, 4) + field(3, 0) + field(3, 0) + field(3, 1) + field(2, 0) +
                                field(3, 1);   // n = 4: lengths 0, 0, 1, (skip 0), 1
    const std::string litlen = field(9, 99) + "0" + field(9, 97 - 20) + "1" + "1";
    const std::string items = "0" "1" "0";   // a = 0, b = 1
    const std::string bits = field(16, 3) + pretree + litlen + field(5, 0) + field(5, 0) + items;
    EXPECT_EQ(p.bytes, packBits(bits));
}

// One match each at distance 1, 2 and 3 (position values 0, 1, 2: classes 0, 1, 2).
TEST(BlockEncoder, DistanceClassesZeroAndOneHaveNoExtraBits) {
    const Packed p = encodeItems({literal('x'), literal('x'), match(3, 1), match(3, 2), match(3, 3)});
    // Lit/len: 'x' (twice) and 256 (three times): lengths 1 and 1; 'x' = 0, 256 = 1.
    // 120 zeros, 1, 135 zeros, 1: n = 257; pre-tree: symbol 2 twice, 3 twice: lengths 1, 1.
    const std::string pretree = field(5, 4) + field(3, 0) + field(3, 0) + field(3, 1) + field(2, 0) +
                                field(3, 1);
    const std::string litlen = field(9, 257) + "0" + field(9, 120 - 20) + "1" + "0" + field(9, 135 - 20) + "1";
    // Position classes 0, 1, 2 once each: class 0 leaves the heap first, then class 2 (the
    // last entry moved up), so they take length 2 and class 1 length 1: 1 -> 0, 0 -> 10, 2 -> 11.
    const std::string postree = field(5, 3) + field(3, 2) + field(3, 1) + field(3, 2);
    // x, x, then each match: length code, class code, and for class 2 one extra bit (0).
    const std::string items = std::string("0") + "0" + "1" "10" + "1" "0" + "1" "11" "0";
    const std::string bits = field(16, 5) + pretree + litlen + postree + items;
    EXPECT_EQ(p.bytes, packBits(bits));
}

TEST(BlockEncoder, OddArchivePositionKeepsTheBitStreamAndAlignsLaterPieces) {
    struct Case {
        uint32_t position;
        std::vector<uint32_t> pieces;
    };
    const Case cases[] = {
        {0, {7}},
        {1, {7}},          // the first flush skips the pad byte
        {32760, {7}},      // the last word ends exactly at the buffer end: one piece, no tail
        {32761, {7}},
        {32767, {1, 6}},   // the first piece ends at an archive offset of 32768
        {32768 + 32766, {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Packed p = encodeItems({literal('a'), literal('a')}, c.position);
        EXPECT_EQ(p.bytes, packBits(TWO_EQUAL_BYTES_BITS));
        EXPECT_EQ(p.pieceSizes, c.pieces);
    }
}

// The first block's count: a block ends at a group start that finds fewer than 24 bytes left.
TEST(BlockEncoder, BlocksEndAtTheFirstGroupThatDoesNotFit) {
    const struct {
        int32_t huffmanBuffer;
        unsigned firstCount;
    } cases[] = {{25, 8}, {33, 8}, {34, 16}, {42, 16}, {43, 24}};
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) items.push_back(literal(uint8_t('a' + i % 3)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.huffmanBuffer);
        const Packed p = encodeItems(items, 0, c.huffmanBuffer);
        ASSERT_GE(p.bytes.size(), 2u);
        EXPECT_EQ(unsigned(uint8_t(p.bytes[0]) << 8 | uint8_t(p.bytes[1])), c.firstCount);
    }
}

// One encoder for a run's entries: an entry comes out as from a fresh encoder, whether the
// entry before it was finished, stopped halfway (a failed compression), or sent blocks of its
// own first.
TEST(BlockEncoder, AnEntryDoesNotDependOnTheEntryBefore) {
    std::vector<Item> entry;
    for (int i = 0; i < 300; ++i) entry.push_back(i % 7 == 6 ? match(3 + i % 20, 1 + i) : literal(uint8_t('a' + i % 11)));
    std::vector<Item> before;
    for (int i = 0; i < 500; ++i) before.push_back(i % 5 == 4 ? match(200, 60000) : literal(uint8_t(i * 37)));
    const Packed fresh = encodeItems(entry);
    const struct {
        const char* name;
        bool finished;
        int32_t huffmanBuffer;
    } cases[] = {{"finished", true, 16000}, {"stopped halfway", false, 16000},
                 {"stopped after a block", false, 300}, {"finished in several blocks", true, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Packed discarded, result;
        std::vector<uint8_t> itemBuffer(static_cast<size_t>(c.huffmanBuffer));
        const auto e = std::make_unique<HuffmanEncoder>();
        e->itemBuffer = itemBuffer.data();
        e->itemBufferSize = uint32_t(c.huffmanBuffer);
        e->bits.sink = {captureSink, &discarded};
        startEncoding(*e, 0);
        recordItems(*e, before);
        if (c.finished) finishEncoding(*e);
        std::vector<uint8_t> entryBuffer(16000);
        e->itemBuffer = entryBuffer.data();
        e->itemBufferSize = 16000;
        e->bits.sink = {captureSink, &result};
        startEncoding(*e, 0);
        recordItems(*e, entry);
        finishEncoding(*e);
        EXPECT_EQ(result.bytes, fresh.bytes);
    }
}

TEST(BlockEncoder, ABlockOfMoreThan65535ItemsIsFatal) {
    std::vector<Item> items(65536, literal('q'));
    items[0] = literal('r');
    // 8191 groups of nine bytes fit below the threshold of -jh 73743: 65528 items.
    const Packed fits = encodeItems(items, 0, 73743);
    EXPECT_EQ(unsigned(uint8_t(fits.bytes[0]) << 8 | uint8_t(fits.bytes[1])), 65528u);
    EXPECT_EXIT(encodeItems(items, 0, 73744), testing::ExitedWithCode(2), "");
}

}  // namespace

namespace {

// Literal/length counts of a block: lengths and bits of the tuned code against the plain one.
uint64_t codeBits(const std::vector<uint32_t>& counts, const uint8_t* len) {
    uint64_t bits = litLenTableBits(len);
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) bits += uint64_t(counts[s]) * len[s];
    return bits;
}

}  // namespace

// The tuned lengths keep every symbol that occurs and no other, form a complete code of at
// most 16 bits (the decoders refuse any other) and never cost more than the plain code; where
// many symbols are rare they cost less.
TEST(BlockEncoder, TunedLengthsAreACompleteCodeThatNeverCostsMore) {
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;
        bool gains;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, bool gains, auto count) {
        std::vector<uint32_t> c(LITLEN_SYMBOLS);
        for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) c[s] = count(s);
        cases.push_back({name, c, gains});
    };
    // Literals of an executable's spread, match lengths mostly once or twice.
    add("rare lengths", true, [](unsigned s) -> uint32_t {
        if (s < 256) return 20 + (s * 2654435761u >> 22) % 400;
        return s < 330 ? 1 + s % 3 : (s % 7 == 0);
    });
    add("flat", false, [](unsigned s) -> uint32_t { return s < 256 ? 100 : 0; });
    add("halving", false, [](unsigned s) -> uint32_t { return s < 20 ? 1u << (20 - s) : 0; });
    add("three symbols", false, [](unsigned s) -> uint32_t { return s == 3 ? 5 : s == 300 ? 1 : s == 509 ? 2 : 0; });
    uint32_t seed = 7;
    add("skewed", true, [&](unsigned s) -> uint32_t {
        seed = seed * 1103515245u + 12345u;
        return s % 3 == 0 ? 0 : 60000u >> (seed >> 16) % 16;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> freq(c.counts);
        freq.resize(2 * LITLEN_SYMBOLS - 1);
        uint8_t len[LITLEN_SYMBOLS];
        uint32_t code[LITLEN_SYMBOLS];
        ASSERT_GE(buildHuffmanCode(LITLEN_SYMBOLS, freq.data(), len, code), LITLEN_SYMBOLS);
        const uint64_t plain = codeBits(c.counts, len);
        tuneLitLenLengths(c.counts.data(), len);
        uint64_t space = 0;
        for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) {
            EXPECT_EQ(c.counts[s] != 0, len[s] != 0) << "symbol " << s;
            EXPECT_LE(len[s], MAX_CODE_LENGTH);
            if (len[s] != 0) space += 1u << (MAX_CODE_LENGTH - len[s]);
        }
        EXPECT_EQ(space, 1u << MAX_CODE_LENGTH);
        const uint64_t tuned = codeBits(c.counts, len);
        EXPECT_LE(tuned, plain);
        if (c.gains) {
            EXPECT_LT(tuned, plain);
        }
    }
}

// A block written with tuned lengths decodes to its items and is smaller.
TEST(BlockEncoder, ABlockWithTunedLengthsDecodesAndIsSmaller) {
    std::vector<Item> items;
    for (unsigned i = 0; i < 3000; ++i) items.push_back(literal(uint8_t(i * 2654435761u >> 25)));
    for (unsigned len = 3; len <= 200; len += 1 + len % 3) {
        items.push_back(match(len, 1 + len * 7 % 2000));
        for (unsigned i = 0; i < 5; ++i) items.push_back(literal(uint8_t(len + i)));
    }
    const std::string data = replay(items);
    const Packed plain = encodeItems(items);
    const Packed tuned = encodeItems(items, 0, 16000, true);
    EXPECT_LT(tuned.bytes.size(), plain.bytes.size());
    std::string out(data.size(), '\0');
    ASSERT_TRUE(decodeEntryData(1, reinterpret_cast<const uint8_t*>(tuned.bytes.data()), tuned.bytes.size(),
                                reinterpret_cast<uint8_t*>(out.data()), out.size()));
    EXPECT_TRUE(out == data);
}

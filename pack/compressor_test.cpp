// pack/compressor_test.cpp - the parsing loops and the match search, seen through the items
// they produce.
#include "pack/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pack/match_finder.h"
#include "pack/pack_test_support.h"

using namespace pack_testing;
using testing_support::randomBytes;
using testing_support::sampleText;

namespace {

EngineSwitches oneBlock() {
    EngineSwitches s;
    s.huffmanBuffer = 4 << 20;   // every item of the small inputs here stays in one block
    return s;
}

std::vector<Item> itemsOf(const std::string& input, int level, EngineSwitches switches = oneBlock()) {
    const Packed p = compressBytes(input, level, switches);
    std::vector<Item> items = singleBlockItems(p);
    EXPECT_EQ(replay(items), input) << "level " << level;
    return items;
}

TEST(Compressor, ShortInputsGiveLiteralsOnly) {
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        for (const std::string input : {"", "a", "aa", "ab"}) {
            const Packed p = compressBytes(input, level, oneBlock());
            EXPECT_EQ(p.inputCount, input.size());
            if (input.empty()) {
                EXPECT_EQ(p.bytes, "");
                continue;
            }
            std::vector<Item> expected;
            for (char c : input) expected.push_back(literal(uint8_t(c)));
            EXPECT_EQ(singleBlockItems(p), expected);
        }
    }
}

TEST(Compressor, LongRunOfOneByte) {
    const std::string run(1000, 'z');
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::vector<Item> items = itemsOf(run, level);
        ASSERT_GE(items.size(), 4u);
        EXPECT_EQ(items[0], literal('z'));
        EXPECT_EQ(items[1], literal('z'));
        EXPECT_EQ(items[2], match(256, 1));
        // The greedy levels skip indexing a match longer than lazyLimit: the next head is
        // position 2, 256 back. The lazy levels index every position.
        EXPECT_EQ(items[3], match(256, level <= 3 ? 256 : 1));
    }
}

TEST(Compressor, LazyLevelsPreferALongerMatchAtTheNextPosition) {
    // At 15 "ABCDE" matches 5 bytes (from 1); at 16 "BCDEFGH" matches 7 (from 7). Position 0
    // is never a match source.
    const std::string input = "#ABCDE1BCDEFGH2ABCDEFGH3";
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::vector<Item> items = itemsOf(input, level);
        if (level >= 5) {
            EXPECT_EQ(itemAt(items, 15), literal('A'));
            EXPECT_EQ(itemAt(items, 16), match(7, 9));
        } else {
            // Greedy levels, and level 4 whose lazyLimit of 4 emits the 5 bytes at once.
            EXPECT_EQ(itemAt(items, 15), match(5, 14));
        }
    }
}

TEST(Compressor, LazyTieKeepsTheEarlierMatch) {
    // At 11 "abcd" matches 4 bytes (from 1); at 12 "bcdX" also 4 (from 6).
    const std::string input = "#abcd1bcdX2abcdX3";
    for (int level = 4; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::vector<Item> items = itemsOf(input, level);
        EXPECT_EQ(itemAt(items, 11), match(4, 10));
    }
}

// A 3-byte repeat "xyz" whose source lies `distance` back, between runs of another byte.
std::string farTriple(unsigned distance) {
    return "#xyz" + std::string(distance - 3, '.') + "xyz!";
}

TEST(Compressor, ThreeByteMatchBeyondFarDistanceIsALiteralInLazyLevelsOnly) {
    const struct {
        unsigned distance;
        int32_t farDistance;
        bool lazyKeepsMatch;
    } cases[] = {{16000, 16000, true}, {16001, 16000, false}, {4000, 4000, true}, {4001, 4000, false}};
    for (const auto& c : cases) {
        EngineSwitches switches = oneBlock();
        switches.farDistance = c.farDistance;
        const std::string input = farTriple(c.distance);
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(testing::Message() << "distance " << c.distance << " -mf " << c.farDistance
                                            << " level " << level);
            const Item got = itemAt(itemsOf(input, level, switches), c.distance + 1);
            if (level <= 3 || c.lazyKeepsMatch) {
                EXPECT_EQ(got, match(3, c.distance));
            } else {
                EXPECT_EQ(got, literal('x'));
            }
        }
    }
}

// "QWERTY" again `far` bytes later, and a nearer "QWE" `near` bytes back (0: none). The
// bytes around each copy differ, so that only "QWE..." can match at the last copy.
std::string distantRepeat(unsigned far, unsigned near) {
    std::string s = "-QWERTY" + std::string(far - 7, '.') + "*";
    if (near) s.replace(s.size() - near, 4, "QWE-");
    return s + "QWERTY+";
}

TEST(Compressor, DistanceLimitOfMd) {
    EngineSwitches md = oneBlock();
    md.maxDistance = 26624;
    const struct {
        unsigned far, near;
        Item greedy, lazy;   // the item at the last copy
    } cases[] = {
        // The head exactly maxDistance back is searched; beyond it the head is not.
        {26624, 0, match(6, 26624), match(6, 26624)},
        {26625, 0, literal('Q'), literal('Q')},
        // A chain candidate maxDistance - 1 back is searched.
        {26623, 100, match(6, 26623), match(6, 26623)},
        // A chain candidate exactly maxDistance back ends the walk. The lazy levels then find
        // "WERTY" at the next position, whose head lies exactly maxDistance back.
        {26624, 100, match(3, 100), literal('Q')},
    };
    for (const auto& c : cases) {
        const std::string input = distantRepeat(c.far, c.near);
        const size_t at = input.size() - 7;
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(testing::Message() << "far " << c.far << " near " << c.near << " level " << level);
            const std::vector<Item> items = itemsOf(input, level, md);
            EXPECT_EQ(itemAt(items, at), level <= 3 ? c.greedy : c.lazy);
            if (level > 3 && c.near && c.lazy == literal('Q')) {
                EXPECT_EQ(itemAt(items, at + 1), match(5, 26624));
            }
        }
    }
}

// "abcde", then n positions whose key equals that of "abc" but whose third byte differs
// ("acC": they fail the first quick test), then "abcde" again: the first copy is candidate
// n + 1 of the last one's search.
std::string collisionsBefore(unsigned n) {
    std::string s = "#abcde!";
    for (unsigned i = 0; i < n; ++i) s += "acC" + std::string{char(0xF0), char(0x80 + i)};
    return s + "Zabcde?";
}

TEST(Compressor, ChainBudgetCountsCandidatesInFastAndGroupsInLazyLevels) {
    const struct {
        int level;
        unsigned collisions;
        bool found;
    } cases[] = {
        {1, 3, true}, {1, 4, false},     // fast: at most 4 candidates, the head included
        {2, 7, true}, {2, 8, false},
        {4, 31, true}, {4, 32, false},   // lazy: 32 / 4 = 8 groups of four failures
        {5, 31, true}, {5, 32, false},
        {6, 63, true}, {6, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.collisions << " collisions");
        const std::string input = collisionsBefore(c.collisions);
        const size_t at = input.size() - 6;
        const Item got = itemAt(itemsOf(input, c.level), at);
        if (c.found) {
            EXPECT_EQ(got, match(5, unsigned(at - 1)));
        } else {
            EXPECT_NE(got, match(5, unsigned(at - 1)));
        }
    }
}

// At the last "Yabcde?xy..." a 9-byte match from the second copy is held back; at its 'a' the
// 16 bytes "abcde?xyLONGER12" match only the first copy, candidate n + 2 of that search.
std::string goodMatchThenCollisions(unsigned n) {
    std::string s = "#abcde?xyLONGER12-Yabcde?xy!!";
    for (unsigned i = 0; i < n; ++i) s += "acC" + std::string{char(0xF0), char(0x80 + i)};
    return s + "ZYabcde?xyLONGER12+";
}

TEST(Compressor, HeldBackMatchOfGoodLengthQuartersTheBudget) {
    const struct {
        int level;
        unsigned collisions;
        bool found;   // within a quarter of the level's groups
    } cases[] = {{5, 6, true}, {5, 7, false}, {6, 14, true}, {6, 15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.collisions << " collisions");
        const std::string input = goodMatchThenCollisions(c.collisions);
        const size_t at = input.size() - 17;
        const std::vector<Item> items = itemsOf(input, c.level);
        if (c.found) {
            EXPECT_EQ(itemAt(items, at - 1), literal('Y'));
            EXPECT_EQ(itemAt(items, at), match(16, unsigned(at - 1)));
        } else {
            EXPECT_EQ(itemAt(items, at - 1), match(9, unsigned(at - 1 - 18)));
        }
    }
}

TEST(Compressor, LargeInputAcrossTheSlideKeepsDistancesWithinTheLimit) {
    // A 20000-byte block repeated, so that matches reach back across every slide point.
    const std::string unit = randomBytes(20000, 3);
    std::string input;
    while (input.size() < 300000) input += unit;
    input += sampleText(5000, 4);
    for (int level : {1, 3, 4, 7, 9}) {
        for (int32_t md : {65276, 26624}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " -md " << md);
            EngineSwitches switches = oneBlock();
            switches.maxDistance = md;
            const Packed p = compressBytes(input, level, switches);
            EXPECT_EQ(p.inputCount, input.size());
            const std::vector<Item> items = singleBlockItems(p);
            EXPECT_EQ(replay(items), input);
            unsigned longest = 0;
            for (const Item& it : items) longest = std::max(longest, it.distance);
            EXPECT_LE(longest, unsigned(md));
            EXPECT_LT(p.bytes.size(), input.size() / 4);
        }
    }
}

TEST(Compressor, SameInputSameStaleWindowSameBytes) {
    const std::string input = sampleText(70000, 9) + randomBytes(3000, 1) + sampleText(100000, 9);
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const Packed first = compressBytes(input, level);
        const Packed second = compressBytes(input, level);
        EXPECT_EQ(first.bytes, second.bytes);
        EXPECT_LT(first.bytes.size(), input.size() / 2);
    }
}

// A run's engine keeps its window from one entry to the next, and engines share nothing: two
// engines fed the same entries in turn write the same bytes, whatever a third one did between.
TEST(Compressor, EnginesOwnTheirStateAndCarryTheWindowAcrossEntries) {
    const std::string first = sampleText(150000, 2);
    const std::string second = sampleText(4000, 5) + randomBytes(200, 6);
    for (int level : {1, 4, 9}) {
        SCOPED_TRACE(level);
        Packed a, b, other;
        const auto engineA = std::make_unique<Engine>(paramsFor(level, {}, &a));
        const auto engineB = std::make_unique<Engine>(paramsFor(level, {}, &b));
        const auto engineC = std::make_unique<Engine>(paramsFor(level, {}, &other));
        compressInto(*engineA, a, first, false);
        compressInto(*engineC, other, randomBytes(140000, 8), false);
        compressInto(*engineB, b, first, false);
        EXPECT_TRUE(a.bytes == b.bytes);
        a.bytes.clear();
        b.bytes.clear();
        compressInto(*engineA, a, second, false);
        compressInto(*engineC, other, randomBytes(1000, 9), false);
        compressInto(*engineB, b, second, false);
        EXPECT_TRUE(a.bytes == b.bytes);
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(a.inputCount, second.size());
    }
}

TEST(Compressor, ProgressIsReportedEveryProgressStepOfTheLevel) {
    const std::string input = randomBytes(10000, 7);   // literals only: one position per step
    const struct {
        int level;
        std::vector<uint32_t> consumed;
    } cases[] = {
        {7, {1, 4097, 8193}},
        {4, {1, 8193}},
        {1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(compressBytes(input, c.level).progress, c.consumed);
    }
}

TEST(Compressor, PackLevelOutsideOneToTenIsAnInternalError) {
    for (int level : {0, 11}) {
        EXPECT_EXIT(compressBytes("abc", level), testing::ExitedWithCode(2), "Internal PLOV error: bad pack level");
    }
}

}  // namespace

// pack/code_lengths_test.cpp - the length-limited canonical code builder.
#include "pack/code_lengths.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Code {
    unsigned root;
    std::vector<uint8_t> len;
    std::vector<uint32_t> code;
};

Code build(std::vector<uint32_t> counts) {
    const unsigned n = unsigned(counts.size());
    counts.resize(2 * n - 1);
    Code c{0, std::vector<uint8_t>(n), std::vector<uint32_t>(n)};
    c.root = buildHuffmanCode(n, counts.data(), c.len.data(), c.code.data());
    if (c.root >= n) {
        uint64_t sum = 0;
        for (unsigned i = 0; i < n; ++i) sum += counts[i];
        EXPECT_EQ(counts[c.root], sum) << "root weight is the symbol count";
    }
    return c;
}

// A complete prefix code of at most 16 bits, canonical: shorter codes first, one length's
// codes consecutive in symbol order.
void expectCompleteCanonical(const Code& c) {
    uint32_t kraft = 0;
    uint32_t next[18] = {};
    unsigned count[17] = {};
    for (uint8_t l : c.len) {
        ASSERT_LE(l, 16);
        if (l) kraft += 1u << (16 - l), ++count[l];
    }
    EXPECT_EQ(kraft, 1u << 16);
    for (unsigned d = 1; d <= 16; ++d) next[d + 1] = (next[d] + count[d]) << 1;
    for (size_t i = 0; i < c.len.size(); ++i) {
        if (c.len[i] == 0) continue;
        EXPECT_EQ(c.code[i], next[c.len[i]]++) << "symbol " << i;
        EXPECT_LT(c.code[i], 1u << c.len[i]) << "symbol " << i;
    }
}

TEST(CodeLengths, FewerThanTwoSymbolsGiveTheSymbolAndNoTree) {
    const Code none = build(std::vector<uint32_t>(19, 0));
    EXPECT_EQ(none.root, 0u);
    EXPECT_EQ(none.code[0], 0u);
    for (uint8_t l : none.len) EXPECT_EQ(l, 0);

    std::vector<uint32_t> one(510, 0);
    one[300] = 7;
    const Code single = build(one);
    EXPECT_EQ(single.root, 300u);
    EXPECT_EQ(single.code[300], 0u);
    for (uint8_t l : single.len) EXPECT_EQ(l, 0);
}

struct ExactCase {
    const char* name;
    std::vector<uint32_t> counts;
    std::vector<uint8_t> len;
    std::vector<uint32_t> code;
};

TEST(CodeLengths, ExactLengthsAndCodes) {
    const ExactCase cases[] = {
        {"two symbols", {0, 5, 0, 9}, {0, 1, 0, 1}, {0, 0, 0, 1}},
        {"two symbols, heavier first", {9, 5}, {1, 1}, {0, 1}},
        {"four equal weights", {3, 3, 3, 3}, {2, 2, 2, 2}, {0, 1, 2, 3}},
        // Five equal weights: the two leaves that leave the heap first (0, then 4, the last
        // one moved to the top) take the long codes, although 4 is not deepest in the tree.
        {"five equal weights", {1, 1, 1, 1, 1}, {3, 2, 2, 2, 3}, {6, 0, 1, 2, 7}},
        {"skewed", {1, 1, 2, 4, 8}, {4, 4, 3, 2, 1}, {14, 15, 6, 2, 0}},
        // Ties in heaps of even and odd size, where a slot has a left child only, and absent
        // symbols among them: which equal weight leaves first decides every length here.
        {"six equal weights", {1, 1, 1, 1, 1, 1}, {3, 3, 2, 2, 3, 3}, {4, 5, 0, 1, 6, 7}},
        {"seven equal weights", {1, 1, 1, 1, 1, 1, 1}, {3, 3, 2, 3, 3, 3, 3}, {2, 3, 0, 4, 5, 6, 7}},
        {"ties of two weights", {2, 1, 1, 2, 1, 1, 2}, {3, 3, 3, 2, 3, 3, 3}, {2, 3, 4, 0, 5, 6, 7}},
        {"ties among gaps", {0, 3, 1, 0, 1, 3, 2, 2, 0, 1}, {0, 2, 4, 0, 3, 2, 3, 3, 0, 4},
         {0, 0, 14, 0, 4, 1, 5, 6, 0, 15}},
        {"pairs of weights", {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 1}, {3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 4},
         {0, 1, 2, 3, 4, 5, 12, 13, 30, 31, 14}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Code got = build(c.counts);
        EXPECT_GE(got.root, c.counts.size());
        EXPECT_EQ(got.len, c.len);
        for (size_t i = 0; i < c.len.size(); ++i) {
            if (c.len[i]) {
                EXPECT_EQ(got.code[i], c.code[i]) << "symbol " << i;
            }
        }
    }
}

TEST(CodeLengths, FibonacciWeightsStayWithin16BitsAndComplete) {
    for (unsigned n : {20u, 30u, 40u}) {
        SCOPED_TRACE(n);
        std::vector<uint32_t> counts(n);
        counts[0] = counts[1] = 1;
        for (unsigned i = 2; i < n; ++i) counts[i] = counts[i - 1] + counts[i - 2];
        const Code c = build(counts);
        for (uint8_t l : c.len) EXPECT_GE(l, 1);
        expectCompleteCanonical(c);
        EXPECT_EQ(c.len[n - 1], 1);   // the heaviest keeps the shortest code
    }
}

TEST(CodeLengths, RandomCountsGiveCompleteCodesOverTheLargestAlphabet) {
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint32_t> counts(510);
        const unsigned spread = 1u << (rng() % 20);
        for (uint32_t& f : counts) f = rng() % 3 == 0 ? 0 : rng() % spread + 1;
        counts[rng() % 510] = 1;
        counts[rng() % 510] = 1;
        const Code c = build(counts);
        for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(c.len[i] != 0, counts[i] != 0) << i;
        expectCompleteCanonical(c);
    }
}

}  // namespace

// pack/match_finder_test.cpp - the match search against a plain walk of the same chains: one
// candidate at a time, each compared byte by byte, the budget rules written out.
#include "pack/match_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack/levels.h"
#include "tests/support/test_support.h"

namespace {

struct Found {
    unsigned len;
    uint32_t pos;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) { return out << f.len << " at " << f.pos; }

// The search as its rules say, over the chain entries insertPosition wrote: candidates in chain
// order (the head, then four from the entry of every fourth), none at or below the limit past
// the head; test 1 compares the byte at best; a longer match is the nearest of its length.
Found plainSearch(const MatchFinder& mf, uint32_t head, bool perGroup) {
    const uint8_t* const scan = mf.window + mf.curPos;
    const int32_t limit = int32_t(mf.curPos >= mf.maxDistance ? mf.curPos - mf.maxDistance : 0);
    unsigned budget = mf.pendingLen >= mf.goodLen ? mf.chainLimit / 4 : mf.chainLimit;
    Found found{mf.pendingLen, mf.matchPos};
    unsigned failures = 0;
    const auto examine = [&](int32_t q) {   // true: the search ends
        const uint8_t* const match = mf.window + q;
        const bool passes = match[found.len] == scan[found.len];
        unsigned len = 0;
        while (len < LONGEST_MATCH && match[len] == scan[len]) ++len;
        if (len > found.len) {
            found = {len, uint32_t(q)};
            if (len >= mf.niceLen) return true;
        }
        if (!perGroup) return --budget == 0;
        if (passes || ++failures == 4) {
            failures = 0;
            return --budget == 0;
        }
        return false;
    };
    int32_t last = int32_t(head);
    if (examine(last)) return found;
    for (;;) {
        const uint64_t entry = mf.chainLinks[uint32_t(last) & CHAIN_MASK];
        for (unsigned i = 0; i < CHAIN_STEPS; ++i) {
            const int32_t q = last - int32_t(entry >> 16 * i & 0xFFFF);
            if (q <= limit || examine(q)) return found;
        }
        last -= int32_t(entry >> 48);
    }
}

// Indexes every position of input and, at every step-th, searches with each level's row and
// each length to beat, comparing with plainSearch. Returns the number of searches.
unsigned compareSearches(const std::string& input, unsigned step, uint32_t maxDistance) {
    auto mf = std::make_unique<MatchFinder>();
    EXPECT_LE(input.size() + LONGEST_MATCH, WINDOW_SIZE);
    std::memcpy(mf->window, input.data(), input.size());
    mf->hashKey = ((uint32_t(mf->window[0]) << KEY_SHIFT) ^ mf->window[1]) & KEY_MASK;
    mf->maxDistance = maxDistance;
    unsigned searches = 0;
    for (uint32_t s = 0; s + LONGEST_MATCH < input.size(); ++s) {
        const uint32_t head = insertPosition(*mf, s);
        if (s % step != 0 || head == 0 || s - head > maxDistance) continue;
        mf->curPos = s;
        for (int level = 1; level <= MAX_PACK_LEVEL; ++level) {
            const LevelConfig& row = LEVEL_TABLE[level];
            const bool lazy = level > LAST_GREEDY_LEVEL;
            mf->goodLen = row.goodLen;
            mf->niceLen = row.niceLen;
            mf->chainLimit = lazy ? row.chainLimit >> 2 : row.chainLimit;
            for (unsigned pending : {2u, 3u, 6u, 7u, 8u, 9u, 15u, 16u, 40u, 255u}) {
                if (pending >= mf->niceLen || (lazy && pending >= row.lazyLimit)) continue;
                mf->pendingLen = pending;
                mf->matchPos = 7;   // kept when nothing longer is found
                const Found want = plainSearch(*mf, head, lazy);
                const unsigned len = lazy ? findMatchLazy(*mf, head) : findMatchFast(*mf, head);
                const Found got{len, mf->matchPos};
                if (got != want) {
                    ADD_FAILURE() << "position " << s << ", level " << level << ", length to beat " << pending
                                  << ": " << got << " instead of " << want;
                    return searches;
                }
                ++searches;
            }
        }
    }
    return searches;
}

// 8-bit speech-like samples: stretches of near silence (128, now and then one off) between
// tones with a little noise. The silence makes long chains whose candidates mostly agree on
// the byte a search tests first, while few are longer.
std::string soundLike(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        const double t = double(i);
        int v = 128;
        if (i / 2000 % 2 == 0) {
            v += random() % 4 == 0 ? int(random() % 3) - 1 : 0;
        } else {
            v += int(30 * std::sin(t / 9) + 12 * std::sin(t / 31)) + int(random() % 5);
        }
        s += char(uint8_t(v));
    }
    return s;
}

// Repeats of a unit with a byte changed here and there: matches of every length up to the
// longest, so that searches end at the length that is good enough.
std::string mutatedRepeats(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::string unit = testing_support::sampleText(300, seed);
    std::string s;
    while (s.size() < size) s += unit;
    s.resize(size);
    for (size_t i = 0; i < size / 150; ++i) s[random() % size] = char(random());
    return s;
}

std::string fewSymbols(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s;
    for (size_t i = 0; i < size; ++i) s += "acgt"[random() % 4];
    return s;
}

TEST(MatchFinder, SearchFindsWhatAPlainWalkOfTheChainsFinds) {
    const struct {
        const char* name;
        std::string input;
        unsigned step;
        uint32_t maxDistance;
    } cases[] = {
        {"sound", soundLike(40000, 1), 7, MAX_DISTANCE_LIMIT},
        {"sound, -md 1000", soundLike(40000, 2), 37, 1000},
        {"text", testing_support::sampleText(40000, 3), 13, MAX_DISTANCE_LIMIT},
        {"repeats", mutatedRepeats(40000, 4), 17, MAX_DISTANCE_LIMIT},
        {"four symbols", fewSymbols(30000, 5), 29, 300},
        // Past 65536 positions: the distances saturate and old entries are reused.
        {"sound beyond the reach", soundLike(100000, 6), 211, MAX_DISTANCE_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(compareSearches(c.input, c.step, c.maxDistance), 10000u);
    }
}

// The four-candidate compare, with and without vector registers, against its definition.
TEST(MatchFinder, EntryTestAgreesWithTheBytes) {
    std::mt19937 random(11);
    uint8_t bytes[64 + 8];
    for (int round = 0; round < 20000; ++round) {
        // Few distinct byte values, so that all outcomes occur.
        for (uint8_t& b : bytes) b = uint8_t(random() % (round % 3 == 0 ? 2 : 4));
        const unsigned best = 2 + unsigned(random()) % 20;
        const unsigned o = best >= 7 ? best - 7 : 0;
        const uint8_t* const scan = bytes + 64 - 24;
        const uint8_t* const p[CHAIN_STEPS] = {bytes + random() % 40, bytes + random() % 40,
                                               bytes + random() % 40, bytes + random() % 40};
        unsigned passes = 0, longer = 0;
        for (unsigned i = 0; i < CHAIN_STEPS; ++i) {
            if (p[i][best] == scan[best]) passes |= 1u << i;
            if (std::memcmp(p[i] + o, scan + o, best + 1 - o) == 0) longer |= 1u << matchSearch::LONGER_STRIDE * i;
        }
        uint64_t scanWord;
        std::memcpy(&scanWord, scan + o, 8);
        const unsigned drop = 8 * (o + 7 - best);
        const uint8_t* const shifted[CHAIN_STEPS] = {p[0] + o, p[1] + o, p[2] + o, p[3] + o};
        for (const matchSearch::EntryTest got :
             {matchSearch::testEntry(matchSearch::entryAim(scanWord, drop), shifted),
              matchSearch::testEntryWords(scanWord, drop, shifted)}) {
            ASSERT_EQ(got.passes, passes) << "round " << round;
            ASSERT_EQ(got.longer, longer) << "round " << round;
        }
    }
}

}  // namespace

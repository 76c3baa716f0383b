// pack/match_finder.h - the sliding window and its hash-chain match search.
#pragma once

#include <cstdint>

#include "pack/block_encoder.h"

inline constexpr unsigned REFILL_MARGIN = LONGEST_MATCH + SHORTEST_MATCH + 1;  // 260
inline constexpr unsigned KEY_BITS = 15;
inline constexpr unsigned KEY_SHIFT = 5;        // a key depends on the last three bytes
inline constexpr uint32_t KEY_MASK = (1u << KEY_BITS) - 1;
inline constexpr uint32_t WINDOW_SIZE = 131072; // two halves
inline constexpr uint32_t SLIDE_SIZE = 65536;   // the window slides by its lower half
inline constexpr uint32_t CHAIN_SIZE = 65536;
inline constexpr uint32_t CHAIN_MASK = CHAIN_SIZE - 1;
inline constexpr uint32_t WINDOW_MARGIN = 512;  // reads past the input stay inside
inline constexpr uint32_t MAX_DISTANCE_LIMIT = SLIDE_SIZE - REFILL_MARGIN;   // 65276

static_assert(REFILL_MARGIN == LONGEST_MATCH + SHORTEST_MATCH + 1);
static_assert(MAX_DISTANCE_LIMIT == 65276);

struct MatchFinder {
    uint8_t window[WINDOW_SIZE + WINDOW_MARGIN]; // static: never cleared between entries
    uint32_t hashHeads[1u << KEY_BITS];   // newest position per key; 0 = none
    uint32_t chainLinks[CHAIN_SIZE];      // at pos & CHAIN_MASK: older position, same key; 0 = end
    uint32_t hashKey;                     // rolling key of the last two bytes fed
    uint32_t curPos;                      // current position in the window
    uint32_t bytesAhead;                  // valid input bytes from curPos on
    bool inputDone;                       // the input reader returned 0
    uint32_t matchPos;                    // start of the best match of the last search
    unsigned pendingLen;                  // a match must be longer than this to count
    uint32_t nextProgressMark;            // position of the parser's next progress report
    // Loaded per entry from the level table.
    unsigned goodLen;                     // when pendingLen reaches this, the budget is quartered
    unsigned niceLen;                     // a match this long ends the search
    unsigned chainLimit;                  // the search budget
    uint32_t maxDistance;                 // -md: no match source further back
};

extern MatchFinder matchFinder;

// Starts an entry: clears the heads, reads the first part of the input through readInput and
// forms the key of the first two bytes. The level parameters must be loaded.
void startWindow();

// Slides the window when at most REFILL_MARGIN bytes are free at its end, then reads more input.
void refillWindow();

// Indexes position s (its key is completed with window[s + 2]); returns the previous head of
// that key, the first match candidate (0: none).
inline uint32_t insertPosition(uint32_t s) {
    MatchFinder& mf = matchFinder;
    mf.hashKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[s + 2]) & KEY_MASK;
    const uint32_t head = mf.hashHeads[mf.hashKey];
    mf.chainLinks[s & CHAIN_MASK] = head;
    mf.hashHeads[mf.hashKey] = s;
    return head;
}

// Restarts the key at position s without indexing anything (after a skipped long match).
inline void restartKey(uint32_t s) {
    MatchFinder& mf = matchFinder;
    mf.hashKey = ((uint32_t(mf.window[s]) << KEY_SHIFT) ^ mf.window[s + 1]) & KEY_MASK;
}

// IN:  candidate != 0 and curPos - candidate <= maxDistance (the caller tested the head).
// OUT: the best length found, at least pendingLen and at most LONGEST_MATCH; matchPos is set
//      when a longer match was found. The caller clamps the length to bytesAhead.
// findMatchFast (levels 1-3) examines at most chainLimit candidates; findMatchLazy (levels
// 4-9) takes candidates in groups of up to four, the first group free and each later one at
// one unit of the budget.
unsigned findMatchFast(uint32_t candidate);
unsigned findMatchLazy(uint32_t candidate);

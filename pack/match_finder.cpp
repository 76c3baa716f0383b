// pack/match_finder.cpp - LZ77 match search over a 128 KB window with hash chains.
//
// Position s is indexed by a 15-bit key of window[s..s+2]: hashHeads[key] is the newest
// position with that key, chainLinks[s & CHAIN_MASK] the one before it. A chain lists the
// candidates nearest first, so the first match of a length found is also the cheapest to code.
// Nothing is ever deleted from a chain: a walk stops at a candidate maxDistance or more back,
// or at 0, which is why position 0 is never a match source.
//
// Sliding: the window holds two halves of 64 KB. When at most REFILL_MARGIN bytes are free
// behind the input, the upper half is copied onto the lower one and every stored position is
// lowered by 65536 (positions that fall to 0 or below become "none"). The chain index is the
// position masked to 16 bits, so the chain table itself does not move. After a slide at least
// 65016 bytes of history remain, and maxDistance (at most 65276 = 65536 - REFILL_MARGIN) keeps
// a walk away from chain entries that were already reused for newer positions.
//
// The window is static and never cleared: near the end of the input the search and the last
// keys read bytes an earlier entry left behind. They can decide which candidate wins, but no
// match ever covers them, because the parser clamps every length to bytesAhead.
#include "pack/match_finder.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "pack/input_reader.h"
#include "profile.h"

MatchFinder matchFinder;

namespace {

static_assert(std::endian::native == std::endian::little, "matchLength counts bytes from the low end");
static_assert(profile::windowReadSize <= WINDOW_SIZE);
// The search reads up to LONGEST_MATCH bytes (and 8-byte words) past a position.
static_assert(WINDOW_MARGIN >= LONGEST_MATCH + 8);

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Leading equal bytes of a and b, which agree on their first two; at most LONGEST_MATCH.
inline unsigned matchLength(const uint8_t* a, const uint8_t* b) {
    unsigned i = 2;
    for (; i + 8 <= LONGEST_MATCH; i += 8) {
        const uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff != 0) return i + unsigned(std::countr_zero(diff)) / 8;
    }
    while (i < LONGEST_MATCH && a[i] == b[i]) ++i;
    return i;
}

inline uint32_t rebase(uint32_t position) { return position > SLIDE_SIZE ? position - SLIDE_SIZE : 0; }

void slideWindow() {
    MatchFinder& mf = matchFinder;
    std::memcpy(mf.window, mf.window + SLIDE_SIZE, SLIDE_SIZE);
    mf.matchPos -= SLIDE_SIZE;
    mf.curPos -= SLIDE_SIZE;
    mf.nextProgressMark -= SLIDE_SIZE;
        for (uint32_t& head : mf.hashHeads) head = rebase(head);
    // The chain entries hold distances, which a slide leaves valid (see insertPosition).
}

enum class Budget { perCandidate, perGroup };

// One search; the two budget rules are the only difference between the levels' searches.
template <Budget rule>
inline unsigned findMatch(uint32_t candidate) {
    MatchFinder& mf = matchFinder;
    const uint8_t* const window = mf.window;
    const uint64_t* const links = mf.chainLinks;
    const uint8_t* const scan = window + mf.curPos;
    const uint16_t scanStart = load16(scan);
    const unsigned niceLen = mf.niceLen;
    // A candidate at or below limit lies maxDistance or more back. The head is not tested:
    // the caller allows it to be exactly maxDistance back.
    const int32_t limit = int32_t(mf.curPos >= mf.maxDistance ? mf.curPos - mf.maxDistance : 0);
    unsigned budget = mf.pendingLen >= mf.goodLen ? mf.chainLimit >> 2 : mf.chainLimit;
    unsigned best = mf.pendingLen;
    unsigned failures = 0;   // perGroup: candidates of the current group that failed test 1
    assert(candidate != 0 && candidate < mf.curPos && budget > 0);
    assert(best < LONGEST_MATCH && best < niceLen);

    // Tests candidate q and charges it to the budget; true ends the search.
    // Invariant: matchPos is the nearest candidate seen whose match has exactly best bytes.
    const auto examine = [&](int32_t q) {
        const uint8_t* const match = window + q;
        bool groupEnds = false;
        if (match[best] == scan[best]) {                  // fails most often: test first
            if (load16(match) == scanStart && match[best - 1] == scan[best - 1]) {
                const unsigned len = matchLength(scan, match);
                if (len > best) {                         // strictly: the nearer wins ties
                    mf.matchPos = uint32_t(q);
                    best = len;
                    if (best >= niceLen) return true;
                }
            }
            groupEnds = true;   // a group ends at its first candidate that passes test 1
        } else {
            groupEnds = ++failures == 4;   // or after its fourth failure
        }
        if constexpr (rule == Budget::perCandidate) {
            return --budget == 0;                          // every candidate costs a unit
        } else {
            if (!groupEnds) return false;
            failures = 0;
            return --budget == 0;   // each later group costs a unit before it starts
        }
    };

    // The walk takes the candidates four at a time from the chain entry of the last one; the
    // entry of the next four is loaded before these are tested, so the chain's memory latency
    // is paid once per four candidates. A position at or below limit ends the walk.
    int32_t q = int32_t(candidate);
    uint64_t next = links[candidate & CHAIN_MASK];
    if (examine(q)) return best;
    for (;;) {
        const uint64_t steps = next;
        const int32_t q1 = q - int32_t(steps & 0xFFFF);
        const int32_t q2 = q - int32_t(steps >> 16 & 0xFFFF);
        const int32_t q3 = q - int32_t(steps >> 32 & 0xFFFF);
        q -= int32_t(steps >> 48);
        next = links[uint32_t(q) & CHAIN_MASK];   // stale when q is out of reach; then unused
        if (q1 <= limit || examine(q1)) return best;
        if (q2 <= limit || examine(q2)) return best;
        if (q3 <= limit || examine(q3)) return best;
        if (q <= limit || examine(q)) return best;
    }
}

}  // namespace

void startWindow() {
    MatchFinder& mf = matchFinder;
    std::memset(mf.hashHeads, 0, sizeof mf.hashHeads);
    mf.curPos = 0;
    mf.matchPos = 0;
    mf.bytesAhead = readInput(mf.window, profile::windowReadSize);
    if (mf.bytesAhead == 0) {
        mf.inputDone = true;
        return;
    }
    mf.inputDone = false;
    while (mf.bytesAhead < REFILL_MARGIN && !mf.inputDone) refillWindow();
    mf.hashKey = 0;
    mf.hashKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[0]) & KEY_MASK;
    mf.hashKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[1]) & KEY_MASK;
}

void refillWindow() {
    MatchFinder& mf = matchFinder;
    uint32_t free = WINDOW_SIZE - mf.bytesAhead - mf.curPos;
    if (free <= REFILL_MARGIN) {
        slideWindow();
        free += SLIDE_SIZE;
    }
    const uint32_t got = readInput(mf.window + mf.curPos + mf.bytesAhead, free);
    if (got == 0) {
        mf.inputDone = true;
    } else {
        mf.bytesAhead += got;
    }
}

unsigned findMatchFast(uint32_t candidate) { return findMatch<Budget::perCandidate>(candidate); }
unsigned findMatchLazy(uint32_t candidate) { return findMatch<Budget::perGroup>(candidate); }

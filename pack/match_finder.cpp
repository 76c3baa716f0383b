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
    static_assert((1u << KEY_BITS) % 16 == 0 && CHAIN_SIZE % 16 == 0);
    for (uint32_t& head : mf.hashHeads) head = rebase(head);
    for (uint32_t& link : mf.chainLinks) link = rebase(link);
    mf.chainLinks[0] = 0;
}

enum class Budget { perCandidate, perGroup };

// One search; the two budget rules are the only difference between the levels' searches.
template <Budget rule>
inline unsigned findMatch(uint32_t candidate) {
    MatchFinder& mf = matchFinder;
    const uint8_t* const window = mf.window;
    const uint32_t* const links = mf.chainLinks;
    const uint8_t* const scan = window + mf.curPos;
    const uint16_t scanStart = load16(scan);
    const unsigned niceLen = mf.niceLen;
    // A candidate at or below limit lies maxDistance or more back. The head is not tested:
    // the caller allows it to be exactly maxDistance back.
    const uint32_t limit = mf.curPos >= mf.maxDistance ? mf.curPos - mf.maxDistance : 0;
    unsigned budget = mf.pendingLen >= mf.goodLen ? mf.chainLimit >> 2 : mf.chainLimit;
    unsigned best = mf.pendingLen;
    assert(candidate != 0 && candidate < mf.curPos && budget > 0);
    assert(best < LONGEST_MATCH && best < niceLen);
    // Invariant: matchPos is the nearest candidate seen whose match has exactly best bytes.
    uint32_t q = candidate;
    for (;;) {
        if constexpr (rule == Budget::perCandidate) {
            const uint8_t* const match = window + q;
            if (match[best] == scan[best]                 // fails most often: test first
                && load16(match) == scanStart && match[best - 1] == scan[best - 1]) {
                const unsigned len = matchLength(scan, match);
                if (len > best) {                         // strictly: the nearer wins ties
                    mf.matchPos = q;
                    best = len;
                    if (best >= niceLen) return best;
                }
            }
            q = links[q & CHAIN_MASK];
            if (q <= limit || --budget == 0) return best;
        } else {
            // A group: up to four candidates that fail the first test, ended early by the
            // first candidate that passes it.
            for (unsigned failures = 0;;) {
                const uint8_t* const match = window + q;
                if (match[best] == scan[best]) {
                    if (load16(match) == scanStart && match[best - 1] == scan[best - 1]) {
                        const unsigned len = matchLength(scan, match);
                        if (len > best) {
                            mf.matchPos = q;
                            best = len;
                            if (best >= niceLen) return best;
                        }
                    }
                    q = links[q & CHAIN_MASK];
                    if (q <= limit) return best;
                    break;
                }
                q = links[q & CHAIN_MASK];
                if (q <= limit) return best;
                if (++failures == 4) break;
            }
            if (--budget == 0) return best;   // each later group costs a unit before it starts
        }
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

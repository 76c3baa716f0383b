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
// The window is zero at first and never cleared: near the end of the input the search and the last
// keys read bytes an earlier entry left behind. They can decide which candidate wins, but no
// match ever covers them, because the parser clamps every length to bytesAhead.
#include "pack/match_finder.h"

#include <cassert>
#include <cstring>

#include "pack/input_reader.h"
#include "profile.h"

namespace {

static_assert(profile::windowReadSize <= WINDOW_SIZE);

inline uint32_t rebase(uint32_t position) { return position > SLIDE_SIZE ? position - SLIDE_SIZE : 0; }

void slideWindow(MatchFinder& mf) {
    std::memcpy(mf.window, mf.window + SLIDE_SIZE, SLIDE_SIZE);
    mf.matchPos -= SLIDE_SIZE;
    mf.curPos -= SLIDE_SIZE;
    mf.nextProgressMark -= SLIDE_SIZE;
    mf.windowBase += SLIDE_SIZE;
    ++mf.slides;
    for (uint32_t& head : mf.hashHeads) head = rebase(head);
    // The chain entries hold distances, which a slide leaves valid (see insertPosition).
}

// The input has ended: a replayed entry gets the window bytes the run left past its end.
void endInput(MatchFinder& mf, const InputReader& input) {
    mf.inputDone = true;
    if (input.windowTail != nullptr)
        std::memcpy(mf.window + mf.curPos + mf.bytesAhead, input.windowTail, STALE_TAIL);
}

// startWindow without clearing the heads.
void fillWindow(MatchFinder& mf, InputReader& input) {
    mf.curPos = 0;
    mf.matchPos = 0;
    mf.windowBase = 0;
    mf.bytesAhead = readInput(input, mf.window, profile::windowReadSize);
    if (mf.bytesAhead == 0) {
        endInput(mf, input);
        return;
    }
    mf.inputDone = false;
    while (mf.bytesAhead < REFILL_MARGIN && !mf.inputDone) refillWindow(mf, input);
    mf.hashKey = 0;
    mf.hashKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[0]) & KEY_MASK;
    mf.hashKey = ((mf.hashKey << KEY_SHIFT) ^ mf.window[1]) & KEY_MASK;
}

}  // namespace

void startWindow(MatchFinder& mf, InputReader& input) {
    const uint32_t used = mf.headsUsedEnd;
    if (used <= CLEAR_BY_KEY_LIMIT) {
        const uint8_t* const w = mf.window;
        for (uint32_t s = 0; s < used; ++s)
            mf.hashHeads[((uint32_t(w[s]) << 2 * KEY_SHIFT) ^ (uint32_t(w[s + 1]) << KEY_SHIFT) ^ w[s + 2]) & KEY_MASK] = 0;
    } else {
        std::memset(mf.hashHeads, 0, sizeof mf.hashHeads);
    }
    mf.headsUsedEnd = HEADS_UNKNOWN;   // until compressEntry knows better
    fillWindow(mf, input);
}

void refillWindow(MatchFinder& mf, InputReader& input) {
    uint32_t free = WINDOW_SIZE - mf.bytesAhead - mf.curPos;
    if (free <= REFILL_MARGIN) {
        slideWindow(mf);
        free += SLIDE_SIZE;
    }
    const uint32_t got = readInput(input, mf.window + mf.curPos + mf.bytesAhead, free);
    if (got == 0) {
        endInput(mf, input);
    } else {
        mf.bytesAhead += got;
    }
}


void replayWindow(MatchFinder& mf, InputReader& input) {
    replayStart(mf, input);
    while (replayNextRead(mf, input)) {}
}

void replayStart(MatchFinder& mf, InputReader& input) {
    // No search runs, so the heads may hold anything: the next startWindow clears them all,
    // since the window no longer holds the bytes they were indexed by.
    mf.headsUsedEnd = HEADS_UNKNOWN;
    fillWindow(mf, input);
}

bool replayNextRead(MatchFinder& mf, InputReader& input) {
    if (mf.inputDone) return false;
    // Which reads and slides happen depends only on where the input ends in the window, not
    // on how the parser steps through it: stand just before that end, as the parser does when
    // it asks for more.
    mf.curPos += mf.bytesAhead - 1;
    mf.bytesAhead = 1;
    refillWindow(mf, input);
    return !mf.inputDone;
}

void startWindowAt(MatchFinder& mf, InputReader& input, uint32_t curPos, uint32_t windowBase) {
    assert(curPos < WINDOW_SIZE);
    std::memset(mf.hashHeads, 0, sizeof mf.hashHeads);
    mf.headsUsedEnd = HEADS_UNKNOWN;
    mf.curPos = curPos;
    mf.matchPos = 0;
    mf.windowBase = windowBase;
    mf.inputDone = false;
    mf.bytesAhead = readInput(input, mf.window + curPos, WINDOW_SIZE - curPos);
    if (mf.bytesAhead == 0) endInput(mf, input);
    while (mf.bytesAhead < REFILL_MARGIN && !mf.inputDone) refillWindow(mf, input);
    restartKey(mf, curPos);
}

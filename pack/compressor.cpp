// pack/compressor.cpp - the parsing loops: the input becomes literals and matches.
//
// Levels 1-3 parse greedily: the longest match found at a position is taken at once. Matches
// up to lazyLimit bytes have every position they cover indexed; longer ones are skipped over,
// which is where the fast levels save their time on long repeats.
//
// Levels 4-9 parse lazily: a match found at p is held back while the search at p + 1 runs. It
// is emitted only if p + 1 does not find a longer one; otherwise the byte at p goes out as a
// literal and the longer match is held back in turn (ties keep the earlier match). No search
// runs while the held-back match already reaches lazyLimit, and a 3-byte match further back
// than farDistance is not worth its position code, so it counts as none.
#include "pack/compressor.h"

#include <cassert>

#include "front/messages.h"
#include "front/progress.h"
#include "front/run_settings.h"
#include "pack/input_reader.h"
#include "pack/levels.h"
#include "pack/match_finder.h"

namespace {

struct ParserState {
    unsigned lazyLimit;
    uint32_t farDistance;     // -mf: lazy levels only
    uint32_t progressStep;
    uint32_t progressTotal;   // the entry's recorded size, for the percent display
};

ParserState parser;

void loadLevel(int level) {
    if (level < 1 || level > MAX_PACK_LEVEL) internalError("bad pack level");
    const LevelConfig& row = LEVEL_TABLE[level];
    MatchFinder& mf = matchFinder;
    mf.goodLen = row.goodLen;
    mf.niceLen = row.niceLen;
    mf.chainLimit = level > LAST_GREEDY_LEVEL ? row.chainLimit >> 2 : row.chainLimit;
    parser.lazyLimit = row.lazyLimit;
    parser.progressStep = PROGRESS_STEP[level];
    // The command line keeps -md within 1-65276; a larger distance would reach chain entries
    // that were already reused for newer positions.
    const uint32_t md = uint32_t(settings.maxDistance);
    mf.maxDistance = md == 0 || md > MAX_DISTANCE_LIMIT ? MAX_DISTANCE_LIMIT : md;
    parser.farDistance = uint32_t(settings.farDistance);
    mf.nextProgressMark = 0;
    startWindow();
}

// After every step of both loops.
inline void refillAndReport() {
    MatchFinder& mf = matchFinder;
    while (mf.bytesAhead < REFILL_MARGIN && !mf.inputDone) refillWindow();
    if (mf.curPos >= mf.nextProgressMark) {
        const uint32_t mark = mf.curPos + parser.progressStep;
        mf.nextProgressMark = mark < mf.curPos ? 0xFFFFFFFF : mark;
        updatePercent(inputByteCount - mf.bytesAhead, parser.progressTotal);
    }
}

void parseGreedy() {
    MatchFinder& mf = matchFinder;
    const unsigned lazyLimit = parser.lazyLimit;
    mf.pendingLen = SHORTEST_MATCH - 1;   // stays: every match must be at least 3 long
    unsigned len = 0;
    while (mf.bytesAhead != 0) {
        const uint32_t head = insertPosition(mf.curPos);
        prefetchNextHead(mf.curPos);
        if (head != 0 && mf.curPos - head <= mf.maxDistance) {
            len = findMatchFast(head);
            if (len > mf.bytesAhead) len = mf.bytesAhead;
        }
        if (len < SHORTEST_MATCH) {
            recordItem(mf.window[mf.curPos], 0);
            --mf.bytesAhead;
            ++mf.curPos;
        } else {
            recordItem(len + 253, mf.curPos - mf.matchPos - 1);
            mf.bytesAhead -= len;
            if (len <= lazyLimit) {
                for (uint32_t p = mf.curPos + 1, end = mf.curPos + len; p < end; ++p) insertPosition(p);
                mf.curPos += len;
            } else {
                mf.curPos += len;
                restartKey(mf.curPos);
            }
            len = 0;
        }
        refillAndReport();
    }
}

void parseLazy() {
    MatchFinder& mf = matchFinder;
    const unsigned lazyLimit = parser.lazyLimit;
    const uint32_t farDistance = parser.farDistance;
    unsigned len = SHORTEST_MATCH - 1;
    bool literalPending = false;   // the byte before curPos has not been emitted yet
    while (mf.bytesAhead != 0) {
        const uint32_t prevStart = mf.matchPos;
        const unsigned pendingLen = len;   // the match found at the previous position, or 2
        mf.pendingLen = pendingLen;
        const uint32_t head = insertPosition(mf.curPos);
        prefetchNextHead(mf.curPos);
        len = SHORTEST_MATCH - 1;
        if (head != 0 && pendingLen < lazyLimit && mf.curPos - head <= mf.maxDistance) {
            len = findMatchLazy(head);
            if (len > mf.bytesAhead) len = mf.bytesAhead;
            if (len == SHORTEST_MATCH && mf.curPos - mf.matchPos > farDistance) len = SHORTEST_MATCH - 1;
        }
        if (pendingLen >= SHORTEST_MATCH && len <= pendingLen) {
            // The held-back match starts at curPos - 1; its first two positions are indexed.
            recordItem(pendingLen + 253, mf.curPos - prevStart - 2);
            mf.bytesAhead -= pendingLen - 1;
            for (uint32_t p = mf.curPos + 1, end = mf.curPos + pendingLen - 1; p < end; ++p) insertPosition(p);
            mf.curPos += pendingLen - 1;
            literalPending = false;
            len = SHORTEST_MATCH - 1;
        } else if (literalPending) {
            recordItem(mf.window[mf.curPos - 1], 0);
            --mf.bytesAhead;
            ++mf.curPos;
        } else {
            literalPending = true;
            --mf.bytesAhead;
            ++mf.curPos;
        }
        refillAndReport();
    }
    if (literalPending) recordItem(mf.window[mf.curPos - 1], 0);
}

}  // namespace

void compressInput(int level, uint32_t archivePosition, uint32_t progressTotal, PackedSink sink) {
    parser.progressTotal = progressTotal;
    loadLevel(level);
    startEncoding(archivePosition, sink);
    if (level <= LAST_GREEDY_LEVEL) {
        parseGreedy();
    } else {
        parseLazy();
    }
    finishEncoding();
}

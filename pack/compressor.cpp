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
#include <cassert>
#include <cstdlib>

#include "base/messages.h"
#include "pack/engine.h"
#include "pack/levels.h"
#include "pack/optimal_parse.h"
#include "pack/split_entry.h"

Engine::Engine(const EngineParams& values) : params(values) {
    const int level = params.level;
    if (level < 1 || level > OPTIMAL_LEVEL) internalError("bad pack level");
    // Level 10 parses with a finder of its own; the window keeps the reads of level 9.
    const LevelConfig& row = LEVEL_TABLE[level == OPTIMAL_LEVEL ? MAX_PACK_LEVEL : level];
    MatchFinder& mf = finder;
    mf.goodLen = row.goodLen;
    mf.niceLen = row.niceLen;
    mf.chainLimit = level > LAST_GREEDY_LEVEL ? row.chainLimit >> 2 : row.chainLimit;
    lazyLimit = row.lazyLimit;
    progressStep = PROGRESS_STEP[level == OPTIMAL_LEVEL ? MAX_PACK_LEVEL : level];
    // The command line keeps -md within 1-65276; a larger distance would reach chain entries
    // that were already reused for newer positions.
    const uint32_t md = params.maxDistance;
    mf.maxDistance = md == 0 || md > MAX_DISTANCE_LIMIT ? MAX_DISTANCE_LIMIT : md;
    input.soundFilter = params.soundFilter;

    assert(params.itemBufferSize >= MIN_ITEM_BUFFER);
    const uint32_t itemBytes = level == OPTIMAL_LEVEL ? OPTIMAL_ITEM_BUFFER : params.itemBufferSize;
    encoder.itemBuffer = static_cast<uint8_t*>(allocOrDie(itemBytes));
    encoder.itemBufferSize = itemBytes;
    encoder.bits.sink = params.sink;
}

Engine::~Engine() { std::free(encoder.itemBuffer); }

namespace {

// After every step of both loops.
inline void refillAndReport(Engine& engine) {
    MatchFinder& mf = engine.finder;
    while (mf.bytesAhead < REFILL_MARGIN && !mf.inputDone) refillWindow(mf, engine.input);
    if (mf.curPos >= mf.nextProgressMark) {
        const uint32_t mark = mf.curPos + engine.progressStep;
        mf.nextProgressMark = mark < mf.curPos ? 0xFFFFFFFF : mark;
        const ProgressReport& progress = engine.params.progress;
        if (progress.report != nullptr) progress.report(progress.context, engine.input.byteCount - mf.bytesAhead);
    }
}

void parseGreedy(Engine& engine) {
    MatchFinder& mf = engine.finder;
    HuffmanEncoder& e = engine.encoder;
    const unsigned lazyLimit = engine.lazyLimit;
    mf.pendingLen = SHORTEST_MATCH - 1;   // stays: every match must be at least 3 long
    unsigned len = 0;
    // Invariant at the top of each step:
    //   curPos      the first byte not yet coded: every byte before it went out as a literal or
    //               inside a match, and bytesAhead valid input bytes start at it;
    //   index       every position before curPos is in the chains except those inside a match
    //               longer than lazyLimit; hashKey ends with window[curPos + 1] (after such a
    //               match it was restarted there), so insertPosition(curPos) completes its key;
    //   pendingLen  SHORTEST_MATCH - 1 throughout; len is below SHORTEST_MATCH: nothing is
    //               held back.
    while (mf.bytesAhead != 0) {
        const uint32_t head = insertPosition(mf, mf.curPos);
        prefetchNextHead(mf, mf.curPos);
        if (head != 0 && mf.curPos - head <= mf.maxDistance) {
            len = findMatchFast(mf, head);
            if (len > mf.bytesAhead) len = mf.bytesAhead;
        }
        if (len < SHORTEST_MATCH) {
            recordItem(e, mf.window[mf.curPos], 0);
            --mf.bytesAhead;
            ++mf.curPos;
        } else {
            recordItem(e, len + 253, mf.curPos - mf.matchPos - 1);
            mf.bytesAhead -= len;
            if (len <= lazyLimit) {
                for (uint32_t p = mf.curPos + 1, end = mf.curPos + len; p < end; ++p) insertPosition(mf, p);
                mf.curPos += len;
            } else {
                mf.curPos += len;
                restartKey(mf, mf.curPos);
            }
            len = 0;
        }
        refillAndReport(engine);
    }
}

// Where the items of a parse go: the encoder (a whole entry), or a piece's lists.
inline void putItem(HuffmanEncoder& e, unsigned symbol, unsigned position) { recordItem(e, symbol, position); }

inline void putItem(ChunkItems& items, unsigned symbol, unsigned position) {
    const uint32_t i = items.count++;
    items.symbols[i] = uint8_t(symbol);
    if (symbol >= 256) {
        items.matchBits[i / 64] |= uint64_t(1) << (i % 64);
        items.positions[items.matches++] = uint16_t(position);
    }
}

inline uint32_t itemCount(const HuffmanEncoder&) { return 0; }
inline uint32_t itemCount(const ChunkItems& items) { return items.count; }
inline uint32_t matchCount(const HuffmanEncoder&) { return 0; }
inline uint32_t matchCount(const ChunkItems& items) { return items.matches; }

// How far a run of lazy steps goes: to the end of the input, or to the first step at or past
// an offset, noting the state at each step (a piece's join points) or not.
enum class Reach { end, stop, note };

// Lazy steps from state on. Returns true when the input has ended (the pending literal is
// still the caller's to send), false at the stop.
template <Reach reach, class Items>
bool parseLazy(Engine& engine, Items& items, ParseState& state, uint32_t stop = 0,
               std::vector<JoinPoint>* notes = nullptr) {
    MatchFinder& mf = engine.finder;
    const unsigned lazyLimit = engine.lazyLimit;
    const uint32_t farDistance = engine.params.farDistance;
    unsigned len = state.len;
    bool literalPending = state.literalPending;   // the byte before curPos has not been emitted yet
    // Invariant at the top of each step (where prevStart and pendingLen are taken):
    //   curPos          the position searched and indexed in this step; every position before
    //                   it is in the chains, and bytesAhead valid input bytes start at it;
    //   literalPending  false: every byte before curPos has gone out, and len is
    //                   SHORTEST_MATCH - 1. true: every byte before curPos - 1 has gone out,
    //                   the byte at curPos - 1 has not, and len is the best match the search at
    //                   curPos - 1 found, clamped to the input (at least SHORTEST_MATCH: a match
    //                   held back, starting there; less: none, the byte will be a literal);
    //   prevStart       = matchPos: the source of that held-back match;
    //   pendingLen      = len: the search at curPos counts only a longer match.
    // Everything a later step depends on is in curPos, len, literalPending, matchPos (when
    // len is a match's) and the chains, which hold every position whatever the parse.
    while (mf.bytesAhead != 0) {
        if constexpr (reach != Reach::end) {
            const uint32_t at = mf.curPos + mf.windowBase;
            if (at >= stop) {
                state = {len, literalPending};
                return false;
            }
            if constexpr (reach == Reach::note) {
                notes->push_back({at, len, len >= SHORTEST_MATCH ? mf.curPos - mf.matchPos : 0,
                                  literalPending, itemCount(items), matchCount(items)});
            }
        }
        const uint32_t prevStart = mf.matchPos;
        const unsigned pendingLen = len;   // the match found at the previous position, or 2
        mf.pendingLen = pendingLen;
        const uint32_t head = insertPosition(mf, mf.curPos);
        prefetchNextHead(mf, mf.curPos);
        len = SHORTEST_MATCH - 1;
        if (head != 0 && pendingLen < lazyLimit && mf.curPos - head <= mf.maxDistance) {
            len = findMatchLazy(mf, head);
            if (len > mf.bytesAhead) len = mf.bytesAhead;
            if (len == SHORTEST_MATCH && mf.curPos - mf.matchPos > farDistance) len = SHORTEST_MATCH - 1;
        }
        if (pendingLen >= SHORTEST_MATCH && len <= pendingLen) {
            // The held-back match starts at curPos - 1; its first two positions are indexed.
            putItem(items, pendingLen + 253, mf.curPos - prevStart - 2);
            mf.bytesAhead -= pendingLen - 1;
            for (uint32_t p = mf.curPos + 1, end = mf.curPos + pendingLen - 1; p < end; ++p) insertPosition(mf, p);
            mf.curPos += pendingLen - 1;
            literalPending = false;
            len = SHORTEST_MATCH - 1;
        } else if (literalPending) {
            putItem(items, mf.window[mf.curPos - 1], 0);
            --mf.bytesAhead;
            ++mf.curPos;
        } else {
            literalPending = true;
            --mf.bytesAhead;
            ++mf.curPos;
        }
        refillAndReport(engine);
    }
    state = {len, literalPending};
    return true;
}

}  // namespace

void compressEntry(Engine& engine, uint32_t archivePosition) {
    if (engine.params.level == OPTIMAL_LEVEL) {
        compressEntryOptimal(engine, archivePosition);
        return;
    }
    MatchFinder& mf = engine.finder;
    mf.nextProgressMark = 0;
    startWindow(mf, engine.input);
    const uint32_t slides = mf.slides;
    startEncoding(engine.encoder, archivePosition);
    if (engine.params.level <= LAST_GREEDY_LEVEL) {
        parseGreedy(engine);
    } else {
        ParseState state;
        parseLazy<Reach::end>(engine, engine.encoder, state);
        if (state.literalPending) recordItem(engine.encoder, mf.window[mf.curPos - 1], 0);
    }
    // Every position indexed lies below the end of the input, and the window still holds the
    // bytes of each key unless it slid.
    if (mf.slides == slides) mf.headsUsedEnd = mf.curPos;
    finishEncoding(engine.encoder);
}

void compressChunk(Engine& engine, ChunkTask& task) {
    MatchFinder& mf = engine.finder;
    ParseState state;
    startReplay(engine.input, task.input, task.reachesEnd ? task.windowTail : nullptr);
    if (task.resumeFrom != nullptr) {
        mf = *task.resumeFrom;
        state = task.resumeState;
        task.resumeFrom.reset();
    } else {
        startWindowAt(mf, engine.input, task.startPos, task.windowBase);
    }
    mf.nextProgressMark = 0xFFFFFFFF;   // the caller reports the progress as it takes the items
    // A piece parses at most its reads: every step makes an item of one byte or more, and one
    // more for the last byte; a resumed parse starts up to a window before its reads.
    const size_t most = task.input.bytes.size() + WINDOW_SIZE + 2;
    ChunkItems& items = task.items;
    if (items.capacity < most) {
        items.symbols.reset(new uint8_t[most]);
        items.positions.reset(new uint16_t[most / SHORTEST_MATCH + 1]);
        items.capacity = most;
    }
    items.matchBits.assign(most / 64 + 1, 0);
    items.count = 0;
    items.matches = 0;

    bool ended = false;
    if (task.headTo > task.headFrom) {
        ended = parseLazy<Reach::stop>(engine, items, state, task.headFrom) ||
                parseLazy<Reach::note>(engine, items, state, task.headTo, &task.head);
    }
    if (!ended && task.tailTo != 0) {
        ended = parseLazy<Reach::stop>(engine, items, state, task.tailFrom) ||
                parseLazy<Reach::note>(engine, items, state, task.tailTo, &task.tail);
    } else if (!ended) {
        ended = parseLazy<Reach::end>(engine, items, state);
    }
    if (ended) {
        if (!task.reachesEnd) internalError("a piece of an entry ran past its reads");
        if (state.literalPending) putItem(items, mf.window[mf.curPos - 1], 0);
    } else {
        if (task.stopped == nullptr) task.stopped = std::make_unique<MatchFinder>();
        *task.stopped = mf;
        task.hasStopped = true;
        task.stoppedState = state;
    }
    task.readsUsed = uint32_t(engine.input.replayRead);
    mf.headsUsedEnd = HEADS_UNKNOWN;   // the next entry clears all heads
    engine.input.replay = nullptr;
}

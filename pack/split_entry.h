// pack/split_entry.h - one large entry compressed by several worker threads at once, with the
// bytes one engine would write (lazy levels).
//
// The input is cut into pieces. A worker parses a piece from LEAD_IN bytes before its start,
// with nothing indexed before that; the lazy levels index every position whatever the parse,
// so from the piece's start on its search sees every candidate the whole parse sees. Its parse
// differs from the whole one at first and falls in step with it a little later. Where it does
// is proven, not assumed: both the worker of the piece before (which parses on past the
// boundary) and the worker of the piece note the parse state at each step in the first
// JOIN_REACH bytes after the boundary, and the pieces are joined at the first position where
// both stand with the same state; from there on the two parses are the same. Where no such
// position comes, the parse of the piece before goes on from where it stopped, through the
// next piece (a worker resumes it from a copy of its engine's state): slower, never wrong.
// The joined literals and matches go through the caller's encoder in order, so the blocks and
// the bit stream are laid down as one engine lays them down.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/engine.h"
#include "pack/levels.h"
#include "pack/pack_pool.h"

inline constexpr uint32_t LEAD_IN = 65536;     // at least MAX_DISTANCE_LIMIT: see above
inline constexpr uint32_t JOIN_REACH = 8192;   // where a join is sought after a boundary
static_assert(LEAD_IN >= MAX_DISTANCE_LIMIT);

// The state of the lazy parse at the top of a step.
struct ParseState {
    unsigned len = SHORTEST_MATCH - 1;   // the match held back, or less: none
    bool literalPending = false;         // the byte before the step has not gone out
};

// The parse state at one step, where it is noted: the position (an offset in the entry's input),
// the state, and how many items the parse had made by then.
struct JoinPoint {
    uint32_t offset;
    uint32_t len;
    uint32_t distance;        // of the match held back, when len is a match's
    uint32_t literalPending;
    uint32_t items;
    uint32_t matches;
};

inline bool sameParse(const JoinPoint& a, const JoinPoint& b) {
    return a.offset == b.offset && a.len == b.len && a.literalPending == b.literalPending &&
           (a.len < SHORTEST_MATCH || a.distance == b.distance);
}

// The literals and matches of a piece: a symbol byte each (a literal's byte, or a match's
// length - 3), a bit each telling which, and a position value per match.
// (Memory is taken as the parse writes it: the lists are made for the most a piece can hold.)
struct ChunkItems {
    std::unique_ptr<uint8_t[]> symbols;
    std::vector<uint64_t> matchBits;
    std::unique_ptr<uint16_t[]> positions;
    size_t capacity = 0;          // items the lists have room for
    uint32_t count = 0;
    uint32_t matches = 0;
};

// One piece's parse, run by a worker (compressChunk).
struct ChunkTask {
    // Filled by the caller.
    ReadLog input;                  // see startWindowAt; resumed: the reads after the copy's
    uint8_t windowTail[STALE_TAIL] = {};   // when the reads end where the entry ends
    bool reachesEnd = false;        // the reads are the entry's last ones
    std::unique_ptr<MatchFinder> resumeFrom;   // non-null: go on from this state
    ParseState resumeState;
    uint32_t startPos = 0;          // otherwise: the first position's place in the window
    uint32_t windowBase = 0;        //   and the input offset of window[0] there
    uint32_t headFrom = 0, headTo = 0;   // join points noted at offsets in [from, to)
    uint32_t tailFrom = 0, tailTo = 0;   // and in these; the parse stops at tailTo (0: at the end)

    // Filled by the worker.
    ChunkItems items;
    std::vector<JoinPoint> head, tail;
    std::unique_ptr<MatchFinder> stopped;   // the state where the parse stopped,
    bool hasStopped = false;                //   when it stopped before the end
    ParseState stoppedState;
    uint32_t readsUsed = 0;         // reads of the log consumed
    PackJob job;                    // the pool's bookkeeping: done, failures
};

// Runs a piece on engine (a worker's).
void compressChunk(Engine& engine, ChunkTask& task);

// Items [from, to) of a piece, the first match among them being fromMatch.
struct ItemRun {
    std::shared_ptr<const ChunkTask> piece;
    uint32_t from = 0, to = 0, fromMatch = 0;
};

// Consecutive blocks of the entry, encoded by a worker: the items start at a block's first
// (a block starts where the item buffer would be sent) and end at a block's end or the entry's.
struct BlockTask {
    std::vector<ItemRun> runs;
    uint32_t consumedEnd = 0;       // input offset where the last item ends
    // Filled by the worker (see finishBlockRun).
    std::vector<uint8_t> words;
    uint32_t pending = 0;
    unsigned pendingBits = 0;
    PackJob job;
};

// Runs a block task on engine (a worker's).
void encodeBlocks(Engine& engine, BlockTask& task);

// Whether compressEntrySplit can compress at the engine's level: the lazy levels index every
// position; the greedy ones skip the insides of long matches, so their chains depend on the parse.
// Level 10 is cut into pieces at fixed offsets (pack/optimal_split.h).
inline bool splitsEntries(const Engine& engine) { return engine.params.level > LAST_GREEDY_LEVEL; }

struct SplitShape {
    uint32_t pieceSize = 4u << 20;       // raised to 2 * (LEAD_IN + joinReach) when below
    uint32_t joinReach = JOIN_REACH;     // 0: no join is sought, each piece resumes the one before
};

struct SplitCounts {
    uint32_t pieces = 0;
    uint32_t joins = 0;
    uint32_t resumes = 0;
};

// Compresses the rest of engine.input into one entry, as compressEntry does, with the parsing
// spread over the pool's workers in pieces. Lazy levels only. The window of engine ends as
// compressEntry leaves it. idle is called about every 20 ms while the main thread waits
// (signals).
SplitCounts compressEntrySplit(Engine& engine, PackPool& pool, uint32_t archivePosition, const SplitShape& shape,
                               void (*idle)(void* context, const PackJob& job) = nullptr, void* context = nullptr);

// The same for an entry whose file the run read ahead: log holds the reads, windowTail the
// window bytes past its end (see PackJob). Made when the file has been read, it hands the first
// pieces to the pool at once; finish, at the entry's turn, does the rest. Only engine's encoder
// is used, by finish; the engine's window stays as it is. log must stay until finish returns.
class Splitter;
class OptimalSplit;
class HeldSplit {
public:
    HeldSplit(Engine& engine, PackPool& pool, const ReadLog& log, const uint8_t* windowTail, const SplitShape& shape);
    ~HeldSplit();   // waits for the pieces under way
    HeldSplit(const HeldSplit&) = delete;
    HeldSplit& operator=(const HeldSplit&) = delete;
    SplitCounts finish(uint32_t archivePosition, void (*idle)(void* context, const PackJob& job) = nullptr,
                       void* context = nullptr);

private:
    std::unique_ptr<Splitter> splitter_;
    std::unique_ptr<OptimalSplit> optimal_;   // level 10 instead
};

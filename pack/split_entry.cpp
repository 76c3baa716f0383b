// pack/split_entry.cpp - one entry's parse spread over the workers (see split_entry.h).
//
// The main thread reads the file through the run's engine, whose window makes the reads and
// slides of the entry's compression (replayStart, replayNextRead) and so ends where that
// compression would leave it. Where a piece starts in the window follows from the sizes of
// the reads alone: which reads have been made when the parse stands at a position, and which
// slides came before them, depends only on that position (a step ends with reads until
// REFILL_MARGIN bytes lie ahead, and a read slides first when REFILL_MARGIN bytes or fewer are
// free behind the input). So each piece gets the bytes from its first position on and the
// window position they take, and its worker lays them out as the whole parse would.
//
// Then, in order: wait for a piece and the one after it, join them at the first position
// where both parses stand alike (or resume the first through the second), and put the items of
// the first, from where it is proven to where the next takes over, through the encoder.
#include "pack/split_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>

#include "base/messages.h"
#include "pack/optimal_parse.h"
#include "pack/optimal_split.h"

namespace {

// Bytes past a piece's stop its reads must reach: the last step before the stop may end up to
// a match's length past it and then asks for REFILL_MARGIN bytes more.
constexpr uint32_t READ_PAST_STOP = 1024;
static_assert(READ_PAST_STOP >= LONGEST_MATCH + REFILL_MARGIN);

void intoWords(void* context, const uint8_t* bytes, uint32_t count) {
    std::vector<uint8_t>& words = *static_cast<std::vector<uint8_t>*>(context);
    words.insert(words.end(), bytes, bytes + count);
}

void runPiece(Engine& engine, void* task) { compressChunk(engine, *static_cast<ChunkTask*>(task)); }
void runBlocks(Engine& engine, void* task) { encodeBlocks(engine, *static_cast<BlockTask*>(task)); }

// After a read: the input offset where the valid bytes end and that of window[0].
struct ReadMark {
    uint32_t end;
    uint32_t base;
};

}  // namespace

class Splitter {
public:
    Splitter(Engine& engine, PackPool& pool, const SplitShape& shape, void (*idle)(void*, const PackJob&), void* context)
        : engine_(engine), mf_(engine.finder), input_(engine.input), pool_(pool),
          chunkSize_(std::max(shape.pieceSize, 2 * (LEAD_IN + shape.joinReach))), reach_(shape.joinReach),
          idle_(idle), context_(context) {}

    // The entry's reads were made already (the run read the file ahead): log holds them, and
    // tail the window bytes past the entry's end; the run's window is not touched.
    void useHeld(const ReadLog& log, const uint8_t* tail) {
        held_ = &log;
        heldTail_ = tail;
    }

    SplitCounts run(uint32_t archivePosition) {
        begin();
        return finish(archivePosition);
    }
    // The reads, and the first pieces handed to the pool.
    void begin();
    // The rest: the entry's data into the encoder's stream, starting at archivePosition.
    SplitCounts finish(uint32_t archivePosition);
    void setIdle(void (*idle)(void*, const PackJob&), void* context) {
        idle_ = idle;
        context_ = context;
    }
    // Waits for the pieces under way (the tasks may go).
    ~Splitter() {
        for (Piece& piece : live_) pool_.wait(piece.task->job);
        for (auto& t : out_) pool_.wait(t->job);
    }

private:
    struct Piece {
        std::shared_ptr<ChunkTask> task;
        uint32_t firstOffset = 0;   // input offset of task->input.bytes[0]
        uint32_t firstRead = 0;     // the read the log's first real read is (resumed: its first)
        bool fresh = true;          // the log's first read is the start's bytes, not a read
    };

    void takeReads();
    void readUntil(uint64_t offset);
    std::shared_ptr<ChunkTask> newTask();
    Piece makePiece(uint32_t k);
    Piece resumeThrough(Piece& before, Piece& next);
    void waitFor(Piece& piece);
    void take(const Piece& piece, uint32_t fromItem, uint32_t fromMatch, uint32_t toItem);
    void closeBlocks();
    void putOut(bool wait, size_t most = SIZE_MAX);
    uint32_t nextRead(const Piece& piece) const {
        return piece.firstRead + piece.task->readsUsed - (piece.fresh ? 1 : 0);
    }

    Engine& engine_;
    MatchFinder& mf_;
    InputReader& input_;
    PackPool& pool_;
    const uint32_t chunkSize_;
    const uint32_t reach_;
    void (*idle_)(void*, const PackJob&);
    void* context_;

    // Tasks of pieces no longer needed, kept with their memory for the next pieces (the main
    // thread alone takes and drops pieces).
    std::vector<std::unique_ptr<ChunkTask>> spare_;
    const ReadLog* held_ = nullptr;
    const uint8_t* heldTail_ = nullptr;
    ReadLog log_;               // what the reader delivered, from storeBase_ on
    uint32_t storeBase_ = 0;
    size_t sizesTaken_ = 0;     // reads of log_ already marked
    std::vector<uint32_t> sizes_;
    std::vector<ReadMark> marks_;
    uint32_t validEnd_ = 0;     // where the window's valid bytes end after the last read
    uint32_t base_ = 0;
    uint32_t end_ = 0;
    bool ended_ = false;

    // The blocks: where the encoder's item buffer would be sent, as recordItem fills it.
    uint32_t blockBytes_ = 0;   // bytes of the block in the item buffer so far
    unsigned groupLeft_ = 0;    // items the current group of eight still takes
    uint32_t taskItems_ = 0;    // items of open_
    std::unique_ptr<BlockTask> open_;              // items up to here, not handed out yet
    std::deque<std::unique_ptr<BlockTask>> out_;   // handed out, in order
    uint32_t consumed_ = 0;     // input bytes whose items are in block tasks
    uint32_t nextReport_ = 0;
    size_t tasks_ = 0;          // pieces' tasks made, in use or spare

    void topUp();
    std::deque<Piece> live_;    // made and not yet fed, in order
    size_t most_ = 0;           // pieces under way at most
    uint32_t made_ = 0;
    bool allMade_ = false;
    SplitCounts counts_;
};


// Marks the reads the reader logged since the last call, laying them out as refillWindow does.
void Splitter::takeReads() {
    const std::vector<uint32_t>& reads = held_ != nullptr ? held_->reads : log_.reads;
    for (; sizesTaken_ < reads.size(); ++sizesTaken_) {
        const uint32_t n = reads[sizesTaken_];
        if (!sizes_.empty() && WINDOW_SIZE - validEnd_ <= REFILL_MARGIN) {
            validEnd_ -= SLIDE_SIZE;
            base_ += SLIDE_SIZE;
        }
        validEnd_ += n;
        end_ += n;
        sizes_.push_back(n);
        marks_.push_back({end_, base_});
    }
    if (held_ != nullptr) return;
    log_.reads.clear();
    sizesTaken_ = 0;
    if (!ended_ && (mf_.windowBase != base_ || mf_.curPos + mf_.bytesAhead != validEnd_))
        internalError("split window out of step");
}

void Splitter::readUntil(uint64_t offset) {
    while (!ended_ && end_ < offset) {
        ended_ = !replayNextRead(mf_, input_);
        takeReads();
    }
}

std::shared_ptr<ChunkTask> Splitter::newTask() {
    std::unique_ptr<ChunkTask> t;
    if (spare_.empty()) {
        ++tasks_;
        t = std::make_unique<ChunkTask>();
    } else {
        t = std::move(spare_.back());
        spare_.pop_back();
        t->input.bytes.clear();
        t->input.reads.clear();
        t->reachesEnd = false;
        t->resumeFrom.reset();
        t->startPos = t->windowBase = 0;
        t->headFrom = t->headTo = t->tailFrom = t->tailTo = 0;
        t->head.clear();
        t->tail.clear();
        t->hasStopped = false;
        t->readsUsed = 0;
        t->job.failed = t->job.internal = false;
    }
    t->job.work = runPiece;
    t->job.workContext = t.get();
    return std::shared_ptr<ChunkTask>(t.release(), [this](ChunkTask* done) { spare_.emplace_back(done); });
}

// Piece k: from chunk k's start (LEAD_IN before it, but for the first) through the join reach
// after the next chunk's start, or to the end.
Splitter::Piece Splitter::makePiece(uint32_t k) {
    // (In 64 bits: an entry may end less than a chunk before 4 GB. A piece that is not the last
    // ends before the input's end, so its own offsets fit 32 bits.)
    const uint64_t from = uint64_t(k) * chunkSize_;
    const uint32_t start = k == 0 ? 0 : uint32_t(from - LEAD_IN);
    const uint64_t next = from + chunkSize_;
    const uint64_t stop = next + reach_;
    readUntil(stop + READ_PAST_STOP);
    const bool last = end_ < stop + READ_PAST_STOP;

    // The reads made when the parse stands at start.
    size_t r = 0;
    while (r + 1 < marks_.size() && marks_[r].end < start + REFILL_MARGIN) ++r;
    size_t q = last ? marks_.size() - 1 : r;
    while (!last && marks_[q].end < stop + READ_PAST_STOP) ++q;

    Piece piece;
    piece.task = newTask();
    ChunkTask& t = *piece.task;
    piece.firstOffset = start;
    piece.firstRead = uint32_t(r + 1);
    t.startPos = start - marks_[r].base;
    t.windowBase = marks_[r].base;
    const uint8_t* bytes = (held_ != nullptr ? held_->bytes.data() : log_.bytes.data()) + (start - storeBase_);
    t.input.bytes.assign(bytes, bytes + (marks_[q].end - start));
    t.input.reads.push_back(marks_[r].end - start);
    t.input.reads.insert(t.input.reads.end(), sizes_.begin() + long(r + 1), sizes_.begin() + long(q + 1));
    t.reachesEnd = last;
    if (last) std::memcpy(t.windowTail, held_ != nullptr ? heldTail_ : mf_.window + mf_.curPos + mf_.bytesAhead, STALE_TAIL);
    if (k > 0) {
        t.headFrom = uint32_t(from);
        t.headTo = uint32_t(from + reach_);
    }
    if (!last) {
        t.tailFrom = uint32_t(next);
        t.tailTo = uint32_t(stop);
    }
    // The next piece starts LEAD_IN before the next chunk: nothing before is needed again.
    const uint64_t keepFrom = next - LEAD_IN;
    if (held_ == nullptr && !last && keepFrom > storeBase_ + (16u << 20)) {
        log_.bytes.erase(log_.bytes.begin(), log_.bytes.begin() + long(keepFrom - storeBase_));
        storeBase_ = uint32_t(keepFrom);
    }
    return piece;
}

// The parse of before goes on from where it stopped through next's reads, in place of next.
Splitter::Piece Splitter::resumeThrough(Piece& before, Piece& next) {
    const ChunkTask& b = *before.task;
    const ChunkTask& n = *next.task;
    Piece piece;
    piece.task = newTask();
    ChunkTask& t = *piece.task;
    piece.fresh = false;
    if (!b.hasStopped) internalError("split resume without a state");
    piece.firstRead = nextRead(before);
    piece.firstOffset = b.stopped->windowBase + b.stopped->curPos + b.stopped->bytesAhead;
    t.resumeFrom = std::make_unique<MatchFinder>(*b.stopped);
    t.resumeState = b.stoppedState;
    if (piece.firstOffset < next.firstOffset || piece.firstRead > next.firstRead + n.input.reads.size())
        internalError("split resume out of step");
    const uint8_t* bytes = n.input.bytes.data() + (piece.firstOffset - next.firstOffset);
    t.input.bytes.assign(bytes, n.input.bytes.data() + n.input.bytes.size());
    // next's log: its start's bytes, then reads from next.firstRead on.
    const size_t skip = piece.firstRead - next.firstRead + 1;
    t.input.reads.assign(n.input.reads.begin() + long(skip), n.input.reads.end());
    t.reachesEnd = n.reachesEnd;
    std::memcpy(t.windowTail, n.windowTail, STALE_TAIL);
    t.tailFrom = n.tailFrom;
    t.tailTo = n.tailTo;
    return piece;
}

void Splitter::waitFor(Piece& piece) {
    pool_.wait(piece.task->job, idle_, context_);
    raiseFailure(piece.task->job);
}

namespace {

// Pieces under way at most, whatever the number of workers: each holds a few times its size.
constexpr size_t MOST_PIECES = 20;

// A block task of about this many items: long enough that handing it out costs little.
constexpr uint32_t TASK_ITEMS = 1u << 19;

}  // namespace

// Items [fromItem, toItem) of a piece, the first match among them being fromMatch, are the
// entry's next: they go into block tasks, cut where a block starts.
void Splitter::take(const Piece& piece, uint32_t fromItem, uint32_t fromMatch, uint32_t toItem) {
    const ChunkItems& items = piece.task->items;
    const uint8_t* const symbols = items.symbols.get();
    const uint64_t* const bits = items.matchBits.data();
    const uint32_t limit = engine_.encoder.itemLimit;
    const ProgressReport& progress = engine_.params.progress;
    uint32_t m = fromMatch;
    uint32_t runFrom = fromItem, runMatch = fromMatch;
    uint32_t consumed = consumed_;
    uint32_t i = fromItem;
    // Items one by one until a group starts, then whole groups of eight, then the rest.
    const auto one = [&] {
        --groupLeft_;
        if ((bits[i / 64] >> (i % 64) & 1) != 0) {
            blockBytes_ += 3;
            consumed += symbols[i] + SHORTEST_MATCH;
            ++m;
        } else {
            blockBytes_ += 1;
            ++consumed;
        }
        ++i;
    };
    while (i < toItem) {
        if (groupLeft_ == 0) {
            // recordItem starts a group here, sending the block first when it is full.
            if (blockBytes_ >= limit) {
                blockBytes_ = 0;
                if (taskItems_ + (i - runFrom) >= TASK_ITEMS) {
                    open_->runs.push_back({piece.task, runFrom, i, runMatch});
                    open_->consumedEnd = consumed;
                    closeBlocks();
                    runFrom = i;
                    runMatch = m;
                }
            }
            blockBytes_ += 1;
            groupLeft_ = 8;
            if (toItem - i >= 8) {
                const unsigned shift = i % 64;
                uint64_t word = bits[i / 64] >> shift;
                if (shift > 56) word |= bits[i / 64 + 1] << (64 - shift);
                unsigned group = unsigned(word & 0xFF);
                const unsigned matches = unsigned(std::popcount(group));
                blockBytes_ += 8 + 2 * matches;
                consumed += 8 - matches;
                for (; group != 0; group &= group - 1)
                    consumed += symbols[i + unsigned(std::countr_zero(group))] + SHORTEST_MATCH;
                m += matches;
                i += 8;
                groupLeft_ = 0;
            } else {
                one();
            }
        } else {
            one();
        }
        if (consumed >= nextReport_) {
            nextReport_ = consumed + engine_.progressStep;
            if (progress.report != nullptr) progress.report(progress.context, consumed);
        }
    }
    if (toItem > runFrom) {
        open_->runs.push_back({piece.task, runFrom, toItem, runMatch});
        taskItems_ += toItem - runFrom;
    }
    open_->consumedEnd = consumed;
    consumed_ = consumed;
}

// Hands the open block task to the pool and opens the next.
void Splitter::closeBlocks() {
    open_->job.work = runBlocks;
    open_->job.workContext = open_.get();
    open_->job.ahead = true;   // the output waits for it, and the pieces it holds are memory
    pool_.submit(open_->job);
    out_.push_back(std::move(open_));
    open_ = std::make_unique<BlockTask>();
    taskItems_ = 0;
}

// Puts the encoded blocks that are done (wait: all of them), at most most tasks, into the
// entry's stream, in order.
void Splitter::putOut(bool wait, size_t most) {
    for (; !out_.empty() && most > 0; --most) {
        BlockTask& t = *out_.front();
        if (!t.job.done.load(std::memory_order_acquire)) {
            if (!wait) return;
            pool_.wait(t.job, idle_, context_);
        }
        raiseFailure(t.job);
        appendBits(engine_.encoder, t.words.data(), t.words.size(), t.pending, t.pendingBits);
        out_.pop_front();
    }
}

void Splitter::begin() {
    if (held_ != nullptr) {
        ended_ = true;
        takeReads();
    } else {
        input_.record = &log_;
        replayStart(mf_, input_);
        ended_ = mf_.inputDone;
        takeReads();
    }
    // Pieces parse at different speeds (text, audio, random bytes): enough of them are under
    // way that a slow one does not leave the workers idle while it is waited for.
    most_ = std::min(2 * size_t(pool_.workers()) + 2, MOST_PIECES);
    topUp();
}

void Splitter::topUp() {
    while (!allMade_ && live_.size() < most_) {
        // Pieces whose items wait to be encoded are memory too: at most a few more than
        // those under way are made, once the next two are (the join needs them).
        if (spare_.empty() && tasks_ >= most_ + 4 && live_.size() >= 2) {
            if (out_.empty()) break;
            putOut(true, 1);
            continue;
        }
        live_.push_back(makePiece(made_++));
        ++counts_.pieces;
        allMade_ = live_.back().task->reachesEnd;
        pool_.submit(live_.back().task->job);
    }
}

SplitCounts Splitter::finish(uint32_t archivePosition) {
    startEncoding(engine_.encoder, archivePosition);
    open_ = std::make_unique<BlockTask>();
    uint32_t fromItem = 0;    // live_[0]'s items are the entry's from here on
    uint32_t fromMatch = 0;
    for (;;) {
        topUp();
        if (live_.empty()) break;
        Piece& first = live_[0];
        if (idle_ != nullptr) idle_(context_, first.task->job);
        waitFor(first);
        const ChunkTask& a = *first.task;
        if (a.reachesEnd) {
            take(first, fromItem, fromMatch, a.items.count);
            live_.pop_front();
            continue;
        }
        Piece& second = live_[1];
        waitFor(second);
        const ChunkTask& b = *second.task;
        size_t i = 0, j = 0;
        bool joined = false;
        while (i < a.tail.size() && j < b.head.size()) {
            if (a.tail[i].offset < b.head[j].offset) {
                ++i;
            } else if (a.tail[i].offset > b.head[j].offset) {
                ++j;
            } else if (sameParse(a.tail[i], b.head[j])) {
                joined = true;
                break;
            } else {
                ++i;
                ++j;
            }
        }
        if (joined) {
            ++counts_.joins;
            take(first, fromItem, fromMatch, a.tail[i].items);
            fromItem = b.head[j].items;
            fromMatch = b.head[j].matches;
        } else {
            ++counts_.resumes;
            take(first, fromItem, fromMatch, a.items.count);
            Piece resumed = resumeThrough(first, second);
            pool_.submit(resumed.task->job);
            second = std::move(resumed);
            fromItem = 0;
            fromMatch = 0;
        }
        live_.pop_front();
        putOut(false);
    }
    closeBlocks();
    putOut(true);
    if (held_ == nullptr) input_.record = nullptr;
    if (!ended_ || consumed_ != end_) internalError("split entry incomplete");
    finishEncoding(engine_.encoder);
    return counts_;
}


void encodeBlocks(Engine& engine, BlockTask& task) {
    HuffmanEncoder& e = engine.encoder;
    e.bits.sink = {intoWords, &task.words};
    startEncoding(e, 0);
    for (const ItemRun& run : task.runs) {
        const ChunkItems& items = run.piece->items;
        uint32_t m = run.fromMatch;
        for (uint32_t i = run.from; i < run.to; ++i) {
            const unsigned symbol = items.symbols[i];
            if ((items.matchBits[i / 64] >> (i % 64) & 1) == 0) {
                recordItem(e, symbol, 0);
            } else {
                recordItem(e, symbol + 256, items.positions[m++]);
            }
        }
    }
    task.pendingBits = finishBlockRun(e, task.pending);
    e.bits.sink = engine.params.sink;
}

SplitCounts compressEntrySplit(Engine& engine, PackPool& pool, uint32_t archivePosition, const SplitShape& shape,
                               void (*idle)(void*, const PackJob&), void* context) {
    if (engine.params.level == OPTIMAL_LEVEL) {
        OptimalSplit split(engine, pool, nullptr);
        split.begin();
        split.finish(archivePosition, idle, context);
        return {};
    }
    return Splitter(engine, pool, shape, idle, context).run(archivePosition);
}

HeldSplit::HeldSplit(Engine& engine, PackPool& pool, const ReadLog& log, const uint8_t* windowTail,
                     const SplitShape& shape) {
    if (engine.params.level == OPTIMAL_LEVEL) {
        optimal_ = std::make_unique<OptimalSplit>(engine, pool, &log);
        optimal_->begin();
        return;
    }
    splitter_ = std::make_unique<Splitter>(engine, pool, shape, nullptr, nullptr);
    splitter_->useHeld(log, windowTail);
    splitter_->begin();
}

HeldSplit::~HeldSplit() = default;

SplitCounts HeldSplit::finish(uint32_t archivePosition, void (*idle)(void*, const PackJob&), void* context) {
    if (optimal_ != nullptr) {
        optimal_->finish(archivePosition, idle, context);
        return {};
    }
    splitter_->setIdle(idle, context);
    return splitter_->finish(archivePosition);
}


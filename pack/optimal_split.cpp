// pack/optimal_split.cpp - level-10 pieces on the workers (see optimal_split.h).
//
// The pieces' borders are the same fixed offsets one engine cuts at, and a piece's blocks
// depend only on its bytes and the OPTIMAL_HISTORY bytes before it, so the bits a worker
// encodes for a piece are those one engine writes there; appendBits joins them in order.
#include "pack/optimal_split.h"

#include <algorithm>
#include <cstring>

#include "pack/optimal_parse.h"

namespace {

// Pieces under way at most, whatever the number of workers: each holds its bytes and bits.
constexpr size_t MOST_PIECES = 20;

void intoWords(void* context, const uint8_t* bytes, uint32_t count) {
    std::vector<uint8_t>& words = *static_cast<std::vector<uint8_t>*>(context);
    words.insert(words.end(), bytes, bytes + count);
}

}  // namespace

struct OptimalSplit::Piece {
    std::vector<uint8_t> bytes;     // read from the input: the history, then the piece
    const uint8_t* data = nullptr;  // the history, then the piece
    uint32_t history = 0;
    uint32_t size = 0;
    uint32_t end = 0;               // input offset where the piece ends
    // Filled by the worker (see finishBlockRun).
    std::vector<uint8_t> words;
    uint32_t pending = 0;
    unsigned pendingBits = 0;
    PackJob job;
};

namespace {

void runPiece(Engine& engine, void* context) {
    OptimalSplit::Piece& piece = *static_cast<OptimalSplit::Piece*>(context);
    HuffmanEncoder& e = engine.encoder;
    piece.words.clear();
    e.bits.sink = {intoWords, &piece.words};
    startEncoding(e, 0);
    packPiece(optimalParser(engine), piece.data, piece.history, piece.size, engine.finder.maxDistance, e);
    piece.pendingBits = finishBlockRun(e, piece.pending);
    e.bits.sink = engine.params.sink;
}

}  // namespace

OptimalSplit::OptimalSplit(Engine& engine, PackPool& pool, const ReadLog* held)
    : engine_(engine), pool_(pool), held_(held) {}

OptimalSplit::~OptimalSplit() {
    for (auto& piece : live_) pool_.wait(piece->job);
}

void OptimalSplit::begin() {
    most_ = std::min(2 * size_t(pool_.workers()) + 2, MOST_PIECES);
    topUp();
}

// Hands out pieces until most_ are under way or the input has ended.
void OptimalSplit::topUp() {
    while (!allMade_ && live_.size() < most_) {
        std::unique_ptr<Piece> piece;
        if (spare_.empty()) {
            piece = std::make_unique<Piece>();
        } else {
            piece = std::move(spare_.back());
            spare_.pop_back();
            piece->job.failed = piece->job.internal = false;
        }
        Piece& p = *piece;
        const uint32_t offset = nextOffset_;
        p.history = std::min(offset, OPTIMAL_HISTORY);
        if (held_ != nullptr) {
            const uint32_t total = uint32_t(held_->bytes.size());
            p.size = std::min(total - offset, OPTIMAL_PIECE);
            p.data = held_->bytes.data() + offset - p.history;
            allMade_ = offset + p.size == total;
        } else {
            // The history from the last piece read, then the piece from the input.
            p.bytes.resize(size_t(OPTIMAL_HISTORY) + OPTIMAL_PIECE);
            if (p.history != 0) std::memcpy(p.bytes.data(), window_.data() + window_.size() - p.history, p.history);
            uint32_t size = 0;
            while (size < OPTIMAL_PIECE) {
                const uint32_t got = readInput(engine_.input, p.bytes.data() + p.history + size, OPTIMAL_PIECE - size);
                if (got == 0) {
                    allMade_ = true;
                    break;
                }
                size += got;
            }
            p.size = size;
            p.data = p.bytes.data();
            const uint32_t keep = std::min(p.history + size, OPTIMAL_HISTORY);
            window_.assign(p.data + p.history + size - keep, p.data + p.history + size);
        }
        if (p.size == 0) {
            spare_.push_back(std::move(piece));
            break;
        }
        nextOffset_ = offset + p.size;
        p.end = nextOffset_;
        p.job.work = runPiece;
        p.job.workContext = &p;
        pool_.submit(p.job);
        live_.push_back(std::move(piece));
    }
}

void OptimalSplit::finish(uint32_t archivePosition, void (*idle)(void*, const PackJob&), void* context) {
    HuffmanEncoder& e = engine_.encoder;
    const ProgressReport& progress = engine_.params.progress;
    startEncoding(e, archivePosition);
    for (;;) {
        topUp();
        if (live_.empty()) break;
        Piece& p = *live_.front();
        pool_.wait(p.job, idle, context);
        raiseFailure(p.job);
        appendBits(e, p.words.data(), p.words.size(), p.pending, p.pendingBits);
        if (progress.report != nullptr) progress.report(progress.context, p.end);
        spare_.push_back(std::move(live_.front()));
        live_.pop_front();
    }
    finishEncoding(e);
}

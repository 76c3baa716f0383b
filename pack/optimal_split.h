// pack/optimal_split.h - a level-10 entry compressed by the pool's workers, a piece each
// (see pack/optimal_parse.h): each worker encodes its piece's blocks apart, and the main thread
// joins their bits in order, so the bytes are those one engine writes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pack/engine.h"
#include "pack/pack_pool.h"

class OptimalSplit {
public:
    // The entry is read from engine.input as the pieces are handed out, or, with held, taken
    // from held (the reads of the whole entry, made already; it must stay until finish returns).
    OptimalSplit(Engine& engine, PackPool& pool, const ReadLog* held);
    ~OptimalSplit();   // waits for the pieces under way
    OptimalSplit(const OptimalSplit&) = delete;
    OptimalSplit& operator=(const OptimalSplit&) = delete;

    // Hands the first pieces to the pool.
    void begin();
    // The entry's data into the encoder's stream, starting at archivePosition; idle is called
    // about every 20 ms while the main thread waits.
    void finish(uint32_t archivePosition, void (*idle)(void* context, const PackJob& job), void* context);

    struct Piece;   // one piece's bytes and bits

private:
    void topUp();

    Engine& engine_;
    PackPool& pool_;
    const ReadLog* held_;
    std::vector<uint8_t> window_;   // read from the input: the history for the next piece
    uint32_t nextOffset_ = 0;       // input offset of the next piece to hand out
    bool allMade_ = false;
    size_t most_ = 0;               // pieces under way at most
    std::deque<std::unique_ptr<Piece>> live_;
    std::vector<std::unique_ptr<Piece>> spare_;
};

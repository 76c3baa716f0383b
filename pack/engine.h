// pack/engine.h - the compression engine as its callers see it: the plain values a run gives
// it (EngineParams) and the record of its whole state (Engine), which the caller owns.
//
// A run builds the values once and owns one engine for all its entries: the window carries
// over from one entry to the next, and nothing is allocated per entry. Engines share nothing,
// so several may exist at once, one per thread at most.
#pragma once

#include <cstdint>
#include <memory>

#include "pack/block_encoder.h"
#include "pack/input_reader.h"
#include "pack/match_finder.h"

// Progress of the entry being compressed: input bytes consumed so far, reported every few
// thousand positions.
struct ProgressReport {
    void (*report)(void* context, uint32_t consumed) = nullptr;   // null: no reports
    void* context = nullptr;
};

struct EngineParams {
    int level = 7;                     // 1-10; anything else is an internal error
    uint32_t maxDistance = 65276;      // -md: no match source further back (0 or above 65276: 65276)
    uint32_t farDistance = 16000;      // -mf: lazy levels drop a 3-byte match further back
    uint32_t itemBufferSize = 16000;   // -jh, at least MIN_ITEM_BUFFER; level 10 chooses its blocks
    bool soundFilter = false;          // -t9: the input goes through the sound filter
    ProgressReport progress;
    PackedSink sink;                   // every compressed byte goes here
};

struct OptimalParser;

struct Engine {
    explicit Engine(const EngineParams& values);   // allocates the item buffer (fatal when short)
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    EngineParams params;
    unsigned lazyLimit = 0;            // from the level table
    uint32_t progressStep = 0;         // input positions between progress reports
    InputReader input;                 // the caller starts it on each entry's file (startInput)
    MatchFinder finder{};
    HuffmanEncoder encoder{};
    std::unique_ptr<OptimalParser> optimal;   // level 10's storage, made on first use
};

// Compresses the rest of engine.input into one entry whose data start at archivePosition in
// the archive file. Returns when the input is exhausted and every byte has gone to the sink.
void compressEntry(Engine& engine, uint32_t archivePosition);

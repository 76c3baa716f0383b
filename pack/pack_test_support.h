// pack/pack_test_support.h - runs the engine on bytes for the unit tests of pack/: the input
// goes through a real file and the engine's reader, the compressed bytes are captured from the
// sink, and the items of a single-block entry are read back from the item buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/block_encoder.h"
#include "pack/engine.h"
#include "pack/input_reader.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace pack_testing {

// The switch values the engine takes, at the command line's defaults.
struct EngineSwitches {
    int32_t huffmanBuffer = 16000;
    int32_t maxDistance = 65276;
    int32_t farDistance = 16000;
    int32_t fileTypeSwitch = 0;   // 1: the file is opened in text mode, 9: the sound filter
};

struct Packed {
    std::string bytes;                  // the entry's data as handed to the sink
    std::vector<uint32_t> pieceSizes;   // one per sink call
    uint32_t crc = 0;                   // of the input as read
    uint32_t inputCount = 0;            // the reader's byte count afterwards
    std::vector<uint8_t> itemBuffer;    // the item buffer as the entry left it
    std::vector<uint32_t> progress;     // the consumed counts reported, in order
};

inline void captureSink(void* context, const uint8_t* bytes, uint32_t count) {
    auto* packed = static_cast<Packed*>(context);
    packed->bytes.append(reinterpret_cast<const char*>(bytes), count);
    packed->pieceSizes.push_back(count);
}

inline void captureProgress(void* context, uint32_t consumed) {
    static_cast<Packed*>(context)->progress.push_back(consumed);
}

inline EngineParams paramsFor(int level, const EngineSwitches& switches, Packed* capture) {
    EngineParams params;
    params.level = level;
    params.maxDistance = uint32_t(switches.maxDistance);
    params.farDistance = uint32_t(switches.farDistance);
    params.itemBufferSize = uint32_t(switches.huffmanBuffer);
    params.soundFilter = switches.fileTypeSwitch == 9;
    params.progress = {captureProgress, capture};
    params.sink = {captureSink, capture};
    return params;
}

// Compresses input with engine as one entry whose data start at archivePosition; the engine
// must capture into *result (paramsFor).
inline void compressInto(Engine& engine, Packed& result, const std::string& input, bool textMode,
                         uint32_t archivePosition = 0) {
    testing_support::TempDir dir;
    const std::string name = dir / "input";
    testing_support::writeFile(name, input);
    const int handle = openFileForReading(name.c_str(), textMode);
    if (handle < 0) throw std::runtime_error("cannot open " + name);
    startInput(engine.input, handle);
    compressEntry(engine, archivePosition);
    closeFile(handle);
    result.crc = inputCrc(engine.input);
    result.inputCount = engine.input.byteCount;
    const HuffmanEncoder& e = engine.encoder;
    result.itemBuffer.assign(e.itemBuffer, e.itemBuffer + e.itemBufferSize);
}

// Compresses input at level as one entry of a new engine whose data start at archivePosition.
inline Packed compressBytes(const std::string& input, int level, const EngineSwitches& switches = {},
                            uint32_t archivePosition = 0) {
    Packed result;
    const auto engine = std::make_unique<Engine>(paramsFor(level, switches, &result));
    compressInto(*engine, result, input, switches.fileTypeSwitch == 1, archivePosition);
    return result;
}

// The entry `second` as an engine at level writes it after the entry `first`.
inline Packed compressAfter(const std::string& first, const std::string& second, int level) {
    Packed before;
    Packed result;
    const auto engine = std::make_unique<Engine>(paramsFor(level, {}, &before));
    compressInto(*engine, before, first, false);
    engine->params.sink = {captureSink, &result};
    engine->encoder.bits.sink = engine->params.sink;
    compressInto(*engine, result, second, false);
    return result;
}

// Reads a file through the engine's reader as the run does ahead of its workers: the window
// moves on as a compression would move it, and log (when given) receives the reads.
inline void replayFile(Engine& engine, const std::string& path, ReadLog* log) {
    const int handle = openFileForReading(path.c_str(), false);
    if (handle < 0) throw std::runtime_error("cannot open " + path);
    startInput(engine.input, handle);
    engine.input.record = log;
    replayWindow(engine.finder, engine.input);
    engine.input.record = nullptr;
    closeFile(handle);
}

struct Item {
    unsigned length;     // 1: a literal
    unsigned distance;   // 0 for a literal
    uint8_t literal;
    bool operator==(const Item&) const = default;
};

inline void PrintTo(const Item& it, std::ostream* os) {
    if (it.length == 1) {
        *os << "literal " << unsigned(it.literal);
    } else if (it.length == 0) {
        *os << "(inside an item)";
    } else {
        *os << "match " << it.length << " at " << it.distance;
    }
}

inline Item literal(uint8_t b) { return {1, 0, b}; }
inline Item match(unsigned length, unsigned distance) { return {length, distance, 0}; }

// The items of an entry that went out as one block: its count is the stream's first 16 bits
// (the entry started at an even archive position) and the item buffer still holds them.
inline std::vector<Item> singleBlockItems(const Packed& packed) {
    std::vector<Item> items;
    if (packed.bytes.size() < 2) return items;
    const unsigned count = uint8_t(packed.bytes[0]) << 8 | uint8_t(packed.bytes[1]);
    const uint8_t* p = packed.itemBuffer.data();
    unsigned flags = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (i % 8 == 0) flags = *p++;
        if (flags & (0x80u >> (i % 8))) {
            items.push_back(match(p[0] + 3u, (p[1] | unsigned(p[2]) << 8) + 1u));
            p += 3;
        } else {
            items.push_back(literal(*p++));
        }
    }
    return items;
}

// Replays items as LZ77 copies; checks every distance against the output so far.
inline std::string replay(const std::vector<Item>& items) {
    std::string out;
    for (const Item& it : items) {
        if (it.length == 1) {
            out += char(it.literal);
            continue;
        }
        if (it.distance == 0 || it.distance > out.size()) throw std::runtime_error("distance beyond the data");
        for (unsigned k = 0; k < it.length; ++k) out += out[out.size() - it.distance];
    }
    return out;
}

// The item that starts at input offset `at`, or a zero item when an item covers it.
inline Item itemAt(const std::vector<Item>& items, size_t at) {
    size_t pos = 0;
    for (const Item& it : items) {
        if (pos == at) return it;
        if (pos > at) break;
        pos += it.length;
    }
    return {0, 0, 0};
}

}  // namespace pack_testing

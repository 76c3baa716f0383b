// fuzz/round_trip/round_trip.cpp - compress arbitrary bytes, decode them with the extractor's
// decoder, compare; compressing again from the same window gives the same bytes.
//
// Input: byte 0 picks the level (1-10); byte 1 the switches (bit 0: -md 26624, bit 1: -jh 25,
// bit 2: -jh 65534, bit 3: -mf 4000, bit 4: the data are tiled up to byte 2 times 128 bytes,
// so that short inputs reach beyond -mf and -md, or, with byte 2 of 255 and data whose hash is
// a multiple of 8, to 136 KB: across the window's first slide and beyond every
// distance limit; bit 5: the entry starts at an odd archive position just before an output
// piece ends; bit 6: -t9, so that the decoder gives the filtered bytes; bit 7: the data are
// compressed a second time, which must give the same bytes); the rest is the data.
//
// One execution stays cheap, so that the fuzzer explores as widely as the others: the data
// are at most 136 KB, every buffer is kept from one execution to the next, and the second
// compression is asked for, not done every time. The long runs find paths that others do not,
// so the fuzzer keeps them and mutates them on; the hash makes nearly every mutation of their
// data a short run again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "extract/decode.h"
#include "pack/engine.h"
#include "platform/platform.h"

namespace {

std::string packed;     // the compressed bytes of one compression
std::string data;       // the input, tiled
std::string first;      // the bytes of the first compression
std::string decoded;

constexpr size_t TILE_STEP = 128;
constexpr size_t ACROSS_A_SLIDE = 136 * 1024;   // the window holds 128 KB

// The engine lives in storage of its own, made anew in place for each compression: its tables
// start from zeros as in a new engine, without an allocation of their size each time.
alignas(Engine) unsigned char engineStorage[sizeof(Engine)];
Engine* engine = nullptr;

Engine& freshEngine(const EngineParams& params) {
    if (engine != nullptr) engine->~Engine();
    engine = new (engineStorage) Engine(params);
    return *engine;
}

void collect(void*, const uint8_t* bytes, uint32_t count) {
    packed.append(reinterpret_cast<const char*>(bytes), count);
}

const std::string& inputPath() {
    // Never destroyed, so that the exit handler can still read it.
    static const std::string& path = *new std::string([] {
        const char* dir = std::getenv("TMPDIR");
        std::atexit([] { std::remove(inputPath().c_str()); });
        return std::string(dir && *dir ? dir : "/tmp") + "/plov_round_trip." + std::to_string(getpid());
    }());
    return path;
}

// A new engine each time: its window starts from zeros.
const std::string& compress(const std::string& input, const EngineParams& params, uint32_t archivePosition) {
    Engine& e = freshEngine(params);
    const int handle = openFileForReading(inputPath().c_str(), false);
    if (handle < 0) std::abort();
    startInput(e.input, handle);
    packed.clear();
    compressEntry(e, archivePosition);
    closeFile(handle);
    if (e.input.byteCount != input.size()) std::abort();
    return packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 3) return 0;
    const int level = 1 + bytes[0] % 10;
    const unsigned flags = bytes[1];
    data.assign(reinterpret_cast<const char*>(bytes + 3), size - 3);
    if ((flags & 0x10) && !data.empty()) {
        uint32_t hash = 2166136261u;   // FNV-1a
        for (const char c : data) hash = (hash ^ uint8_t(c)) * 16777619u;
        const size_t target = bytes[2] == 255 && hash % 8 == 0 ? ACROSS_A_SLIDE : size_t(bytes[2]) * TILE_STEP;
        const size_t tileLength = data.size();
        for (unsigned tile = 1; data.size() < target; ++tile) {
            const size_t from = data.size();
            data.append(data, 0, tileLength);
            for (size_t i = from; i < data.size(); ++i) data[i] = char(data[i] ^ (tile & 3));
        }
    }

    EngineParams params;
    params.level = level;
    params.itemBufferSize = flags & 0x02 ? 25 : flags & 0x04 ? 65534 : 16000;
    params.maxDistance = flags & 0x01 ? 26624 : 65276;
    params.farDistance = flags & 0x08 ? 4000 : 16000;
    params.soundFilter = (flags & 0x40) != 0;
    params.sink = {collect, nullptr};
    const uint32_t archivePosition = flags & 0x20 ? 32767 : 0;

    FILE* f = std::fopen(inputPath().c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) std::abort();

    first = compress(data, params, archivePosition);
    if ((flags & 0x80) && compress(data, params, archivePosition) != first) std::abort();
    if (flags & 0x40) {
        uint8_t previous = 0;
        applySoundFilter(previous, reinterpret_cast<uint8_t*>(data.data()), uint32_t(data.size()));
    }
    if (!data.empty()) {
        decoded.assign(data.size(), '\0');
        if (!decodeEntryData(1, reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                             reinterpret_cast<uint8_t*>(decoded.data()), decoded.size()) ||
            decoded != data) {
            std::abort();
        }
    } else if (!first.empty()) {
        std::abort();
    }
    return 0;
}

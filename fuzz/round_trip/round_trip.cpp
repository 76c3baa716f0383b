// fuzz/round_trip/round_trip.cpp - compress arbitrary bytes, decode them with the extractor's
// decoder, compare; compressing again from the same window gives the same bytes.
//
// Input: byte 0 picks the level (1-9); byte 1 the switches (bit 0: -md 26624, bit 1: -jh 25,
// bit 2: -jh 65534, bit 3: -mf 4000, bit 4: the data are tiled up to byte 2 times 2 KB, so
// that short inputs reach across the window's slides, bit 5: the entry starts at an odd
// archive position just before an output piece ends, bit 6: -t9, so that the decoder gives
// the filtered bytes); the rest is the data.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "extract/decode.h"
#include "pack/engine.h"
#include "platform/platform.h"

namespace {

std::string packed;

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
std::string compress(const std::string& data, const EngineParams& params, uint32_t archivePosition) {
    const auto engine = std::make_unique<Engine>(params);
    const int handle = openFileForReading(inputPath().c_str(), false);
    if (handle < 0) std::abort();
    startInput(engine->input, handle);
    packed.clear();
    compressEntry(*engine, archivePosition);
    closeFile(handle);
    if (engine->input.byteCount != data.size()) std::abort();
    return packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 3) return 0;
    const int level = 1 + bytes[0] % 9;
    const unsigned flags = bytes[1];
    std::string data(reinterpret_cast<const char*>(bytes + 3), size - 3);
    if ((flags & 0x10) && !data.empty()) {
        const size_t target = size_t(bytes[2]) * 2048;
        std::string tiled;
        for (unsigned tile = 0; tiled.size() < target; ++tile) {
            for (char c : data) tiled += char(c ^ (tile & 3));
        }
        data = tiled;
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

    const std::string first = compress(data, params, archivePosition);
    if (compress(data, params, archivePosition) != first) std::abort();
    if (flags & 0x40) {
        uint8_t previous = 0;
        applySoundFilter(previous, reinterpret_cast<uint8_t*>(data.data()), uint32_t(data.size()));
    }
    if (!data.empty()) {
        std::string out(data.size(), '\0');
        if (!decodeEntryData(1, reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                             reinterpret_cast<uint8_t*>(out.data()), out.size()) ||
            out != data) {
            std::abort();
        }
    } else if (!first.empty()) {
        std::abort();
    }
    return 0;
}

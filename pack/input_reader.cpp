// pack/input_reader.cpp - input reading with CRC, byte count and the sound filter.
#include "pack/input_reader.h"

#include <cerrno>
#include <cstring>

#include "archive/crc32.h"
#include "base/messages.h"
#include "platform/platform.h"

// Delivers an entry's bytes through readInput, from a file handle or from a ReadLog of earlier
// reads, as chosen beforehand by startInput or startReplay. A file read is capped by the limit,
// added to the CRC, filtered if asked, counted and optionally recorded; a replayed read is only
// copied and counted. Starting an entry leaves limit, soundFilter and record as the caller set
// them.
void startInput(InputReader& input, int handle) {
    input.handle = handle;
    input.byteCount = 0;
    input.crcAccumulator = 0xFFFFFFFF;
    input.filterPrevious = 0;
    input.failure = 0;
    input.replay = nullptr;
    input.windowTail = nullptr;
}

void startReplay(InputReader& input, const ReadLog& log, const uint8_t* windowTail) {
    // Has to run first, since it nulls replay and windowTail.
    startInput(input, -1);
    input.replay = &log;
    input.replayRead = 0;
    input.replayOffset = 0;
    input.windowTail = windowTail;
}

void applySoundFilter(uint8_t& previous, uint8_t* buffer, uint32_t count) {
    uint8_t last = previous;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = buffer[i];
        // The cast wraps: 9 after 12 gives 253.
        buffer[i] = uint8_t(b - last);
        last = b;
    }
    previous = last;
}

uint32_t readInput(InputReader& input, uint8_t* buffer, uint32_t count) {
    if (input.replay != nullptr) {
        const ReadLog& log = *input.replay;
        // readInput logs no empty or failed read, so an exhausted log is the end of input.
        if (input.replayRead == log.reads.size()) return 0;
        const uint32_t n = log.reads[input.replayRead++];
        // The same window asks for the same sizes, so each logged read fits its request.
        if (n > count) internalError("replayed read larger than its request");
        std::memcpy(buffer, log.bytes.data() + input.replayOffset, n);
        input.replayOffset += n;
        input.byteCount += n;
        return n;
    }
    if (input.failure != 0) return 0;
    // With limit 300 and 256 bytes delivered, room is 44.
    const uint32_t room = input.limit - input.byteCount;
    if (count > room) count = room;
    if (count == 0) return 0;
    const long got = readFile(input.handle, buffer, count);
    if (got < 0) {
        // A failure of 0 would read as success, hence EIO when errno is 0.
        input.failure = errno != 0 ? errno : EIO;
        return 0;
    }
    if (got == 0) return 0;
    const uint32_t n = uint32_t(got);
    // Comes before the filter, which overwrites buffer in place.
    input.crcAccumulator = crcUpdate(input.crcAccumulator, buffer, n);
    if (input.soundFilter) applySoundFilter(input.filterPrevious, buffer, n);
    input.byteCount += n;
    if (input.record != nullptr) {
        input.record->bytes.insert(input.record->bytes.end(), buffer, buffer + n);
        input.record->reads.push_back(n);
    }
    return n;
}

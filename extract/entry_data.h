// extract/entry_data.h - the data of the entry held in currentHeader: read from the archive,
// ungarbled, decoded, the sound filter undone, checked against its CRC-32 and original size,
// and handed to a file descriptor (or dropped, for the test command).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

enum class DataResult {
    ok,
    badCrc,        // decoded to the right size, but the CRC-32 differs
    badData,       // the coded data are damaged or end early
    writeFailed,   // the output descriptor refused bytes (errno kept)
    readFailed,    // the archive gave fewer bytes than the entry's packed size
};

struct DataProgress {
    void (*show)(void* context, uint32_t done, uint32_t total) = nullptr;
    void* context = nullptr;
};

// IN: the archive stream is at the entry's first data byte; garbled entries need the password
// set (setGarblePassword). outFd < 0 drops the bytes. Leaves the stream anywhere.
DataResult extractEntryData(PlatformStream* archive, int outFd, const DataProgress& progress);

// The data of one entry read into memory with what their decoding needs, so that any thread can
// decode them: nothing global is read or written.
struct HeldEntry {
    int method = 0;
    bool sound = false;              // file type 9
    uint32_t packedSize = 0;         // as the header says
    uint32_t originalSize = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> key;        // the garbling key of the entry; empty: not garbled
    std::vector<uint8_t> packed;     // what the archive gave: packedSize bytes, fewer on a read failure
};

// Fills entry from the header in currentHeader and the archive stream at its first data byte
// (the key from the password of setGarblePassword). Leaves the stream anywhere.
void holdEntryData(PlatformStream* archive, HeldEntry& entry);

// Decodes and checks a held entry as extractEntryData does: to outFd (when >= 0), appended to
// toMemory (when given), or dropped. done, when given, follows the bytes decoded so far.
DataResult decodeHeldEntry(const HeldEntry& entry, int outFd, std::vector<uint8_t>* toMemory,
                           std::atomic<uint32_t>* done);

// extract/entry_data.h - the data of the entry held in currentHeader: read from the archive,
// ungarbled, decoded, the sound filter undone, checked against its CRC-32 and original size,
// and handed to a file descriptor (or dropped, for the test command).
#pragma once

#include <cstdint>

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

// extract/entry_data.cpp - from packed bytes in the archive to checked bytes on the way out.
#include "extract/entry_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/crc32.h"
#include "extract/decode.h"

namespace {

// Runs one entry's packed bytes through decodeEntryStream and compares the CRC of the result with
// the one in its header. readPacked feeds the decoder from the open archive or from a HeldEntry in
// memory, ungarbling on the way; writeDecoded undoes the sound filter and hands the bytes to
// takePiece. Both callbacks share one EntryRun, which also records I/O failures that DecodeStatus
// can't express. holdEntryData copies the header fields, so decodeHeldEntry needs neither
// currentHeader nor the archive.
constexpr size_t FILTER_CHUNK = 16384;

// State of one decoding run, with either archive or held set. Key position and filter state live
// here because the decoder works in pieces and both must carry over between callbacks.
struct EntryRun {
    PlatformStream* archive = nullptr;
    const HeldEntry* held = nullptr;   // instead of the archive: the bytes in memory
    size_t heldAt = 0;
    uint32_t keyPosition = 0;          // the next key byte of a held garbled entry
    std::vector<uint8_t>* toMemory = nullptr;
    std::atomic<uint32_t>* doneShared = nullptr;
    uint32_t packedLeft = 0;  // bytes of entry data not yet read
    bool garbled = false;
    bool sound = false;       // file type 9: b = d + previous
    uint8_t previous = 0;     // the last restored byte of the sound filter
    uint32_t crc = 0xFFFFFFFF;
    uint32_t done = 0;
    uint32_t total = 0;
    int outFd = -1;
    bool readFailed = false;
    bool writeFailed = false;
    int writeErrno = 0;
    const DataProgress* progress = nullptr;
};

// Caps each request at packedLeft, so the decoder meets the end of data where the entry ends
// instead of reading on into the archive.
size_t readPacked(void* context, uint8_t* buffer, size_t size) {
    EntryRun& r = *static_cast<EntryRun*>(context);
    const size_t want = std::min<size_t>(size, r.packedLeft);
    if (want == 0) return 0;
    size_t got;
    if (r.held) {
        got = std::min(want, r.held->packed.size() - r.heldAt);
        std::memcpy(buffer, r.held->packed.data() + r.heldAt, got);
        r.heldAt += got;
    } else {
        got = readStream(r.archive, buffer, want);
    }
    // want is already cut to the entry's end, so a shortfall here means that promised bytes are
    // missing.
    if (got < want) r.readFailed = true;
    r.packedLeft -= uint32_t(got);
    if (!r.garbled || got == 0) return got;
    if (!r.held) {
        garbleBlock(buffer, uint32_t(got));
        return got;
    }
    const std::vector<uint8_t>& key = r.held->key;
    // The key repeats over the whole entry: with 3 key bytes, a first piece of 4 leaves the
    // position at 1 for the next call. The key is non-empty here, as decodeHeldEntry sets garbled
    // only then.
    uint32_t position = r.keyPosition;
    for (size_t i = 0; i < got; ++i) {
        buffer[i] ^= key[position];
        if (++position == key.size()) position = 0;
    }
    r.keyPosition = position;
    return got;
}

// Gets the bytes after the sound filter is undone, since the CRC covers restored data. With no
// toMemory and a negative outFd, the run only checks the entry.
bool takePiece(EntryRun& r, const uint8_t* bytes, size_t size) {
    r.crc = crcUpdate(r.crc, bytes, size);
    if (r.toMemory) r.toMemory->insert(r.toMemory->end(), bytes, bytes + size);
    if (r.outFd >= 0 && !writeHandle(r.outFd, bytes, size)) {
        r.writeFailed = true;
        r.writeErrno = errno;
        return false;
    }
    return true;
}

bool writeDecoded(void* context, const uint8_t* bytes, size_t size) {
    EntryRun& r = *static_cast<EntryRun*>(context);
    if (!r.sound) {
        if (!takePiece(r, bytes, size)) return false;
    } else {
        // The decoder's bytes are its history: restore into a copy.
        uint8_t restored[FILTER_CHUNK];
        for (size_t at = 0; at < size; at += FILTER_CHUNK) {
            const size_t n = std::min(FILTER_CHUNK, size - at);
            uint8_t previous = r.previous;
            // Sums wrap modulo 256: after previous 0, the bytes 5, 3, 255 become 5, 8, 7.
            for (size_t i = 0; i < n; ++i) restored[i] = previous = uint8_t(bytes[at + i] + previous);
            r.previous = previous;
            if (!takePiece(r, restored, n)) return false;
        }
    }
    r.done += uint32_t(size);
    if (r.doneShared) r.doneShared->store(r.done, std::memory_order_relaxed);
    if (r.progress && r.progress->show) r.progress->show(r.progress->context, r.done, r.total);
    return true;
}

}  // namespace

DataResult extractEntryData(PlatformStream* archive, int outFd, const DataProgress& progress) {
    EntryRun r;
    r.archive = archive;
    r.packedLeft = currentHeader.packedSize();
    r.garbled = (currentHeader.flags() & FLAG_GARBLED) != 0;
    r.sound = currentHeader.fileType() == TYPE_SOUND;
    r.total = currentHeader.unpackedSize();
    r.outFd = outFd;
    r.progress = &progress;
    if (r.garbled) prepareGarble();
    const DecodeStatus status = decodeEntryStream(int(currentHeader.method()), r.total, readPacked,
                                                  writeDecoded, &r);
    // errno is put back because calls made since the failed write may have changed it.
    if (r.writeFailed) {
        errno = r.writeErrno;
        return DataResult::writeFailed;
    }
    // Tested before status, because a short read can also make the decoder report bad data.
    if (r.readFailed) return DataResult::readFailed;
    if (status != DecodeStatus::ok) return DataResult::badData;
    return ~r.crc == currentHeader.fileCrc() ? DataResult::ok : DataResult::badCrc;
}

void holdEntryData(PlatformStream* archive, HeldEntry& entry) {
    entry.method = int(currentHeader.method());
    entry.sound = currentHeader.fileType() == TYPE_SOUND;
    entry.packedSize = currentHeader.packedSize();
    entry.originalSize = currentHeader.unpackedSize();
    entry.crc = currentHeader.fileCrc();
    entry.key.clear();
    if ((currentHeader.flags() & FLAG_GARBLED) && garbleKey.password != nullptr) {
        const unsigned modifier = currentHeader.passwordModifier();
        // The sum wraps modulo 256: a password byte of 97 with modifier 200 gives 41.
        for (uint32_t i = 0; i < garbleKey.length; ++i)
            entry.key.push_back(uint8_t(uint8_t(garbleKey.password[i]) + modifier));
    }
    entry.packed.resize(entry.packedSize);
    // Shrinks packed to what was really read. A short read goes unreported here; it surfaces as
    // readFailed once readPacked runs out of held bytes.
    entry.packed.resize(entry.packedSize ? readStream(archive, entry.packed.data(), entry.packedSize) : 0);
}

DataResult decodeHeldEntry(const HeldEntry& entry, int outFd, std::vector<uint8_t>* toMemory,
                           std::atomic<uint32_t>* done) {
    EntryRun r;
    r.held = &entry;
    r.packedLeft = entry.packedSize;
    r.garbled = !entry.key.empty();
    r.sound = entry.sound;
    r.total = entry.originalSize;
    r.outFd = outFd;
    r.toMemory = toMemory;
    r.doneShared = done;
    const DecodeStatus status = decodeEntryStream(entry.method, r.total, readPacked, writeDecoded, &r);
    if (r.writeFailed) {
        errno = r.writeErrno;
        return DataResult::writeFailed;
    }
    if (r.readFailed) return DataResult::readFailed;
    if (status != DecodeStatus::ok) return DataResult::badData;
    return ~r.crc == entry.crc ? DataResult::ok : DataResult::badCrc;
}

// archive/archive_stream.cpp - the two archive streams over the platform's buffered files, the
// chunked copy between them, the sink of compressed entry data and ARJ's garbling.
//
// Garbling is a pure XOR with a repeating key, so one routine scrambles and unscrambles. The
// key of an entry is the password with the header's passwordModifier added to each byte; the
// key position starts at 0 with the first data byte of the entry and runs on across all its
// blocks. Only entry data are garbled, never headers.
#include "archive/archive_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/header_record.h"
#include "base/messages.h"

ArchiveStream oldArchive;
ArchiveStream newArchive;
GarbleKey garbleKey;

namespace {

constexpr size_t COPY_BUFFER_SIZE = ARCHIVE_COPY_BUFFER_SIZE;
uint8_t copyBuffer[COPY_BUFFER_SIZE];
// The buffer of the copies of old entries' data, allocated at the first large copy.
constexpr uint32_t BULK_COPY_SIZE = 1024 * 1024;
// How often a large copy drops the old bytes it has copied from the system's cache and starts
// the new ones on their way to the disk (the rest of a copy stays as the system keeps it: the
// next writes may go to its last page).
constexpr uint64_t COPY_HINT_STEP = 8 * 1024 * 1024;
uint8_t* bulkBuffer = nullptr;
// Below this many bytes a copy through memory costs less than the system's copy.
constexpr uint64_t MIN_SYSTEM_COPY = 64 * 1024;

[[noreturn]] void writeFailed() { fatalError(EXIT_WRITE_ERROR, "Can't write file. Disk full?"); }

// The bytes newArchive is owed at its position: count bytes of the stream `from` (the old
// archive's) from start on. They are copied before anything else touches newArchive.
struct OwedBytes {
    PlatformStream* from = nullptr;
    int64_t start = 0;
    uint64_t count = 0;
};
OwedBytes owedBytes;   // one as newArchive is

void payOwedBytes();

// Every use of newArchive first takes what it is owed.
void settle(const ArchiveStream* stream) {
    if (owedBytes.count != 0 && stream == &newArchive) payOwedBytes();
}

// Copies count bytes from `from`'s position to newArchive's through memory. A large copy goes straight between
// the descriptors (one read, one write per piece, no copy through the streams' buffers) in pieces
// of BULK_COPY_SIZE laid on multiples of it in the new archive, the first one shorter. Behind
// it, the old archive's copied bytes leave the system's cache and the new ones go on to the
// disk: the new pages then take the memory of the old ones, as a copy over an old file of its
// own would, and the sync at the end finds most of the archive written. (Pieces that ignore the
// boundaries, or a copy that leaves the old pages cached, made many runs several times slower in
// the kernel.) The owed bytes always go through the large buffer: the small one may hold a
// caller's bytes.
// The copy made inside the system (copyFileRange), in the same steps of COPY_HINT_STEP with
// the same hints behind them; both streams are left behind the bytes copied. False when the
// system cannot copy between these files: nothing was copied. A failure is fatal, as a write.
bool copyInsideSystem(ArchiveStream& from, uint64_t count) {
    static bool unavailable = false;   // for the run: the files stay where they are
    if (unavailable || !systemCopyPays(from.file, newArchive.file)) return false;
    newArchive.flush();
    const int64_t readFrom = tellStream(from.file);
    const int64_t writtenFrom = tellStream(newArchive.file);
    if (readFrom < 0) fatalReadError();
    if (writtenFrom < 0) writeFailed();
    uint64_t done = 0;
    uint64_t hinted = 0;   // bytes from the start given their hints
    while (done < count) {
        const uint64_t step = count - done < COPY_HINT_STEP ? count - done : COPY_HINT_STEP;
        const int64_t got = copyFileRange(from.file, readFrom + int64_t(done), newArchive.file,
                                          writtenFrom + int64_t(done), step);
        if (got < 0 && errno == ENOSYS && done == 0) {
            unavailable = true;
            return false;
        }
        if (got < 0) writeFailed();
        if (got == 0) fatalReadError();   // the old archive ends before its entries do
        done += uint64_t(got);
        if (done - hinted >= COPY_HINT_STEP) {
            dropCachedBytes(from.file, readFrom + int64_t(hinted), int64_t(done - hinted));
            startWriteBack(newArchive.file, writtenFrom + int64_t(hinted), int64_t(done - hinted));
            hinted = done;
        }
    }
    from.seek(readFrom + int64_t(count), seekStart);
    newArchive.seek(writtenFrom + int64_t(count), seekStart);
    return true;
}

void copyToNewArchive(ArchiveStream& from, uint64_t count, bool owed) {
    if (!owed && count <= COPY_BUFFER_SIZE) {
        from.readExact(copyBuffer, size_t(count));
        newArchive.writeExact(copyBuffer, size_t(count));
        return;
    }
    // Large copies: inside the system where it can, else through memory.
    if (count >= MIN_SYSTEM_COPY && copyInsideSystem(from, count)) return;
    if (bulkBuffer == nullptr) bulkBuffer = static_cast<uint8_t*>(allocOrDie(BULK_COPY_SIZE));
    int64_t readFrom = tellStream(from.file);
    int64_t writtenFrom = tellStream(newArchive.file);
    uint32_t chunk = BULK_COPY_SIZE - uint32_t(uint64_t(writtenFrom) % BULK_COPY_SIZE);
    uint64_t sinceHint = 0;
    while (count != 0) {
        if (chunk > count) chunk = uint32_t(count);
        from.readExact(bulkBuffer, chunk);
        newArchive.writeExact(bulkBuffer, chunk);
        count -= chunk;
        sinceHint += chunk;
        if (sinceHint >= COPY_HINT_STEP) {
            dropCachedBytes(from.file, readFrom, int64_t(sinceHint));
            startWriteBack(newArchive.file, writtenFrom, int64_t(sinceHint));
            readFrom += int64_t(sinceHint);
            writtenFrom += int64_t(sinceHint);
            sinceHint = 0;
        }
        chunk = BULK_COPY_SIZE;
    }
}

void payOwedBytes() {
    ArchiveStream from;   // a view of the old archive's stream, not closed here
    from.file = owedBytes.from;
    const uint64_t count = owedBytes.count;
    owedBytes.count = 0;
    const int64_t back = tellStream(from.file);
    from.seek(owedBytes.start, seekStart);
    copyToNewArchive(from, count, true);
    from.seek(back, seekStart);
}

}  // namespace

void oweArchiveBytes(int64_t start, uint64_t count) {
    const OwedBytes& o = owedBytes;
    const bool follows = o.from == oldArchive.file && uint64_t(o.start) + o.count == uint64_t(start);
    if (owedBytes.count != 0 && !follows) payOwedBytes();
    if (owedBytes.count == 0) {
        owedBytes.from = oldArchive.file;
        owedBytes.start = start;
    }
    owedBytes.count += count;
}

uint8_t* archiveCopyBuffer() { return copyBuffer; }

bool ArchiveStream::tryOpen(const char* fileName, const char* mode) {
    PlatformStream* opened = openStream(fileName, mode);
    if (opened == nullptr) return false;
    file = opened;
    name = copyText(fileName);
    writing = mode[0] != 'r';
    return true;
}

void ArchiveStream::readExact(void* buffer, size_t count) {
    if (count != 0 && readStream(file, buffer, count) != count) fatalReadError();
}

void ArchiveStream::writeExact(const void* buffer, size_t count) {
    settle(this);
    if (count != 0 && writeStream(file, buffer, count) != count) writeFailed();
}

int ArchiveStream::readByte() {
    uint8_t byte;
    if (readStream(file, &byte, 1) != 1) fatalReadError();
    return byte;
}

unsigned ArchiveStream::readWord() {
    const unsigned low = unsigned(readByte());
    return low | unsigned(readByte()) << 8;
}

void ArchiveStream::writeWord(unsigned value) {
    const uint8_t pair[2] = {uint8_t(value), uint8_t(value >> 8)};
    writeExact(pair, 2);
}

// A buffered write can fail long after writeExact returned: when the buffer goes out in a
// flush, or in the flush a seek does first. A written stream checks those too, so that a full
// disk is never taken for a complete archive.
void ArchiveStream::seek(int64_t offset, SeekOrigin origin) {
    settle(this);
    if (!seekStream(file, offset, origin) && writing) writeFailed();
}

int64_t ArchiveStream::tell() {
    settle(this);
    const int64_t at = tellStream(file);
    if (at < 0) {
        if (writing) writeFailed();
        fatalReadError();
    }
    return at;
}

void ArchiveStream::writeAt(int64_t position, const void* buffer, size_t count) {
    settle(this);
    if (overwriteBuffered(file, position, buffer, count)) return;
    const int64_t end = tell();
    flush();
    seek(position, seekStart);
    writeExact(buffer, count);
    flush();
    seek(end, seekStart);
}

void ArchiveStream::flush() {
    settle(this);
    if (!flushStream(file) && writing) writeFailed();
}

int64_t ArchiveStream::length() {
    settle(this);
    const int64_t size = fileLength(streamHandle(file));
    if (size < 0) {
        if (writing) writeFailed();
        fatalReadError();
    }
    return size;
}

void ArchiveStream::truncate(int64_t size) {
    settle(this);
    if (!setFileSize(streamHandle(file), size)) writeFailed();
}

bool ArchiveStream::sync() {
    settle(this);
    return syncStream(file);
}

bool ArchiveStream::close() {
    if (file == nullptr) return true;
    // A new archive closed with bytes still owed is abandoned: they are not copied any more.
    // The old archive gives what it owes before it closes.
    if (this == &newArchive) owedBytes.count = 0;
    if (owedBytes.count != 0 && file == owedBytes.from) {
        if (newArchive.isOpen())
            payOwedBytes();
        else
            owedBytes.count = 0;
    }
    PlatformStream* closing = file;
    file = nullptr;     // a fatal stop during the close must not close it again
    const bool closed = closeStream(closing);
    free(name);
    name = nullptr;
    return closed;
}

void copyArchiveBytes(uint64_t count) {
    settle(&newArchive);
    copyToNewArchive(oldArchive, count, false);
}

void writePacked(const uint8_t* bytes, uint32_t count) {
    const uint32_t before = currentHeader.packedSize();
    // Saturate rather than wrap: a wrapped count would look small again and let later blocks
    // through behind a gap. Saturated, the entry is stored, as it must be.
    const uint32_t packed = before + count < before ? UINT32_MAX : before + count;
    currentHeader.setPackedSize(packed);
    if (count == 0 || packed >= currentHeader.unpackedSize()) return;
    if ((currentHeader.flags() & FLAG_GARBLED) == 0) {
        newArchive.writeExact(bytes, count);
        return;
    }
    // The caller's buffer stays as it was; the garbled copy goes out in pieces.
    uint8_t scrambled[COPY_BUFFER_SIZE];
    while (count != 0) {
        const uint32_t chunk = std::min<uint32_t>(count, COPY_BUFFER_SIZE);
        memcpy(scrambled, bytes, chunk);
        garbleBlock(scrambled, chunk);
        newArchive.writeExact(scrambled, chunk);
        bytes += chunk;
        count -= chunk;
    }
}

void setGarblePassword(const char* password) {
    free(garbleKey.password);
    free(garbleKey.keyBytes);
    garbleKey = GarbleKey{};
    if (password == nullptr) return;
    garbleKey.length = uint32_t(strlen(password));
    // An empty password would leave no key byte to XOR with: treat it as none.
    if (garbleKey.length == 0) return;
    garbleKey.password = copyText(password);
    garbleKey.keyBytes = static_cast<uint8_t*>(allocOrDie(garbleKey.length));
    memcpy(garbleKey.keyBytes, password, garbleKey.length);
}

void prepareGarble() {
    if (garbleKey.keyBytes == nullptr) return;
    currentHeader.set8(OFS_FLAGS, currentHeader.flags() | FLAG_GARBLED);
    const unsigned modifier = currentHeader.passwordModifier();
    for (uint32_t i = 0; i < garbleKey.length; ++i)
        garbleKey.keyBytes[i] = uint8_t(uint8_t(garbleKey.password[i]) + modifier);
    garbleKey.position = 0;
}

void restartGarble() { garbleKey.position = 0; }

void garbleBlock(uint8_t* bytes, uint32_t count) {
    if ((currentHeader.flags() & FLAG_GARBLED) == 0 || garbleKey.keyBytes == nullptr) return;
    uint32_t position = garbleKey.position;
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] ^= garbleKey.keyBytes[position];
        if (++position == garbleKey.length) position = 0;
    }
    garbleKey.position = position;
}

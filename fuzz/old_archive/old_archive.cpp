// fuzz/old_archive/old_archive.cpp - raw bytes as an old archive, through the header reading
// core the archiver and the extractor share: the first-header search, the main header, and the
// walk over the entries under each -jr rule. The reading must end cleanly on any input, never
// read outside the header bytes, and agree with itself: every header it accepts is accepted
// again when checked from a heap copy of exactly its bytes (so a read past them is caught).
//
// Input: the first byte picks the rule (0 none, 1 -jr, 2 -jr1), the rest is the archive.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/header_reader.h"

namespace {

char path[64] = {};

void removeArchive() { unlink(path); }

const char* archivePath() {
    if (path[0] == '\0') {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        snprintf(path, sizeof path, "%s/old_archive_fuzz.XXXXXX", dir);
        const int fd = mkstemp(path);
        if (fd < 0) abort();
        close(fd);
        atexit(removeArchive);
    }
    return path;
}

void writeArchive(const uint8_t* data, size_t size) {
    const int fd = open(archivePath(), O_WRONLY | O_TRUNC);
    if (fd < 0) abort();
    while (size != 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) abort();
        data += n;
        size -= size_t(n);
    }
    close(fd);
}

// The accepted block again, from a buffer of exactly its size.
void recheck(const HeaderRecord& header) {
    const size_t size = BLOCK_PREFIX + header.basicSize() + 4;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size));
    memcpy(copy, header.bytes, size);
    if (checkBasicHeader(copy) != HeaderStatus::found) abort();
    const int end = findCommentEnd(copy, BLOCK_PREFIX + copy[OFS_FIRST_HEADER_SIZE], unsigned(size - 4));
    if (end != int(size) - 5) abort();
    free(copy);
    // What the archiver takes from a header: both strings end inside it.
    if (strlen(header.fileName()) + strlen(header.comment()) + 2 + header.firstHeaderSize() != header.basicSize())
        abort();
}

HeaderRecord header;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int recover = data[0] % 3 == 0 ? 0 : data[0] % 3 == 1 ? -1 : 1;
    writeArchive(data + 1, size - 1);
    PlatformStream* stream = openStream(archivePath(), "rb");
    if (stream == nullptr) abort();

    HeaderStatus failure;
    const int64_t limit = recover > 0 ? SEARCH_UNLIMITED : SEARCH_FIRST_LIMIT;
    const int64_t first = searchHeader(stream, limit, header, failure);
    if (first >= 0) {
        if (first >= int64_t(limit) || tellStream(stream) != first) abort();
        const HeaderStatus mainStatus = readHeaderBlock(stream, header);
        if (mainStatus != HeaderStatus::found && mainStatus != HeaderStatus::endMarker) abort();
        if (mainStatus == HeaderStatus::found) {
            recheck(header);
            if (skipExtendedHeaders(stream) == HeaderStatus::found) {
                // Every step moves forward, so the walk ends; the cap only bounds a slow input.
                for (int entries = 0; entries < 100000; ++entries) {
                    const HeaderStatus status = readEntryHeader(stream, header, recover);
                    if (status != HeaderStatus::found) break;
                    if (header.fileType() == TYPE_MAIN_HEADER) abort();
                    recheck(header);
                    if (skipExtendedHeaders(stream) != HeaderStatus::found) break;
                    if (!seekStream(stream, header.packedSize(), seekCurrent)) break;
                }
            }
        }
    }
    closeStream(stream);
    return 0;
}

// archive/header_reader.cpp - header blocks read from a stream with strict bounds: the id, the
// size limit, the CRC and the walk over the two strings; the search for the first header.
#include "archive/header_reader.h"

#include <cstring>

#include "archive/crc32.h"

namespace {

// The search reads the file in pieces and checks each candidate inside the piece: a rejected
// candidate costs a few bytes of work, not a seek and a read of its own. A piece read from a
// candidate on holds the longest block there can be.
uint8_t searchPiece[65536 + BLOCK_PREFIX + FORMAT_MAX_BASIC_SIZE + 4];

bool readBytes(PlatformStream* stream, uint8_t* buffer, size_t count) {
    return readStream(stream, buffer, count) == count;
}

// The block's size word and what follows it, the id having been read already.
HeaderStatus readBlockBody(PlatformStream* stream, HeaderRecord& header, unsigned maxBasic) {
    if (!readBytes(stream, header.bytes + OFS_BASIC_SIZE, 2)) return HeaderStatus::truncated;
    const unsigned size = header.basicSize();
    if (size == 0) return HeaderStatus::endMarker;
    if (size > maxBasic || size > FORMAT_MAX_BASIC_SIZE) return HeaderStatus::tooLarge;
    if (!readBytes(stream, header.bytes + BLOCK_PREFIX, size + 4)) return HeaderStatus::truncated;
    return checkBasicHeader(header.bytes);
}

}  // namespace

uint32_t crcOf(const uint8_t* bytes, uint32_t count) {
    return ~crcUpdate(0xFFFFFFFF, bytes, count);
}

int findCommentEnd(const uint8_t* block, unsigned from, unsigned limit) {
    if (from >= limit) return -1;
    const void* nameEnd = memchr(block + from, 0, limit - from);
    if (nameEnd == nullptr) return -1;
    const unsigned commentStart = unsigned(static_cast<const uint8_t*>(nameEnd) - block) + 1;
    if (commentStart >= limit) return -1;
    const void* commentEnd = memchr(block + commentStart, 0, limit - commentStart);
    if (commentEnd == nullptr) return -1;
    return int(static_cast<const uint8_t*>(commentEnd) - block);
}

HeaderStatus checkBasicHeader(const uint8_t* block) {
    const unsigned size = block[OFS_BASIC_SIZE] | unsigned(block[OFS_BASIC_SIZE + 1]) << 8;
    const unsigned end = BLOCK_PREFIX + size;   // the CRC stands here
    const uint32_t stored = block[end] | uint32_t(block[end + 1]) << 8 |
                            uint32_t(block[end + 2]) << 16 | uint32_t(block[end + 3]) << 24;
    if (crcOf(block + BLOCK_PREFIX, size) != stored) return HeaderStatus::badCrc;
    // The stored CRC is the one behind the comment's zero: that zero must be the last byte.
    const unsigned firstHeaderSize = block[OFS_FIRST_HEADER_SIZE];
    if (findCommentEnd(block, BLOCK_PREFIX + firstHeaderSize, end) != int(end) - 1)
        return HeaderStatus::badCrc;
    if (firstHeaderSize < FIRST_HEADER_SIZE) return HeaderStatus::shortHeader;
    return HeaderStatus::found;
}

HeaderStatus readHeaderBlock(PlatformStream* stream, HeaderRecord& header, unsigned maxBasic) {
    header.oldHeaderPos = tellStream(stream);
    if (!readBytes(stream, header.bytes, 2)) return HeaderStatus::truncated;
    if (header.headerId() != HEADER_ID) return HeaderStatus::badId;
    const HeaderStatus status = readBlockBody(stream, header, maxBasic);
    if (status == HeaderStatus::found) {
        header.oldPackedSize = header.packedSize();
        // The block was read whole: the extended headers follow it (no system call to ask).
        header.oldExtPos = header.oldHeaderPos + BLOCK_PREFIX + header.basicSize() + 4;
        header.oldDataPos = 0;
    }
    return status;
}

HeaderStatus readEntryHeader(PlatformStream* stream, HeaderRecord& header, int recover) {
    for (;;) {
        if (recover != 0) {
            HeaderStatus failure;
            if (searchHeader(stream, SEARCH_UNLIMITED, header, failure) < 0)
                return failure == HeaderStatus::truncated ? failure : HeaderStatus::notFound;
        }
        const HeaderStatus status = readHeaderBlock(stream, header);
        if (status == HeaderStatus::found) {
            if (header.fileType() != TYPE_MAIN_HEADER) return status;
            if (recover > 0) continue;   // search on behind the second main header
            return HeaderStatus::secondMain;
        }
        if (status != HeaderStatus::endMarker || recover <= 0) return status;
        // -jr1: only an end marker at the very end of the file ends the archive.
        if (tellStream(stream) == fileLength(streamHandle(stream))) return status;
    }
}

// A candidate is two bytes 0x60 0xEA at p; 0x60 0x60 0xEA is found at its second byte. A
// rejected candidate moves the search on by one byte only: a real header may start inside
// the bytes of a false one.
int64_t searchHeader(PlatformStream* stream, int64_t limit, HeaderRecord& header,
                     HeaderStatus& failure, CutCandidate cut, unsigned maxBasic) {
    failure = HeaderStatus::found;
    if (maxBasic > FORMAT_MAX_BASIC_SIZE) maxBasic = FORMAT_MAX_BASIC_SIZE;
    const int64_t start = tellStream(stream);
    const int64_t length = fileLength(streamHandle(stream));
    int64_t end = length - 2;
    if (limit < end) end = limit;
    int64_t base = start;   // file position of searchPiece[0]
    int64_t filled = 0;     // bytes of the piece read
    // Reads the piece from q on. Below the end every byte exists, so a failed seek or a short
    // read is a read error.
    const auto fillAt = [&](int64_t q) {
        base = q;
        const int64_t left = length - q;
        filled = left < int64_t(sizeof searchPiece) ? left : int64_t(sizeof searchPiece);
        return seekStream(stream, q, seekStart) && readBytes(stream, searchPiece, size_t(filled));
    };
    const auto readError = [&] {
        failure = HeaderStatus::truncated;
        return int64_t(-1);
    };
    bool cutSeen = false;
    for (int64_t p = start; p < end;) {
        if (p < base || p + 2 > base + filled) {
            if (!fillAt(p)) return readError();
        }
        // A candidate's second byte must be in the piece too.
        const int64_t scanTo = end < base + filled - 1 ? end : base + filled - 1;
        const void* lead = memchr(searchPiece + (p - base), 0x60, size_t(scanTo - p));
        if (lead == nullptr) {
            p = scanTo;
            continue;
        }
        const int64_t q = base + (static_cast<const uint8_t*>(lead) - searchPiece);
        p = q + 1;
        if (searchPiece[q - base + 1] != 0xEA) continue;
        int64_t blockLength = BLOCK_PREFIX;
        if (q + blockLength <= length) {
            if (q + blockLength > base + filled && !fillAt(q)) return readError();
            const uint8_t* const block = searchPiece + (q - base);
            const unsigned size = block[OFS_BASIC_SIZE] | unsigned(block[OFS_BASIC_SIZE + 1]) << 8;
            if (size > maxBasic) continue;
            if (size != 0) blockLength += int64_t(size) + 4;
        }
        if (q + blockLength > length) {
            // The size word or the basic header runs past the end of the file.
            if (cut == CutCandidate::endsSearch) {
                failure = HeaderStatus::truncated;
                return -1;
            }
            cutSeen = true;
            continue;
        }
        if (q + blockLength > base + filled && !fillAt(q)) return readError();
        const uint8_t* const block = searchPiece + (q - base);
        if (blockLength != BLOCK_PREFIX && checkBasicHeader(block) != HeaderStatus::found) continue;
        memcpy(header.bytes, block, size_t(blockLength));
        if (!seekStream(stream, q, seekStart)) return readError();
        return q;
    }
    if (cutSeen) failure = HeaderStatus::truncated;
    return -1;
}

HeaderStatus skipExtendedHeaders(PlatformStream* stream) {
    for (;;) {
        uint8_t size[2];
        if (!readBytes(stream, size, 2)) return HeaderStatus::truncated;
        const unsigned count = size[0] | unsigned(size[1]) << 8;
        if (count == 0) return HeaderStatus::found;
        if (!seekStream(stream, count + 4, seekCurrent)) return HeaderStatus::truncated;
    }
}

// archive/header_reader.h - reading ARJ header blocks from a stream with strict bounds. The one
// piece of code that parses headers: the archiver turns a bad status into its fatal stop
// (arj_header.cpp), the extractor reports it and goes on as it sees fit. Nothing here reports,
// exits or reads settings.
//
// Checks on a basic header, in this order: its CRC-32 (the 4 bytes behind it), then that fileName
// and comment both end inside it (the walk from firstHeaderSize never leaves the bytes read, and
// the comment's zero is its last byte, where the CRC position says it is), then that the first
// header holds at least the 30 bytes of fields every reader takes from it.
#pragma once

#include <cstdint>

#include "archive/header_record.h"
#include "platform/platform.h"

enum class HeaderStatus {
    found,        // a basic header that passed every check; the block is in the record
    endMarker,    // header id with basicSize 0
    badId,        // the two bytes are not 0x60 0xEA
    tooLarge,     // basicSize above the limit of the read (maxBasicSize unless told)
    badCrc,       // CRC mismatch, or a string not ending inside the basic header
    shortHeader,  // firstHeaderSize below 30: its fields would overlap the name
    truncated,    // the stream ended (or failed) inside the block
    secondMain,   // a main header among the entries (readEntryHeader without -jr1)
    notFound,     // the -jr search found no further header (readEntryHeader)
};

// Checks the basic header of a block held in memory: block[2..3] is basicSize, and exactly the
// 4 + basicSize + 4 bytes of id, size, basic header and CRC are read. Uses the shared CRC
// accumulator.
HeaderStatus checkBasicHeader(const uint8_t* block);

// Reads one header block at the stream's position into header.bytes: id, size, and for a
// non-zero size the basic header and its CRC. The position is left behind what was read.
// Sets oldHeaderPos; for a found header also oldPackedSize, oldExtPos (the position behind the
// CRC) and oldDataPos (0). The fileName stays as stored. A basic header longer than maxBasic
// is tooLarge: the archiver's own limit unless the caller reads up to the format's.
HeaderStatus readHeaderBlock(PlatformStream* stream, HeaderRecord& header,
                             unsigned maxBasic = profile::maxBasicSize);

// The next entry header at or behind the stream's position, under the -jr rules. recover:
// 0 off; negative (-jr): each header is searched for, so junk between entries is skipped;
// positive (-jr1): also second main headers and end markers that are not at the very end of
// the file are skipped. found: an entry header; endMarker: the end of the archive.
HeaderStatus readEntryHeader(PlatformStream* stream, HeaderRecord& header, int recover);

// Search limits: the first header within the first 64 KB, or anywhere (-jr).
inline constexpr int64_t SEARCH_FIRST_LIMIT = 0x10000;
inline constexpr int64_t SEARCH_UNLIMITED = INT64_MAX;

// What the search makes of a candidate whose size word or basic header runs past the end of
// the file: the end of the search (the archiver's rule), or no header there (the extractor
// goes on at the next byte, so that intact entries behind it are still found).
enum class CutCandidate { endsSearch, isNoHeader };

// Searches from the stream's position for a block that reads as an end marker or as a basic
// header passing checkBasicHeader, starting below min(limit, file length - 2). Returns its
// position, with the stream positioned there and the block in header.bytes; or -1 when there is
// none. failure is then truncated when a candidate ran past the end of the file (with
// endsSearch: the first such candidate ends the search) or a read failed; otherwise found.
// A candidate whose basic header is longer than maxBasic is no header.
int64_t searchHeader(PlatformStream* stream, int64_t limit, HeaderRecord& header,
                     HeaderStatus& failure, CutCandidate cut = CutCandidate::endsSearch,
                     unsigned maxBasic = profile::maxBasicSize);

// Steps over the extended headers at the stream's position (sizes and bytes, CRCs unchecked).
HeaderStatus skipExtendedHeaders(PlatformStream* stream);

// Walks fileName and comment from block offset `from`: the block offset of the zero that ends
// the comment, or -1 when the two zeros do not both stand below `limit`.
int findCommentEnd(const uint8_t* block, unsigned from, unsigned limit);

// The CRC-32 of count bytes (through the shared accumulator).
uint32_t crcOf(const uint8_t* bytes, uint32_t count);

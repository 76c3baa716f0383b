// archive/header_record.h - the ARJ header block as written and read: layout constants and the
// one in-memory header record with its bookkeeping positions. The header operations of a run
// are in archive/arj_header.h.
//
// A header block in the file: headerId (2), basicSize (2), the basic header (basicSize bytes:
// the first header of firstHeaderSize bytes, then fileName and comment, each ending in a zero
// byte), headerCrc (4, CRC-32 of the basic header), then the extended headers (a list of
// {size (2), bytes, CRC (4)} ended by a size of 0). basicSize 0 is the end marker. All numbers
// are little-endian. The record keeps the block exactly as in the file, so the accessors below
// read and write the fields in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "profile.h"

inline constexpr unsigned HEADER_ID = 0xEA60;
inline constexpr unsigned FIRST_HEADER_SIZE = 30;     // the first header as this system writes it
inline constexpr unsigned ARCHIVER_VERSION = 51;
inline constexpr unsigned COMMENT_LIMIT = 2048;       // a comment holds fewer bytes than this
inline constexpr unsigned BLOCK_PREFIX = 4;           // headerId and basicSize in front of the basic header

// The format's own limit on a basic header. The extractor reads headers up to it; the archiver
// writes and reads back headers up to its smaller profile::maxBasicSize only.
inline constexpr unsigned FORMAT_MAX_BASIC_SIZE = 2600;
static_assert(profile::maxBasicSize <= FORMAT_MAX_BASIC_SIZE);

// Room for the largest basic header read, with id, size and CRC. Every header written fits in
// profile::maxBasicSize: a -z comment is cut where it would not (setArchiveComment).
inline constexpr unsigned HEADER_BUFFER_SIZE = BLOCK_PREFIX + FORMAT_MAX_BASIC_SIZE + 4;

// flags
inline constexpr uint8_t FLAG_GARBLED = 0x01;
inline constexpr uint8_t FLAG_CONTINUES = 0x04;         // entry continued in the next volume;
                                                        // main header: another volume follows
inline constexpr uint8_t FLAG_CONTINUED = 0x08;         // entry continued from the previous volume
inline constexpr uint8_t FLAG_PROTECTED = 0x08;         // main header: recovery data behind the end marker
inline constexpr uint8_t FLAG_PATH_SEPARATORS = 0x10;   // fileName stored with '/'

// fileType
inline constexpr uint8_t TYPE_BINARY = 0;
inline constexpr uint8_t TYPE_TEXT = 1;
inline constexpr uint8_t TYPE_MAIN_HEADER = 2;
inline constexpr uint8_t TYPE_DIRECTORY = 3;
inline constexpr uint8_t TYPE_VOLUME_LABEL = 4;
inline constexpr uint8_t TYPE_CHAPTER_LABEL = 5;
inline constexpr uint8_t TYPE_SOUND = 9;

// hostOs values that change how an old header's fields are read
inline constexpr uint8_t HOST_UNIX = 2;   // fileTime is a Unix time, accessMode a Unix mode

// The DOS attribute bits of accessMode are the platform's (ATTR_* in platform/platform.h).

// Offsets in the block (the basic header starts at BLOCK_PREFIX).
enum HeaderOffset : unsigned {
    OFS_HEADER_ID = 0,
    OFS_BASIC_SIZE = 2,
    OFS_FIRST_HEADER_SIZE = 4,
    OFS_ARCHIVER_VERSION = 5,
    OFS_MIN_VERSION = 6,
    OFS_HOST_OS = 7,
    OFS_FLAGS = 8,
    OFS_METHOD = 9,              // securityVersion in the main header
    OFS_FILE_TYPE = 10,
    OFS_PASSWORD_MODIFIER = 11,
    OFS_FILE_TIME = 12,          // createdTime
    OFS_PACKED_SIZE = 16,        // modifiedTime
    OFS_UNPACKED_SIZE = 20,      // archiveSize
    OFS_FILE_CRC = 24,           // envelopePos
    OFS_FILESPEC_POS = 28,
    OFS_ACCESS_MODE = 30,        // envelopeLength
    OFS_HOST_DATA = 32,          // encryptionVersion (1 byte), lastChapter (1 byte)
                                 // in an entry: its first and last chapter
    OFS_EXTRA_DATA = 34,
};

// Fields of the first header's extra bytes, where firstHeaderSize leaves room for them.
inline constexpr unsigned OFS_LAST_CHAPTER = 33;         // main header
inline constexpr unsigned OFS_RECOVERY_POS = 24;         // main header: where the recovery data start
inline constexpr unsigned OFS_PROTECTION_FACTOR = 34;    // main header: amount of recovery data
inline constexpr unsigned OFS_ACCESS_TIME = 38;          // entry: last access, in fileTime's form
inline constexpr unsigned OFS_CREATION_TIME = 42;        // entry: creation (Unix: status change)

// The single header held in memory: first the main header, then each old or new entry in turn.
struct HeaderRecord {
    uint8_t bytes[HEADER_BUFFER_SIZE] = {};   // the block as in the file; MainHeader/FileHeader readings
    // Positions in the archive files are 64-bit: an archive may pass 4 GiB.
    int64_t newHeaderPos = 0;      // in newArchive: start of the current header block
    int64_t newExtPos = 0;         //   its extended headers
    int64_t newDataPos = 0;        //   its entry data
    uint32_t newestTime = 0;       // largest fileTime of file entries written so far (DOS); 0 = none
    int64_t oldHeaderPos = 0;      // in oldArchive: start of the current old header block
    int64_t oldExtPos = 0;         //   its extended headers (right behind headerCrc)
    int64_t oldDataPos = 0;        //   its entry data; 0 until the extended headers were passed
    uint32_t oldPackedSize = 0;    // packedSize as read
    bool carryExtHeaders = false;  // writing a header copies the old extended headers
    uint8_t runModifier = 0;       // low byte of the run's time stamp: every passwordModifier

    unsigned get8(unsigned offset) const { return bytes[offset]; }
    unsigned get16(unsigned offset) const { return bytes[offset] | unsigned(bytes[offset + 1]) << 8; }
    uint32_t get32(unsigned offset) const {
        return bytes[offset] | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }
    void set8(unsigned offset, unsigned value) { bytes[offset] = uint8_t(value); }
    void set16(unsigned offset, unsigned value) {
        bytes[offset] = uint8_t(value);
        bytes[offset + 1] = uint8_t(value >> 8);
    }
    void set32(unsigned offset, uint32_t value) {
        for (unsigned i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
    }

    // Both readings share these.
    unsigned headerId() const { return get16(OFS_HEADER_ID); }
    unsigned basicSize() const { return get16(OFS_BASIC_SIZE); }
    unsigned firstHeaderSize() const { return get8(OFS_FIRST_HEADER_SIZE); }
    unsigned archiverVersion() const { return get8(OFS_ARCHIVER_VERSION); }
    unsigned minVersion() const { return get8(OFS_MIN_VERSION); }
    unsigned hostOs() const { return get8(OFS_HOST_OS); }
    unsigned flags() const { return get8(OFS_FLAGS); }
    unsigned fileType() const { return get8(OFS_FILE_TYPE); }
    unsigned passwordModifier() const { return get8(OFS_PASSWORD_MODIFIER); }
    unsigned filespecPos() const { return get16(OFS_FILESPEC_POS); }

    // FileHeader reading
    unsigned method() const { return get8(OFS_METHOD); }
    uint32_t fileTime() const { return get32(OFS_FILE_TIME); }      // as stored: see entryDosTime
    uint32_t packedSize() const { return get32(OFS_PACKED_SIZE); }
    uint32_t unpackedSize() const { return get32(OFS_UNPACKED_SIZE); }
    uint32_t fileCrc() const { return get32(OFS_FILE_CRC); }
    unsigned accessMode() const { return get16(OFS_ACCESS_MODE); }
    unsigned hostData() const { return get16(OFS_HOST_DATA); }

    // MainHeader reading
    unsigned securityVersion() const { return get8(OFS_METHOD); }
    uint32_t createdTime() const { return get32(OFS_FILE_TIME); }
    uint32_t modifiedTime() const { return get32(OFS_PACKED_SIZE); }
    uint32_t archiveSize() const { return get32(OFS_UNPACKED_SIZE); }

    void setPackedSize(uint32_t value) { set32(OFS_PACKED_SIZE, value); }
    void setUnpackedSize(uint32_t value) { set32(OFS_UNPACKED_SIZE, value); }
    void setFileCrc(uint32_t value) { set32(OFS_FILE_CRC, value); }

    // fileName starts at firstHeaderSize in the basic header; comment behind its zero.
    char* fileName() { return reinterpret_cast<char*>(bytes + BLOCK_PREFIX + firstHeaderSize()); }
    const char* fileName() const {
        return reinterpret_cast<const char*>(bytes + BLOCK_PREFIX + firstHeaderSize());
    }
    char* comment();
    const char* comment() const;
    // Whether the first header reaches over the field of `size` bytes at block offset `offset`.
    bool holds(unsigned offset, unsigned size) const { return BLOCK_PREFIX + firstHeaderSize() >= offset + size; }
};

extern HeaderRecord currentHeader;

// An old header's modification time as a DOS date-time in local time, whatever its host byte:
// host 2 (UNIX) stores a Unix time there. Compare this, not fileTime(), with times on disk.
uint32_t entryDosTime(const HeaderRecord& header);

void toArchiveSeparators(char* name);      // '\' -> '/'
void toHostSeparators(char* name);         // '/' -> '\'

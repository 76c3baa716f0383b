// archive/header_record.h - the ARJ header block as written and read: the one in-memory header
// record with its bookkeeping positions. The block's layout and constants are in
// archive/arj_format.h, the header operations of a run in archive/arj_header.h. The record keeps
// the block exactly as in the file, so the accessors below read and write the fields in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/arj_format.h"
#include "platform/platform.h"
#include "profile.h"

static_assert(profile::maxBasicSize <= FORMAT_MAX_BASIC_SIZE);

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

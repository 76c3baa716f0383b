// archive/arj_format.h - the facts of the ARJ format that the archiver and the extractor both
// read or write: the header id and sizes, the flags, methods, file types and hosts, and the
// offsets of the fields in a header block. Spelled here once.
//
// A header block in the file: headerId (2), basicSize (2), the basic header (basicSize bytes:
// the first header of firstHeaderSize bytes, then fileName and comment, each ending in a zero
// byte), headerCrc (4, CRC-32 of the basic header), then the extended headers (a list of
// {size (2), bytes, CRC (4)} ended by a size of 0). basicSize 0 is the end marker. All numbers
// are little-endian.
#pragma once

#include <cstdint>

inline constexpr unsigned HEADER_ID = 0xEA60;
inline constexpr unsigned FIRST_HEADER_SIZE = 30;     // the first header as this system writes it
inline constexpr unsigned ARCHIVER_VERSION = 51;
inline constexpr unsigned COMMENT_LIMIT = 2048;       // a comment holds fewer bytes than this
inline constexpr unsigned BLOCK_PREFIX = 4;           // headerId and basicSize in front of the basic header

// The format's own limit on a basic header. The extractor reads headers up to it; the archiver
// writes and reads back headers up to its smaller profile::maxBasicSize only.
inline constexpr unsigned FORMAT_MAX_BASIC_SIZE = 2600;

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

// method
inline constexpr uint8_t METHOD_STORED = 0;
inline constexpr uint8_t METHOD_FASTEST = 4;          // 1 to 3 the block-coded methods, 4 the fast one

// fileType
inline constexpr uint8_t TYPE_BINARY = 0;
inline constexpr uint8_t TYPE_TEXT = 1;
inline constexpr uint8_t TYPE_MAIN_HEADER = 2;
inline constexpr uint8_t TYPE_DIRECTORY = 3;
inline constexpr uint8_t TYPE_VOLUME_LABEL = 4;
inline constexpr uint8_t TYPE_CHAPTER_LABEL = 5;
inline constexpr uint8_t TYPE_SOUND = 9;
inline constexpr uint8_t TYPE_BARE_T = 255;           // written for a file when -t stood alone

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
inline constexpr unsigned OFS_EXT_FILE_POS = OFS_EXTRA_DATA;       // a continued part: where in the file it starts
inline constexpr unsigned OFS_MAIN_FLAGS2 = OFS_EXTRA_DATA + 1;    // main header: the second flags byte
inline constexpr uint8_t FLAG2_COUNTED_VOLUMES = 0x01;             //   the volumes are named by counting

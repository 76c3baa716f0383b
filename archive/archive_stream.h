// archive/archive_stream.h - the two archive streams (old archive read, new archive written),
// their fail-hard primitives, the byte copy between them, the sink for compressed entry data
// and ARJ's garbling. Every failure here ends the run through fatalError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

struct ArchiveStream {
    PlatformStream* file = nullptr;   // null: absent
    char* name = nullptr;             // heap copy of the file name while open
    bool writing = false;             // opened for writing: flush, seek and truncate are checked

    bool isOpen() const { return file != nullptr; }
    // False on failure (errno says why), nothing reported: the caller hands the failure up.
    bool tryOpen(const char* fileName, const char* mode);
    void readExact(void* buffer, size_t count);          // error 2 on a short read
    void writeExact(const void* buffer, size_t count);   // error 5 on a short write
    int readByte();
    unsigned readWord();                                 // low byte first
    void writeWord(unsigned value);
    // Positions and lengths are 64-bit: an archive may pass 4 GiB, only each entry's sizes
    // are 32-bit.
    void seek(int64_t offset, SeekOrigin origin);        // written stream: error 5 on failure
    int64_t tell();                                      // error 2 (read) or 5 (written) on failure
    // Writes count bytes at an earlier position of a written stream and comes back: in the
    // buffer when they still wait there, else through a flush and two seeks. Error 5.
    void writeAt(int64_t position, const void* buffer, size_t count);
    void flush();                                        // written stream: error 5 on failure
    int64_t length();                                    // size from the handle (flush first)
    void truncate(int64_t size);                         // after flush and seek; error 5
    bool sync();                                         // flush and fsync; false on failure
    bool close();                                        // false when buffered bytes were lost
};

extern ArchiveStream oldArchive;
extern ArchiveStream newArchive;

// The garbling state. keyBytes holds the key of the current entry (the password with the
// header's passwordModifier added to each byte); null when there is no password.
struct GarbleKey {
    char* password = nullptr;      // copy of the -g text
    uint8_t* keyBytes = nullptr;   // length bytes
    uint32_t length = 0;           // password length without the terminator
    uint32_t position = 0;         // next key byte to use, 0 to length - 1
};
extern GarbleKey garbleKey;

// Copies count bytes from oldArchive's position to newArchive's, in pieces of up to 1 MB.
void copyArchiveBytes(uint64_t count);

// Owes newArchive the count bytes of oldArchive from start on, to be copied at its position
// before anything else touches it (any write, seek, tell, flush, sync): entries that go over
// unchanged are gathered this way into one range and copied in large pieces. A range that does
// not follow on the one owed already is copied after it. Closing newArchive forgets what it is
// owed (the archive is abandoned); closing the old archive's stream copies it first.
void oweArchiveBytes(int64_t start, uint64_t count);

// The 1024-byte buffer of copyArchiveBytes, also used by the stored-entry path.
uint8_t* archiveCopyBuffer();
inline constexpr size_t ARCHIVE_COPY_BUFFER_SIZE = 1024;

// Sink for compressed data of the current entry (the header held in the header record):
// counts the bytes into its packedSize and writes them, garbled, while they stay smaller
// than its unpackedSize.
void writePacked(const uint8_t* bytes, uint32_t count);

void setGarblePassword(const char* password);   // null or empty: no garbling
void prepareGarble();                           // sets FLAG_GARBLED and the entry's key
void restartGarble();                           // key position back to 0 (stored fallback)
void garbleBlock(uint8_t* bytes, uint32_t count);   // when the current header is garbled

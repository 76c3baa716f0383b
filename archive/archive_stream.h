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

    bool isOpen() const { return file != nullptr; }
    void open(const char* fileName, const char* mode);   // error 6 on failure
    void readExact(void* buffer, size_t count);          // error 2 on a short read
    void writeExact(const void* buffer, size_t count);   // error 5 on a short write
    int readByte();
    unsigned readWord();                                 // low byte first
    void writeWord(unsigned value);
    void seek(int64_t offset, SeekOrigin origin);
    uint32_t tell();
    void flush();
    uint32_t length();
    void truncate(uint32_t size);
    void close();
};

extern ArchiveStream oldArchive;
extern ArchiveStream newArchive;

void copyArchiveBytes(uint32_t count);

// Sink for compressed data of the current entry (the header held in the header record):
// counts the bytes into its packedSize and writes them, garbled, while they stay smaller
// than its unpackedSize.
void writePacked(const uint8_t* bytes, uint32_t count);

void setGarblePassword(const char* password);   // null: no garbling
void prepareGarble();
void garbleBlock(uint8_t* bytes, uint32_t count);

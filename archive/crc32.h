// archive/crc32.h - the CRC-32 of headers and entry data (IEEE 802.3, bit-reflected,
// polynomial 0xEDB88320), as a value each checksum's owner keeps.
//
// crcUpdate is one step: the accumulator after the bytes, in blocks of any size, on the one
// before them; it starts at 0xFFFFFFFF and the checksum is its complement. Crc32 is that
// protocol as a value.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint32_t (&crcTable)[256];  // entry n: the CRC step of byte n on a zero accumulator

uint32_t crcUpdate(uint32_t crc, const void* bytes, size_t length);

struct Crc32 {
    uint32_t running = 0xFFFFFFFF;   // the accumulator
    void add(const void* bytes, size_t length) { running = crcUpdate(running, bytes, length); }
    uint32_t value() const { return ~running; }
};

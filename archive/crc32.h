// archive/crc32.h - the CRC-32 of headers and entry data (IEEE 802.3, bit-reflected,
// polynomial 0xEDB88320) in one process-wide accumulator.
//
// Protocol: set crcValue to 0xFFFFFFFF, call updateCrc over the bytes in order in blocks of
// any size, take ~crcValue as the checksum. crcUpdate is the same step on a value of the
// caller's own, for code that keeps a second checksum running.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint32_t crcValue;            // the running accumulator; users set and read it out
extern const uint32_t (&crcTable)[256];  // entry n: the CRC step of byte n on a zero accumulator

void updateCrc(const void* bytes, uint32_t length);
uint32_t crcUpdate(uint32_t crc, const void* bytes, size_t length);

// archive/crc32.cpp - CRC-32 by slicing-by-16.
//
// SLICES[k][n] is the CRC of byte n followed by k zero bytes. A block of 16 bytes is folded
// in with 16 independent table lookups: the first four bytes are XORed into the accumulator,
// and every byte i of the block is looked up in SLICES[15 - i]; the XOR of the 16 results is
// the accumulator after the block. The lookups do not depend on each other, so they overlap
// in the processor, which is where the speed over one lookup per byte comes from. SLICES[0] is
// the classic table of the byte-at-a-time step.
#include "archive/crc32.h"

#include <cstring>

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;
constexpr unsigned SLICE_COUNT = 16;

struct SliceTables {
    uint32_t t[SLICE_COUNT][256];
};

constexpr SliceTables makeSlices() {
    SliceTables s{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t v = n;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ POLYNOMIAL : v >> 1;
        s.t[0][n] = v;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (unsigned k = 1; k < SLICE_COUNT; ++k) {
            const uint32_t prev = s.t[k - 1][n];
            s.t[k][n] = (prev >> 8) ^ s.t[0][prev & 0xFF];
        }
    }
    return s;
}

constexpr SliceTables SLICES = makeSlices();

static_assert(SLICES.t[0][1] == 0x77073096 && SLICES.t[0][255] == 0x2D02EF8D);

inline uint32_t load32le(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

}  // namespace

// The published table is the first slice.
const uint32_t (&crcTable)[256] = SLICES.t[0];

uint32_t crcUpdate(uint32_t crc, const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const auto& t = SLICES.t;
    while (length >= SLICE_COUNT) {
        const uint32_t a = load32le(p) ^ crc;
        const uint32_t b = load32le(p + 4);
        const uint32_t c = load32le(p + 8);
        const uint32_t d = load32le(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += SLICE_COUNT;
        length -= SLICE_COUNT;
    }
    while (length-- != 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}


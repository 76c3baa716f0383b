// pack/block_encoder.h - the Huffman block encoder: collects literals and matches in the item
// buffer and writes them as blocks of the ARJ method 1-3 bit stream.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "pack/packed_format.h"

inline constexpr unsigned OUT_BUFFER_SIZE = 32768; // output pieces end on multiples of this
inline constexpr unsigned ITEM_GROUP_BYTES = 1 + 8 * 3;  // a flag byte and eight matches
inline constexpr unsigned MIN_ITEM_BUFFER = ITEM_GROUP_BYTES;

// Where the compressed bytes of an entry go, in order; the program writes them to the archive.
struct PackedSink {
    void (*write)(void* context, const uint8_t* bytes, uint32_t count) = nullptr;
    void* context = nullptr;
};

// Bits collect in a 16-bit accumulator from its top and leave as words, high byte first.
// Invariant between calls: the top 16 - freeBits bits of acc are pending, the rest are 0;
// freeBits may be 0 (a full word waits for the next bit).
struct BitWriter {
    uint32_t acc;
    unsigned freeBits;
    uint8_t outBuffer[OUT_BUFFER_SIZE];
    uint32_t startPos;     // first byte of outBuffer not yet handed over
    uint32_t writePos;     // where the next word goes; always even
    uint32_t skip;         // 1 when the entry starts at an odd archive position: first flush only
    PackedSink sink;
};

struct HuffmanEncoder {
    uint32_t litLenFreq[2 * LITLEN_SYMBOLS - 1];   // counts; the upper part is builder scratch
    uint8_t litLenLen[LITLEN_SYMBOLS];
    uint32_t litLenCode[LITLEN_SYMBOLS];
    uint32_t posFreq[2 * POS_CLASSES - 1];
    uint32_t pretreeFreq[2 * PRETREE_SYMBOLS - 1];
    uint8_t smallLen[PRETREE_SYMBOLS];             // the pre-tree's, then the position tree's
    uint32_t smallCode[PRETREE_SYMBOLS];

    uint8_t* itemBuffer;     // itemBufferSize bytes (-jh), owned by the engine
    uint32_t itemBufferSize;
    uint32_t itemLimit;      // a group starting at or past this offset sends the block first
    uint32_t writePos;       // next free byte of itemBuffer
    uint32_t flagPos;        // flag byte of the current group
    unsigned flagBit;        // bit of the next item in the flag byte; 0: a new group is due
    bool countsClear = false; // the counts are all 0: the last entry was finished
    bool tuneLengths = false; // level 10: literal/length lengths chosen by the block's whole size

    BitWriter bits;
};

// Starts an entry whose data begin at archivePosition in the archive file: empties the item
// buffer and the statistics and starts the bit writer, aligned so that every later piece handed
// to bits.sink ends on a multiple of OUT_BUFFER_SIZE in the archive. The item buffer and the
// sink are set by the owner (see pack/engine.h) and stay for every entry.
void startEncoding(HuffmanEncoder& e, uint32_t archivePosition);

// Starts the next group of eight items with its flag byte, sending the buffered items as a
// block first when fewer than ITEM_GROUP_BYTES are left. Part of recordItem.
void startItemGroup(HuffmanEncoder& e);

// Class of a position value: its bit length, 0 for 0 to 16 for 32768-65535. Inline: every
// match recorded takes it.
inline unsigned positionClass(unsigned position) {
    assert(position <= 0xFFFF);
    return unsigned(std::bit_width(position));
}

// One item. A literal: symbol = the byte, position = 0. A match of length L (3-256) at distance
// d: symbol = L + 253, position = d - 1. Inline: the parser records every literal through it.
inline void recordItem(HuffmanEncoder& e, unsigned symbol, unsigned position) {
    assert(symbol < LITLEN_SYMBOLS && position <= 0xFFFF);
    e.flagBit >>= 1;
    if (e.flagBit == 0) startItemGroup(e);
    uint8_t* const items = e.itemBuffer;
    const uint32_t at = e.writePos;
    items[at] = uint8_t(symbol);
    ++e.litLenFreq[symbol];
    if (symbol < 256) {
        e.writePos = at + 1;
        return;
    }
    items[e.flagPos] |= uint8_t(e.flagBit);
    items[at + 1] = uint8_t(position);
    items[at + 2] = uint8_t(position >> 8);
    e.writePos = at + 3;
    ++e.posFreq[positionClass(position)];
}

// Sends the items recorded since the last block as a block of their own, ending it there
// whatever the item buffer holds (level 10 chooses its blocks).
void endBlock(HuffmanEncoder& e);

// Sends the last block and hands every remaining byte of the entry to the sink.
void finishEncoding(HuffmanEncoder& e);

// Blocks encoded apart from the entry's stream (by another thread) and joined to it later: the
// run starts with startEncoding(e, 0) at a block's first item. finishBlockRun sends the last
// block, hands every complete word to the sink and returns how many bits are still pending
// (0-16), left-aligned in the 16 bits of pending. appendBits puts such a run, the words handed
// over and then the pending bits, into e's stream where it stands: the bits are those e
// would have written for the same items.
unsigned finishBlockRun(HuffmanEncoder& e, uint32_t& pending);
void appendBits(HuffmanEncoder& e, const uint8_t* words, size_t count, uint32_t pending, unsigned pendingBits);

// Level 10's literal/length code lengths. len: the lengths buildHuffmanCode made for counts (two
// or more symbols). Changes them, keeping the code complete and every symbol of counts in it,
// where the pre-tree, the lengths sent with it and the symbols' codes take fewer bits in all
// (a rare symbol may take a longer code whose length costs less to send). Returns whether it did.
bool tuneLitLenLengths(const uint32_t* counts, uint8_t* len);

// Bits of the pre-tree and the literal/length lengths a block sends for these lengths.
uint64_t litLenTableBits(const uint8_t* len);

// Bits of the lengths of a small tree (the pre-tree, the position tree) as a block sends them,
// or of the single-symbol form when root < n.
uint64_t smallLengthBits(unsigned n, const uint8_t* len, unsigned root, unsigned countBits, unsigned special);

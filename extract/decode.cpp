// extract/decode.cpp - the decoders of ARJ entry data.
//
// Methods 1 to 3 share one bit stream: a sequence of blocks, each with a 16-bit item count,
// three canonical Huffman codes (a pre-tree that codes the literal/length code lengths, the
// literal/length code of 510 symbols, the position-class code of 17 classes) and then the items:
// a literal/length symbol, and for a match its position class followed by class - 1 extra bits.
// Method 4 has no blocks and no trees: lengths and positions are coded with fixed unary-prefixed
// widths. Both are most significant bit first and end where the entry's original size is
// reached; nothing marks the end of the data.
//
// The reader takes the stream into a 64-bit register, next bit at the top. A refill leaves at
// least 56 valid bits, enough for a whole item of either format, so the item loops refill once
// per item. Huffman codes decode through a table indexed by the next PRIMARY bits; codes longer
// than that continue in a subtable indexed by the bits up to the 16th. Past the end of the data
// the reader supplies zero bytes, at most 8 of them: more means the stream has ended before the
// output did. Every value read is checked before it indexes or copies anything.
#include "extract/decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "archive/arj_format.h"
#include "pack/packed_format.h"

namespace {

// Method 4.
constexpr unsigned M4_LENGTH_PREFIX_MAX = 7;   // width of the length value: 0 to 7 bits
constexpr unsigned M4_POSITION_PREFIX_MAX = 4; // width of the position value: 9 to 13 bits
constexpr unsigned M4_POSITION_BASE_BITS = 9;
constexpr unsigned M4_SHORTEST_MATCH = 3;      // length code n >= 1 is a match of n + 2

// History kept by the streaming form: every distance the block format can code.
constexpr size_t HISTORY_SIZE = 65536;
constexpr size_t STREAM_WINDOW_SIZE = 1u << 20;
constexpr size_t STREAM_INPUT_SIZE = 1u << 16;
#ifdef PLOV_SINGLE_THREAD
#define PER_THREAD static
#else
#define PER_THREAD thread_local
#endif

constexpr size_t COPY_OVERRUN = 8;             // a fast match copy may write this far ahead
constexpr unsigned MAX_PADDING_BYTES = 8;      // zero bytes behind the data the reader may hold

// The farthest method 4 reaches: the widest position value, all ones, of the widest class.
static_assert(2 * (1u << (M4_POSITION_BASE_BITS + M4_POSITION_PREFIX_MAX)) - 512 <= HISTORY_SIZE);

// ------------------------------------------------------------------------------------------
// Bit reader

struct BitReader {
    uint64_t bits = 0;           // next bit at bit 63; below the valid bits: stream bits or 0
    unsigned count = 0;          // valid bits in `bits`, 56 to 63 after a refill
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    unsigned padding = 0;        // zero bytes taken in after the end of the data
    bool overrun = false;        // more padding than any valid stream can need
    // Streaming: where more data comes from (null: the buffer is all there is).
    PackedReader source = nullptr;
    void* sourceContext = nullptr;
    uint8_t* buffer = nullptr;   // STREAM_INPUT_SIZE bytes, next and end point into it
};

inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline void refillFast(BitReader& br) {
    br.bits |= loadBigEndian64(br.next) >> br.count;
    const unsigned bytes = (63 - br.count) >> 3;
    br.next += bytes;
    br.count += bytes << 3;
}

// Near the end of the buffer: more data from the source, or zero bytes behind the end.
[[gnu::noinline]] void refillSlow(BitReader& br) {
    if (br.source && br.end - br.next < 8) {
        const size_t kept = size_t(br.end - br.next);
        std::memmove(br.buffer, br.next, kept);
        size_t have = kept;
        while (have < STREAM_INPUT_SIZE) {
            const size_t got = br.source(br.sourceContext, br.buffer + have, STREAM_INPUT_SIZE - have);
            if (got == 0) {
                br.source = nullptr;   // the data end here
                break;
            }
            have += got;
        }
        br.next = br.buffer;
        br.end = br.buffer + have;
    }
    if (br.end - br.next >= 8) {
        refillFast(br);
        return;
    }
    while (br.count < 56) {
        uint64_t byte = 0;
        if (br.next < br.end) {
            byte = *br.next++;
        } else if (++br.padding > MAX_PADDING_BYTES) {
            br.overrun = true;
        }
        br.bits |= byte << (56 - br.count);
        br.count += 8;
    }
}

// OUT: count >= 56.
inline void refill(BitReader& br) {
    if (br.end - br.next >= 8) [[likely]]
        refillFast(br);
    else
        refillSlow(br);
}

// The next n bits (0 to 32) as a number; n <= count.
inline uint32_t peekBits(const BitReader& br, unsigned n) {
    return uint32_t((br.bits >> (63 - n)) >> 1);
}

inline void dropBits(BitReader& br, unsigned n) {
    br.bits <<= n;
    br.count -= n;
}

inline uint32_t takeBits(BitReader& br, unsigned n) {
    const uint32_t v = peekBits(br, n);
    dropBits(br, n);
    return v;
}

// True when the stream has not been read past its end.
inline bool withinData(const BitReader& br) {
    return !br.overrun && br.padding * 8 <= br.count;
}

// ------------------------------------------------------------------------------------------
// Huffman decoding tables

// Entry: bits 0-4 the code length (bits to drop), bit 5 a link to a subtable, bit 6 no code
// (an empty code set: the stream is bad if it needs it), bits 8-31 the symbol or, for a link,
// the subtable's offset.
constexpr uint32_t ENTRY_LINK = 0x20;
constexpr uint32_t ENTRY_NO_CODE = 0x40;
constexpr uint32_t ENTRY_LENGTH_MASK = 0x1F;

template <unsigned SYMBOLS, unsigned PRIMARY>
struct HuffmanTable {
    static constexpr unsigned SUB_BITS = MAX_CODE_LENGTH - PRIMARY;
    // At most one subtable per symbol whose code is longer than PRIMARY bits.
    uint32_t entries[(1u << PRIMARY) + SYMBOLS * (1u << SUB_BITS)];

    // A code of one symbol, which takes no bits.
    void setSingle(unsigned symbol) { std::fill_n(entries, 1u << PRIMARY, uint32_t(symbol) << 8); }

    // Canonical codes from lengths (0: symbol unused). False unless the lengths form a complete
    // prefix code; all zero gives a table on which every lookup fails.
    bool build(const uint8_t* lengths) {
        unsigned lengthCount[MAX_CODE_LENGTH + 1] = {};
        for (unsigned s = 0; s < SYMBOLS; ++s) {
            if (lengths[s] > MAX_CODE_LENGTH) return false;
            ++lengthCount[lengths[s]];
        }
        lengthCount[0] = 0;
        uint32_t left = 1;   // unused codes of the current length
        for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len) {
            left <<= 1;
            if (lengthCount[len] > left) return false;   // over-subscribed
            left -= lengthCount[len];
        }
        std::fill_n(entries, 1u << PRIMARY, ENTRY_NO_CODE);
        if (left == 1u << MAX_CODE_LENGTH) return true;  // empty
        if (left != 0) return false;                     // incomplete

        uint32_t nextCode[MAX_CODE_LENGTH + 1];
        uint32_t code = 0;
        for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len) {
            code = (code + lengthCount[len - 1]) << 1;
            nextCode[len] = code;
        }
        uint32_t nextSubtable = 1u << PRIMARY;
        for (unsigned s = 0; s < SYMBOLS; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            const uint32_t c = nextCode[len]++;
            const uint32_t leaf = uint32_t(s) << 8 | len;
            if (len <= PRIMARY) {
                std::fill_n(entries + (c << (PRIMARY - len)), 1u << (PRIMARY - len), leaf);
                continue;
            }
            uint32_t& link = entries[c >> (len - PRIMARY)];
            if (!(link & ENTRY_LINK)) {
                link = nextSubtable << 8 | ENTRY_LINK;
                nextSubtable += 1u << SUB_BITS;
            }
            const uint32_t low = c & ((1u << (len - PRIMARY)) - 1);
            std::fill_n(entries + (link >> 8) + (low << (MAX_CODE_LENGTH - len)),
                        1u << (MAX_CODE_LENGTH - len), leaf);
        }
        return true;
    }

    // IN: count >= 16. Returns the entry; the caller drops its length.
    inline uint32_t lookup(uint64_t bits) const {
        uint32_t e = entries[bits >> (64 - PRIMARY)];
        if (e & ENTRY_LINK) [[unlikely]]
            e = entries[(e >> 8) + ((bits >> (64 - MAX_CODE_LENGTH)) & ((1u << SUB_BITS) - 1))];
        return e;
    }
};

// Decodes one symbol; false when the code set is empty.
template <class Table>
inline bool decodeSymbol(BitReader& br, const Table& table, unsigned& symbol) {
    const uint32_t e = table.lookup(br.bits);
    if (e & ENTRY_NO_CODE) [[unlikely]]
        return false;
    dropBits(br, e & ENTRY_LENGTH_MASK);
    symbol = e >> 8;
    return true;
}

// ------------------------------------------------------------------------------------------
// Decoder state

struct Decoder {
    int method = 0;
    BitReader br;
    uint32_t blockItems = 0;   // items left in the current block (methods 1 to 3)
    HuffmanTable<LITLEN_SYMBOLS, 12> litLen;
    HuffmanTable<POS_CLASSES, 8> position;
    HuffmanTable<PRETREE_SYMBOLS, 8> pretree;
};

// Reads the code lengths of the pre-tree or the position tree: a count, then per symbol 3 bits,
// where 7 continues in unary (1110 = 7, 11110 = 8). With special set, 2 bits after the length
// of symbol special - 1 give a number of zero lengths that follow.
template <class Table>
bool readSmallLengths(BitReader& br, Table& table, unsigned symbols, unsigned countBits,
                      unsigned special) {
    refill(br);
    const unsigned n = takeBits(br, countBits);
    if (n == 0) {
        const unsigned single = takeBits(br, countBits);
        if (single >= symbols) return false;
        table.setSingle(single);
        return true;
    }
    if (n > symbols) return false;
    uint8_t lengths[PRETREE_SYMBOLS + 3] = {};
    unsigned i = 0;
    while (i < n) {
        refill(br);
        unsigned len = takeBits(br, 3);
        if (len == 7) {
            const unsigned ones = unsigned(std::countl_one(br.bits));
            if (7 + ones > MAX_CODE_LENGTH) return false;
            dropBits(br, ones + 1);
            len += ones;
        }
        lengths[i++] = uint8_t(len);
        if (i == special) i += takeBits(br, 2);   // at most 6, within the array
    }
    return table.build(lengths);
}

bool readLitLenLengths(Decoder& d) {
    BitReader& br = d.br;
    refill(br);
    const unsigned n = takeBits(br, LITLEN_COUNT_BITS);
    if (n == 0) {
        const unsigned single = takeBits(br, LITLEN_COUNT_BITS);
        if (single >= LITLEN_SYMBOLS) return false;
        d.litLen.setSingle(single);
        return true;
    }
    if (n > LITLEN_SYMBOLS) return false;
    uint8_t lengths[LITLEN_SYMBOLS] = {};
    unsigned i = 0;
    while (i < n) {
        refill(br);
        unsigned symbol;
        if (!decodeSymbol(br, d.pretree, symbol)) return false;
        if (symbol >= 3) {
            lengths[i++] = uint8_t(symbol - 2);
            continue;
        }
        const unsigned run = symbol == 0 ? 1 : symbol == 1 ? takeBits(br, 4) + 3 : takeBits(br, 9) + 20;
        if (run > LITLEN_SYMBOLS - i) return false;
        i += run;   // lengths[] is zero already
    }
    return d.litLen.build(lengths);
}

bool readBlockHeader(Decoder& d) {
    refill(d.br);
    const uint32_t items = takeBits(d.br, 16);
    d.blockItems = items ? items : 65536;   // a 16-bit count that wrapped
    return readSmallLengths(d.br, d.pretree, PRETREE_SYMBOLS, PRETREE_COUNT_BITS, PRETREE_SPECIAL) &&
           readLitLenLengths(d) &&
           readSmallLengths(d.br, d.position, POS_CLASSES, POS_COUNT_BITS, 0) && withinData(d.br);
}

// Copies a match of len bytes from dist bytes back. IN: dist <= pos, len <= room.
inline void copyMatch(uint8_t* out, size_t pos, size_t dist, size_t len, size_t room) {
    uint8_t* dst = out + pos;
    const uint8_t* src = dst - dist;
    if (dist >= COPY_OVERRUN && room >= len + COPY_OVERRUN) {
        // Whole words: each source word lies behind the word being written.
        uint8_t* const stop = dst + len;
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < stop);
    } else if (dist == 1) {
        std::memset(dst, *src, len);
    } else {
        for (size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
}

// Decodes into out (capacity bytes; history from out[0]) from pos until pos reaches stop. No item
// may end beyond limit (limit <= capacity). IN: pos < stop <= limit. False on bad data.
bool decodeBlocks(Decoder& d, uint8_t* out, size_t& pos, size_t stop, size_t limit, size_t capacity) {
    BitReader& br = d.br;
    while (pos < stop) {
        if (d.blockItems == 0 && !readBlockHeader(d)) return false;
        uint32_t items = d.blockItems;
        size_t p = pos;
        bool good = true;
        while (items != 0 && p < stop) {
            refill(br);
            unsigned symbol;
            if (!decodeSymbol(br, d.litLen, symbol)) {
                good = false;
                break;
            }
            --items;
            if (symbol < 256) {
                out[p++] = uint8_t(symbol);
                continue;
            }
            const size_t len = symbol - 256 + SHORTEST_MATCH;
            unsigned posClass;
            if (!decodeSymbol(br, d.position, posClass)) {
                good = false;
                break;
            }
            size_t dist = posClass + 1;   // classes 0 and 1: the values 0 and 1
            if (posClass >= 2) dist = (size_t(1) << (posClass - 1)) + takeBits(br, posClass - 1) + 1;
            if (dist > p || len > limit - p) {
                good = false;
                break;
            }
            copyMatch(out, p, dist, len, capacity - p);
            p += len;
        }
        pos = p;
        d.blockItems = items;
        if (!good || br.overrun) return false;
    }
    return true;
}

bool decodeFast(Decoder& d, uint8_t* out, size_t& pos, size_t stop, size_t limit, size_t capacity) {
    BitReader& br = d.br;
    size_t p = pos;
    bool good = true;
    while (p < stop) {
        refill(br);
        unsigned width = std::min(unsigned(std::countl_one(br.bits)), M4_LENGTH_PREFIX_MAX);
        dropBits(br, width + (width < M4_LENGTH_PREFIX_MAX));
        const unsigned n = (1u << width) - 1 + takeBits(br, width);
        if (n == 0) {
            out[p++] = uint8_t(takeBits(br, 8));
            continue;
        }
        const size_t len = n + M4_SHORTEST_MATCH - 1;
        const unsigned extra = std::min(unsigned(std::countl_one(br.bits)), M4_POSITION_PREFIX_MAX);
        dropBits(br, extra + (extra < M4_POSITION_PREFIX_MAX));
        width = M4_POSITION_BASE_BITS + extra;
        const size_t dist = (size_t(1) << width) - 512 + takeBits(br, width) + 1;
        if (dist > p || len > limit - p) {
            good = false;
            break;
        }
        copyMatch(out, p, dist, len, capacity - p);
        p += len;
        if (br.overrun) break;
    }
    pos = p;
    return good && !br.overrun;
}

bool decodeSome(Decoder& d, uint8_t* out, size_t& pos, size_t stop, size_t limit, size_t capacity) {
    return d.method == METHOD_FASTEST ? decodeFast(d, out, pos, stop, limit, capacity)
                         : decodeBlocks(d, out, pos, stop, limit, capacity);
}

}  // namespace

bool isKnownMethod(int method) { return method >= METHOD_STORED && method <= METHOD_FASTEST; }

bool decodeEntryData(int method, const uint8_t* packed, size_t packedSize, uint8_t* out,
                     size_t originalSize) {
    if (!isKnownMethod(method)) return false;
    if (method == METHOD_STORED) {
        if (packedSize != originalSize) return false;
        if (originalSize) std::memcpy(out, packed, originalSize);
        return true;
    }
    if (originalSize == 0) return true;
    const std::unique_ptr<Decoder> d(new Decoder);
    d->method = method;
    d->br.next = packed;
    d->br.end = packed + packedSize;
    size_t pos = 0;
    return decodeSome(*d, out, pos, originalSize, originalSize, originalSize) && withinData(d->br);
}

DecodeStatus decodeEntryStream(int method, uint32_t originalSize, PackedReader readPacked,
                               DecodedWriter writeDecoded, void* context) {
    if (!isKnownMethod(method)) return DecodeStatus::badData;
    if (method == METHOD_STORED) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[STREAM_INPUT_SIZE]);
        uint32_t left = originalSize;
        while (left) {
            const size_t got = readPacked(context, buffer.get(), std::min<size_t>(left, STREAM_INPUT_SIZE));
            if (got == 0 || got > left) return DecodeStatus::badData;
            if (!writeDecoded(context, buffer.get(), got)) return DecodeStatus::stopped;
            left -= uint32_t(got);
        }
        uint8_t more;
        return readPacked(context, &more, 1) ? DecodeStatus::badData : DecodeStatus::ok;
    }
    if (originalSize == 0) return DecodeStatus::ok;

    const std::unique_ptr<Decoder> d(new Decoder);
    // The buffers stay with the thread for its next entry: memory handed back to the system and
    // taken again for each entry costs every thread of the process a flush of its address cache.
    PER_THREAD std::unique_ptr<uint8_t[]> input;
    PER_THREAD std::unique_ptr<uint8_t[]> window;
    if (!input) input.reset(new uint8_t[STREAM_INPUT_SIZE]);
    if (!window) window.reset(new uint8_t[STREAM_WINDOW_SIZE]);
    const size_t capacity = std::min<size_t>(STREAM_WINDOW_SIZE, originalSize + COPY_OVERRUN);
    d->method = method;
    d->br.source = readPacked;
    d->br.sourceContext = context;
    d->br.buffer = input.get();
    d->br.next = d->br.end = input.get();

    uint64_t left = originalSize;   // bytes still to decode
    size_t pos = 0;                 // window[0, pos) is history, window[flushed, pos) unwritten
    for (;;) {
        const size_t start = pos;
        const bool last = left <= capacity - pos;
        // A non-final run stops early enough that a whole match still fits in the window.
        const size_t stop = last ? pos + size_t(left) : capacity - LONGEST_MATCH - COPY_OVERRUN;
        const size_t limit = last ? stop : capacity;
        const bool good = decodeSome(*d, window.get(), pos, stop, limit, capacity);
        if (pos > start && !writeDecoded(context, window.get() + start, pos - start))
            return DecodeStatus::stopped;
        if (!good) return DecodeStatus::badData;
        left -= pos - start;
        if (left == 0) break;
        std::memmove(window.get(), window.get() + pos - HISTORY_SIZE, HISTORY_SIZE);
        pos = HISTORY_SIZE;
    }
    return withinData(d->br) ? DecodeStatus::ok : DecodeStatus::badData;
}

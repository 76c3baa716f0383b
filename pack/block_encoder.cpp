// pack/block_encoder.cpp - Huffman blocks of the ARJ method 1-3 stream.
//
// The parser's items wait in the item buffer as groups of a flag byte and up to eight items
// (bit 7 of the flag byte for the first item; a set bit marks a 3-byte match, a clear one a
// 1-byte literal). When a group would start within 24 bytes of the buffer's end, the buffered
// items go out as one block:
//
//   16 bits   item count
//   pre-tree  code lengths of the 19-symbol tree that codes the literal/length lengths
//   lit/len   9-bit count of lengths sent, then the lengths coded with the pre-tree
//             (symbols 0-2 code runs of zero lengths, k + 2 codes length k)
//   position  code lengths of the 17 position classes
//   items     literal: its code; match: the code of 256 + length - 3, the code of the
//             position's class k, then the k - 1 low bits of the position value below its top bit
//
// A tree with a single symbol is sent as a zero count followed by the symbol; its code has no
// bits. Blocks are independent: each carries its own trees.
#include "pack/block_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "pack/code_lengths.h"

namespace {

static_assert(ITEM_GROUP_BYTES == 25 && MIN_ITEM_BUFFER == 25);

// tuneLitLenLengths: the weights of the lengths' sending costs against the symbols' bits in
// its searches, one search each. A search finds the best code for the pre-tree of the best
// lengths so far, but the pre-tree changes with the lengths: other weights find other codes.
constexpr double TUNE_WEIGHTS[] = {1, 1, 1.5, 0.5, 2};
constexpr unsigned WEIGHT_UNIT = 4;   // the search's units per bit

// Hands outBuffer[startPos + skip, end) to the sink and restarts at the buffer start.
void handOver(BitWriter& bw, uint32_t end) {
    const uint32_t from = bw.startPos + bw.skip;
    if (end > from) bw.sink.write(bw.sink.context, bw.outBuffer + from, end - from);
    bw.startPos = 0;
    bw.writePos = 0;
    bw.skip = 0;
}

// Invariant between calls: the top 16 - freeBits bits of acc are pending, the rest are 0.
inline void emitBits(BitWriter& bw, unsigned n, uint32_t value) {
    assert(n <= 16 && (value >> n) == 0);
    if (n <= bw.freeBits) {
        bw.freeBits -= n;
        bw.acc |= value << bw.freeBits;
        return;
    }
    const unsigned spill = n - bw.freeBits;   // bits that go to the next word
    const uint32_t word = bw.acc | (value >> spill);
    bw.outBuffer[bw.writePos] = uint8_t(word >> 8);
    bw.outBuffer[bw.writePos + 1] = uint8_t(word);
    bw.writePos += 2;
    if (bw.writePos == OUT_BUFFER_SIZE) handOver(bw, OUT_BUFFER_SIZE);
    bw.freeBits = 16 - spill;
    bw.acc = (value << bw.freeBits) & 0xFFFF;
}

// emitBits for the item loop of a block, the bulk of the output: the writer's acc, freeBits
// and writePos live in locals while it runs, where the byte stores into outBuffer cannot
// overwrite them, so the compiler keeps them in registers instead of reloading them after
// every word. finish() puts them back.
class ItemBits {
public:
    explicit ItemBits(BitWriter& bw) : bw_(bw), acc_(bw.acc), freeBits_(bw.freeBits), writePos_(bw.writePos) {}

    void put(unsigned n, uint32_t value) {
        assert(n <= 16 && (value >> n) == 0);
        if (n <= freeBits_) {
            freeBits_ -= n;
            acc_ |= value << freeBits_;
            return;
        }
        const unsigned spill = n - freeBits_;
        const uint32_t word = acc_ | (value >> spill);
        bw_.outBuffer[writePos_] = uint8_t(word >> 8);
        bw_.outBuffer[writePos_ + 1] = uint8_t(word);
        writePos_ += 2;
        freeBits_ = 16 - spill;
        acc_ = (value << freeBits_) & 0xFFFF;
        if (writePos_ == OUT_BUFFER_SIZE) {
            handOver(bw_, OUT_BUFFER_SIZE);
            writePos_ = 0;
        }
    }

    void finish() {
        bw_.acc = acc_;
        bw_.freeBits = freeBits_;
        bw_.writePos = writePos_;
    }

private:
    BitWriter& bw_;
    uint32_t acc_;
    unsigned freeBits_;
    uint32_t writePos_;
};

// Trailing symbols of length 0 are not sent.
unsigned sentLitLenCount(const HuffmanEncoder& e) {
    unsigned n = LITLEN_SYMBOLS;
    while (n > 0 && e.litLenLen[n - 1] == 0) --n;
    return n;
}

// n: sentLitLenCount(e).
void countPretree(HuffmanEncoder& e, unsigned n) {
    std::memset(e.pretreeFreq, 0, PRETREE_SYMBOLS * sizeof e.pretreeFreq[0]);
    for (unsigned i = 0; i < n;) {
        const unsigned k = e.litLenLen[i++];
        if (k != 0) {
            ++e.pretreeFreq[k + 2];
            continue;
        }
        unsigned run = 1;
        while (i < n && e.litLenLen[i] == 0) ++i, ++run;
        if (run <= 2) {
            e.pretreeFreq[0] += run;
        } else if (run <= 18) {
            ++e.pretreeFreq[1];
        } else if (run == 19) {
            ++e.pretreeFreq[0];
            ++e.pretreeFreq[1];
        } else {
            ++e.pretreeFreq[2];
        }
    }
}

inline void emitSmall(HuffmanEncoder& e, unsigned symbol) { emitBits(e.bits, e.smallLen[symbol], e.smallCode[symbol]); }

void writeLitLenLengths(HuffmanEncoder& e, unsigned n) {
    emitBits(e.bits, LITLEN_COUNT_BITS, n);
    for (unsigned i = 0; i < n;) {
        const unsigned k = e.litLenLen[i++];
        if (k != 0) {
            emitSmall(e, k + 2);
            continue;
        }
        unsigned run = 1;
        while (i < n && e.litLenLen[i] == 0) ++i, ++run;
        if (run <= 2) {
            for (unsigned r = 0; r < run; ++r) emitSmall(e, 0);
        } else if (run <= 18) {
            emitSmall(e, 1);
            emitBits(e.bits, 4, run - 3);
        } else if (run == 19) {
            emitSmall(e, 0);
            emitSmall(e, 1);
            emitBits(e.bits, 4, 15);
        } else {
            emitSmall(e, 2);
            emitBits(e.bits, LITLEN_COUNT_BITS, run - 20);
        }
    }
}

// special: the symbol after which a 2-bit count of zero lengths among symbols 3-5 follows
// (the pre-tree: 3); 0 for none.
void writeSmallLengths(HuffmanEncoder& e, unsigned n, unsigned countBits, unsigned special) {
    const uint8_t* const len = e.smallLen;
    while (n > 0 && len[n - 1] == 0) --n;
    emitBits(e.bits, countBits, n);
    for (unsigned i = 0; i < n;) {
        const unsigned k = len[i++];
        if (k <= 6) {
            emitBits(e.bits, 3, k);
        } else {
            emitBits(e.bits, k - 3, (1u << (k - 3)) - 2);   // k - 4 one bits and a zero bit
        }
        if (i == special) {
            while (i < 6 && len[i] == 0) ++i;
            emitBits(e.bits, 2, i - 3);
        }
    }
}

// Builds the code of a small tree (the pre-tree or the position classes) into smallLen and
// smallCode and writes it: its lengths, or, for a tree of one symbol, a zero count and that
// symbol.
void writeSmallTree(HuffmanEncoder& e, unsigned n, uint32_t* freq, unsigned countBits, unsigned special) {
    const unsigned root = buildHuffmanCode(n, freq, e.smallLen, e.smallCode);
    if (root >= n) {
        writeSmallLengths(e, n, countBits, special);
    } else {
        emitBits(e.bits, countBits, 0);
        emitBits(e.bits, countBits, root);
    }
}

// The pre-tree's counts for these literal/length lengths (as countPretree) and the bits of
// the zero runs' own counts; returns those extra bits.
uint64_t pretreeUse(const uint8_t* len, uint32_t* use) {
    unsigned n = LITLEN_SYMBOLS;
    while (n > 0 && len[n - 1] == 0) --n;
    std::memset(use, 0, PRETREE_SYMBOLS * sizeof *use);
    uint64_t extra = LITLEN_COUNT_BITS;
    for (unsigned i = 0; i < n;) {
        const unsigned k = len[i++];
        if (k != 0) {
            ++use[k + 2];
            continue;
        }
        unsigned run = 1;
        while (i < n && len[i] == 0) ++i, ++run;
        if (run <= 2) {
            use[0] += run;
        } else if (run <= 18) {
            ++use[1];
            extra += 4;
        } else if (run == 19) {
            ++use[0];
            ++use[1];
            extra += 4;
        } else {
            ++use[2];
            extra += LITLEN_COUNT_BITS;
        }
    }
    return extra;
}

// The bits of the pre-tree and the literal/length lengths sent with it; preLen gets the
// pre-tree's lengths.
uint64_t tableBits(const uint8_t* len, uint8_t* preLen) {
    uint32_t use[PRETREE_SYMBOLS];
    const uint64_t extra = pretreeUse(len, use);
    uint32_t freq[2 * PRETREE_SYMBOLS - 1];
    std::memcpy(freq, use, sizeof use);
    uint32_t code[PRETREE_SYMBOLS];
    const unsigned root = buildHuffmanCode(PRETREE_SYMBOLS, freq, preLen, code);
    uint64_t bits = smallLengthBits(PRETREE_SYMBOLS, preLen, root, PRETREE_COUNT_BITS, PRETREE_SPECIAL) + extra;
    for (unsigned s = 0; s < PRETREE_SYMBOLS; ++s) bits += uint64_t(use[s]) * preLen[s];
    return bits;
}

void writeBlock(HuffmanEncoder& e) {
    if (e.writePos != 0) {
        const unsigned root = buildHuffmanCode(LITLEN_SYMBOLS, e.litLenFreq, e.litLenLen, e.litLenCode);
        const uint32_t count = e.litLenFreq[root];
        if (e.tuneLengths && root >= LITLEN_SYMBOLS && tuneLitLenLengths(e.litLenFreq, e.litLenLen))
            canonicalCodes(LITLEN_SYMBOLS, e.litLenLen, e.litLenCode);
        if (count > 0xFFFF) fatalError(EXIT_FATAL, "Error: huffman buffer(-jh) too large");
        emitBits(e.bits, 16, count);
        if (root < LITLEN_SYMBOLS) {
            emitBits(e.bits, PRETREE_COUNT_BITS, 0);
            emitBits(e.bits, PRETREE_COUNT_BITS, 0);
            emitBits(e.bits, LITLEN_COUNT_BITS, 0);
            emitBits(e.bits, LITLEN_COUNT_BITS, root);
        } else {
            const unsigned sent = sentLitLenCount(e);
            countPretree(e, sent);
            writeSmallTree(e, PRETREE_SYMBOLS, e.pretreeFreq, PRETREE_COUNT_BITS, PRETREE_SPECIAL);
            writeLitLenLengths(e, sent);
        }
        writeSmallTree(e, POS_CLASSES, e.posFreq, POS_COUNT_BITS, 0);

        const uint8_t* p = e.itemBuffer;
        unsigned flags = 0;
        ItemBits bits(e.bits);
        for (uint32_t i = 0; i < count; ++i) {
            if ((i & 7) == 0) flags = *p++;
            const unsigned symbol = *p++;
            if ((flags & (0x80u >> (i & 7))) == 0) {
                bits.put(e.litLenLen[symbol], e.litLenCode[symbol]);
                continue;
            }
            bits.put(e.litLenLen[256 + symbol], e.litLenCode[256 + symbol]);
            const unsigned position = p[0] | unsigned(p[1]) << 8;
            p += 2;
            const unsigned k = positionClass(position);
            bits.put(e.smallLen[k], e.smallCode[k]);
            if (k >= 2) bits.put(k - 1, position & ((1u << (k - 1)) - 1));
        }
        bits.finish();
        if (p != e.itemBuffer + e.writePos) internalError("Buffer contents uncoherent");
    }
    std::memset(e.litLenFreq, 0, LITLEN_SYMBOLS * sizeof e.litLenFreq[0]);
    std::memset(e.posFreq, 0, POS_CLASSES * sizeof e.posFreq[0]);
}

}  // namespace

void startEncoding(HuffmanEncoder& e, uint32_t archivePosition) {
    assert(e.itemBuffer != nullptr && e.itemBufferSize >= MIN_ITEM_BUFFER);
    e.itemLimit = e.itemBufferSize - ITEM_GROUP_BYTES + 1;
    e.writePos = 0;
    e.flagPos = 0;
    e.flagBit = 0;
    // Only the counts need clearing (the builder writes its node weights before it reads
    // them), and only when the last entry did not finish: a finished one leaves them 0.
    if (!e.countsClear) {
        std::memset(e.litLenFreq, 0, LITLEN_SYMBOLS * sizeof e.litLenFreq[0]);
        std::memset(e.posFreq, 0, POS_CLASSES * sizeof e.posFreq[0]);
    }
    e.countsClear = false;

    BitWriter& bw = e.bits;
    bw.acc = 0;
    bw.writePos = (archivePosition % OUT_BUFFER_SIZE) & ~1u;
    bw.startPos = bw.writePos;
    bw.skip = archivePosition & 1;
    bw.freeBits = bw.skip ? 8 : 16;   // the skipped high byte of the first word is never sent
}

void startItemGroup(HuffmanEncoder& e) {
    e.flagBit = 0x80;
    if (e.writePos >= e.itemLimit) {
        writeBlock(e);
        e.writePos = 0;
    }
    e.flagPos = e.writePos;
    e.itemBuffer[e.writePos++] = 0;
}

void endBlock(HuffmanEncoder& e) {
    writeBlock(e);
    e.writePos = 0;
    e.flagBit = 0;   // the next item starts a group
}

void finishEncoding(HuffmanEncoder& e) {
    writeBlock(e);
    e.countsClear = true;
    e.writePos = 0;
    BitWriter& bw = e.bits;
    const unsigned emptyTail = bw.freeBits / 8;   // bytes of the last word that carry no bit
    bw.outBuffer[bw.writePos] = uint8_t(bw.acc >> 8);
    bw.outBuffer[bw.writePos + 1] = uint8_t(bw.acc);
    bw.writePos += 2;
    handOver(bw, bw.writePos - emptyTail);
}

unsigned finishBlockRun(HuffmanEncoder& e, uint32_t& pending) {
    writeBlock(e);
    e.writePos = 0;
    BitWriter& bw = e.bits;
    handOver(bw, bw.writePos);
    pending = bw.acc;
    return 16 - bw.freeBits;
}

void appendBits(HuffmanEncoder& e, const uint8_t* words, size_t count, uint32_t pending, unsigned pendingBits) {
    assert(count % 2 == 0 && pendingBits <= 16);
    BitWriter& bw = e.bits;
    ItemBits bits(bw);
    for (size_t i = 0; i < count; i += 2) bits.put(16, uint32_t(words[i]) << 8 | words[i + 1]);
    if (pendingBits != 0) bits.put(pendingBits, pending >> (16 - pendingBits));
    bits.finish();
}

// Bits of the lengths of a small tree as writeSmallLengths writes them, or of a single
// symbol's form (root < n).
uint64_t smallLengthBits(unsigned n, const uint8_t* len, unsigned root, unsigned countBits, unsigned special) {
    if (root < n) return 2 * countBits;
    while (n > 0 && len[n - 1] == 0) --n;
    uint64_t bits = countBits;
    for (unsigned i = 0; i < n;) {
        const unsigned k = len[i++];
        bits += k <= 6 ? 3 : k - 3;
        if (i == special) {
            while (i < 6 && len[i] == 0) ++i;
            bits += 2;
        }
    }
    return bits;
}

uint64_t litLenTableBits(const uint8_t* len) {
    uint8_t preLen[PRETREE_SYMBOLS];
    return tableBits(len, preLen);
}

namespace {

// The lengths of the used symbols (sorted by falling count) that make the smallest sum of
// count * length + cost[length] over a complete code of at most MAX_CODE_LENGTH bits: a
// search over the levels of the code tree, a level's slots going to the next symbols in turn
// or each splitting into two at the level below. With the symbols by falling count some best
// code gives them rising lengths, so it is among those searched.
struct LengthSearch {
    std::vector<uint32_t> total;   // per level: [i][m], i symbols placed, m slots open
    std::vector<uint8_t> placed;   // per level and state: 1 when reached by placing symbol i - 1

    void run(unsigned n, const uint32_t* count, const uint32_t* cost, uint8_t* out) {
        const size_t side = n + 1, states = side * side;
        total.assign(states * 2, UINT32_MAX);
        placed.assign(states * (MAX_CODE_LENGTH + 1), 0);
        const auto at = [&](unsigned k, unsigned i, unsigned m) { return k * states + i * side + m; };
        const auto of = [&](unsigned k, unsigned i, unsigned m) { return (k & 1) * states + i * side + m; };
        total[of(1, 0, 2)] = 0;
        unsigned bestLevel = 0;
        uint32_t best = UINT32_MAX;
        for (unsigned k = 1; k <= MAX_CODE_LENGTH; ++k) {
            for (unsigned i = 0; i < n; ++i) {
                const uint32_t price = count[i] * k + cost[k];
                for (unsigned m = 1; m <= n - i; ++m) {
                    const uint32_t t = total[of(k, i, m)];
                    if (t == UINT32_MAX) continue;
                    const size_t to = of(k, i + 1, m - 1);
                    if (t + price < total[to]) {
                        total[to] = t + price;
                        placed[at(k, i + 1, m - 1)] = 1;
                    }
                }
            }
            if (total[of(k, n, 0)] < best) best = total[of(k, n, 0)], bestLevel = k;
            if (k == MAX_CODE_LENGTH) break;
            std::fill(total.begin() + long(of(k + 1, 0, 0)), total.begin() + long(of(k + 1, 0, 0) + states), UINT32_MAX);
            for (unsigned i = 0; i < n; ++i) {
                for (unsigned m = 1; 2 * m <= n - i; ++m) total[of(k + 1, i, 2 * m)] = total[of(k, i, m)];
            }
        }
        unsigned k = bestLevel, i = n, m = 0;
        while (i > 0) {
            if (placed[at(k, i, m)]) {
                out[--i] = uint8_t(k);
                ++m;
            } else {
                --k;
                m /= 2;
            }
        }
    }
};

}  // namespace

bool tuneLitLenLengths(const uint32_t* counts, uint8_t* len) {
    uint16_t used[LITLEN_SYMBOLS];
    unsigned nUsed = 0;
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s)
        if (len[s] != 0) used[nUsed++] = uint16_t(s);
    if (nUsed < 3) return false;
    std::stable_sort(used, used + nUsed, [&](uint16_t a, uint16_t b) { return counts[a] > counts[b]; });
    uint32_t sortedCounts[LITLEN_SYMBOLS];
    for (unsigned i = 0; i < nUsed; ++i) sortedCounts[i] = WEIGHT_UNIT * counts[used[i]];
    const auto totalBits = [&](const uint8_t* l, uint8_t* preLen) {
        uint64_t bits = tableBits(l, preLen);
        for (unsigned i = 0; i < nUsed; ++i) bits += uint64_t(counts[used[i]]) * l[used[i]];
        return bits;
    };
    uint8_t preLen[PRETREE_SYMBOLS];
    uint64_t best = totalBits(len, preLen);
    bool changed = false;
    uint8_t trial[LITLEN_SYMBOLS], sorted[LITLEN_SYMBOLS];
    std::memcpy(trial, len, sizeof trial);
    static thread_local LengthSearch search;
    for (const double weight : TUNE_WEIGHTS) {
        // What sending each length costs under the pre-tree of the best lengths so far; a
        // length it has no code for costs a little more than its longest.
        uint32_t cost[MAX_CODE_LENGTH + 1] = {};
        unsigned most = 0;
        for (unsigned k = 1; k <= MAX_CODE_LENGTH; ++k) most = std::max<unsigned>(most, preLen[k + 2]);
        for (unsigned k = 1; k <= MAX_CODE_LENGTH; ++k)
            cost[k] = uint32_t(weight * WEIGHT_UNIT * (preLen[k + 2] != 0 ? preLen[k + 2] : most + 2) + 0.5);
        search.run(nUsed, sortedCounts, cost, sorted);
        for (unsigned i = 0; i < nUsed; ++i) trial[used[i]] = sorted[i];
        uint8_t trialPre[PRETREE_SYMBOLS];
        const uint64_t bits = totalBits(trial, trialPre);
        if (bits < best) {
            best = bits;
            std::memcpy(len, trial, sizeof trial);
            std::memcpy(preLen, trialPre, sizeof preLen);
            changed = true;
        }
    }
    return changed;
}

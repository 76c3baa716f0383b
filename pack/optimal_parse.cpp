// pack/optimal_parse.cpp - pack level 10 (see optimal_parse.h).
//
// Prices are in sixteenths of a bit. A literal or match is priced by its symbols' code lengths
// as the counts of the parse before predict them (-log2 of each symbol's share), a match also
// by the extra bits of its position value. The forward pass relaxes, from each position, the
// literal and every match length up to the longest found there, each length at the cheapest
// position class the finder found it in, and keeps the cheapest way to reach each position; ties
// keep the way found first. The path is then read back from the piece's end.
//
// The blocks: a parse of the whole piece under the piece's own prices is cut at candidate
// points every SPLIT_UNIT items, choosing the cuts whose blocks cost the least by an estimate
// from their counts (their entropy and the size of their trees). Each block is then parsed
// again under its own prices a few times, and the parse of it that costs the fewest bits, as
// the block encoder would write it, is sent.
#include "pack/optimal_parse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/messages.h"
#include "pack/code_lengths.h"
#include "pack/engine.h"

namespace {

constexpr unsigned HASH_BITS = 16;
constexpr uint32_t TREE_SIZE = 65536;      // above every distance: a node in reach is current
constexpr uint32_t TREE_MASK = TREE_SIZE - 1;
constexpr unsigned TREE_DEPTH = 64;        // nodes visited per search at most
constexpr unsigned PIECE_PASSES = 1;       // parses of the whole piece after the first
constexpr uint32_t SPLIT_UNIT = 128;       // items between two candidate cuts
constexpr size_t FINE_REACH = 16;          // a block may start at any of these candidates
constexpr size_t COARSE_STEP = 8;          //   before its end, and further back at every 8th
constexpr uint32_t MOST_SPLIT_ITEMS = 60000;  // a block as cut; its parses stay below 65536
constexpr unsigned SHARE_PASSES = 2;       // a block's parses under its symbols' shares at most
constexpr unsigned LENGTH_PASSES = 1;      //   and under its code lengths
constexpr unsigned POLISH_STEP = 512;      // the first step of a border's moves, in items
constexpr uint32_t SCALE = 16;             // price units per bit
constexpr unsigned COUNTS = LITLEN_SYMBOLS + POS_CLASSES;
static_assert(TREE_SIZE > MAX_DISTANCE_LIMIT && OPTIMAL_HISTORY >= MAX_DISTANCE_LIMIT);
static_assert(MOST_SPLIT_ITEMS % SPLIT_UNIT == 0 || MOST_SPLIT_ITEMS > SPLIT_UNIT);

inline uint32_t key3(const uint8_t* p) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - HASH_BITS);
}

inline unsigned positionClassOf(uint32_t value) { return unsigned(std::bit_width(value)); }

// Inserts position p of data into the binary tree of its key, the subtrees ordered by the
// bytes from each position on; limit (3-256) bytes from p on may take part in a match. With
// report, out gets the matches of the walk at least as long as every nearer one, the longest
// of each position class: the walk goes from newer nodes to older ones, so their distances,
// classes and lengths rise (a length may repeat in a farther class, whose code may be shorter).
// A node further back than maxDistance ends the walk: every node below it is older.
template <bool report>
uint32_t* insertPosition(int32_t* heads, int32_t* tree, const uint8_t* data, uint32_t p, unsigned limit,
                         uint32_t maxDistance, uint32_t* out) {
    const uint32_t key = key3(data + p);
    int32_t node = heads[key];
    heads[key] = int32_t(p);
    int32_t* below = &tree[2 * (p & TREE_MASK) + 1];   // where the next greater node hangs
    int32_t* above = &tree[2 * (p & TREE_MASK)];       // where the next smaller one hangs
    unsigned belowLen = 0, aboveLen = 0;
    unsigned best = SHORTEST_MATCH, lastClass = POS_CLASSES;   // out's last match: its length, class
    const uint8_t* const scan = data + p;
    for (unsigned depth = TREE_DEPTH;; --depth) {
        if (node < 0 || p - uint32_t(node) > maxDistance || depth == 0) {
            *below = *above = -1;
            return out;
        }
        int32_t* const pair = &tree[2 * (uint32_t(node) & TREE_MASK)];
        const uint8_t* const match = data + node;
        unsigned len = std::min(belowLen, aboveLen);
        if (match[len] == scan[len]) {
            while (++len < limit && match[len] == scan[len]) {}
        }
        if constexpr (report) {
            if (len >= best) {
                const uint32_t value = p - uint32_t(node) - 1;
                const unsigned cls = positionClassOf(value);
                if (cls != lastClass) {
                    *out++ = len << 16 | value;
                    lastClass = cls;
                } else if (len > best) {
                    out[-1] = len << 16 | value;
                }
                best = len;
            }
        }
        if (len >= limit) {   // the same bytes as p: p takes the node's place
            *above = pair[0];
            *below = pair[1];
            return out;
        }
        if (match[len] < scan[len]) {
            *above = node;
            above = pair + 1;
            node = *above;
            aboveLen = len;
        } else {
            *below = node;
            below = pair;
            node = *below;
            belowLen = len;
        }
    }
}

// The matches of every position of the piece.
void findMatches(OptimalParser& o, const uint8_t* data, uint32_t history, uint32_t size, uint32_t maxDistance) {
    o.heads.assign(size_t(1) << HASH_BITS, -1);
    o.tree.resize(2 * TREE_SIZE);
    o.firstMatch.resize(size_t(size) + 1);
    if (o.matches.size() < size_t(size) * 2 + TREE_DEPTH) o.matches.resize(size_t(size) * 2 + TREE_DEPTH);
    const uint32_t total = history + size;
    const auto limitAt = [&](uint32_t p) { return std::min<uint32_t>(LONGEST_MATCH, total - p); };
    for (uint32_t p = history > maxDistance ? history - maxDistance : 0; p < history; ++p) {
        if (limitAt(p) >= SHORTEST_MATCH)
            insertPosition<false>(o.heads.data(), o.tree.data(), data, p, limitAt(p), maxDistance, nullptr);
    }
    size_t used = 0;
    for (uint32_t i = 0; i < size; ++i) {
        o.firstMatch[i] = uint32_t(used);
        const uint32_t p = history + i;
        if (limitAt(p) < SHORTEST_MATCH) continue;
        if (o.matches.size() < used + TREE_DEPTH) o.matches.resize(o.matches.size() + o.matches.size() / 2);
        uint32_t* const from = o.matches.data() + used;
        uint32_t* const to =
            insertPosition<true>(o.heads.data(), o.tree.data(), data, p, limitAt(p), maxDistance, from);
        used += size_t(to - from);
    }
    o.firstMatch[size] = uint32_t(used);
}

struct Prices {
    uint32_t symbol[LITLEN_SYMBOLS];   // literal/length symbols
    uint32_t position[POS_CLASSES];    // a class's code and its extra bits
};

// Prices predicted by counts (LITLEN_SYMBOLS then POS_CLASSES of them).
void pricesFrom(const uint32_t* counts, Prices& prices, bool huff = false) {
    if (huff) {
        const auto fillH = [](const uint32_t* c, unsigned n, uint32_t* price) {
            uint32_t freq[2 * LITLEN_SYMBOLS - 1];
            uint8_t len[LITLEN_SYMBOLS];
            uint32_t code[LITLEN_SYMBOLS];
            std::memcpy(freq, c, n * sizeof *freq);
            buildHuffmanCode(n, freq, len, code);
            unsigned most = 1;
            for (unsigned s = 0; s < n; ++s) most = std::max<unsigned>(most, len[s]);
            for (unsigned s = 0; s < n; ++s) price[s] = SCALE * (c[s] == 0 ? most + 1 : std::max<unsigned>(len[s], 1));
        };
        fillH(counts, LITLEN_SYMBOLS, prices.symbol);
        fillH(counts + LITLEN_SYMBOLS, POS_CLASSES, prices.position);
        for (unsigned k = 2; k < POS_CLASSES; ++k) prices.position[k] += (k - 1) * SCALE;
        return;
    }
    const auto fill = [](const uint32_t* c, unsigned n, uint32_t* price) {
        uint64_t total = 0;
        for (unsigned s = 0; s < n; ++s) total += c[s];
        const double all = double(total == 0 ? 1 : total);
        const double unseen = std::min(std::log2(all) + 2.0, 18.0);
        for (unsigned s = 0; s < n; ++s) {
            const double bits = c[s] == 0 ? unseen : std::max(std::log2(all / c[s]), 1.0);
            price[s] = uint32_t(bits * SCALE + 0.5);
        }
    };
    fill(counts, LITLEN_SYMBOLS, prices.symbol);
    fill(counts + LITLEN_SYMBOLS, POS_CLASSES, prices.position);
    for (unsigned k = 2; k < POS_CLASSES; ++k) prices.position[k] += (k - 1) * SCALE;
}

// The first prices of a piece, before any parse: literals by the bytes' own frequencies,
// matches by a rough length and distance price.
void startingPrices(const uint8_t* piece, uint32_t size, Prices& prices) {
    uint32_t counts[COUNTS] = {};
    for (uint32_t i = 0; i < size; ++i) ++counts[piece[i]];
    pricesFrom(counts, prices);
    for (unsigned len = SHORTEST_MATCH; len <= LONGEST_MATCH; ++len)
        prices.symbol[len + 253] = SCALE * (4 + unsigned(std::bit_width(len - SHORTEST_MATCH)) / 2);
    for (unsigned k = 0; k < POS_CLASSES; ++k) prices.position[k] = SCALE * (3 + (k >= 2 ? k - 1 : 0));
}

void countItems(const uint32_t* items, size_t n, uint32_t* counts) {
    std::memset(counts, 0, COUNTS * sizeof *counts);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t symbol = items[i] >> 16;
        ++counts[symbol];
        if (symbol >= 256) ++counts[LITLEN_SYMBOLS + positionClassOf(items[i] & 0xFFFF)];
    }
}

// The cheapest parse of piece positions [from, to) under prices, appended to items.
void parseRange(OptimalParser& o, const uint8_t* piece, uint32_t from, uint32_t to, const Prices& prices,
                std::vector<uint32_t>& items) {
    const uint32_t n = to - from;
    if (o.cost.size() < size_t(n) + 1) {
        o.cost.resize(size_t(n) + 1);
        o.choice.resize(size_t(n) + 1);
    }
    uint32_t* const cost = o.cost.data();
    uint32_t* const choice = o.choice.data();
    std::fill(cost + 1, cost + n + 1, UINT32_MAX);
    cost[0] = 0;
    const uint32_t* const matches = o.matches.data();
    const uint32_t* const first = o.firstMatch.data() + from;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        const uint32_t literal = here + prices.symbol[piece[from + i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            choice[i + 1] = 0;
        }
        const uint32_t begin = first[i], end = first[i + 1];
        if (begin == end) continue;
        const uint32_t room = n - i;
        // A length is found at every match as long or longer, and takes the cheapest of their
        // classes: a farther class may cost less than a nearer one. The matches' lengths rise
        // with their distance: from the longest down, the lengths each adds take the cheapest
        // class so far.
        // Inside a long repeat every position finds the longest match: only each match's
        // own length is tried there, not every shorter one.
        const bool longRun = (matches[end - 1] >> 16) >= LONGEST_MATCH;
        uint32_t low = UINT32_MAX, lowAt = 0;
        for (uint32_t m = end; m-- > begin;) {
            const uint32_t position = matches[m] & 0xFFFF;
            const uint32_t price = prices.position[positionClassOf(position)];
            if (price <= low) {   // the nearer of two alike
                low = price;
                lowAt = position;
            }
            const unsigned top = std::min(matches[m] >> 16, room);
            const unsigned bottom = longRun ? top : m > begin ? (matches[m - 1] >> 16) + 1 : SHORTEST_MATCH;
            const uint32_t base = here + low;
            for (unsigned len = std::max(bottom, unsigned(SHORTEST_MATCH)); len <= top; ++len) {
                const uint32_t c = base + prices.symbol[len + 253];
                if (c < cost[i + len]) {
                    cost[i + len] = c;
                    choice[i + len] = uint32_t(len) << 16 | lowAt;
                }
            }
        }
    }
    const size_t start = items.size();
    for (uint32_t i = n; i > 0;) {
        const uint32_t c = choice[i];
        if (c == 0) {
            items.push_back(uint32_t(piece[from + i - 1]) << 16);
            --i;
        } else {
            const uint32_t len = c >> 16;
            items.push_back((len + 253) << 16 | (c & 0xFFFF));
            i -= len;
        }
    }
    std::reverse(items.begin() + long(start), items.end());
}

// The bits of a block of these counts as the block encoder writes it.
uint64_t blockBits(const uint32_t* counts) {
    uint32_t freq[2 * LITLEN_SYMBOLS - 1];
    uint8_t len[LITLEN_SYMBOLS];
    uint32_t code[LITLEN_SYMBOLS];
    std::memcpy(freq, counts, LITLEN_SYMBOLS * sizeof *freq);
    const unsigned root = buildHuffmanCode(LITLEN_SYMBOLS, freq, len, code);
    uint64_t bits = 16;
    if (root < LITLEN_SYMBOLS) {
        bits += 2 * PRETREE_COUNT_BITS + 2 * LITLEN_COUNT_BITS;
    } else {
        for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) bits += uint64_t(counts[s]) * len[s];
        bits += litLenTableBits(len);
    }
    uint32_t pos[2 * POS_CLASSES - 1] = {};
    std::memcpy(pos, counts + LITLEN_SYMBOLS, POS_CLASSES * sizeof *pos);
    uint8_t posLen[POS_CLASSES];
    uint32_t posCode[POS_CLASSES];
    const unsigned posRoot = buildHuffmanCode(POS_CLASSES, pos, posLen, posCode);
    bits += smallLengthBits(POS_CLASSES, posLen, posRoot, POS_COUNT_BITS, 0);
    for (unsigned k = 0; k < POS_CLASSES; ++k)
        bits += uint64_t(counts[LITLEN_SYMBOLS + k]) * (posLen[k] + (k >= 2 ? k - 1 : 0));
    return bits;
}

// The same, for a parse of n items: too many for one block count as too many bits.
uint64_t blockBitsOf(const uint32_t* counts, size_t n) { return n <= MOST_BLOCK_ITEMS ? blockBits(counts) : uint64_t(1) << 48; }

// c * log2(c) for the counts of a block as cut (below 65536).
const float* countLogs() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (size_t c = 1; c < t.size(); ++c) t[c] = float(double(c) * std::log2(double(c)));
        return t;
    }();
    return table.data();
}

// The estimated bits of a block whose counts are b - a, items of them literals and lengths
// and matches of them positions: the entropy of its symbols and a rough size of its trees.
float estimateBits(const uint16_t* a, const uint16_t* b, uint32_t items, uint32_t matches, const float* clog) {
    constexpr float PER_USED = 2, PER_RUN = 4;   // tree bits per symbol sent, per zero run
    float sum = 0;
    unsigned used = 0, runs = 0;
    bool before = true;   // the symbol before occurs
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) {
        const uint16_t c = uint16_t(b[s] - a[s]);
        sum += clog[c];
        const bool occurs = c != 0;
        used += occurs;
        runs += !occurs & before;
        before = occurs;
    }
    float bits = 16 + 5 + 19 * 3 + 9 + 5 + PER_USED * float(used) + PER_RUN * float(runs);
    bits += clog[items] - sum;
    sum = 0;
    for (unsigned k = 0; k < POS_CLASSES; ++k) {
        const uint16_t c = uint16_t(b[LITLEN_SYMBOLS + k] - a[LITLEN_SYMBOLS + k]);
        sum += clog[c];
        bits += c != 0 ? 3.0f + float(c) * float(k >= 2 ? k - 1 : 0) : 0.0f;
    }
    bits += clog[matches] - sum;
    return bits;
}

// Cuts o.items (a parse of the whole piece of size bytes) into blocks: o.cuts gets the piece
// positions where they start, and size.
void chooseCuts(OptimalParser& o, uint32_t size) {
    const std::vector<uint32_t>& items = o.items;
    const size_t n = items.size();
    const size_t points = (n + SPLIT_UNIT - 1) / SPLIT_UNIT;   // candidates 0..points, points = the end
    std::vector<uint32_t> at(points + 1), itemsAt(points + 1), matches(points + 1);
    // The counts modulo 65536: a block as cut holds fewer items, so its counts are the
    // differences taken modulo 65536.
    o.prefix.assign((points + 1) * COUNTS, 0);
    uint16_t counts[COUNTS] = {};
    uint32_t offset = 0, matchCount = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % SPLIT_UNIT == 0) {
            at[i / SPLIT_UNIT] = offset;
            itemsAt[i / SPLIT_UNIT] = uint32_t(i);
            matches[i / SPLIT_UNIT] = matchCount;
            std::memcpy(&o.prefix[i / SPLIT_UNIT * COUNTS], counts, sizeof counts);
        }
        const uint32_t symbol = items[i] >> 16;
        ++counts[symbol];
        if (symbol >= 256) {
            ++counts[LITLEN_SYMBOLS + positionClassOf(items[i] & 0xFFFF)];
            offset += symbol - 253;
            ++matchCount;
        } else {
            ++offset;
        }
    }
    at[points] = offset;
    itemsAt[points] = uint32_t(n);
    matches[points] = matchCount;
    std::memcpy(&o.prefix[points * COUNTS], counts, sizeof counts);
    if (offset != size) internalError("level 10 parse out of step");

    const float* const clog = countLogs();
    const size_t most = MOST_SPLIT_ITEMS / SPLIT_UNIT;
    std::vector<float> best(points + 1, 0);
    std::vector<uint32_t> from(points + 1, 0);
    // A block starts at any of the FINE_REACH candidates before its end, or further back at a
    // multiple of COARSE_STEP of them.
    const auto tryFrom = [&](size_t i, size_t j) {
        const float c = best[i] + estimateBits(&o.prefix[i * COUNTS], &o.prefix[j * COUNTS], itemsAt[j] - itemsAt[i],
                                               matches[j] - matches[i], clog);
        if (c < best[j]) {
            best[j] = c;
            from[j] = uint32_t(i);
        }
    };
    for (size_t j = 1; j <= points; ++j) {
        best[j] = INFINITY;
        const size_t nearest = j > FINE_REACH ? j - FINE_REACH : 0;
        for (size_t i = j; i-- > nearest;) tryFrom(i, j);
        for (size_t i = nearest / COARSE_STEP * COARSE_STEP; i > 0 && j - i <= most; i -= COARSE_STEP) {
            if (i < nearest) tryFrom(i, j);
        }
        if (nearest > 0 && j <= most) tryFrom(0, j);
    }
    o.cuts.clear();
    for (size_t j = points; j > 0; j = from[j]) o.cuts.push_back(at[j]);
    o.cuts.push_back(0);
    std::reverse(o.cuts.begin(), o.cuts.end());
}

// Moves each border between two blocks of items (ends: where each block ends) while that
// makes the two cheaper as the encoder writes them, and joins two blocks that cost less as one.
void polishCuts(const std::vector<uint32_t>& items, std::vector<uint32_t>& ends, uint64_t& total) {
    struct Block {
        uint32_t counts[COUNTS];
        uint64_t bits;
    };
    std::vector<Block> blocks(ends.size());
    for (size_t b = 0, start = 0; b < ends.size(); start = ends[b++]) {
        countItems(items.data() + start, ends[b] - start, blocks[b].counts);
        blocks[b].bits = blockBitsOf(blocks[b].counts, ends[b] - start);
    }
    const auto shift = [&](uint32_t* counts, size_t from, size_t to, int sign) {
        for (size_t i = from; i < to; ++i) {
            const uint32_t symbol = items[i] >> 16;
            counts[symbol] += uint32_t(sign);
            if (symbol >= 256) counts[LITLEN_SYMBOLS + positionClassOf(items[i] & 0xFFFF)] += uint32_t(sign);
        }
    };
    for (size_t b = 0; b + 1 < ends.size();) {
        const size_t begin = b == 0 ? 0 : ends[b - 1], finish = ends[b + 1];
        Block& left = blocks[b];
        Block& right = blocks[b + 1];
        if (finish - begin <= MOST_BLOCK_ITEMS) {
            Block joined;
            for (unsigned s = 0; s < COUNTS; ++s) joined.counts[s] = left.counts[s] + right.counts[s];
            joined.bits = blockBits(joined.counts);
            if (joined.bits < left.bits + right.bits) {
                total -= left.bits + right.bits - joined.bits;
                right = joined;
                blocks.erase(blocks.begin() + long(b));
                ends.erase(ends.begin() + long(b));
                if (b > 0) --b;
                continue;
            }
        }
        Block l, r;
        for (int step = int(POLISH_STEP); step >= 4; step /= 2) {
            for (int dir = -1; dir <= 1; dir += 2) {
                for (;;) {
                    const long border = long(ends[b]) + dir * step;
                    if (border <= long(begin) || border >= long(finish) || size_t(border) - begin > MOST_BLOCK_ITEMS ||
                        finish - size_t(border) > MOST_BLOCK_ITEMS)
                        break;
                    l = left;
                    r = right;
                    if (dir < 0) {
                        shift(l.counts, size_t(border), ends[b], -1);
                        shift(r.counts, size_t(border), ends[b], 1);
                    } else {
                        shift(l.counts, ends[b], size_t(border), 1);
                        shift(r.counts, ends[b], size_t(border), -1);
                    }
                    l.bits = blockBits(l.counts);
                    r.bits = blockBits(r.counts);
                    if (l.bits + r.bits >= left.bits + right.bits) break;
                    total -= left.bits + right.bits - l.bits - r.bits;
                    left = l;
                    right = r;
                    ends[b] = uint32_t(border);
                }
            }
        }
        ++b;
    }
}

// Sends items as blocks of at most MOST_BLOCK_ITEMS.
void sendItems(HuffmanEncoder& e, const uint32_t* items, size_t n) {
    for (size_t done = 0; done < n;) {
        const size_t part = std::min<size_t>(n - done, MOST_BLOCK_ITEMS);
        for (size_t i = done; i < done + part; ++i) recordItem(e, items[i] >> 16, items[i] & 0xFFFF);
        endBlock(e);
        done += part;
    }
}

// Parses each block of o.cuts again under prices of its own, from the items of o.items (a
// parse of the piece with an item starting at every cut): first under the shares of the
// counts of its cheapest parse so far, then under the code lengths they make, each while it
// gains. o.items becomes the cheapest parses, o.ends where each block's items end. Returns
// the bits of the blocks.
uint64_t refineBlocks(OptimalParser& o, const uint8_t* piece) {
    std::vector<uint32_t>& out = o.best;
    out.clear();
    o.ends.clear();
    uint64_t total = 0;
    size_t item = 0;
    Prices prices;
    uint32_t counts[COUNTS], trialCounts[COUNTS];
    for (size_t b = 0; b + 1 < o.cuts.size(); ++b) {
        const uint32_t from = o.cuts[b], to = o.cuts[b + 1];
        size_t end = item;
        for (uint32_t offset = from; offset < to; ++end) {
            const uint32_t symbol = o.items[end] >> 16;
            offset += symbol >= 256 ? symbol - 253 : 1;
        }
        o.chosen.assign(o.items.begin() + long(item), o.items.begin() + long(end));
        item = end;
        countItems(o.chosen.data(), o.chosen.size(), counts);
        uint64_t chosenBits = blockBitsOf(counts, o.chosen.size());
        for (unsigned pass = 0; pass < SHARE_PASSES + LENGTH_PASSES; ++pass) {
            const bool lengths = pass >= SHARE_PASSES;
            pricesFrom(counts, prices, lengths);
            o.trial.clear();
            parseRange(o, piece, from, to, prices, o.trial);
            countItems(o.trial.data(), o.trial.size(), trialCounts);
            const uint64_t bits = blockBitsOf(trialCounts, o.trial.size());
            if (bits < chosenBits) {
                chosenBits = bits;
                o.chosen.swap(o.trial);
                std::memcpy(counts, trialCounts, sizeof counts);
            } else if (!lengths) {
                pass = SHARE_PASSES - 1;
            } else {
                break;
            }
        }
        total += chosenBits;
        out.insert(out.end(), o.chosen.begin(), o.chosen.end());
        o.ends.push_back(uint32_t(out.size()));
    }
    o.items.swap(out);
    return total;
}

// o.cuts from o.ends: the piece positions where the blocks of o.items start, and the end.
void cutsFromEnds(OptimalParser& o) {
    o.cuts.assign(1, 0);
    uint32_t offset = 0;
    size_t i = 0;
    for (const uint32_t end : o.ends) {
        for (; i < end; ++i) {
            const uint32_t symbol = o.items[i] >> 16;
            offset += symbol >= 256 ? symbol - 253 : 1;
        }
        o.cuts.push_back(offset);
    }
}

}  // namespace

void packPiece(OptimalParser& o, const uint8_t* data, uint32_t history, uint32_t size, uint32_t maxDistance,
               HuffmanEncoder& e) {
    if (size == 0) return;
    const uint8_t* const piece = data + history;
    findMatches(o, data, history, size, maxDistance);

    // Parses of the whole piece, each under the prices of the one before.
    Prices prices;
    startingPrices(piece, size, prices);
    o.items.clear();
    parseRange(o, piece, 0, size, prices, o.items);
    uint32_t counts[COUNTS];
    for (unsigned pass = 0; pass < PIECE_PASSES; ++pass) {
        countItems(o.items.data(), o.items.size(), counts);
        pricesFrom(counts, prices, false);
        o.items.clear();
        parseRange(o, piece, 0, size, prices, o.items);
    }

    // Blocks cut by the estimate, each parsed again, their borders moved by their exact
    // sizes, then each parsed again within its new borders.
    chooseCuts(o, size);
    uint64_t bits = refineBlocks(o, piece);
    polishCuts(o.items, o.ends, bits);
    cutsFromEnds(o);
    o.sent = o.items;
    o.sentEnds = o.ends;
    if (refineBlocks(o, piece) < bits) {
        o.sent.swap(o.items);
        o.sentEnds.swap(o.ends);
    }
    size_t done = 0;
    e.tuneLengths = true;
    for (const uint32_t end : o.sentEnds) {
        sendItems(e, o.sent.data() + done, end - done);
        done = end;
    }
    e.tuneLengths = false;
}

OptimalParser& optimalParser(Engine& engine) {
    if (engine.optimal == nullptr) engine.optimal = std::make_unique<OptimalParser>();
    return *engine.optimal;
}

void compressEntryOptimal(Engine& engine, uint32_t archivePosition) {
    OptimalParser& o = optimalParser(engine);
    HuffmanEncoder& e = engine.encoder;
    InputReader& input = engine.input;
    const ProgressReport& progress = engine.params.progress;
    startEncoding(e, archivePosition);
    if (input.replay != nullptr) {
        // The entry is in memory already: its pieces are parsed where they lie.
        const ReadLog& log = *input.replay;
        const uint32_t total = uint32_t(log.bytes.size());
        for (uint32_t offset = 0; offset < total; offset += std::min(total - offset, OPTIMAL_PIECE)) {
            const uint32_t history = std::min(offset, OPTIMAL_HISTORY);
            packPiece(o, log.bytes.data() + offset - history, history, std::min(total - offset, OPTIMAL_PIECE),
                      engine.finder.maxDistance, e);
            if (progress.report != nullptr) progress.report(progress.context, offset + std::min(total - offset, OPTIMAL_PIECE));
        }
        input.replayRead = log.reads.size();
        input.replayOffset = total;
        input.byteCount = total;
        finishEncoding(e);
        return;
    }
    o.input.resize(OPTIMAL_HISTORY + OPTIMAL_PIECE);
    uint8_t* const buffer = o.input.data();
    uint32_t history = 0;
    for (;;) {
        uint32_t size = 0;
        bool ended = false;
        while (size < OPTIMAL_PIECE) {
            const uint32_t got = readInput(input, buffer + history + size, OPTIMAL_PIECE - size);
            if (got == 0) {
                ended = true;
                break;
            }
            size += got;
        }
        packPiece(o, buffer, history, size, engine.finder.maxDistance, e);
        if (progress.report != nullptr && size != 0) progress.report(progress.context, input.byteCount);
        if (ended) break;
        const uint32_t keep = std::min(history + size, OPTIMAL_HISTORY);
        std::memmove(buffer, buffer + history + size - keep, keep);
        history = keep;
    }
    finishEncoding(e);
}

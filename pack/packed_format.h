// pack/packed_format.h - the constants of the compressed data of methods 1 to 3, shared by the
// encoder (pack/block_encoder) and the decoder (extract/decode): one spelling of each.
//
// A block: a 16-bit item count, the pre-tree's code lengths, the literal/length code lengths
// coded with the pre-tree, the position classes' code lengths, then the items.
#pragma once

inline constexpr unsigned SHORTEST_MATCH = 3;
inline constexpr unsigned LONGEST_MATCH = 256;
inline constexpr unsigned LITLEN_SYMBOLS = 510;     // 0-255 literals, 256 + (length - 3) matches
inline constexpr unsigned POS_CLASSES = 17;         // bit length of the position value, 0-16
inline constexpr unsigned PRETREE_SYMBOLS = 19;     // 0-2 zero runs, 3-18 code lengths 1-16
inline constexpr unsigned LITLEN_COUNT_BITS = 9;    // literal/length count, long zero runs
inline constexpr unsigned POS_COUNT_BITS = 5;
inline constexpr unsigned PRETREE_COUNT_BITS = 5;
inline constexpr unsigned PRETREE_SPECIAL = 3;      // after symbol 2's length: 2 bits of zero lengths
inline constexpr unsigned MAX_CODE_LENGTH = 16;

static_assert(LITLEN_SYMBOLS == 256 + LONGEST_MATCH - SHORTEST_MATCH + 1);
static_assert(PRETREE_SYMBOLS == 3 + MAX_CODE_LENGTH);

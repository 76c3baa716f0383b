// pack/optimal_parse.h - pack level 10: the parse that costs the fewest bits, and blocks cut
// where their trees pay for themselves.
//
// The input is cut into pieces of OPTIMAL_PIECE bytes at fixed offsets of the entry. Each piece
// is compressed on its own, with the OPTIMAL_HISTORY bytes before it as the only bytes its
// matches may reach back into, and ends with the end of a block. So a piece's bits depend on
// its bytes and those before it alone, and the pieces may be compressed on several threads
// (pack/optimal_split.h) with the same bytes as one thread writes.
//
// Within a piece: a binary-tree match finder lists, for every position, the matches of each
// length it finds (the nearest in each position class); a forward pass over the positions then finds
// the cheapest path of literals and matches under a price of each symbol, the prices taken
// from the counts of the pass before. The items of that parse are cut into blocks by their
// estimated cost, and each block is parsed again under its own prices, keeping the cheapest
// parse of each block.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/block_encoder.h"

struct Engine;

inline constexpr int OPTIMAL_LEVEL = 10;
inline constexpr uint32_t OPTIMAL_PIECE = 1u << 19;    // input bytes per piece
inline constexpr uint32_t OPTIMAL_HISTORY = 65536;     // bytes before a piece its matches reach
inline constexpr uint32_t MOST_BLOCK_ITEMS = 0xFFFF;   // a block's item count is sent in 16 bits
// The item buffer of a level-10 engine: a block of MOST_BLOCK_ITEMS matches, in groups of
// eight, is sent before the encoder would send it by itself.
inline constexpr uint32_t OPTIMAL_ITEM_BUFFER = (MOST_BLOCK_ITEMS / 8 + 2) * ITEM_GROUP_BYTES;

// The working storage of level 10, one per engine; kept from piece to piece.
struct OptimalParser {
    std::vector<int32_t> heads;       // newest position per 3-byte key; -1: none
    std::vector<int32_t> tree;        // per position modulo the tree size: its two subtrees
    std::vector<uint32_t> matches;    // per position: length << 16 | distance - 1, lengths rising
    std::vector<uint32_t> firstMatch; // per position of the piece, and one past the last
    std::vector<uint32_t> cost;       // the parse: cheapest price to reach each position
    std::vector<uint32_t> choice;     //   and the last item of that path (0: a literal)
    std::vector<uint32_t> items;      // a parse of the piece: symbol << 16 | position value
    std::vector<uint32_t> best;       // the blocks' cheapest parses, being gathered
    std::vector<uint32_t> chosen;     // a block's cheapest parse so far
    std::vector<uint32_t> trial;      // and its latest
    std::vector<uint32_t> cuts;       // block starts (positions in the piece), and the end
    std::vector<uint32_t> ends;       // where each block's items end in items
    std::vector<uint32_t> sent, sentEnds;   // the parse to be sent, and its blocks
    std::vector<uint16_t> prefix;     // block split: symbol counts up to each candidate cut
    std::vector<uint8_t> input;       // a serial entry's piece with its history before it
};

// Compresses data[history, history + size) into e's stream as whole blocks; data[0, history)
// are the bytes before it (at most OPTIMAL_HISTORY). No match reaches further back than
// maxDistance. e's item buffer holds OPTIMAL_ITEM_BUFFER bytes or more.
void packPiece(OptimalParser& parser, const uint8_t* data, uint32_t history, uint32_t size, uint32_t maxDistance,
               HuffmanEncoder& e);

// Level 10's compressEntry: the rest of engine.input into one entry, piece after piece.
void compressEntryOptimal(Engine& engine, uint32_t archivePosition);

// The engine's level-10 storage, made on first use.
OptimalParser& optimalParser(Engine& engine);

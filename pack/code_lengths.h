// pack/code_lengths.h - length-limited canonical Huffman codes from symbol frequencies.
#pragma once

#include <cstdint>

inline constexpr unsigned MAX_CODE_SYMBOLS = 510;   // the largest alphabet (literal/length)
inline constexpr unsigned MAX_CODE_BITS = 16;

// Builds a code of at most 16 bits per symbol for the n symbols (n <= 510) of freq.
// IN:  freq[0..n-1] the counts; freq has room for 2n - 1 entries, code for n.
// OUT: len[i] the code length of symbol i (0: absent), code[i] its canonical code (shorter codes
//      numerically first, codes of one length in symbol order; the codes of absent symbols are
//      left as they were); freq[n..] holds the weights of the internal nodes, written before
//      they are read, so only freq[0..n-1] needs clearing before reuse.
// Returns the root node (>= n, with freq[root] = the sum of the counts) when two or more symbols
// occur. Otherwise returns the one occurring symbol (0 when none), every length 0 and that
// symbol's code 0: the caller transmits the symbol instead of a tree.
unsigned buildHuffmanCode(unsigned n, uint32_t* freq, uint8_t* len, uint32_t* code);

// The canonical codes (as buildHuffmanCode assigns them) of a complete code of these lengths;
// symbols of length 0 keep their code.
void canonicalCodes(unsigned n, const uint8_t* len, uint32_t* code);

// pack/code_lengths.cpp - Huffman code lengths limited to 16 bits, and canonical codes.
//
// The tree is built the classic way: a binary min-heap of nodes keyed by weight, the two
// lightest merged into a new node until one is left. The tie rules of the heap decide which of
// several equal weights leaves first, and the lengths are transmitted in the stream, so they
// are part of the output format: on equal weights the left child wins and a node sinking down
// stays above a child of equal weight.
//
// Lengths are limited without rebuilding the tree. Leaves deeper than 16 are counted at 16,
// which overfills the Kraft sum; each unit of excess is removed by taking one leaf off level 16
// and moving a leaf of the deepest shorter level down one level, where it splits into two.
// The lengths are then handed out in the order the leaves left the heap, the lightest first
// receiving the longest codes.
#include "pack/code_lengths.h"

#include <cassert>

namespace {

constexpr unsigned MAX_NODES = 2 * MAX_CODE_SYMBOLS - 1;

// Working storage of one call; nothing survives from one call to the next.
struct CodeBuilder {
    unsigned heap[MAX_CODE_SYMBOLS + 1];   // node numbers, used from 1 upward
    unsigned heapSize;
    unsigned leftChild[MAX_NODES];
    unsigned rightChild[MAX_NODES];
    unsigned depthCount[MAX_CODE_BITS + 1]; // leaves per code length; slot 0 unused
    unsigned depth;                          // while counting: 0 at the root
    unsigned symbols;                        // n: nodes below it are leaves
    const uint32_t* weight;
};

// One per thread: the worker threads build codes at the same time.
thread_local CodeBuilder builder;

void siftDown(unsigned i) {
    CodeBuilder& b = builder;
    const unsigned k = b.heap[i];
    for (;;) {
        unsigned j = 2 * i;
        if (j > b.heapSize) break;
        if (j < b.heapSize && b.weight[b.heap[j]] > b.weight[b.heap[j + 1]]) ++j;
        if (b.weight[k] <= b.weight[b.heap[j]]) break;
        b.heap[i] = b.heap[j];
        i = j;
    }
    b.heap[i] = k;
}

void countDepths(unsigned node) {
    CodeBuilder& b = builder;
    if (node < b.symbols) {
        ++b.depthCount[b.depth < MAX_CODE_BITS ? b.depth : MAX_CODE_BITS];
        return;
    }
    ++b.depth;
    countDepths(b.leftChild[node]);
    countDepths(b.rightChild[node]);
    --b.depth;
}

// leaves: the symbols in the order they left the heap.
void limitLengths(unsigned root, const uint32_t* leaves, uint8_t* len) {
    CodeBuilder& b = builder;
    for (unsigned& c : b.depthCount) c = 0;
    b.depth = 0;
    countDepths(root);

    uint32_t total = 0;
    for (unsigned d = 1; d <= MAX_CODE_BITS; ++d) total += b.depthCount[d] << (MAX_CODE_BITS - d);
    for (; total != 1u << MAX_CODE_BITS; --total) {
        --b.depthCount[MAX_CODE_BITS];
        for (unsigned d = MAX_CODE_BITS - 1; d > 0; --d) {
            if (b.depthCount[d] != 0) {
                --b.depthCount[d];
                b.depthCount[d + 1] += 2;
                break;
            }
        }
    }

    for (unsigned d = MAX_CODE_BITS; d > 0; --d) {
        for (unsigned k = b.depthCount[d]; k > 0; --k) len[*leaves++] = uint8_t(d);
    }
}

void assignCodes(unsigned n, const uint8_t* len, uint32_t* code) {
    uint32_t start[MAX_CODE_BITS + 2];
    start[1] = 0;
    for (unsigned d = 1; d <= MAX_CODE_BITS; ++d) start[d + 1] = (start[d] + builder.depthCount[d]) << 1;
    for (unsigned i = 0; i < n; ++i) code[i] = start[len[i]]++;
}

}  // namespace

unsigned buildHuffmanCode(unsigned n, uint32_t* freq, uint8_t* len, uint32_t* code) {
    assert(n >= 2 && n <= MAX_CODE_SYMBOLS);
    CodeBuilder& b = builder;
    b.symbols = n;
    b.weight = freq;
    b.heap[1] = 0;
    b.heapSize = 0;
    for (unsigned i = 0; i < n; ++i) {
        len[i] = 0;
        if (freq[i] != 0) b.heap[++b.heapSize] = i;
    }
    if (b.heapSize < 2) {
        code[b.heap[1]] = 0;
        return b.heap[1];
    }
    for (unsigned i = b.heapSize / 2; i >= 1; --i) siftDown(i);

    // The leaf list grows in code[] from its start; assignCodes overwrites it at the end.
    unsigned leafCount = 0;
    unsigned nextNode = n;
    do {
        const unsigned a = b.heap[1];
        if (a < n) code[leafCount++] = a;
        b.heap[1] = b.heap[b.heapSize--];
        siftDown(1);
        const unsigned c = b.heap[1];
        if (c < n) code[leafCount++] = c;
        const unsigned node = nextNode++;
        freq[node] = freq[a] + freq[c];
        b.heap[1] = node;
        siftDown(1);
        b.leftChild[node] = a;
        b.rightChild[node] = c;
    } while (b.heapSize > 1);
    const unsigned root = nextNode - 1;

    limitLengths(root, code, len);
    assignCodes(n, len, code);
    return root;
}

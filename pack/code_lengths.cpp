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
#include <cstring>

namespace {

constexpr unsigned MAX_NODES = 2 * MAX_CODE_SYMBOLS - 1;
constexpr unsigned MAX_INNER = MAX_CODE_SYMBOLS - 1;   // internal nodes: n..2n-2

// A heap slot holds the node's weight beside its number, so that the comparisons of a sift
// read the slots themselves and wait on no second load. Only the weight is compared.
struct HeapSlot {
    uint32_t weight;
    uint32_t node;
};

// Working storage of one call; nothing survives from one call to the next. A tiny block uses
// few symbols of a large alphabet: only the n-long clear of the lengths and the scan for the
// occurring symbols look at all of them, everything after works on the occurring ones.
struct CodeBuilder {
    HeapSlot heap[MAX_CODE_SYMBOLS + 2];     // used from 1 upward; heap[heapSize + 1] is a
                                             // sentinel of the largest weight
    unsigned heapSize;
    uint16_t present[MAX_CODE_SYMBOLS];      // the occurring symbols, ascending
    uint16_t leaves[MAX_CODE_SYMBOLS];       // the symbols in the order they left the heap
    uint16_t leftChild[MAX_INNER];           // of internal node n + i
    uint16_t rightChild[MAX_INNER];
    uint8_t innerDepth[MAX_INNER];           // 0 at the root, capped at MAX_CODE_BITS
    unsigned depthCount[MAX_CODE_BITS + 1];  // leaves per code length; slot 0 unused
};

static_assert(MAX_NODES <= 0xFFFF, "node numbers are kept in 16 bits");

// One per thread: the worker threads build codes at the same time.
thread_local CodeBuilder builder;

// On equal weights the left child wins and the sinking slot stays above a child of equal
// weight: these ties decide the lengths, which the stream carries.
void siftDown(CodeBuilder& b, unsigned i) {
    HeapSlot* const heap = b.heap;
    const HeapSlot k = heap[i];
    const unsigned size = b.heapSize;
    for (;;) {
        unsigned j = 2 * i;
        if (j > size) break;
        // Without a right child the sentinel stands there, which never wins.
        j += unsigned(heap[j].weight > heap[j + 1].weight);
        if (k.weight <= heap[j].weight) break;
        heap[i] = heap[j];
        i = j;
    }
    heap[i] = k;
}

// Leaves per depth (depths past 16 counted at 16). A node is numbered after both its
// children, so walking the internal nodes from the root down meets every parent first.
void countDepths(CodeBuilder& b, unsigned n, unsigned root) {
    for (unsigned& c : b.depthCount) c = 0;
    b.innerDepth[root - n] = 0;
    for (unsigned node = root + 1; node-- > n;) {
        const unsigned d = b.innerDepth[node - n] + 1u;
        const unsigned capped = d < MAX_CODE_BITS ? d : MAX_CODE_BITS;
        const auto place = [&](unsigned child) {
            if (child < n) {
                ++b.depthCount[capped];
            } else {
                b.innerDepth[child - n] = uint8_t(capped);
            }
        };
        place(b.leftChild[node - n]);
        place(b.rightChild[node - n]);
    }
}

void limitLengths(CodeBuilder& b, unsigned n, unsigned root, uint8_t* len) {
    countDepths(b, n, root);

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

    const uint16_t* leaf = b.leaves;
    for (unsigned d = MAX_CODE_BITS; d > 0; --d) {
        for (unsigned k = b.depthCount[d]; k > 0; --k) len[*leaf++] = uint8_t(d);
    }
}

void assignCodes(const CodeBuilder& b, unsigned symbols, const uint8_t* len, uint32_t* code) {
    uint32_t start[MAX_CODE_BITS + 2];
    start[1] = 0;
    for (unsigned d = 1; d <= MAX_CODE_BITS; ++d) start[d + 1] = (start[d] + b.depthCount[d]) << 1;
    for (unsigned k = 0; k < symbols; ++k) {
        const unsigned s = b.present[k];
        code[s] = start[len[s]]++;
    }
}

}  // namespace

unsigned buildHuffmanCode(unsigned n, uint32_t* freq, uint8_t* len, uint32_t* code) {
    assert(n >= 2 && n <= MAX_CODE_SYMBOLS);
    CodeBuilder& b = builder;
    std::memset(len, 0, n);
    unsigned symbols = 0;
    for (unsigned i = 0; i < n; ++i) {
        b.present[symbols] = uint16_t(i);
        symbols += freq[i] != 0;
    }
    if (symbols < 2) {
        const unsigned only = symbols == 0 ? 0 : b.present[0];
        code[only] = 0;
        return only;
    }
    b.heapSize = symbols;
    for (unsigned k = 0; k < symbols; ++k) b.heap[k + 1] = HeapSlot{freq[b.present[k]], b.present[k]};
    b.heap[symbols + 1].weight = UINT32_MAX;
    for (unsigned i = b.heapSize / 2; i >= 1; --i) siftDown(b, i);

    unsigned leafCount = 0;
    unsigned nextNode = n;
    do {
        const HeapSlot a = b.heap[1];
        if (a.node < n) b.leaves[leafCount++] = uint16_t(a.node);
        b.heap[1] = b.heap[b.heapSize--];
        b.heap[b.heapSize + 1].weight = UINT32_MAX;
        siftDown(b, 1);
        const HeapSlot c = b.heap[1];
        if (c.node < n) b.leaves[leafCount++] = uint16_t(c.node);
        const unsigned node = nextNode++;
        const uint32_t weight = a.weight + c.weight;
        freq[node] = weight;
        b.heap[1] = HeapSlot{weight, node};
        siftDown(b, 1);
        b.leftChild[node - n] = uint16_t(a.node);
        b.rightChild[node - n] = uint16_t(c.node);
    } while (b.heapSize > 1);
    const unsigned root = nextNode - 1;

    limitLengths(b, n, root, len);
    assignCodes(b, symbols, len, code);
    return root;
}

void canonicalCodes(unsigned n, const uint8_t* len, uint32_t* code) {
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < n; ++s) ++count[len[s]];
    uint32_t start[MAX_CODE_BITS + 2];
    start[1] = 0;
    for (unsigned d = 1; d <= MAX_CODE_BITS; ++d) start[d + 1] = (start[d] + count[d]) << 1;
    for (unsigned s = 0; s < n; ++s)
        if (len[s] != 0) code[s] = start[len[s]]++;
}

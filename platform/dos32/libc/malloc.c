/* platform/dos32/libc/malloc.c - the heap: from the end of the bss to the stack at the top of
   the block. A free list in address order with first fit, split and coalescing; out of memory
   gives a null pointer (operator new turns it into std::bad_alloc). */
#include "dosx.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Every block starts with its header; sizes count units of 16 bytes, the header included. */
typedef struct Header {
    struct Header* next;                 /* free blocks only */
    size_t units;
    uint32_t pad[2];
} Header;

static Header base;
static Header* freeList;
static char* heapNext;
static char* heapEnd;

void __dosx_init_heap(uintptr_t start, uintptr_t end) {
    heapNext = (char*)start;
    heapEnd = (char*)end;
    base.next = &base;
    base.units = 0;
    freeList = &base;
}

static void release(Header* block) {
    Header* p = freeList;
    while (!(block > p && block < p->next)) {
        if (p >= p->next && (block > p || block < p->next)) break;
        p = p->next;
    }
    if (block + block->units == p->next) {
        block->units += p->next->units;
        block->next = p->next->next;
    } else {
        block->next = p->next;
    }
    if (p + p->units == block) {
        p->units += block->units;
        p->next = block->next;
    } else {
        p->next = block;
    }
    freeList = p;
}

static Header* grow(size_t units) {
    size_t want = units < 4096 ? 4096 : units;     /* 64 KB at least */
    size_t left = (size_t)(heapEnd - heapNext) / sizeof(Header);
    if (want > left) want = units;
    if (units > left) return 0;
    Header* block = (Header*)heapNext;
    heapNext += want * sizeof(Header);
    block->units = want;
    release(block);
    return freeList;
}

void* malloc(size_t size) {
    if (size > 0x7FFFFFF0u) {
        errno = ENOMEM;
        return 0;
    }
    size_t units = (size + sizeof(Header) - 1) / sizeof(Header) + 1;
    Header* previous = freeList;
    for (Header* p = previous->next;; previous = p, p = p->next) {
        if (p->units >= units) {
            if (p->units == units) {
                previous->next = p->next;
            } else {
                p->units -= units;
                p += p->units;
                p->units = units;
            }
            freeList = previous;
            return p + 1;
        }
        if (p == freeList && !(p = grow(units))) {
            errno = ENOMEM;
            return 0;
        }
    }
}

void free(void* pointer) {
    if (pointer) release((Header*)pointer - 1);
}

void* calloc(size_t count, size_t size) {
    if (size && count > (size_t)-1 / size) {
        errno = ENOMEM;
        return 0;
    }
    void* p = malloc(count * size);
    if (p) memset(p, 0, count * size);
    return p;
}

void* realloc(void* pointer, size_t size) {
    if (!pointer) return malloc(size);
    if (size == 0) {
        free(pointer);
        return 0;
    }
    Header* block = (Header*)pointer - 1;
    size_t have = (block->units - 1) * sizeof(Header);
    if (size <= have) return pointer;
    void* moved = malloc(size);
    if (!moved) return 0;
    memcpy(moved, pointer, have);
    free(pointer);
    return moved;
}

/* Alignment up to 16 comes with every block; more is not needed by the program. */
void* aligned_alloc(size_t alignment, size_t size) {
    if (alignment > sizeof(Header)) {
        errno = EINVAL;
        return 0;
    }
    return malloc(size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment > sizeof(Header)) return EINVAL;
    void* p = malloc(size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void* memalign(size_t alignment, size_t size) { return aligned_alloc(alignment, size); }

size_t __dosx_heap_left(void) { return (size_t)(heapEnd - heapNext); }

/* platform/dos32/libc/atomic.c - the 4-byte (and smaller) atomic operations that the 80386 has
   no instruction for (no XADD, no CMPXCHG). The program has one thread and the interrupt
   handlers run in real mode without touching its memory, so plain reads and writes are
   atomic here; interrupts are kept off around each for the thread's sake. */
#include <stdbool.h>
#include <stdint.h>

/* Builds 1, 2 and 4-byte atomic helpers out of plain memory accesses, with each read-modify-write
   held between enter and leave. Enter saves the flags before it turns interrupts off and leave
   puts that saved value back, so a pair run with interrupts already off does not ask for them on.
   FETCH_OP makes the arithmetic and bitwise forms, and SIZED adds exchange and compare-and-swap
   for one width. The remaining variants are thin wrappers that take no bracket of their own. */
static inline uint32_t enter(void) {
    uint32_t flags;
    __asm__ volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

/* Takes the value that enter returned, once per enter. The memory clobber on both sides stops the
   compiler from moving loads or stores out of the stretch between them, and cc tells it that popfl
   overwrites the condition flags. */
static inline void leave(uint32_t flags) { __asm__ volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc"); }

/* The name passed in already carries the size, as in add_1. The new-value form applies op again to
   the returned old value instead of reading memory a second time outside the bracket. The cast
   wraps the result to the type: for uint8_t, 255 plus 1 stores 0. The order is discarded, so the 5
   passed by the __sync forms has no effect. */
#define FETCH_OP(name, type, op)                                                     \
    type __atomic_fetch_##name(volatile void* p, type v, int order) {               \
        (void)order;                                                                 \
        uint32_t f = enter();                                                        \
        type old = *(volatile type*)p;                                               \
        *(volatile type*)p = (type)(old op v);                                       \
        leave(f);                                                                    \
        return old;                                                                  \
    }                                                                                \
    type __atomic_##name##_fetch(volatile void* p, type v, int order) {              \
        return (type)(__atomic_fetch_##name(p, v, order) op v);                      \
    }                                                                                \
    type __sync_fetch_and_##name(volatile void* p, type v) {                          \
        return __atomic_fetch_##name(p, v, 5);                                       \
    }                                                                                \
    type __sync_##name##_and_fetch(volatile void* p, type v) {                        \
        return __atomic_##name##_fetch(p, v, 5);                                     \
    }

/* A failed compare-exchange writes the value it found to *expected, and the __sync_val form relies
   on that: with 7 in memory, old 5 and desired 9, memory stays 7 and 7 is returned. On a match
   expected still holds old, so both cases return the prior value. A weak request is treated as
   strong. */
#define SIZED(n, type)                                                               \
    FETCH_OP(add_##n, type, +)                                                       \
    FETCH_OP(sub_##n, type, -)                                                       \
    FETCH_OP(and_##n, type, &)                                                       \
    FETCH_OP(or_##n, type, |)                                                        \
    FETCH_OP(xor_##n, type, ^)                                                       \
    type __atomic_exchange_##n(volatile void* p, type v, int order) {               \
        (void)order;                                                                 \
        uint32_t f = enter();                                                        \
        type old = *(volatile type*)p;                                               \
        *(volatile type*)p = v;                                                      \
        leave(f);                                                                    \
        return old;                                                                  \
    }                                                                                \
    bool __atomic_compare_exchange_##n(volatile void* p, void* expected, type desired, \
                                       bool weak, int success, int failure) {        \
        (void)weak, (void)success, (void)failure;                                    \
        uint32_t f = enter();                                                        \
        type current = *(volatile type*)p;                                           \
        bool same = current == *(type*)expected;                                     \
        if (same) *(volatile type*)p = desired;                                      \
        else *(type*)expected = current;                                             \
        leave(f);                                                                    \
        return same;                                                                 \
    }                                                                                \
    type __sync_val_compare_and_swap_##n(volatile void* p, type old, type desired) { \
        type expected = old;                                                         \
        __atomic_compare_exchange_##n(p, &expected, desired, false, 5, 5);           \
        return expected;                                                             \
    }                                                                                \
    bool __sync_bool_compare_and_swap_##n(volatile void* p, type old, type desired) { \
        type expected = old;                                                         \
        return __atomic_compare_exchange_##n(p, &expected, desired, false, 5, 5);    \
    }                                                                                \
    type __sync_lock_test_and_set_##n(volatile void* p, type v) {                    \
        return __atomic_exchange_##n(p, v, 5);                                       \
    }

/* The types are unsigned, so subtraction wraps too: 0 minus 1 stores 255 in the byte form. */
SIZED(1, uint8_t)
SIZED(2, uint16_t)
SIZED(4, uint32_t)

void __sync_synchronize(void) { __asm__ volatile("" : : : "memory"); }

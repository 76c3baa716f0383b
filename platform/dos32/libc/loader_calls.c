/* platform/dos32/libc/loader_calls.c - the calls of loader/real_mode.h, over the loader's gate
   (a far call into its 32-bit code: EAX the function, EDX its argument, ESI the registers). */
#include "dosx.h"

#include <errno.h>
#include <string.h>

/* Passes requests from the 32-bit program to the loader through one far-call gate and builds DOS
   file reads and writes on top. A register block goes to realModeInterrupt, which __dosx_int21
   wraps for interrupt 0x21, turning the carry flag into its result. File data travels through the
   transfer buffer in low memory: __dosx_write fills it before the interrupt and __dosx_read
   empties it afterwards. That buffer is shared, so its contents hold only until the next call that
   uses it. */
enum { GATE_INTERRUPT = 0, GATE_EXIT = 1, GATE_BREAKS = 2, GATE_TLS_BASE = 3 };

void realModeInterrupt(uint8_t number, struct DosRegisters* registers) {
    /* The "memory" clobber matters: the compiler sees only a pointer in ESI, and without the
       clobber it could delay stores to the block or reuse old field values after the call. */
    __asm__ volatile("lcall *%[gate]"
                     :
                     : "a"(GATE_INTERRUPT), "d"((uint32_t)number), "S"(registers),
                       [gate] "m"(__image_header.gateOffset)
                     : "memory", "cc");
}

/* Only the low byte of the code is passed on, so 256 ends as 0 and -1 as 255. */
void loaderExit(int code) {
    __asm__ volatile("lcall *%[gate]"
                     :
                     : "a"(GATE_EXIT), "d"((uint32_t)(code & 0xFF)), "S"(0),
                       [gate] "m"(__image_header.gateOffset)
                     : "memory", "cc");
    __builtin_unreachable();
}

unsigned takeBreakRequests(void) {
    uint32_t count;
    __asm__ volatile("lcall *%[gate]"
                     : "=a"(count)
                     : "a"(GATE_BREAKS), [gate] "m"(__image_header.gateOffset)
                     : "memory", "cc");
    return count & 0xFFFF;
}

uint16_t __dosx_set_tls_base(uint32_t offset) {
    uint32_t selector;
    __asm__ volatile("lcall *%[gate]"
                     : "=a"(selector)
                     : "a"(GATE_TLS_BASE), "d"(offset), [gate] "m"(__image_header.gateOffset)
                     : "memory", "cc");
    return (uint16_t)selector;
}

uint16_t transferSegment(void) { return __image_header.transferSegment; }
uint32_t transferSize(void) { return __image_header.transferSize; }
uint16_t pspSegment(void) { return __image_header.psp; }
uint16_t environmentSegment(void) { return __image_header.environment; }

void copyToLow(uint32_t linear, const void* from, uint32_t count) {
    uint32_t selector = __image_header.lowSelector;
    /* rep movsb writes through ES, so only the destination uses the low-memory selector while the
       source stays in DS. ES must be restored because compiled code expects it to be flat. */
    __asm__ volatile("push %%es\n\t"
                     "movw %w[sel], %%es\n\t"
                     "rep movsb\n\t"
                     "pop %%es"
                     : "+D"(linear), "+S"(from), "+c"(count)
                     : [sel] "r"(selector)
                     : "memory");
}

void copyFromLow(void* to, uint32_t linear, uint32_t count) {
    uint32_t selector = __image_header.lowSelector;
    /* The mirror case: the source is read through DS, so DS is switched for the copy and restored
       before compiled code touches its own data again. */
    __asm__ volatile("push %%ds\n\t"
                     "movw %w[sel], %%ds\n\t"
                     "rep movsb\n\t"
                     "pop %%ds"
                     : "+D"(to), "+S"(linear), "+c"(count)
                     : [sel] "r"(selector)
                     : "memory");
}

int __dosx_int21(struct DosRegisters* r) {
    /* Bit 0 is the carry flag, with which DOS reports failure; it goes in clear and is read back
       after the interrupt. */
    r->flags = 0;
    realModeInterrupt(0x21, r);
    return r->flags & 1;
}

int __dosx_errno_of(unsigned dosError) {
    switch (dosError) {
    case 2: case 3: case 15: case 18: return ENOENT;
    case 4: return EMFILE;
    case 5: case 19: case 32: case 33: return EACCES;
    case 6: return EBADF;
    case 8: return ENOMEM;
    case 16: return EBUSY;
    case 17: return EXDEV;
    case 80: return EEXIST;
    case 0x27: case 0x70: return ENOSPC;
    default: return EIO;
    }
}

long __dosx_write(int handle, const void* data, size_t count) {
    const char* bytes = (const char*)data;
    size_t done = 0;
    uint32_t chunk = transferSize();
    uint32_t low = (uint32_t)transferSegment() << 4;
    /* The body runs once even for a count of 0, since DOS takes a zero-length write as a request
       to cut or extend the file at the current position. */
    do {
        uint32_t n = count - done < chunk ? (uint32_t)(count - done) : chunk;
        copyToLow(low, bytes + done, n);
        struct DosRegisters r;
        /* Zeroing also sets EDX to 0, so DS:DX points at the start of the transfer buffer. */
        memset(&r, 0, sizeof r);
        r.eax = 0x4000;
        r.ebx = (uint32_t)handle;
        r.ecx = n;
        r.ds = transferSegment();
        if (__dosx_int21(&r)) {
            errno = __dosx_errno_of(r.eax & 0xFFFF);
            return -1;
        }
        uint32_t written = r.eax & 0xFFFF;
        done += written;
        /* A short count means the disk is full. Bytes already written are returned as a partial
           count; only a write that stored nothing becomes ENOSPC. */
        if (written < n) {
            if (done == 0 && n > 0) {
                errno = ENOSPC;
                return -1;
            }
            break;
        }
    } while (done < count);
    return (long)done;
}

long __dosx_read(int handle, void* data, size_t count) {
    char* bytes = (char*)data;
    size_t done = 0;
    uint32_t chunk = transferSize();
    uint32_t low = (uint32_t)transferSegment() << 4;
    while (done < count) {
        uint32_t n = count - done < chunk ? (uint32_t)(count - done) : chunk;
        struct DosRegisters r;
        memset(&r, 0, sizeof r);
        r.eax = 0x3F00;
        r.ebx = (uint32_t)handle;
        r.ecx = n;
        r.ds = transferSegment();
        if (__dosx_int21(&r)) {
            errno = __dosx_errno_of(r.eax & 0xFFFF);
            return -1;
        }
        uint32_t got = r.eax & 0xFFFF;
        copyFromLow(bytes + done, low, got);
        done += got;
        /* A short read is the end of the file or, on the console, the end of a typed line; asking
           again would wait for more input. */
        if (got < n) break;
    }
    return (long)done;
}

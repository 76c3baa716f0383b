/* platform/dos32/libc/dosx.h - the C library's own view of the loader: the image header it
   fills in and the gate's calls (the program's view is loader/real_mode.h). */
#ifndef DOSX_H
#define DOSX_H

#include <stddef.h>
#include <stdint.h>

struct ImageHeader {
    uint32_t magic, loadSize, bssEnd, entry, stackSize, minHeap;
    uint32_t memorySize;                 /* filled in by the loader from here on */
    uint32_t gateOffset;
    uint16_t gateSelector, lowSelector;
    uint16_t psp, environment, transferSegment, tlsSelector;
    uint32_t transferSize;
    uint32_t blockLinear;
};

extern struct ImageHeader __image_header;

/* The same layout as RealModeRegisters of real_mode.h. */
struct DosRegisters {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs;
};

void realModeInterrupt(uint8_t number, struct DosRegisters* registers);
uint16_t transferSegment(void);
uint32_t transferSize(void);
void copyToLow(uint32_t linear, const void* from, uint32_t count);
void copyFromLow(void* to, uint32_t linear, uint32_t count);
uint16_t pspSegment(void);
uint16_t environmentSegment(void);
unsigned takeBreakRequests(void);
__attribute__((noreturn)) void loaderExit(int code);

/* The C library's helpers over them. */
uint16_t __dosx_set_tls_base(uint32_t offset);
/* INT 21h with AX (and BX, CX, DX as given); returns the carry, registers in *r. */
int __dosx_int21(struct DosRegisters* r);
/* Writes count bytes to a DOS handle: bytes written, or -1 (errno set). */
long __dosx_write(int handle, const void* data, size_t count);
long __dosx_read(int handle, void* data, size_t count);
/* The DOS error code of a failed call as an errno value. */
int __dosx_errno_of(unsigned dosError);
void __dosx_init_heap(uintptr_t start, uintptr_t end);
void __dosx_run_atexit(void);

#endif

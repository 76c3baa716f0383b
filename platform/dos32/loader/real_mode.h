// platform/dos32/loader/real_mode.h - what the loader gives the 32-bit program: DOS and BIOS
// services through a call gate into real mode, conventional memory for passing data to them,
// the break requests it caught, and the way out. The program runs flat in protected mode with
// its image linked at 0; conventional memory is reached through the copy calls below, never
// through a pointer.
#pragma once

#include <cstdint>

extern "C" {

// The registers of one real-mode call. Segment values are real-mode segments; esp and ss are
// the loader's (a real-mode stack of its own).
struct RealModeRegisters {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs;
};

// Switches to real mode, loads the registers, raises INT number, stores the registers as the
// handler left them (flags included) and switches back. IRQs that arrive meanwhile are served
// by their real-mode handlers.
void realModeInterrupt(uint8_t number, RealModeRegisters* registers);

// A buffer in conventional memory for the data of DOS calls: transferSegment():0000, at least
// 16 KB (transferSize() bytes).
uint16_t transferSegment();
uint32_t transferSize();

// Copies between the program's memory and a linear address below 1 MB (segment * 16 + offset).
void copyToLow(uint32_t linear, const void* from, uint32_t count);
void copyFromLow(void* to, uint32_t linear, uint32_t count);

// The segments DOS gave the program: its PSP and its environment block.
uint16_t pspSegment();
uint16_t environmentSegment();

// How many times INT 23h (Ctrl+C) or INT 1Bh (Ctrl+Break) reached the loader's handlers since
// the last call; the count is cleared. The handlers never end the program themselves.
unsigned takeBreakRequests();

// Ends the program: restores every vector the loader hooked, frees its extended memory and
// returns to DOS with the code (INT 21h AH=4Ch). Every way out ends here.
[[noreturn]] void loaderExit(int code);

}  // extern "C"

inline bool carrySet(const RealModeRegisters& registers) { return (registers.flags & 1) != 0; }

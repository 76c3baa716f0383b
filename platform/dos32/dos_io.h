// platform/dos32/dos_io.h - helpers shared by the DOS platform files (not for other folders):
// the INT 21h calls through the loader's real-mode gate, the layout of the transfer buffer in
// conventional memory, and DOS error codes as errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos32/loader/real_mode.h"

namespace dos_io {

// The transfer buffer (transferSegment():0000, at least 16 KB), by use. A DOS call sees one
// name at NAME_A and a second at NAME_B (rename, EXEC), the disk transfer area of the directory
// search at DTA, the EXEC parameter block and command tail at EXEC_BLOCK, and file data at DATA.
inline constexpr uint16_t NAME_A = 0;
inline constexpr uint16_t NAME_B = 256;
inline constexpr uint16_t NAME_SIZE = 256;
inline constexpr uint16_t DTA = 512;          // 43 bytes used
inline constexpr uint16_t DTA_SIZE = 43;
inline constexpr uint16_t EXEC_BLOCK = 640;   // 14 bytes of parameter block, FCBs behind it
inline constexpr uint16_t COMMAND_TAIL = 768; // length byte, up to 126 characters, CR
inline constexpr uint16_t DATA = 1024;

// The bytes of file data one DOS read or write moves through the buffer.
uint32_t dataChunk();

inline uint32_t lowAddress(uint16_t offset) { return uint32_t(transferSegment()) * 16 + offset; }

// A register block with the segments at the transfer buffer; eax = ax.
RealModeRegisters registers(uint16_t ax);

// INT 21h with the registers; true when the carry flag is clear. On a failure errno is set
// from the DOS error code in AX.
bool call(RealModeRegisters& r);

// Places a name (ASCIIZ, every '/' turned into '\') at offset in the transfer buffer; false,
// errno ENAMETOOLONG, when it does not fit.
bool putName(const char* name, uint16_t offset);

// errno from a DOS error code (INT 21h AH=59h's table).
int errnoOf(unsigned dosError);

// The canonical full path of a name (INT 21h AH=60h: drive, upper case, '.' and '..' resolved).
bool trueName(const char* name, std::string& out);

// The path a handle was opened with, as trueName gave it (empty when unknown).
void rememberPath(int handle, const char* name);
void forgetPath(int handle);
const std::string& pathOf(int handle);

// Reads with one DOS call (AH=3Fh) at most count bytes (a piece as large as the buffer holds);
// pending breaks are taken first. -1 on an error.
long readSome(int handle, void* buffer, size_t count);
// Writes everything (AH=40h, never a count of 0, which would cut the file); a short write is
// a full disk (ENOSPC).
bool writeAll(int handle, const void* buffer, size_t count);
// Hands the buffered writes of a stream opened on handle to DOS, if there is one.
void flushHandle(int handle);
// AH=42h: moves the file position; at gets the new one.
bool seekHandle(int handle, int64_t offset, uint8_t method, int64_t* at = nullptr);

// The DOS date-time word of a file open on handle (AX=5700h).
bool handleTime(int handle, uint32_t& dosTime);

// Unix times are local times on DOS (it knows no time zone): the seconds of a DOS date-time
// counted as if it were UTC.
int64_t unixOfLocal(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);
void localOfUnix(int64_t unixTime, int& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                 unsigned& second, unsigned& weekday);

// Whether the handle is a character device (IOCTL AX=4400h, bit 7 of DX); console: the
// standard input or output device (bits 0 and 1).
bool isDevice(int handle, bool* console = nullptr);

// Directory handles of the extractor: path strings kept in a table, told from DOS handles by
// their range.
inline constexpr int DIRECTORY_HANDLE_BASE = 0x4000;
bool isDirectoryHandle(int handle);
void closeDirectoryHandle(int handle);
int addDirectoryHandle(const std::string& path);   // the path with no separator at its end
const std::string* directoryPath(int handle);      // null for an unknown handle

// A break found by pollSignals while the extractor's immediate stop is installed: the stop
// runs (it does not return) or, deferred, is due at allowImmediateStop (true). False: no such
// stop is installed.
bool immediateStopOnBreak();

}  // namespace dos_io

// platform/common/host_names.h - small name helpers that more than one deliverable's services
// use alike (platform/common/host_names.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace host_names {

// Copies path with its terminator into out of size bytes; false when it does not fit.
bool copyPath(const std::string& path, char* out, size_t size);

// Whether a DOS-style name holds a directory or a drive: a '\\', a '/' or a ':'.
bool hasDirectory(const char* name);

// Whether the first n characters of a and b are the same letters, case aside.
bool sameLetters(const char* a, const char* b, size_t n);

// Whether a name is one of the devices that DOS and Windows both reserve, with or without an
// extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
bool isDeviceName(const char* name);

}  // namespace host_names

// platform/nt/nt_io.h - helpers shared by the Windows NT platform files (not for other folders).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace nt_io {

// The int handles of platform.h are indices into a table of KERNEL32 handles.
int addHandle(HANDLE h, const char* path = nullptr);   // -1 when h is INVALID_HANDLE_VALUE
HANDLE handleOf(int handle);             // INVALID_HANDLE_VALUE for an unknown index
bool pathOf(int handle, char (&path)[MAX_PATH]);       // the path it was opened with, if kept
void dropHandle(int handle);             // forgets it (does not close it)

// One ReadFile; pending events are handled first. -1 on an error.
long readSome(HANDLE h, void* buffer, size_t count);
// WriteFile until everything is out; pending events are handled first.
bool writeAll(HANDLE h, const void* buffer, size_t count);
// Hands the buffered writes of a stream opened on handle to the system, if there is one.
void flushHandle(int handle);

// A name as the system takes it: every '/' becomes '\'. Returns name itself when it holds no
// '/', else the converted copy in buffer (null when it does not fit).
const char* hostName(const char* name, char (&buffer)[MAX_PATH]);

// hostName of name, kept for the calls on it: used as the converted text (null when it does
// not fit). The one form of the conversion that every service taking a name starts with.
class HostPath {
public:
    explicit HostPath(const char* name) : text_(hostName(name, buffer_)) {}
    HostPath(const HostPath&) = delete;
    HostPath& operator=(const HostPath&) = delete;
    operator const char*() const { return text_; }
    const char* c_str() const { return text_; }

private:
    char buffer_[MAX_PATH];
    const char* text_;
};

// A path from GetFinalPathNameByHandleA in its usual form, in place: \\?\C:\x becomes C:\x and
// \\?\UNC\server\share becomes \\server\share.
void plainFinalPath(char* path);

// The console control handler that installSignalHandlers registers, as the system calls it on
// a thread of its own: it records the event for the next pollSignals and says it was handled.
BOOL WINAPI controlEventHandler(DWORD event);

// Sets errno from GetLastError, so that a caller's strerror names the cause.
void setErrnoFromLastError();

// FILETIME (UTC, 100 ns since 1601) and Unix time.
int64_t unixTimeOf(const FILETIME& utc);
FILETIME fileTimeOf(int64_t unixTime);
// A DOS date-time in local time from a FILETIME in UTC (the time zone's rule of that date).
uint32_t dosTimeOf(const FILETIME& utc);

}  // namespace nt_io

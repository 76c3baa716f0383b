// platform/posix/posix_io.h - helpers shared by the POSIX platform files (not for other folders).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace posix_io {

// One read(2), retried after EINTR; pending signals are handled first. -1 on an error.
long readSome(int fd, void* buffer, size_t count);
// write(2) until everything is out, retried after EINTR; pending signals handled first.
bool writeAll(int fd, const void* buffer, size_t count);
// Hands the buffered writes of a stream opened on fd to the system, if there is one.
void flushHandle(int fd);

// A name as the system takes it: every '\' becomes '/', so DOS-style names keep working.
// Returns name itself when it holds no '\', else the converted copy in buffer (null when
// it does not fit).
const char* hostName(const char* name, char (&buffer)[PATH_MAX]);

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
    char buffer_[PATH_MAX];
    const char* text_;
};

// The stamp of the file that st describes.
FileStamp stampOf(const struct stat& st);

// The access mode as a header of host 2 (UNIX) stores it: the permission, set-id and sticky
// bits (07777), and the file type in the bits above them as UNIX-host archives encode it
// (0x1000 a regular file, 0x2000 a directory, 0x4000 anything else). Not the raw st_mode:
// the extractors read these codes.
uint16_t unixHeaderMode(mode_t mode);
// A Unix time as the 32-bit unsigned field of a header: moments before 1970 become 0, those
// after 2106 the largest value.
uint32_t unixHeaderTime(int64_t unixTime);

// The framed window's area steps aside when the user stops the run (Ctrl+Z): its handler only
// notes the request, and this, called at every poll of signals and every drawing, leaves the
// alternate screen, stops the process, and comes back to a window drawn anew.
void suspendScreenIfAsked();

}  // namespace posix_io

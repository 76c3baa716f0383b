// platform/posix/posix_io.h - helpers shared by the POSIX platform files (not for other folders).
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>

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

// The stamp of the file that st describes.
FileStamp stampOf(const struct stat& st);

}  // namespace posix_io

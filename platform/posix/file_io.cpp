// platform/posix/file_io.cpp - buffered streams and file handles over file descriptors, with
// the text mode of the build profile emulated in the read.
//
// The stream itself is platform/common/buffered_stream.h; here are its raw operations on a
// descriptor, the opening of files and the handles read without a stream.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/common/buffered_stream.h"
#include "platform/platform.h"
#include "platform/posix/posix_io.h"

// Archives pass 4 GiB: every position goes through off_t whole (a 32-bit system needs
// _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= sizeof(int64_t), "file positions of 64 bits");

struct PlatformStream : buffered_stream::StreamState<PlatformStream> {
    // A read-only stream moves its handle only when it reads next: a walk over an archive that
    // seeks from entry to entry without reading (its headers known) costs no system call.
    // Non-negative: the position the handle is to have, as filePos says.
    int64_t seekDue = -1;
    bool moveDue() {
        if (seekDue < 0) return true;
        const bool moved = lseek(handle, off_t(seekDue), SEEK_SET) >= 0;
        seekDue = -1;
        return moved;
    }
    long rawRead(void* into, size_t count) { return moveDue() ? posix_io::readSome(handle, into, count) : -1; }
    bool rawWrite(const void* from, size_t count) { return moveDue() && posix_io::writeAll(handle, from, count); }
    bool rawBack(size_t count) { return moveDue() && lseek(handle, -off_t(count), SEEK_CUR) >= 0; }
};

namespace {

buffered_stream::OpenStreams<PlatformStream> openStreams;   // every stream not yet closed

PlatformStream* streamOfHandle(int fd) { return openStreams.find(fd); }

PlatformStream* newStream(int fd, bool readable, bool writable, bool text) {
    return openStreams.add(new PlatformStream, fd, readable, writable, text);
}

// A FIFO opened for reading waits for its writer, as a blocking open would, but here, so that
// a break or a termination request ends the wait (the blocking open would be restarted).
bool awaitWriter(int fd) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int n = poll(&ready, 1, 100);
        if (n > 0) return true;   // data, or a writer came and went (POLLHUP)
        if (n < 0 && errno != EINTR) return false;
        pollSignals();
    }
}

// Opens a regular file or anything else that is not a directory; -1 on failure. An open for
// reading never blocks in the system call (see awaitWriter). st receives what the open found.
int openChecked(const char* name, int flags, struct stat& st) {
    const posix_io::HostPath hostPath(name);
    if (hostPath == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const bool reading = (flags & O_ACCMODE) == O_RDONLY;
    int fd;
    do {
        fd = open(hostPath, flags | O_CLOEXEC | (reading ? O_NONBLOCK : 0), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // A FIFO is described as it is once its writer came. The status flags set at the end are
    // those of the open without O_NONBLOCK.
    errno = 0;
    const bool described = fstat(fd, &st) == 0;
    const bool opened = described && !S_ISDIR(st.st_mode) &&
                        (!reading || !S_ISFIFO(st.st_mode) || (awaitWriter(fd) && fstat(fd, &st) == 0)) &&
                        (!reading || fcntl(fd, F_SETFL, flags & ~O_ACCMODE) == 0);
    if (!opened) {
        const int cause = !described ? errno : S_ISDIR(st.st_mode) || errno == 0 ? EISDIR : errno;
        close(fd);
        // A file this open created goes again: a failed check must leave nothing behind.
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) unlink(hostPath);
        errno = cause;
        return -1;
    }
    return fd;
}

}  // namespace

namespace posix_io {

void flushHandle(int fd) {
    if (PlatformStream* s = streamOfHandle(fd)) buffered_stream::flushWrites(s);
}

}  // namespace posix_io

// --- buffered streams ---------------------------------------------------------------------

PlatformStream* openStream(const char* name, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const bool update = strchr(mode, '+') != nullptr;
    const bool text = strchr(mode, 't') != nullptr;
    int flags;
    switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    if (strchr(mode, 'x') != nullptr) flags |= O_EXCL;   // "wbx": never an existing name
    struct stat st;
    const int fd = openChecked(name, flags, st);
    if (fd < 0) return nullptr;
    PlatformStream* s = newStream(fd, mode[0] == 'r' || update, mode[0] != 'r' || update, text);
    s->appending = mode[0] == 'a';
    if (!s->appending) s->filePos = 0;
    return s;
}

PlatformStream* openRegularStream(const char* name, bool& notRegular) {
    notRegular = false;
    const posix_io::HostPath hostPath(name);
    if (hostPath == nullptr) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd;
    do {   // O_NONBLOCK: the open of a FIFO without a writer returns at once
        fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        const int saved = errno;
        notRegular = !S_ISREG(st.st_mode);
        close(fd);
        errno = saved;
        return nullptr;
    }
    PlatformStream* s = newStream(fd, true, false, false);
    s->filePos = 0;
    return s;
}

size_t readStream(PlatformStream* s, void* buffer, size_t count) {
    const long got = buffered_stream::read(s, buffer, count);
    return got > 0 ? size_t(got) : 0;
}

size_t writeStream(PlatformStream* s, const void* buffer, size_t count) {
    return buffered_stream::write(s, buffer, count);
}

bool seekStream(PlatformStream* s, int64_t offset, SeekOrigin origin) {
    if (buffered_stream::seekWithinReadAhead(s, offset, origin)) return true;
    const bool flushed = buffered_stream::prepareSeek(s, offset, origin);
    if (!s->writable && !s->text && s->filePos >= 0 && origin != seekEnd) {
        const int64_t target = origin == seekStart ? offset : s->filePos + offset;
        if (target >= 0) {
            s->seekDue = target;
            s->filePos = target;
            return flushed;
        }
    }
    if (!s->moveDue()) s->filePos = -1;
    const int whence = origin == seekCurrent ? SEEK_CUR : origin == seekEnd ? SEEK_END : SEEK_SET;
    const off_t at = lseek(s->handle, off_t(offset), whence);
    buffered_stream::noteSeek(s, int64_t(at));
    return at >= 0 && flushed;
}

int64_t tellStream(PlatformStream* s) {
    assert(s->filePos < 0 || s->seekDue >= 0 || lseek(s->handle, 0, SEEK_CUR) == off_t(s->filePos));
    if (s->filePos < 0) {
        const off_t at = lseek(s->handle, 0, SEEK_CUR);
        if (at < 0) return -1;
        buffered_stream::noteSeek(s, int64_t(at));
        if (s->appending) return buffered_stream::position(s, int64_t(at));
    }
    return buffered_stream::position(s, s->filePos);
}

bool overwriteBuffered(PlatformStream* s, int64_t position, const void* bytes, size_t count) {
    return buffered_stream::overwritePending(s, position, bytes, count);
}

bool flushStream(PlatformStream* s) { return buffered_stream::flushWrites(s); }

bool syncStream(PlatformStream* s) { return buffered_stream::flushWrites(s) && fsync(s->handle) == 0; }

void dropCachedBytes(PlatformStream* s, int64_t from, int64_t count) {
#ifdef POSIX_FADV_DONTNEED
    posix_fadvise(s->handle, off_t(from), off_t(count), POSIX_FADV_DONTNEED);
#else
    (void)s, (void)from, (void)count;
#endif
}

void startWriteBack(PlatformStream* s, int64_t from, int64_t count) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(s->handle, off_t(from), off_t(count), SYNC_FILE_RANGE_WRITE);
#else
    (void)s, (void)from, (void)count;
#endif
}

int64_t copyFileRange(PlatformStream* in, int64_t inAt, PlatformStream* out, int64_t outAt, uint64_t count) {
#if defined(__linux__)
    off_t from = off_t(inAt), to = off_t(outAt);
    // The system copies at most about 2 GB a call.
    const size_t most = count < (size_t(1) << 30) ? size_t(count) : size_t(1) << 30;
    ssize_t copied;
    do {
        copied = copy_file_range(in->handle, &from, out->handle, &to, most, 0);
    } while (copied < 0 && errno == EINTR);
    if (copied >= 0) return int64_t(copied);
    // Files the call cannot join: other file systems (before Linux 5.3 also other mounts), a
    // kind of file or a system without it.
    if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS || errno == EBADF) errno = ENOSYS;
    return -1;
#else
    (void)in, (void)inAt, (void)out, (void)outAt, (void)count;
    errno = ENOSYS;
    return -1;
#endif
}

bool systemCopyPays(PlatformStream* in, PlatformStream* out) {
#if defined(__linux__)
    // The file systems whose copy_file_range shares blocks (btrfs, XFS, bcachefs, ZFS, OCFS2)
    // or is made by the server (NFS, SMB).
    constexpr unsigned long SHARING[] = {0x9123683E, 0x58465342, 0xCA451A4E, 0x2FC12FC1, 0x7461636F,
                                         0x6969, 0xFF534D42, 0xFE534D42};
    struct statfs where;
    if (fstatfs(out->handle, &where) != 0) return false;
    for (unsigned long type : SHARING)
        if ((unsigned long)where.f_type == type) {
            struct stat a, b;
            return fstat(in->handle, &a) == 0 && fstat(out->handle, &b) == 0 && a.st_dev == b.st_dev;
        }
    return false;
#else
    (void)in, (void)out;
    return false;
#endif
}

bool closeStream(PlatformStream* s) {
    const bool flushed = buffered_stream::flushWrites(s);
    const bool closed = close(s->handle) == 0 || errno == EINTR;
    openStreams.remove(s);
    return flushed && closed;
}

int streamHandle(PlatformStream* s) { return s->handle; }

// --- file handles -------------------------------------------------------------------------

using buffered_stream::forgetEnd;

int openFileForReading(const char* name, bool textMode, FileStamp* opened) {
    struct stat st;
    const int fd = openChecked(name, O_RDONLY, st);
    forgetEnd(fd);
    if (fd >= 0 && textMode) newStream(fd, true, false, true)->filePos = 0;
    if (fd >= 0 && opened != nullptr) *opened = posix_io::stampOf(st);
    return fd;
}

int openInputFile(const char* name, bool textMode, FileStamp* opened) {
    const posix_io::HostPath hostPath(name);
    if (hostPath == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // O_NONBLOCK: a FIFO put in the file's place opens at once rather than waiting for a
    // writer; O_NOCTTY: a terminal put there does not become ours. Only a regular file is kept,
    // and it is read blocking, as every file is.
    int fd;
    do {
        fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    const bool described = fstat(fd, &st) == 0;
    if (!described || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        const int error = described && !S_ISREG(st.st_mode) ? NOT_A_REGULAR_FILE : errno;
        close(fd);
        errno = error;
        return -1;
    }
    forgetEnd(fd);
    if (textMode) newStream(fd, true, false, true)->filePos = 0;
    if (opened != nullptr) *opened = posix_io::stampOf(st);
    return fd;
}

long readFile(int handle, void* buffer, size_t count) {
    if (PlatformStream* s = streamOfHandle(handle)) return buffered_stream::read(s, buffer, count);
    const auto readSome = [handle](void* out, size_t n) { return posix_io::readSome(handle, out, n); };
    return buffered_stream::readHandle(handle, readSome, static_cast<uint8_t*>(buffer), count);
}

bool seekFile(int handle, int64_t offset) {
    if (PlatformStream* s = streamOfHandle(handle)) return seekStream(s, offset, seekStart);
    forgetEnd(handle);
    return lseek(handle, off_t(offset), SEEK_SET) >= 0;
}

bool restartInTextMode(int handle) {
    forgetEnd(handle);
    if (streamOfHandle(handle) != nullptr || lseek(handle, 0, SEEK_SET) != 0) return false;
    newStream(handle, true, false, true)->filePos = 0;
    return true;
}

int64_t fileLength(int handle) {
    posix_io::flushHandle(handle);
    struct stat st;
    return fstat(handle, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool setFileSize(int handle, int64_t size) {
    posix_io::flushHandle(handle);
    int result;
    do {
        result = ftruncate(handle, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void closeFile(int handle) {
    forgetEnd(handle);
    if (PlatformStream* s = streamOfHandle(handle)) {
        closeStream(s);
        return;
    }
    close(handle);
}

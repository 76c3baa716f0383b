// platform/posix/file_io.cpp - buffered streams and file handles over file descriptors, with
// the text mode of the build profile emulated in the read.
//
// A stream keeps one buffer that holds either bytes read ahead (readPos..readEnd) or bytes
// waiting to be written (0..pending), never both: a write after reads first moves the file
// position back over the bytes read ahead, a read after writes first flushes. Large requests
// bypass the buffer. A failed write is remembered, so that flush, seek and close report it
// even when the failing write happened inside a later call.
//
// Text mode (TextFlavour::ntConsole): every carriage return is dropped; a Ctrl-Z is dropped and
// ends the request with the bytes before it (0 when there are none), the position just past
// it. A request is otherwise filled, reading on when dropped carriage returns left it short;
// a request that is full looks no further, so a Ctrl-Z right behind it is met by the next.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_io.h"
#include "profile.h"

static_assert(profile::textFlavour == profile::TextFlavour::ntConsole,
              "the POSIX text mode emulates the NT console rule only");

struct PlatformStream {
    int fd = -1;
    bool readable = false;
    bool writable = false;
    bool text = false;
    bool failed = false;          // a write failed; reported by flush, seek and close
    uint8_t* buffer = nullptr;    // BUFFER_SIZE bytes
    size_t readPos = 0;           // bytes read ahead: buffer[readPos, readEnd)
    size_t readEnd = 0;
    size_t pending = 0;           // bytes to write: buffer[0, pending)
    bool sought = false;          // the file position was moved: the next refill reads little
    PlatformStream* nextOpen = nullptr;
};

namespace {

constexpr size_t BUFFER_SIZE = 65536;
// The first refill after a seek: a walk over an archive's headers, seeking over each entry's
// data, needs a few hundred bytes at each stop, not a whole buffer.
constexpr size_t REFILL_AFTER_SEEK = 4096;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t CTRL_Z = 0x1A;

PlatformStream* openStreams = nullptr;   // every stream not yet closed

PlatformStream* streamOfHandle(int fd) {
    for (PlatformStream* s = openStreams; s; s = s->nextOpen)
        if (s->fd == fd) return s;
    return nullptr;
}

void forget(PlatformStream* stream) {
    for (PlatformStream** link = &openStreams; *link; link = &(*link)->nextOpen) {
        if (*link == stream) {
            *link = stream->nextOpen;
            return;
        }
    }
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
// reading never blocks in the system call (see awaitWriter).
int openChecked(const char* name, int flags) {
    char converted[PATH_MAX];
    const char* hostPath = posix_io::hostName(name, converted);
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
    struct stat st;
    const bool opened = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
                        (!reading || !S_ISFIFO(st.st_mode) || awaitWriter(fd)) &&
                        (!reading || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0);
    if (!opened) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

PlatformStream* newStream(int fd, bool readable, bool writable, bool text) {
    PlatformStream* s = new PlatformStream;
    s->fd = fd;
    s->readable = readable;
    s->writable = writable;
    s->text = text;
    s->buffer = new uint8_t[BUFFER_SIZE];
    s->nextOpen = openStreams;
    openStreams = s;
    return s;
}

void deleteStream(PlatformStream* s) {
    forget(s);
    delete[] s->buffer;
    delete s;
}

bool flushWrites(PlatformStream* s) {
    if (s->pending != 0) {
        if (!s->failed && !posix_io::writeAll(s->fd, s->buffer, s->pending)) s->failed = true;
        s->pending = 0;
    }
    return !s->failed;
}

// Gives back the bytes read ahead, so that the file position is the stream's position.
bool dropReadAhead(PlatformStream* s) {
    const size_t ahead = s->readEnd - s->readPos;
    s->readPos = s->readEnd = 0;
    return ahead == 0 || lseek(s->fd, -off_t(ahead), SEEK_CUR) >= 0;
}

// Refills the empty read-ahead buffer: bytes read, 0 at the end, -1 on an error.
long refill(PlatformStream* s) {
    const long got = posix_io::readSome(s->fd, s->buffer, s->sought ? REFILL_AFTER_SEEK : BUFFER_SIZE);
    s->sought = false;
    s->readPos = 0;
    s->readEnd = got > 0 ? size_t(got) : 0;
    return got;
}

long readText(PlatformStream* s, uint8_t* out, size_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        if (s->readPos == s->readEnd) {
            const long got = refill(s);
            if (got < 0) return -1;
            if (got == 0) break;
        }
        const uint8_t* p = s->buffer + s->readPos;
        const uint8_t* const end = s->buffer + s->readEnd;
        while (p < end && delivered < count) {
            const uint8_t b = *p++;
            if (b == CARRIAGE_RETURN) continue;
            if (b == CTRL_Z) {
                s->readPos = size_t(p - s->buffer);
                return long(delivered);
            }
            out[delivered++] = b;
        }
        s->readPos = size_t(p - s->buffer);
    }
    return long(delivered);
}

long readBinary(PlatformStream* s, uint8_t* out, size_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        const size_t ahead = s->readEnd - s->readPos;
        if (ahead != 0) {
            const size_t take = ahead < count - delivered ? ahead : count - delivered;
            memcpy(out + delivered, s->buffer + s->readPos, take);
            s->readPos += take;
            delivered += take;
            continue;
        }
        const size_t wanted = count - delivered;
        long got;
        if (wanted >= BUFFER_SIZE) {
            s->readPos = s->readEnd = 0;   // the buffer no longer holds the bytes before the position
            got = posix_io::readSome(s->fd, out + delivered, wanted);
            if (got > 0) delivered += size_t(got);
        } else {
            got = refill(s);
        }
        if (got < 0) return -1;
        if (got == 0) break;
    }
    return long(delivered);
}

long readFromStream(PlatformStream* s, void* buffer, size_t count) {
    if (!s->readable || !flushWrites(s)) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    return s->text ? readText(s, out, count) : readBinary(s, out, count);
}

// Reads straight from a descriptor of a binary file handle: fills the request unless the
// file ends first.
long readDirect(int fd, uint8_t* out, size_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        const long got = posix_io::readSome(fd, out + delivered, count - delivered);
        if (got < 0) return -1;
        if (got == 0) break;
        delivered += size_t(got);
    }
    return long(delivered);
}

}  // namespace

namespace posix_io {

void flushHandle(int fd) {
    if (PlatformStream* s = streamOfHandle(fd)) flushWrites(s);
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
    const int fd = openChecked(name, flags);
    if (fd < 0) return nullptr;
    return newStream(fd, mode[0] == 'r' || update, mode[0] != 'r' || update, text);
}

size_t readStream(PlatformStream* s, void* buffer, size_t count) {
    const long got = readFromStream(s, buffer, count);
    return got > 0 ? size_t(got) : 0;
}

size_t writeStream(PlatformStream* s, const void* buffer, size_t count) {
    if (!s->writable || s->failed) return 0;
    if (s->readEnd != s->readPos && !dropReadAhead(s)) return 0;
    s->readPos = s->readEnd = 0;
    if (s->pending + count > BUFFER_SIZE) {
        if (!flushWrites(s)) return 0;
        if (count >= BUFFER_SIZE) {
            if (posix_io::writeAll(s->fd, buffer, count)) return count;
            s->failed = true;
            return 0;
        }
    }
    memcpy(s->buffer + s->pending, buffer, count);
    s->pending += count;
    return count;
}

bool seekStream(PlatformStream* s, int64_t offset, SeekOrigin origin) {
    // A read-only binary stream moved to a byte it holds read ahead (the bytes just before the
    // file position) keeps its buffer: stepping over a small entry costs no system call.
    if (origin == seekCurrent && !s->writable && !s->text && s->readEnd != 0) {
        const int64_t target = int64_t(s->readPos) + offset;
        if (target >= 0 && target <= int64_t(s->readEnd)) {
            s->readPos = size_t(target);
            return true;
        }
    }
    s->sought = true;
    const bool flushed = flushWrites(s);
    int whence = SEEK_SET;
    if (origin == seekCurrent) {
        offset -= int64_t(s->readEnd - s->readPos);
        whence = SEEK_CUR;
    } else if (origin == seekEnd) {
        whence = SEEK_END;
    }
    s->readPos = s->readEnd = 0;
    return lseek(s->fd, off_t(offset), whence) >= 0 && flushed;
}

int64_t tellStream(PlatformStream* s) {
    const off_t at = lseek(s->fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    return int64_t(at) + int64_t(s->pending) - int64_t(s->readEnd - s->readPos);
}

bool flushStream(PlatformStream* s) { return flushWrites(s); }

bool syncStream(PlatformStream* s) { return flushWrites(s) && fsync(s->fd) == 0; }

bool closeStream(PlatformStream* s) {
    const bool flushed = flushWrites(s);
    const bool closed = close(s->fd) == 0 || errno == EINTR;
    deleteStream(s);
    return flushed && closed;
}

int streamHandle(PlatformStream* s) { return s->fd; }

// --- file handles -------------------------------------------------------------------------

int openFileForReading(const char* name, bool textMode) {
    const int fd = openChecked(name, O_RDONLY);
    if (fd >= 0 && textMode) newStream(fd, true, false, true);
    return fd;
}

long readFile(int handle, void* buffer, size_t count) {
    if (PlatformStream* s = streamOfHandle(handle)) return readFromStream(s, buffer, count);
    return readDirect(handle, static_cast<uint8_t*>(buffer), count);
}

bool seekFile(int handle, int64_t offset) {
    if (PlatformStream* s = streamOfHandle(handle)) return seekStream(s, offset, seekStart);
    return lseek(handle, off_t(offset), SEEK_SET) >= 0;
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
    if (PlatformStream* s = streamOfHandle(handle)) {
        closeStream(s);
        return;
    }
    close(handle);
}

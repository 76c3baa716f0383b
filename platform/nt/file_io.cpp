// platform/nt/file_io.cpp - buffered streams and file handles over KERNEL32 file handles, with
// the text mode of the build profile done in the read.
//
// A stream keeps one buffer that holds either bytes read ahead (readPos..readEnd) or bytes
// waiting to be written (0..pending), never both: a write after reads first moves the file
// position back over the bytes read ahead, a read after writes first flushes. Large requests
// bypass the buffer. A failed write is remembered, so that flush, seek and close report it
// even when the failing write happened inside a later call.
//
// Text mode (TextFlavour::ntConsole): every carriage return is dropped; a Ctrl-Z is dropped and
// ends the request with the bytes before it (0 when there are none), the position just past
// it. A request is otherwise filled, reading on when dropped carriage returns left it short.
//
// Files are opened sharing read, write and delete with others, so that an open archive can
// still be replaced by its successor and a file being read can still be renamed by its owner.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/nt_io.h"
#include "platform/platform.h"
#include "profile.h"

static_assert(profile::textFlavour == profile::TextFlavour::ntConsole,
              "the NT text mode follows the NT console rule only");

struct PlatformStream {
    int handle = -1;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool readable = false;
    bool writable = false;
    bool text = false;
    bool failed = false;          // a write failed; reported by flush, seek and close
    uint8_t* buffer = nullptr;    // BUFFER_SIZE bytes
    size_t readPos = 0;           // bytes read ahead: buffer[readPos, readEnd)
    size_t readEnd = 0;
    size_t pending = 0;           // bytes to write: buffer[0, pending)
    PlatformStream* nextOpen = nullptr;
};

namespace {

constexpr size_t BUFFER_SIZE = 65536;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t CTRL_Z = 0x1A;

PlatformStream* openStreams = nullptr;   // every stream not yet closed

std::mutex tableLock;
struct HandleSlot {
    HANDLE h;
    std::string path;                    // kept for directories and files made below them
};
std::vector<HandleSlot> handles;         // index: the int handle

PlatformStream* streamOfHandle(int handle) {
    for (PlatformStream* s = openStreams; s; s = s->nextOpen)
        if (s->handle == handle) return s;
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

bool seekHandle(HANDLE h, int64_t offset, DWORD method, int64_t* at = nullptr) {
    LARGE_INTEGER distance, now;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(h, distance, &now, method)) return false;
    if (at) *at = now.QuadPart;
    return true;
}

// Opens a file (never a directory or a device); -1 on failure, with errno set.
int openChecked(const char* name, DWORD access, DWORD disposition) {
    char converted[MAX_PATH];
    const char* hostPath = nt_io::hostName(name, converted);
    if (hostPath == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const HANDLE h = CreateFileA(hostPath, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        nt_io::setErrnoFromLastError();
        return -1;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        errno = EISDIR;
        return -1;
    }
    return nt_io::addHandle(h);
}

PlatformStream* newStream(int handle, bool readable, bool writable, bool text) {
    PlatformStream* s = new PlatformStream;
    s->handle = handle;
    s->h = nt_io::handleOf(handle);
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
        if (!s->failed && !nt_io::writeAll(s->h, s->buffer, s->pending)) s->failed = true;
        s->pending = 0;
    }
    return !s->failed;
}

// Gives back the bytes read ahead, so that the file position is the stream's position.
bool dropReadAhead(PlatformStream* s) {
    const size_t ahead = s->readEnd - s->readPos;
    s->readPos = s->readEnd = 0;
    return ahead == 0 || seekHandle(s->h, -int64_t(ahead), FILE_CURRENT);
}

// Refills the empty read-ahead buffer: bytes read, 0 at the end, -1 on an error.
long refill(PlatformStream* s) {
    const long got = nt_io::readSome(s->h, s->buffer, BUFFER_SIZE);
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
            got = nt_io::readSome(s->h, out + delivered, wanted);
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

// Reads straight from a binary file handle: fills the request unless the file ends first.
long readDirect(HANDLE h, uint8_t* out, size_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        const long got = nt_io::readSome(h, out + delivered, count - delivered);
        if (got < 0) return -1;
        if (got == 0) break;
        delivered += size_t(got);
    }
    return long(delivered);
}

}  // namespace

namespace nt_io {

int addHandle(HANDLE h, const char* path) {
    if (h == INVALID_HANDLE_VALUE) return -1;
    std::lock_guard<std::mutex> hold(tableLock);
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i].h == INVALID_HANDLE_VALUE) {
            handles[i] = HandleSlot{h, path ? path : ""};
            return int(i);
        }
    }
    handles.push_back(HandleSlot{h, path ? path : ""});
    return int(handles.size() - 1);
}

HANDLE handleOf(int handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (handle < 0 || size_t(handle) >= handles.size()) return INVALID_HANDLE_VALUE;
    return handles[size_t(handle)].h;
}

bool pathOf(int handle, char (&path)[MAX_PATH]) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (handle < 0 || size_t(handle) >= handles.size()) return false;
    const std::string& known = handles[size_t(handle)].path;
    if (known.empty() || known.size() >= sizeof path) return false;
    memcpy(path, known.c_str(), known.size() + 1);
    return true;
}

void dropHandle(int handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (handle >= 0 && size_t(handle) < handles.size()) handles[size_t(handle)] = HandleSlot{INVALID_HANDLE_VALUE, ""};
}

void flushHandle(int handle) {
    if (PlatformStream* s = streamOfHandle(handle)) flushWrites(s);
}

}  // namespace nt_io

// --- buffered streams ---------------------------------------------------------------------

PlatformStream* openStream(const char* name, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const bool update = strchr(mode, '+') != nullptr;
    const bool text = strchr(mode, 't') != nullptr;
    DWORD access = 0, disposition = OPEN_EXISTING;
    switch (mode[0]) {
    case 'r': access = GENERIC_READ | (update ? GENERIC_WRITE : 0); break;
    case 'w':
        access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
        disposition = strchr(mode, 'x') != nullptr ? CREATE_NEW : CREATE_ALWAYS;
        break;
    default: access = GENERIC_WRITE | (update ? GENERIC_READ : 0); disposition = OPEN_ALWAYS; break;
    }
    const int handle = openChecked(name, access, disposition);
    if (handle < 0) return nullptr;
    if (mode[0] == 'a') seekHandle(nt_io::handleOf(handle), 0, FILE_END);
    return newStream(handle, mode[0] == 'r' || update, mode[0] != 'r' || update, text);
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
            if (nt_io::writeAll(s->h, buffer, count)) return count;
            s->failed = true;
            return 0;
        }
    }
    memcpy(s->buffer + s->pending, buffer, count);
    s->pending += count;
    return count;
}

bool seekStream(PlatformStream* s, int64_t offset, SeekOrigin origin) {
    const bool flushed = flushWrites(s);
    DWORD method = FILE_BEGIN;
    if (origin == seekCurrent) {
        offset -= int64_t(s->readEnd - s->readPos);
        method = FILE_CURRENT;
    } else if (origin == seekEnd) {
        method = FILE_END;
    }
    s->readPos = s->readEnd = 0;
    if (method != FILE_CURRENT || offset != 0) {
        int64_t target = offset;
        if (method == FILE_CURRENT) {
            int64_t now;
            if (!seekHandle(s->h, 0, FILE_CURRENT, &now)) return false;
            target += now;
        } else if (method == FILE_END) {
            LARGE_INTEGER size;
            if (!GetFileSizeEx(s->h, &size)) return false;
            target += size.QuadPart;
        }
        if (target < 0) return false;   // as lseek: no position before the start
        if (!seekHandle(s->h, target, FILE_BEGIN)) return false;
    }
    return flushed;
}

int64_t tellStream(PlatformStream* s) {
    int64_t at;
    if (!seekHandle(s->h, 0, FILE_CURRENT, &at)) return -1;
    return at + int64_t(s->pending) - int64_t(s->readEnd - s->readPos);
}

bool flushStream(PlatformStream* s) { return flushWrites(s); }

bool syncStream(PlatformStream* s) { return flushWrites(s) && FlushFileBuffers(s->h); }

bool closeStream(PlatformStream* s) {
    const bool flushed = flushWrites(s);
    const bool closed = CloseHandle(s->h) != 0;
    nt_io::dropHandle(s->handle);
    deleteStream(s);
    return flushed && closed;
}

int streamHandle(PlatformStream* s) { return s->handle; }

// --- file handles -------------------------------------------------------------------------

int openFileForReading(const char* name, bool textMode) {
    const int handle = openChecked(name, GENERIC_READ, OPEN_EXISTING);
    if (handle >= 0 && textMode) newStream(handle, true, false, true);
    return handle;
}

long readFile(int handle, void* buffer, size_t count) {
    if (PlatformStream* s = streamOfHandle(handle)) return readFromStream(s, buffer, count);
    return readDirect(nt_io::handleOf(handle), static_cast<uint8_t*>(buffer), count);
}

bool seekFile(int handle, int64_t offset) {
    if (PlatformStream* s = streamOfHandle(handle)) return seekStream(s, offset, seekStart);
    return offset >= 0 && seekHandle(nt_io::handleOf(handle), offset, FILE_BEGIN);
}

int64_t fileLength(int handle) {
    nt_io::flushHandle(handle);
    LARGE_INTEGER size;
    return GetFileSizeEx(nt_io::handleOf(handle), &size) ? int64_t(size.QuadPart) : -1;
}

bool setFileSize(int handle, int64_t size) {
    nt_io::flushHandle(handle);
    const HANDLE h = nt_io::handleOf(handle);
    int64_t at;
    if (!seekHandle(h, 0, FILE_CURRENT, &at) || !seekHandle(h, size, FILE_BEGIN)) return false;
    const bool cut = SetEndOfFile(h) != 0;
    seekHandle(h, at, FILE_BEGIN);   // ftruncate leaves the position where it was
    return cut;
}

void closeFile(int handle) {
    if (PlatformStream* s = streamOfHandle(handle)) {
        closeStream(s);
        return;
    }
    CloseHandle(nt_io::handleOf(handle));
    nt_io::dropHandle(handle);
}

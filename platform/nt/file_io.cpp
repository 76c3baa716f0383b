// platform/nt/file_io.cpp - buffered streams and file handles over KERNEL32 file handles, with
// the text mode of the build profile done in the read.
//
// The stream itself is platform/common/buffered_stream.h; here are its raw operations on a
// KERNEL32 handle, the table of handles, the opening of files and the handles read without a
// stream.
//
// Files are opened sharing read, write and delete with others, so that an open archive can
// still be replaced by its successor and a file being read can still be renamed by its owner.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/buffered_stream.h"
#include "platform/nt/nt_io.h"
#include "platform/platform.h"

namespace {

// Leaves the absolute position after the move in *at, on success only. A move of 0 with
// FILE_CURRENT therefore just asks where the handle stands.
bool seekHandle(HANDLE h, int64_t offset, DWORD method, int64_t* at = nullptr) {
    LARGE_INTEGER distance, now;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(h, distance, &now, method)) return false;
    if (at) *at = now.QuadPart;
    return true;
}

}  // namespace

// The raw operations work on h, a copy of the HANDLE in the table slot, so reads and writes
// through a stream do not take tableLock.
struct PlatformStream : buffered_stream::StreamState<PlatformStream> {
    HANDLE h = INVALID_HANDLE_VALUE;

    long rawRead(void* into, size_t count) { return nt_io::readSome(h, into, count); }
    bool rawWrite(const void* from, size_t count) { return nt_io::writeAll(h, from, count); }
    // The count is made signed before it is negated: 100 bytes back becomes a relative move of
    // -100, not a huge unsigned number.
    bool rawBack(size_t count) { return seekHandle(h, -int64_t(count), FILE_CURRENT); }
};

namespace {

buffered_stream::OpenStreams<PlatformStream> openStreams;   // every stream not yet closed

// Guards handles. It is not recursive, so the functions that hold it must not call one another.
std::mutex tableLock;
struct HandleSlot {
    // INVALID_HANDLE_VALUE marks a free slot, which addHandle may give out again.
    HANDLE h;
    std::string path;                    // kept for directories and files made below them
};
// Slots are freed but never erased, because removing one would renumber the handles behind it.
std::vector<HandleSlot> handles;         // index: the int handle

PlatformStream* streamOfHandle(int handle) { return openStreams.find(handle); }

// Opens a file (never a directory or a device); -1 on failure, with errno set.
int openChecked(const char* name, DWORD access, DWORD disposition) {
    const nt_io::HostPath hostPath(name);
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
        if (disposition == CREATE_NEW) DeleteFileA(hostPath);   // created here: nothing left behind
        errno = EISDIR;
        return -1;
    }
    return nt_io::addHandle(h);
}

// The handle must be in the table already, since the stream takes its HANDLE from there.
PlatformStream* newStream(int handle, bool readable, bool writable, bool text) {
    PlatformStream* s = new PlatformStream;
    s->h = nt_io::handleOf(handle);
    return openStreams.add(s, handle, readable, writable, text);
}

}  // namespace

namespace nt_io {

// Takes the lowest free slot before growing the table: with 0, 1 and 2 in use and 1 dropped, the
// next file gets 1. Anything remembered by handle number must therefore be forgotten when the
// number changes owner.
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

// A number out of range and a freed slot give the same INVALID_HANDLE_VALUE. The lock ends with
// the call, so the result is good only until someone closes the handle.
HANDLE handleOf(int handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (handle < 0 || size_t(handle) >= handles.size()) return INVALID_HANDLE_VALUE;
    return handles[size_t(handle)].h;
}

bool pathOf(int handle, char (&path)[MAX_PATH]) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (handle < 0 || size_t(handle) >= handles.size()) return false;
    const std::string& known = handles[size_t(handle)].path;
    // An empty path means that none was given to addHandle. The size test leaves room for the
    // terminating null, which the copy includes.
    if (known.empty() || known.size() >= sizeof path) return false;
    memcpy(path, known.c_str(), known.size() + 1);
    return true;
}

// Only frees the number; closing the HANDLE is left to the caller, who must have fetched it before
// this call.
void dropHandle(int handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    if (handle >= 0 && size_t(handle) < handles.size()) handles[size_t(handle)] = HandleSlot{INVALID_HANDLE_VALUE, ""};
}

// A handle without a stream has no buffered writes, so nothing happens for it.
void flushHandle(int handle) {
    if (PlatformStream* s = streamOfHandle(handle)) buffered_stream::flushWrites(s);
}

}  // namespace nt_io

// --- buffered streams ---------------------------------------------------------------------

PlatformStream* openStream(const char* name, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const bool update = strchr(mode, '+') != nullptr;
    const bool text = strchr(mode, 't') != nullptr;
    DWORD access = 0, disposition = OPEN_EXISTING;
    // 'r' needs an existing file, 'w' empties or creates one, or with 'x' fails if it exists, and
    // 'a' keeps the content and creates the file if it is missing.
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
    int64_t at = 0;
    // The move to the end happens once, here, not before each write. A position of -1 means
    // unknown and makes tellStream ask the system.
    if (mode[0] == 'a' && !seekHandle(nt_io::handleOf(handle), 0, FILE_END, &at)) at = -1;
    PlatformStream* s = newStream(handle, mode[0] == 'r' || update, mode[0] != 'r' || update, text);
    buffered_stream::noteSeek(s, at);
    return s;
}

PlatformStream* openRegularStream(const char* name, bool& notRegular) {
    notRegular = false;
    // Only disk files open here (a pipe or a device is refused with EISDIR); a directory does not
    // open at all.
    PlatformStream* s = openStream(name, "rb");
    if (s != nullptr) return s;
    const int saved = errno;
    const nt_io::HostPath hostPath(name);
    const DWORD attributes = hostPath ? GetFileAttributesA(hostPath) : INVALID_FILE_ATTRIBUTES;
    notRegular = saved == EISDIR || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    errno = saved;
    return nullptr;
}

size_t readStream(PlatformStream* s, void* buffer, size_t count) {
    const long got = buffered_stream::read(s, buffer, count);
    // An error and the end of the file both come back as 0.
    return got > 0 ? size_t(got) : 0;
}

size_t writeStream(PlatformStream* s, const void* buffer, size_t count) {
    return buffered_stream::write(s, buffer, count);
}

bool seekStream(PlatformStream* s, int64_t offset, SeekOrigin origin) {
    if (buffered_stream::seekWithinReadAhead(s, offset, origin)) return true;
    // A failed flush does not stop the seek; it is reported by the final return.
    const bool flushed = buffered_stream::prepareSeek(s, offset, origin);
    const DWORD method = origin == seekCurrent ? FILE_CURRENT : origin == seekEnd ? FILE_END : FILE_BEGIN;
    if (method != FILE_CURRENT || offset != 0) {
        // Relative moves are turned into absolute ones, so that the target can be checked and
        // noted. From filePos 1000, an offset of -200 gives 800, while -1200 gives -200 and is
        // refused before the handle moves.
        int64_t target = offset;
        if (method == FILE_CURRENT) {
            int64_t now = s->filePos;
            if (now < 0 && !seekHandle(s->h, 0, FILE_CURRENT, &now)) return false;
            target += now;
        } else if (method == FILE_END) {
            LARGE_INTEGER size;
            if (!GetFileSizeEx(s->h, &size)) return false;
            target += size.QuadPart;
        }
        if (target < 0) return false;   // as lseek: no position before the start
        const bool moved = seekHandle(s->h, target, FILE_BEGIN);
        // After a failed move the position counts as unknown.
        buffered_stream::noteSeek(s, moved ? target : -1);
        if (!moved) return false;
    }
    return flushed;
}

int64_t tellStream(PlatformStream* s) {
    if (s->filePos < 0) {
        int64_t at;
        if (!seekHandle(s->h, 0, FILE_CURRENT, &at)) return -1;
        buffered_stream::noteSeek(s, at);
    }
    // filePos is where the handle stands; position() derives the caller's place in the stream from
    // it.
    return buffered_stream::position(s, s->filePos);
}

bool overwriteBuffered(PlatformStream* s, int64_t position, const void* bytes, size_t count) {
    return buffered_stream::overwritePending(s, position, bytes, count);
}

bool flushStream(PlatformStream* s) { return buffered_stream::flushWrites(s); }

// FlushFileBuffers covers only bytes already handed to the system, so the stream's own buffer goes
// first.
bool syncStream(PlatformStream* s) { return buffered_stream::flushWrites(s) && FlushFileBuffers(s->h); }

// The system's cache manager reads ahead and writes behind a sequential copy by itself, and
// KERNEL32 has no call for a range of either.
void dropCachedBytes(PlatformStream*, int64_t, int64_t) {}
void startWriteBack(PlatformStream*, int64_t, int64_t) {}

bool systemCopyPays(PlatformStream*, PlatformStream*) { return false; }

// No copy inside the system between two open files: the caller copies through memory.
int64_t copyFileRange(PlatformStream*, int64_t, PlatformStream*, int64_t, uint64_t) {
    errno = ENOSYS;
    return -1;
}

// The handle is closed and the stream removed even when the flush fails; s must not be used
// afterwards.
bool closeStream(PlatformStream* s) {
    const bool flushed = buffered_stream::flushWrites(s);
    const bool closed = CloseHandle(s->h) != 0;
    nt_io::dropHandle(s->handle);
    openStreams.remove(s);
    return flushed && closed;
}

int streamHandle(PlatformStream* s) { return s->handle; }

// --- file handles -------------------------------------------------------------------------

using buffered_stream::forgetEnd;

int openFileForReading(const char* name, bool textMode, FileStamp* opened) {
    const int handle = openChecked(name, GENERIC_READ, OPEN_EXISTING);
    // The number may have belonged to an earlier file, whose noted end must not apply to this one.
    forgetEnd(handle);
    // Text mode needs a stream, because the conversion is done in its reads; a binary file stays a
    // bare handle.
    if (handle >= 0 && textMode) newStream(handle, true, false, true)->filePos = 0;
    if (handle >= 0 && opened != nullptr && !stampOfOpenFile(handle, *opened)) *opened = FileStamp{};
    return handle;
}

int openInputFile(const char* name, bool textMode, FileStamp* opened) {
    const nt_io::HostPath hostPath(name);
    if (hostPath == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const HANDLE h = CreateFileA(hostPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        nt_io::setErrnoFromLastError();
        return -1;
    }
    // A device (a name such as NUL or CON, a pipe) or a directory is not a file to archive.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        errno = NOT_A_REGULAR_FILE;
        return -1;
    }
    const int handle = nt_io::addHandle(h);
    forgetEnd(handle);
    if (textMode) newStream(handle, true, false, true)->filePos = 0;
    if (opened != nullptr && !stampOfOpenFile(handle, *opened)) *opened = FileStamp{};
    return handle;
}

long readFile(int handle, void* buffer, size_t count) {
    if (PlatformStream* s = streamOfHandle(handle)) return buffered_stream::read(s, buffer, count);
    const HANDLE h = nt_io::handleOf(handle);
    const auto readSome = [h](void* out, size_t n) { return nt_io::readSome(h, out, n); };
    return buffered_stream::readHandle(handle, readSome, static_cast<uint8_t*>(buffer), count);
}

bool seekFile(int handle, int64_t offset) {
    if (PlatformStream* s = streamOfHandle(handle)) return seekStream(s, offset, seekStart);
    // An end noted before the move says nothing about the new position.
    forgetEnd(handle);
    return offset >= 0 && seekHandle(nt_io::handleOf(handle), offset, FILE_BEGIN);
}

bool restartInTextMode(int handle) {
    forgetEnd(handle);
    if (streamOfHandle(handle) != nullptr || !seekHandle(nt_io::handleOf(handle), 0, FILE_BEGIN)) return false;
    newStream(handle, true, false, true)->filePos = 0;
    return true;
}

int64_t fileLength(int handle) {
    // Bytes still in the buffer would be missing from the system's size.
    nt_io::flushHandle(handle);
    LARGE_INTEGER size;
    return GetFileSizeEx(nt_io::handleOf(handle), &size) ? int64_t(size.QuadPart) : -1;
}

bool setFileSize(int handle, int64_t size) {
    nt_io::flushHandle(handle);
    const HANDLE h = nt_io::handleOf(handle);
    int64_t at;
    // SetEndOfFile cuts or extends at the current position, hence the move to size first. With the
    // position at 500 and size 200, the file is cut at 200 and the position returns to 500, past
    // the new end.
    if (!seekHandle(h, 0, FILE_CURRENT, &at) || !seekHandle(h, size, FILE_BEGIN)) return false;
    const bool cut = SetEndOfFile(h) != 0;
    seekHandle(h, at, FILE_BEGIN);   // ftruncate leaves the position where it was
    return cut;
}

void closeFile(int handle) {
    forgetEnd(handle);
    // closeStream closes the HANDLE and frees the slot itself, so doing either again here could
    // hit a file that has since taken the number.
    if (PlatformStream* s = streamOfHandle(handle)) {
        closeStream(s);
        return;
    }
    CloseHandle(nt_io::handleOf(handle));
    nt_io::dropHandle(handle);
}

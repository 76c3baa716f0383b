// platform/dos32/file_io.cpp - buffered streams and file handles over DOS handles (INT 21h),
// with the text mode of the build profile done in the read.
//
// The stream itself is platform/common/buffered_stream.h; here are its raw operations on a
// DOS handle and the opening of files. The int handles of platform.h are the DOS handles
// themselves. Data go through the loader's transfer buffer in conventional memory, a piece of
// its size per DOS call; names too. A device (CON, NUL, a printer) opens as DOS opens any name,
// so every open checks the handle with IOCTL and refuses a device: only disk files are read
// and written here.
#include <cerrno>
#include <cstring>

#include "platform/common/buffered_stream.h"
#include "platform/dos32/dos_io.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t SEEK_FROM_START = 0, SEEK_FROM_HERE = 1, SEEK_FROM_END = 2;
constexpr uint8_t OPEN_READ = 0x00, OPEN_WRITE = 0x01, OPEN_BOTH = 0x02;

}  // namespace

struct PlatformStream : buffered_stream::StreamState<PlatformStream> {
    long rawRead(void* into, size_t count) { return dos_io::readSome(handle, into, count); }
    bool rawWrite(const void* from, size_t count) { return dos_io::writeAll(handle, from, count); }
    bool rawBack(size_t count) { return dos_io::seekHandle(handle, -int64_t(count), SEEK_FROM_HERE); }
};

namespace {

buffered_stream::OpenStreams<PlatformStream> openStreams;   // every stream not yet closed

PlatformStream* streamOfHandle(int handle) { return openStreams.find(handle); }

void closeHandle(int handle) {
    RealModeRegisters r = dos_io::registers(0x3E00);
    r.ebx = uint32_t(handle);
    dos_io::call(r);
    dos_io::forgetPath(handle);
}

// AH=3Dh (open an existing file), AH=3Ch (create or truncate) or AH=5Bh (create a new one
// only); -1 on failure with errno set. A device is closed again: EISDIR, as on the other
// systems a name that is no file.
int openDos(const char* name, uint8_t function, uint8_t access) {
    if (!dos_io::putName(name, dos_io::NAME_A)) return -1;
    RealModeRegisters r = dos_io::registers(uint16_t(function << 8 | (function == 0x3D ? access : 0)));
    r.edx = dos_io::NAME_A;
    r.ecx = 0;   // attributes of a created file: none (the archive bit comes with the first write)
    if (!dos_io::call(r)) return -1;
    const int handle = int(r.eax & 0xFFFF);
    if (dos_io::isDevice(handle)) {
        closeHandle(handle);
        errno = EISDIR;
        return -1;
    }
    dos_io::rememberPath(handle, name);
    return handle;
}

PlatformStream* newStream(int handle, bool readable, bool writable, bool text) {
    return openStreams.add(new PlatformStream, handle, readable, writable, text);
}

}  // namespace

void dos_io::flushHandle(int handle) {
    if (PlatformStream* s = streamOfHandle(handle)) buffered_stream::flushWrites(s);
}

// --- buffered streams ---------------------------------------------------------------------

PlatformStream* openStream(const char* name, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const bool update = strchr(mode, '+') != nullptr;
    const bool text = strchr(mode, 't') != nullptr;
    int handle = -1;
    switch (mode[0]) {
    case 'r': handle = openDos(name, 0x3D, update ? OPEN_BOTH : OPEN_READ); break;
    case 'w': handle = openDos(name, strchr(mode, 'x') != nullptr ? 0x5B : 0x3C, 0); break;
    default:
        handle = openDos(name, 0x3D, update ? OPEN_BOTH : OPEN_WRITE);
        if (handle < 0 && errno == ENOENT) handle = openDos(name, 0x3C, 0);
        break;
    }
    if (handle < 0) return nullptr;
    int64_t at = 0;
    if (mode[0] == 'a' && !dos_io::seekHandle(handle, 0, SEEK_FROM_END, &at)) at = -1;
    PlatformStream* s = newStream(handle, mode[0] == 'r' || update, mode[0] != 'r' || update, text);
    buffered_stream::noteSeek(s, at);
    return s;
}

PlatformStream* openRegularStream(const char* name, bool& notRegular) {
    notRegular = false;
    // A device is refused by the open (EISDIR); a directory does not open at all (access denied).
    PlatformStream* s = openStream(name, "rb");
    if (s != nullptr) return s;
    const int saved = errno;
    uint8_t attributes = 0;
    notRegular = saved == EISDIR || (getAttributes(name, attributes) && (attributes & ATTR_DIRECTORY) != 0);
    errno = saved;
    return nullptr;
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
    if (origin != seekCurrent || offset != 0) {
        int64_t target = offset;
        if (origin == seekCurrent) {
            int64_t now = s->filePos;
            if (now < 0 && !dos_io::seekHandle(s->handle, 0, SEEK_FROM_HERE, &now)) return false;
            target += now;
        } else if (origin == seekEnd) {
            const int64_t length = fileLength(s->handle);
            if (length < 0) return false;
            target += length;
        }
        // As lseek: no position before the start; DOS positions are 32 bits.
        if (target < 0 || target > int64_t(UINT32_MAX)) return false;
        int64_t at = -1;
        const bool moved = dos_io::seekHandle(s->handle, target, SEEK_FROM_START, &at);
        buffered_stream::noteSeek(s, moved ? at : -1);
        if (!moved) return false;
    }
    return flushed;
}

int64_t tellStream(PlatformStream* s) {
    if (s->filePos < 0) {
        int64_t at;
        if (!dos_io::seekHandle(s->handle, 0, SEEK_FROM_HERE, &at)) return -1;
        buffered_stream::noteSeek(s, at);
    }
    return buffered_stream::position(s, s->filePos);
}

bool overwriteBuffered(PlatformStream* s, int64_t position, const void* bytes, size_t count) {
    return buffered_stream::overwritePending(s, position, bytes, count);
}

bool flushStream(PlatformStream* s) { return buffered_stream::flushWrites(s); }

// AH=68h commits the file's buffers and its directory entry to the disk (DOS 3.3 on); where a
// DOS lacks it, closing a duplicate handle (AH=45h, AH=3Eh) does the same.
bool syncStream(PlatformStream* s) {
    if (!buffered_stream::flushWrites(s)) return false;
    RealModeRegisters r = dos_io::registers(0x6800);
    r.ebx = uint32_t(s->handle);
    if (dos_io::call(r)) return true;
    r = dos_io::registers(0x4500);
    r.ebx = uint32_t(s->handle);
    if (!dos_io::call(r)) return false;
    RealModeRegisters close = dos_io::registers(0x3E00);
    close.ebx = r.eax & 0xFFFF;
    return dos_io::call(close);
}

// DOS keeps no cache to hint at.
void dropCachedBytes(PlatformStream*, int64_t, int64_t) {}
void startWriteBack(PlatformStream*, int64_t, int64_t) {}

bool systemCopyPays(PlatformStream*, PlatformStream*) { return false; }

// No copy inside the system between two open files: the caller copies through memory.
int64_t copyFileRange(PlatformStream*, int64_t, PlatformStream*, int64_t, uint64_t) {
    errno = ENOSYS;
    return -1;
}

bool closeStream(PlatformStream* s) {
    const bool flushed = buffered_stream::flushWrites(s);
    RealModeRegisters r = dos_io::registers(0x3E00);
    r.ebx = uint32_t(s->handle);
    const bool closed = dos_io::call(r);
    dos_io::forgetPath(s->handle);
    buffered_stream::forgetEnd(s->handle);
    openStreams.remove(s);
    return flushed && closed;
}

int streamHandle(PlatformStream* s) { return s->handle; }

// --- file handles -------------------------------------------------------------------------

using buffered_stream::forgetEnd;

int openFileForReading(const char* name, bool textMode, FileStamp* opened) {
    const int handle = openDos(name, 0x3D, OPEN_READ);
    forgetEnd(handle);
    if (handle >= 0 && textMode) newStream(handle, true, false, true)->filePos = 0;
    if (handle >= 0 && opened != nullptr && !stampOfOpenFile(handle, *opened)) *opened = FileStamp{};
    return handle;
}

// DOS runs one program at a time: nothing can put another kind of file in place of the one
// listed, but a name may still be a device (refused by the open as NOT_A_REGULAR_FILE).
int openInputFile(const char* name, bool textMode, FileStamp* opened) {
    const int handle = openDos(name, 0x3D, OPEN_READ);
    if (handle < 0) {
        uint8_t attributes = 0;
        if (errno == EISDIR || (getAttributes(name, attributes) && (attributes & ATTR_DIRECTORY) != 0))
            errno = NOT_A_REGULAR_FILE;
        return -1;
    }
    forgetEnd(handle);
    if (textMode) newStream(handle, true, false, true)->filePos = 0;
    if (opened != nullptr && !stampOfOpenFile(handle, *opened)) *opened = FileStamp{};
    return handle;
}

long readFile(int handle, void* buffer, size_t count) {
    if (PlatformStream* s = streamOfHandle(handle)) return buffered_stream::read(s, buffer, count);
    const auto readSome = [handle](void* out, size_t n) { return dos_io::readSome(handle, out, n); };
    return buffered_stream::readHandle(handle, readSome, static_cast<uint8_t*>(buffer), count);
}

bool seekFile(int handle, int64_t offset) {
    if (PlatformStream* s = streamOfHandle(handle)) return seekStream(s, offset, seekStart);
    forgetEnd(handle);
    return offset >= 0 && offset <= int64_t(UINT32_MAX) && dos_io::seekHandle(handle, offset, SEEK_FROM_START);
}

bool restartInTextMode(int handle) {
    forgetEnd(handle);
    if (streamOfHandle(handle) != nullptr || !dos_io::seekHandle(handle, 0, SEEK_FROM_START)) return false;
    newStream(handle, true, false, true)->filePos = 0;
    return true;
}

// The length from a seek to the end; the position is put back.
int64_t fileLength(int handle) {
    if (PlatformStream* s = streamOfHandle(handle)) buffered_stream::flushWrites(s);
    int64_t at, end;
    if (!dos_io::seekHandle(handle, 0, SEEK_FROM_HERE, &at) || !dos_io::seekHandle(handle, 0, SEEK_FROM_END, &end))
        return -1;
    dos_io::seekHandle(handle, at, SEEK_FROM_START);
    return end;
}

// A write of 0 bytes (AH=40h, CX=0) sets the file's size to the position.
bool setFileSize(int handle, int64_t size) {
    if (PlatformStream* s = streamOfHandle(handle)) buffered_stream::flushWrites(s);
    if (size < 0 || size > int64_t(UINT32_MAX)) return false;
    int64_t at;
    if (!dos_io::seekHandle(handle, 0, SEEK_FROM_HERE, &at) || !dos_io::seekHandle(handle, size, SEEK_FROM_START))
        return false;
    RealModeRegisters r = dos_io::registers(0x4000);
    r.ebx = uint32_t(handle);
    r.ecx = 0;
    r.edx = dos_io::DATA;
    const bool cut = dos_io::call(r);
    dos_io::seekHandle(handle, at, SEEK_FROM_START);   // ftruncate leaves the position where it was
    return cut;
}

void closeFile(int handle) {
    forgetEnd(handle);
    if (dos_io::isDirectoryHandle(handle)) {
        dos_io::closeDirectoryHandle(handle);
        return;
    }
    if (PlatformStream* s = streamOfHandle(handle)) {
        closeStream(s);
        return;
    }
    closeHandle(handle);
}

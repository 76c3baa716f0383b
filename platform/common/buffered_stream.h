// platform/common/buffered_stream.h - the buffered stream of platform.h and its text mode, over
// the raw reads, writes and seeks that each platform's file_io.cpp supplies.
//
// A stream keeps one buffer that holds either bytes read ahead (readPos..readEnd) or bytes
// waiting to be written (0..pending), never both: a write after reads first moves the file
// position back over the bytes read ahead, a read after writes first flushes. Large requests
// bypass the buffer. A failed write is remembered, so that flush, seek and close report it
// even when the failing write happened inside a later call.
//
// The stream keeps the file position as its own reads, writes and seeks leave it (filePos), so
// that telling the position costs no system call, and bytes still waiting in the buffer can be
// written over in place (the header of an entry, patched once its data are known). Nothing
// else moves the position of a stream's handle; after a failed call, or on a stream whose
// writes go to the end of the file, the position is not known and is asked for.
//
// Text mode (the rule of every deliverable): every carriage return is dropped; a Ctrl-Z is dropped and
// ends the request with the bytes before it (0 when there are none), the position just past
// it. A request is otherwise filled, reading on when dropped carriage returns left it short;
// a request that is full looks no further, so a Ctrl-Z right behind it is met by the next.
//
// A platform's PlatformStream derives from StreamState<PlatformStream> and supplies
//   long rawRead(void* into, size_t count)           one read: bytes read, 0 at the end, -1 on an error
//   bool rawWrite(const void* from, size_t count)    everything written, or false
//   bool rawBack(size_t count)                       the file position moved back by count bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace buffered_stream {

inline constexpr size_t BUFFER_SIZE = 65536;
// The first refill after a seek: a walk over an archive's headers, seeking over each entry's
// data, needs a few hundred bytes at each stop, not a whole buffer.
inline constexpr size_t REFILL_AFTER_SEEK = 4096;
inline constexpr uint8_t CARRIAGE_RETURN = 0x0D;
inline constexpr uint8_t CTRL_Z = 0x1A;

template <class Stream>
struct StreamState {
    int handle = -1;              // the int handle of platform.h
    bool readable = false;
    bool writable = false;
    bool text = false;
    bool failed = false;          // a write failed; reported by flush, seek and close
    uint8_t* buffer = nullptr;    // BUFFER_SIZE bytes
    size_t readPos = 0;           // bytes read ahead: buffer[readPos, readEnd)
    size_t readEnd = 0;
    size_t pending = 0;           // bytes to write: buffer[0, pending)
    bool sought = false;          // the file position was moved: the next refill reads little
    bool appending = false;       // every write goes to the end of the file: filePos stays -1
    int64_t filePos = -1;         // the file position; -1: not known
    Stream* nextOpen = nullptr;
};

// Every stream not yet closed, found by its handle.
template <class Stream>
class OpenStreams {
public:
    Stream* find(int handle) const {
        for (Stream* s = first_; s; s = s->nextOpen)
            if (s->handle == handle) return s;
        return nullptr;
    }

    // A new stream on handle with its buffer, in the list.
    Stream* add(Stream* s, int handle, bool readable, bool writable, bool text) {
        s->handle = handle;
        s->readable = readable;
        s->writable = writable;
        s->text = text;
        s->buffer = new uint8_t[BUFFER_SIZE];
        s->nextOpen = first_;
        first_ = s;
        return s;
    }

    // Takes the stream out of the list and frees it.
    void remove(Stream* stream) {
        for (Stream** link = &first_; *link; link = &(*link)->nextOpen) {
            if (*link == stream) {
                *link = stream->nextOpen;
                break;
            }
        }
        delete[] stream->buffer;
        delete stream;
    }

private:
    Stream* first_ = nullptr;
};

// After a raw read, write or move of `moved` bytes (negative: back), or a failure of one.
template <class Stream>
void notePosition(Stream* s, bool done, int64_t moved) {
    if (!done || s->appending) {
        s->filePos = -1;
    } else if (s->filePos >= 0) {
        s->filePos += moved;
    }
}

// After a seek of the platform: the position it reports, or -1 when it failed.
template <class Stream>
void noteSeek(Stream* s, int64_t at) {
    s->filePos = at >= 0 && !s->appending ? at : -1;
}

template <class Stream>
long readRaw(Stream* s, void* into, size_t count) {
    const long got = s->rawRead(into, count);
    notePosition(s, got >= 0, got > 0 ? got : 0);
    return got;
}

template <class Stream>
bool writeRaw(Stream* s, const void* from, size_t count) {
    const bool written = s->rawWrite(from, count);
    notePosition(s, written, int64_t(count));
    return written;
}

template <class Stream>
bool flushWrites(Stream* s) {
    if (s->pending != 0) {
        if (!s->failed && !writeRaw(s, s->buffer, s->pending)) s->failed = true;
        s->pending = 0;
    }
    return !s->failed;
}

// Gives back the bytes read ahead, so that the file position is the stream's position.
template <class Stream>
bool dropReadAhead(Stream* s) {
    const size_t ahead = s->readEnd - s->readPos;
    s->readPos = s->readEnd = 0;
    if (ahead == 0) return true;
    const bool back = s->rawBack(ahead);
    notePosition(s, back, -int64_t(ahead));
    return back;
}

// Refills the empty read-ahead buffer: bytes read, 0 at the end, -1 on an error.
template <class Stream>
long refill(Stream* s) {
    const long got = readRaw(s, s->buffer, s->sought ? REFILL_AFTER_SEEK : BUFFER_SIZE);
    s->sought = false;
    s->readPos = 0;
    s->readEnd = got > 0 ? size_t(got) : 0;
    return got;
}

template <class Stream>
long readText(Stream* s, uint8_t* out, size_t count) {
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

template <class Stream>
long readBinary(Stream* s, uint8_t* out, size_t count) {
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
            got = readRaw(s, out + delivered, wanted);
            if (got > 0) delivered += size_t(got);
        } else {
            got = refill(s);
        }
        if (got < 0) return -1;
        if (got == 0) break;
    }
    return long(delivered);
}

// A read through the stream: bytes delivered, -1 on an error.
template <class Stream>
long read(Stream* s, void* buffer, size_t count) {
    if (!s->readable || !flushWrites(s)) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    return s->text ? readText(s, out, count) : readBinary(s, out, count);
}

// A write through the stream: count, or 0 when the bytes cannot be taken.
template <class Stream>
size_t write(Stream* s, const void* buffer, size_t count) {
    if (!s->writable || s->failed) return 0;
    if (s->readEnd != s->readPos && !dropReadAhead(s)) return 0;
    s->readPos = s->readEnd = 0;
    if (s->pending + count > BUFFER_SIZE) {
        if (!flushWrites(s)) return 0;
        if (count >= BUFFER_SIZE) {
            if (writeRaw(s, buffer, count)) return count;
            s->failed = true;
            return 0;
        }
    }
    memcpy(s->buffer + s->pending, buffer, count);
    s->pending += count;
    return count;
}

// Before the platform moves the file position: flushes, turns an offset from the stream's
// position (seekCurrent) into one from the file position and forgets the bytes read ahead.
// False when a buffered write failed; the seek still goes ahead.
template <class Stream>
bool prepareSeek(Stream* s, int64_t& offset, SeekOrigin origin) {
    s->sought = true;
    const bool flushed = flushWrites(s);
    if (origin == seekCurrent) offset -= int64_t(s->readEnd - s->readPos);
    s->readPos = s->readEnd = 0;
    return flushed;
}

// A read-only binary stream moved to a byte it holds read ahead (the bytes just before the
// file position) keeps its buffer: stepping over a small entry costs no system call. True when
// the seek was done so; false: the platform seeks (after prepareSeek).
template <class Stream>
bool seekWithinReadAhead(Stream* s, int64_t offset, SeekOrigin origin) {
    if (origin != seekCurrent || s->writable || s->text || s->readEnd == 0) return false;
    const int64_t target = int64_t(s->readPos) + offset;
    if (target < 0 || target > int64_t(s->readEnd)) return false;
    s->readPos = size_t(target);
    return true;
}

// The stream's position when the file position is at.
template <class Stream>
int64_t position(const Stream* s, int64_t at) {
    return at + int64_t(s->pending) - int64_t(s->readEnd - s->readPos);
}

// Writes count bytes over earlier bytes of the stream at `at` when all of them still wait in
// the buffer; true when done so (the stream's position stays). False: nothing was done.
template <class Stream>
bool overwritePending(Stream* s, int64_t at, const void* bytes, size_t count) {
    if (s->failed || s->filePos < 0 || s->pending == 0 || at < s->filePos) return false;
    const uint64_t offset = uint64_t(at - s->filePos);
    if (offset > s->pending || count > s->pending - offset) return false;
    memcpy(s->buffer + offset, bytes, count);
    return true;
}

// Reads straight from a binary file handle with readSome (one raw read, as rawRead): fills the
// request unless the file ends first.
template <class ReadSome>
long readFull(ReadSome readSome, uint8_t* out, size_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        const long got = readSome(out + delivered, count - delivered);
        if (got < 0) return -1;
        if (got == 0) break;
        delivered += size_t(got);
    }
    return long(delivered);
}

// The handle read without a stream whose last read met the end of the file: a read after
// the one that found the end finds it again without asking the system (the reader of an
// added file asks once more after a short read). A seek, a close or a new open of the same
// number forgets it (forgetEnd).
inline thread_local int handleAtEnd = -1;

inline void forgetEnd(int handle) {
    if (handle == handleAtEnd) handleAtEnd = -1;
}

// readFull on a handle without a stream, remembering where its file ended.
template <class ReadSome>
long readHandle(int handle, ReadSome readSome, uint8_t* out, size_t count) {
    if (handle >= 0 && handle == handleAtEnd) return 0;
    bool ended = false;
    const long got = readFull(
        [&readSome, &ended](void* into, size_t n) {
            const long some = readSome(into, n);
            ended = some == 0;
            return some;
        },
        out, count);
    if (ended) handleAtEnd = handle;
    return got;
}

}  // namespace buffered_stream

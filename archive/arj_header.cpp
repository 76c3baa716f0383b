// archive/arj_header.cpp - the ARJ headers of a run: the first-header search, reading and
// checking old headers under the -jr rules, building main and local headers, the patch of
// sizes and CRC after an entry's data (with the fall-back to storing), and the end marker.
//
// One record holds the current header. Old headers are read into it by readHeader, which
// leaves fileName in host form (separators '\'); writeHeader turns it back into archive form
// ('/') and recomputes the CRC. A replacement therefore edits the old header in place and keeps
// its name, comment, extra first-header bytes and extended headers.
#include "archive/arj_header.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "archive/archive_stream.h"
#include "archive/crc32.h"
#include "archive/header_reader.h"
#include "archive/run_values.h"
#include "base/messages.h"
#include "platform/platform.h"
#include "select/filename.h"
#include "select/pattern_list.h"

namespace {

// Distances up to this many bytes back are what extractors of version 1 decode; up to
// VERSION_50_DISTANCE those of version 50; beyond, version 51.
constexpr uint32_t VERSION_1_DISTANCE = 26624;
constexpr uint32_t VERSION_50_DISTANCE = 32768;
constexpr unsigned MIN_VERSION_DIRECTORY = 3;
constexpr unsigned COMMENT_MAX_CHARS = COMMENT_LIMIT - 1;

unsigned entriesBeyondOthers = 0;
unsigned soundEntries = 0;

[[noreturn]] void badHeader() { fatalError(EXIT_FATAL, "Bad header"); }

unsigned minVersionForDistance(uint32_t distance) {
    if (distance <= VERSION_1_DISTANCE) return 1;
    if (distance <= VERSION_50_DISTANCE) return 50;
    return 51;
}

// Block offset of the byte behind the basic header when it ends at the comment's zero.
unsigned nameOffset(const HeaderRecord& h) { return BLOCK_PREFIX + h.firstHeaderSize(); }

// Sets the fields of a first header this system builds from scratch.
void startBlock(HeaderRecord& h) {
    memset(h.bytes, 0, BLOCK_PREFIX + FIRST_HEADER_SIZE + 2);
    h.set16(OFS_HEADER_ID, HEADER_ID);
    h.set8(OFS_FIRST_HEADER_SIZE, FIRST_HEADER_SIZE);
}

// Copies name as fileName and an empty comment behind it, within the basic header's room.
void setNameAndEmptyComment(HeaderRecord& h, const char* name) {
    char* dst = h.fileName();
    const size_t room = BLOCK_PREFIX + profile::maxBasicSize - nameOffset(h);   // name, 2 zeros
    copyBounded(dst, room - 1, name);
    dst[strlen(dst) + 1] = '\0';
}

}  // namespace

// --- reading -----------------------------------------------------------------------------------

int64_t findHeader(int64_t limit) {
    HeaderStatus failure;
    const int64_t position = searchHeader(oldArchive.file, limit, currentHeader, failure);
    if (failure == HeaderStatus::truncated) fatalReadError();
    return position;
}

namespace {

// The archiver's reading of a header status: every failure is fatal. On a found header the
// name goes into host form.
int acceptHeader(HeaderStatus status) {
    switch (status) {
    case HeaderStatus::found: break;
    case HeaderStatus::endMarker: return 0;
    case HeaderStatus::badId:
    case HeaderStatus::tooLarge:
    case HeaderStatus::shortHeader:
    case HeaderStatus::secondMain: badHeader();
    case HeaderStatus::badCrc: fatalError(EXIT_HEADER_CRC, "Header CRC error!");
    case HeaderStatus::truncated:
    case HeaderStatus::notFound: fatalReadError();
    }
    // The name turns into host form ('\'), and back into '/' when the header is written (a
    // kept entry goes over as it was read: copyOldEntry).
    HeaderRecord& h = currentHeader;
    if (h.flags() & FLAG_PATH_SEPARATORS) toHostSeparators(h.fileName());
    return 1;
}

}  // namespace

namespace {

// The entry read last from the old archive: where the archive is damaged or ends too soon, the
// message says behind which entry (after the main header: before the first).
char previousEntry[profile::pathBufferSize];

const char* oldArchiveName() {
    if (archiveRun.archiveName != nullptr && archiveRun.archiveName[0] != '\0') return archiveRun.archiveName;
    return oldArchive.name != nullptr ? oldArchive.name : "";
}

[[noreturn]] void unexpectedEnd(const char* where) {
    if (previousEntry[0] == '\0')
        fatalError(EXIT_FATAL, "Unexpected end of archive %s (%s behind the main header)", oldArchiveName(), where);
    fatalError(EXIT_FATAL, "Unexpected end of archive %s (%s behind %s)", oldArchiveName(), where, previousEntry);
}

// A damaged header among the entries: where it is, and the -jr that reads on behind it.
[[noreturn]] void damagedHeader(HeaderStatus status, int64_t at) {
    const bool crc = status == HeaderStatus::badCrc;
    const char* const what = crc ? "Header CRC error!" : "Bad header";
    const char* hint = "";
    if (status == HeaderStatus::secondMain && archiveRun.recover <= 0)
        hint = "; -jr1 reads on behind a second main header";
    else if (crc && archiveRun.recover == 0)
        hint = "; -jr reads on behind it (the entry it describes is left out)";
    else if (status != HeaderStatus::secondMain && archiveRun.recover == 0)
        hint = "; -jr reads on behind damaged bytes between entries";
    const char* const place = previousEntry[0] != '\0' ? previousEntry : "the main header";
    fatalError(crc ? EXIT_HEADER_CRC : EXIT_FATAL, "%s (in %s at offset %lld, behind %s)%s", what, oldArchiveName(),
               (long long)at, place, hint);
}

}  // namespace

int readHeader() {
    previousEntry[0] = '\0';
    return acceptHeader(readHeaderBlock(oldArchive.file, currentHeader));
}

namespace {

// The entry headers of the old archive as the first walk read them: each block as stored (from
// its id to its CRC) and where the entry's data start.
struct IndexedEntry {
    int64_t headerPos;
    int64_t dataPos;
    size_t blockAt;       // in OldHeaderIndex::blocks
    unsigned blockSize;
};
struct OldHeaderIndex {
    std::vector<IndexedEntry> entries;
    std::vector<uint8_t> blocks;
    int64_t start = -1;          // where the walk that kept them started; -1: none kept
    int64_t length = 0;          // the old archive's length then
    size_t next = 0;             // the first entry readNextEntry has not taken
    int64_t currentDataPos = -1;  // knownOldDataPos
};
// The index of the run's old archive, one as the old archive is.
OldHeaderIndex oldHeaders;

// The header record of indexed entry e, as readHeaderBlock leaves it.
void takeIndexed(const IndexedEntry& e, HeaderRecord& header) {
    std::memcpy(header.bytes, oldHeaders.blocks.data() + e.blockAt, e.blockSize);
    header.oldHeaderPos = e.headerPos;
    header.oldPackedSize = header.packedSize();
    header.oldExtPos = e.headerPos + int64_t(e.blockSize);
    header.oldDataPos = 0;
}

// readNextEntry from memory: the entry the walk found at position at, if there is one.
bool readIndexed(int64_t at) {
    OldHeaderIndex& o = oldHeaders;
    while (o.next < o.entries.size() && o.entries[o.next].headerPos < at) ++o.next;
    if (o.next == o.entries.size() || o.entries[o.next].headerPos != at) return false;
    const IndexedEntry& e = o.entries[o.next++];
    takeIndexed(e, currentHeader);
    oldHeaders.currentDataPos = e.dataPos;
    oldArchive.seek(currentHeader.oldExtPos, seekStart);
    return true;
}

}  // namespace

int64_t knownOldDataPos() { return oldHeaders.currentDataPos; }

void walkOldEntries(const std::function<void(HeaderRecord&)>& visit) {
    const int64_t start = oldArchive.tell();
    auto header = std::make_unique<HeaderRecord>();
    if (oldHeaders.start >= 0 && oldHeaders.start == start) {
        for (const IndexedEntry& e : oldHeaders.entries) {
            takeIndexed(e, *header);
            visit(*header);
        }
        return;
    }
    const bool keep = oldHeaders.start < 0 && archiveRun.recover == 0;
    if (keep) {
        oldHeaders.start = start;
        oldHeaders.length = oldArchive.length();
    }
    while (readEntryHeader(oldArchive.file, *header, archiveRun.recover) == HeaderStatus::found) {
        const int64_t headerPos = header->oldHeaderPos;
        const unsigned blockSize = unsigned(header->oldExtPos - headerPos);
        const size_t blockAt = oldHeaders.blocks.size();
        if (keep) oldHeaders.blocks.insert(oldHeaders.blocks.end(), header->bytes, header->bytes + blockSize);
        visit(*header);
        if (skipExtendedHeaders(oldArchive.file) != HeaderStatus::found) break;
        const int64_t dataPos = oldArchive.tell();
        if (keep) oldHeaders.entries.push_back({headerPos, dataPos, blockAt, blockSize});
        oldArchive.seek(header->oldPackedSize, seekCurrent);   // within what was read ahead, often
    }
    oldArchive.seek(start, seekStart);
}

int readNextEntry() {
    const int64_t at = oldArchive.tell();
    oldHeaders.currentDataPos = -1;
    const bool indexed = archiveRun.recover == 0 && readIndexed(at);
    const HeaderStatus status =
        indexed ? HeaderStatus::found : readEntryHeader(oldArchive.file, currentHeader, archiveRun.recover);
    switch (status) {
    case HeaderStatus::truncated:
        unexpectedEnd(at >= oldArchive.length() ? "no end marker" : "a header cut short");
    case HeaderStatus::notFound:
        unexpectedEnd("no further header");
    case HeaderStatus::badId:
    case HeaderStatus::tooLarge:
    case HeaderStatus::shortHeader:
    case HeaderStatus::secondMain:
    case HeaderStatus::badCrc:
        damagedHeader(status, at);
    case HeaderStatus::found:
    case HeaderStatus::endMarker:
        break;
    }
    if (status == HeaderStatus::found) {
        // Its data must lie inside the archive, behind at least the word that ends the
        // extended headers: else the archive was cut short in them.
        const int64_t length = indexed ? oldHeaders.length : oldArchive.length();
        if (oldArchive.tell() + 2 + int64_t(currentHeader.packedSize()) > length) {
            copyBounded(previousEntry, sizeof previousEntry, currentHeader.fileName());
            fatalError(EXIT_FATAL, "Unexpected end of archive %s (in the data of %s)", oldArchiveName(), previousEntry);
        }
    }
    const int found = acceptHeader(status);
    if (found) copyBounded(previousEntry, sizeof previousEntry, currentHeader.fileName());
    return found;
}

// --- writing -----------------------------------------------------------------------------------

namespace {

// Makes the current header ready to be written: the basic header's size (unless keepSize),
// the archive form of the name and the CRC. Returns the bytes to write from h.bytes.
size_t sealHeader(bool keepSize) {
    HeaderRecord& h = currentHeader;
    if (!keepSize) {
        if constexpr (profile::upperCaseNames) {
            for (char* c = h.fileName(); *c != '\0'; ++c)
                if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
        }
        h.set8(OFS_FLAGS, h.flags() | FLAG_PATH_SEPARATORS);
        const int commentEnd = findCommentEnd(h.bytes, nameOffset(h), BLOCK_PREFIX + profile::maxBasicSize);
        assert(commentEnd > 0);   // every header held was read with both zeros inside, or built so
        h.set16(OFS_BASIC_SIZE, unsigned(commentEnd) + 1 - BLOCK_PREFIX);
    }
    if (h.flags() & FLAG_PATH_SEPARATORS) toArchiveSeparators(h.fileName());
    const unsigned size = h.basicSize();
    h.set32(BLOCK_PREFIX + size, crcOf(h.bytes + BLOCK_PREFIX, size));
    return BLOCK_PREFIX + size + 4;
}

}  // namespace

void writeHeader(bool keepSize, bool withExt) {
    HeaderRecord& h = currentHeader;
    const size_t length = sealHeader(keepSize);
    h.newHeaderPos = newArchive.tell();
    newArchive.writeExact(h.bytes, length);
    if (!withExt) return;
    h.newExtPos = newArchive.tell();
    if (h.carryExtHeaders)
        copyOldExtHeaders(keepSize);
    else
        newArchive.writeWord(0);
    h.newDataPos = newArchive.tell();
}

void copyOldExtHeaders(bool seekFirst) {
    HeaderRecord& h = currentHeader;
    // Right after its header was read the stream stands there already; a seek would throw
    // away what the stream has read ahead and read it again.
    if (seekFirst && oldArchive.tell() != h.oldExtPos) oldArchive.seek(h.oldExtPos, seekStart);
    for (;;) {
        const unsigned size = oldArchive.readWord();
        newArchive.writeWord(size);
        if (size == 0) break;
        copyArchiveBytes(size + 4);
    }
    h.oldDataPos = oldArchive.tell();
}

FileFailure buildMainHeader(bool updating) {
    HeaderRecord& h = currentHeader;
    h.newestTime = 0;
    h.carryExtHeaders = updating;
    // An updated main header keeps its host byte, and its times stay in that host's form
    // (host 2: Unix times). The low byte of the modification time is the run's password
    // modifier.
    const unsigned host = updating ? h.hostOs() : profile::hostOs;
    const uint32_t now = currentHeaderTime(host);
    h.runModifier = uint8_t(now);
    if (!updating) {
        startBlock(h);
        h.set8(OFS_ARCHIVER_VERSION, ARCHIVER_VERSION);
        h.set8(OFS_MIN_VERSION, 1);
        h.set8(OFS_HOST_OS, profile::hostOs);
        h.set8(OFS_FLAGS, FLAG_PATH_SEPARATORS);
        h.set8(OFS_FILE_TYPE, TYPE_MAIN_HEADER);
        h.set8(OFS_PASSWORD_MODIFIER, h.runModifier);
        setNameAndEmptyComment(h, nameStart(archiveRun.archiveName));
    }
    if (!updating) h.set32(OFS_FILE_TIME, now);   // createdTime
    h.set32(OFS_PACKED_SIZE, now);                // modifiedTime
    if (archiveRun.commentFile != nullptr) {
        if (FileFailure failure = setArchiveComment()) return failure;
    }
    writeHeader(false, true);
    return {};
}

FileFailure setArchiveComment() {
    HeaderRecord& h = currentHeader;
    char* text = nullptr;
    if (FileFailure failure = readTextFile(archiveRun.commentFile, COMMENT_LIMIT, text)) return failure;
    char* comment = h.comment();
    // The comment and its zero must leave the basic header within maxBasicSize, or the archive
    // could not be read again; only an old main header with a very long name comes near it.
    const size_t room = size_t(h.bytes + BLOCK_PREFIX + profile::maxBasicSize - 1 -
                               reinterpret_cast<uint8_t*>(comment));
    const size_t limit = room < COMMENT_MAX_CHARS ? room : COMMENT_MAX_CHARS;
    size_t length = strlen(text);
    if (length > limit) length = limit;
    memcpy(comment, text, length);
    free(text);
    if ((length == 0 || comment[length - 1] != '\n') && length < limit) comment[length++] = '\n';
    comment[length] = '\0';
    return {};
}

void buildFileHeader(const NewEntryValues& entry, bool replacing) {
    HeaderRecord& h = currentHeader;
    h.carryExtHeaders = replacing;
    if (!replacing) {
        startBlock(h);
        setNameAndEmptyComment(h, entry.storedName);
    }
    h.set8(OFS_ARCHIVER_VERSION, ARCHIVER_VERSION);
    h.set8(OFS_HOST_OS, profile::hostOs);
    h.set8(OFS_FLAGS, 0);
    h.set8(OFS_PASSWORD_MODIFIER, h.runModifier);
    h.set32(OFS_FILE_TIME, entry.fileTime);
    h.setPackedSize(0);
    h.setUnpackedSize(entry.size);
    h.setFileCrc(0);
    h.set16(OFS_FILESPEC_POS, unsigned(nameStart(h.fileName()) - h.fileName()) & 0xFF);
    h.set16(OFS_ACCESS_MODE, entry.accessMode);
    h.set16(OFS_HOST_DATA, 0);
    // A kept first header longer than ours (arj's) holds the access and creation times: those
    // of the new file; the rest of its extra bytes stays.
    if (replacing && entry.accessTime >= 0 && h.holds(OFS_ACCESS_TIME, 4))
        h.set32(OFS_ACCESS_TIME, headerTimeOf(entry.accessTime, profile::hostOs));
    if (replacing && entry.creationTime >= 0 && h.holds(OFS_CREATION_TIME, 4))
        h.set32(OFS_CREATION_TIME, headerTimeOf(entry.creationTime, profile::hostOs));
    if (entry.attributes & ATTR_DIRECTORY) {
        h.set8(OFS_MIN_VERSION, MIN_VERSION_DIRECTORY);
        h.set8(OFS_METHOD, METHOD_STORED);
        h.set8(OFS_FILE_TYPE, TYPE_DIRECTORY);
    } else if (entry.attributes & ATTR_VOLUME_LABEL) {
        h.set8(OFS_MIN_VERSION, 1);
        h.set8(OFS_METHOD, METHOD_STORED);
        h.set8(OFS_FILE_TYPE, TYPE_VOLUME_LABEL);
    } else {
        const uint32_t limit = entry.maxDistance;
        h.set8(OFS_MIN_VERSION, minVersionForDistance(limit < entry.size ? limit : entry.size));
        h.set8(OFS_METHOD, entry.method == 4 ? 3 : entry.method);
        h.set8(OFS_FILE_TYPE, entry.fileType & 0xFF);
        prepareGarble();
    }
    writeHeader(false, true);
}

void finishEntry(EntryInput& input) {
    HeaderRecord& h = currentHeader;
    const uint32_t packed = h.packedSize();
    const uint32_t read = input.bytesRead();
    if (packed != 0 && packed < read && packed < h.unpackedSize()) {
        h.setUnpackedSize(read);
    } else {
        if (packed != 0) {
            newArchive.flush();
            newArchive.seek(h.newDataPos, seekStart);
            newArchive.truncate(h.newDataPos);
        }
        // The file was read by the compressor: start it again. (Nothing counted but bytes read
        // would otherwise leave an empty entry where the file had data.)
        if (packed != 0 || read != 0) input.restart();
        h.setPackedSize(0);
        restartGarble();
        uint8_t* const buffer = archiveCopyBuffer();
        for (;;) {
            const uint32_t got = input.read(buffer, ARCHIVE_COPY_BUFFER_SIZE);
            if (got == 0) break;
            garbleBlock(buffer, got);
            newArchive.writeExact(buffer, got);
            h.setPackedSize(input.bytesRead());
        }
        const uint32_t stored = input.bytesRead();
        h.set8(OFS_MIN_VERSION, 1);
        h.set8(OFS_METHOD, METHOD_STORED);
        h.setUnpackedSize(stored);
        h.setPackedSize(stored);
    }
    h.setFileCrc(input.crc());
    if (h.fileType() == TYPE_SOUND) ++soundEntries;
    if (h.minVersion() >= 50 || h.fileType() == TYPE_SOUND) ++entriesBeyondOthers;
    noteNewest();
    // The header written before the data, now with sizes and CRC: a small entry's header
    // still waits in the stream's buffer and is patched there.
    const size_t length = sealHeader(false);
    newArchive.writeAt(h.newHeaderPos, h.bytes, length);
}

unsigned entriesBeyondOtherExtractors() { return entriesBeyondOthers; }

unsigned soundEntriesWritten() { return soundEntries; }

void noteNewest() {
    HeaderRecord& h = currentHeader;
    // Directories and volume labels do not count. An old header of host 2 keeps a Unix mode in
    // accessMode and a Unix time in fileTime: its type tells, and its time is converted.
    const bool notAFile = h.hostOs() == HOST_UNIX
                              ? h.fileType() == TYPE_DIRECTORY || h.fileType() == TYPE_VOLUME_LABEL
                              : (h.accessMode() & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) != 0;
    if (notAFile) return;
    const uint32_t time = entryDosTime(h);
    if (h.newestTime < time) h.newestTime = time;
}

void writeEndMarker() {
    HeaderRecord& h = currentHeader;
    h.set16(OFS_HEADER_ID, HEADER_ID);
    h.set16(OFS_BASIC_SIZE, 0);
    newArchive.writeExact(h.bytes, BLOCK_PREFIX);
}

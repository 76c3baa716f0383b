// archive/arj_header.h - the header operations of a run: search, read, build, write, patch
// after the data, end marker. The header record itself is in archive/header_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/header_reader.h"
#include "archive/header_record.h"
#include "base/messages.h"

// --- operations of a run (all failures fatal) ---------------------------------------------------
int64_t findHeader(int64_t limit);        // searches oldArchive from its position; -1: none (limits: header_reader.h)
int readHeader();                          // 1 header, 0 end marker
int readNextEntry();                       // 1 entry, 0 end of archive (the -jr rules)
// Calls visit with each entry header of the old archive from the stream's position on (a
// header that does not read ends the walk: the scan itself then stops the run there), and puts
// the stream back; the -jr rules hold as for the scan. Without -jr the first walk keeps the
// headers: a later walk from the same place, and readNextEntry and copyOldEntry as the scan
// meets them, take them from memory, so that each header of the old archive is read once.
void walkOldEntries(const std::function<void(HeaderRecord&)>& visit);
// Where the data of the entry readNextEntry gave last start, when the walk saw it (-1: unknown;
// its extended headers are then to be read).
int64_t knownOldDataPos();
void writeHeader(bool keepSize, bool withExt);
void copyOldExtHeaders(bool seekFirst);
// The main header of the new archive, with the -z comment: a comment file that cannot be read
// is handed up (nothing written then).
FileFailure buildMainHeader(bool updating);
FileFailure setArchiveComment();

// What a local header of an entry written from disk records.
struct NewEntryValues {
    const char* storedName = "";   // host form ('\' separators)
    uint32_t fileTime = 0;         // as the header stores it for its host byte
    uint32_t size = 0;             // as selected; the finished entry records what was read
    unsigned attributes = 0;       // DOS attributes (ATTR_*): directory, label or file
    unsigned accessMode = 0;       // as the header stores it for its host byte
    unsigned method = 1;           // 1-4: the method a compressed file records (4 is written as 3)
    unsigned fileType = 0;         // TYPE_BINARY, TYPE_TEXT or TYPE_SOUND for a file
    uint32_t maxDistance = 65276;  // -md, for the version needed to extract
    int64_t accessTime = -1;       // Unix seconds (-1 unknown): a replaced entry's header
    int64_t creationTime = -1;     //   records them where its first header has room
};
// replacing: the current header is the old entry's, whose name, comment and extended headers stay.
void buildFileHeader(const NewEntryValues& entry, bool replacing);

// The input of the entry being finished, read by the caller. finishEntry keeps the compressed
// data, or reads the input again from its start and stores it instead.
class EntryInput {
public:
    virtual uint32_t bytesRead() const = 0;   // delivered since the start, after any conversion
    virtual uint32_t crc() const = 0;         // CRC-32 of the bytes since the start, as read
    virtual void restart() = 0;               // back to the first byte, count and CRC anew; fatal on failure
    virtual uint32_t read(uint8_t* buffer, uint32_t count) = 0;   // 0 at the end; fatal on failure

protected:
    ~EntryInput() = default;
};

// After the entry's data: keeps the compressed data or stores the input instead, then patches
// sizes and CRC into the header written before the data.
void finishEntry(EntryInput& input);
// Entries finished in this run that other extractors of the format do not decode: minimum
// version 50 or 51 (matches past 26624 bytes back), or the sound type. The second: how many
// of them are of the sound type, which -md does not change.
unsigned entriesBeyondOtherExtractors();
unsigned soundEntriesWritten();
void noteNewest();
void writeEndMarker();

// archive/archive_rewrite.h - the rewrite of an archive through a temporary archive: the
// temporary file, the copy and skip of old entries, the commit that puts the new archive in
// place (time stamp, backup, work-directory copy) or the abandon that discards it, and the file
// deletion with the read-only rule.
#pragma once

#include <cstdint>

#include "base/messages.h"
#include "platform/platform.h"
#include "profile.h"

// Path of the temporary archive newArchive is written to ("ARJTEMP.$%02d" beside the archive or
// in the work directory); empty before createTempArchive.
const char* tempArchiveName();

// Whether the commit may replace the archive on disk: not when it is read-only, unless -ha.
// The run asks before it writes anything.
bool archiveReplaceable();

// The old archive of a rewrite opened: oldArchive on name, its main header read into
// currentHeader. Each driver says what a file that holds no archive is.
struct [[nodiscard]] OldArchive {
    RunStop stop;          // name could not be opened, or its main header not read
    int64_t first = -1;    // where its main header starts (a stub stands in front); -1: no archive
};
OldArchive openOldArchive(const char* name, int64_t searchLimit);

// The rewrite begun: the temporary archive created, the stub in front of the old archive's
// main header copied, and the main header written (the recovery data dropped); first is
// OldArchive::first, or NEW_ARCHIVE when there is no old archive. The run driver and arjj's
// delete both begin a rewrite here.
inline constexpr int64_t NEW_ARCHIVE = -1;
RunStop beginRewrite(int64_t first);

// Creates a temporary archive under a name no file has and opens newArchive on it. Also makes
// the fatal path abandon it. No free name among the 100 (or one that cannot be created): the
// stop with code 2, "Can't open %s: ...", and nothing opened.
RunStop createTempArchive();

// The old entry just read by readNextEntry goes over unchanged: header (CRC recomputed),
// extended headers and data.
void copyOldEntry();

// The old main header, about to be written into the new archive: recovery data it announces
// behind the end marker would no longer match the new archive, so they are left out and the
// header no longer announces them (the commit says so).
struct HeaderRecord;
void dropRecoveryData(HeaderRecord& main);

// The scan of old entries has read the end marker: what follows it, from the old archive's
// position, is not the archive's (an archive appended, recovery data).
void noteOldArchiveEnd();
// Behind the new end marker: the bytes that followed the old one, byte for byte, but for the
// recovery data dropRecoveryData left out.
void copyTrailingBytes();

// Instead of the commit, when the new archive would hold no entry: the archive itself is
// removed (kept as ".BAK" with -k) and the temporary archive discarded. Not when the file holds
// more than the archive (bytesInFront: what stood in front of its main header; anything
// behind its end marker but recovery data) or when the archive's name is a symbolic link:
// removed false, nothing done, and the caller commits the emptied archive. A failure is the
// stop (the temporary archive is gone already).
RunStop removeEmptiedArchive(bool bytesInFront, bool& removed);

// After a replacement: steps oldArchive over the replaced entry's data.
void skipOldData();

// Deletes the file; a read-only file only with -ha (made writable first). A failure prints
// "Can't delete %s\n" and returns false; it is never fatal.
bool deleteFile(const char* name);

// A moved file: deleted as deleteFile deletes, but only while the name still leads to the very
// version of the file that the archive holds (`archived`). changed: it leads elsewhere or the
// file changed, and nothing was done or said.
enum class MoveDeletion { deleted, kept, changed };
MoveDeletion deleteMovedFile(const char* name, const FileStamp& archived);

// commitArchive true: the new archive is made durable and takes the archive's place in one
// rename (the old one kept as ".BAK" with -k); a failure of that step is the stop, whose
// clean-up (the fatal path's or endRun's) keeps the temporary archive and names it. false:
// the temporary archive is discarded (kept with -jk), the archive on disk stays as it was, and
// no stop comes.
RunStop finishArchive(bool commitArchive);

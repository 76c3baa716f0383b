// archive/archive_rewrite.cpp - the archive is never changed in place. A run writes a complete
// new archive into ARJTEMP.$nn, and only the commit touches the archive's name:
//
//   1. the temporary archive gets its time stamp, is synced to disk and closed; a failure up
//      to here abandons it like any fatal stop (it is deleted, the old archive is untouched);
//   2. from here on the temporary archive is complete and is never deleted on a failure: it
//      is kept and named in the message, because it may be the only copy of the new archive;
//   3. with -w it is first copied to a second temporary name beside the archive (a rename
//      cannot cross file systems) and synced;
//   4. the old archive is locked and must still be the file under the archive's name: a run
//      that read an archive another run has replaced meanwhile would drop what that run put
//      in (and, after a move, the moved files with it), so it fails instead;
//   5. with -k the old archive gets its ".BAK" name (replacing an older backup) as a second
//      name, where the file system has hard links; elsewhere it is renamed to it;
//   6. one rename puts the new archive over the old one, atomically; the directory is synced;
//      the lock goes with the old archive's handle, once the new one is in place.
//
// So at every moment a complete archive exists under the archive's name, or, after a failure,
// under the temporary name (with -k on a file system without hard links, under the ".BAK"
// name during the instant between 5 and 6).
#include "archive/archive_rewrite.h"

#include <cstdio>

#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/header_reader.h"
#include "archive/header_record.h"
#include "archive/run_values.h"
#include "front/messages.h"
#include "front/terminal_text.h"
#include "platform/platform.h"
#include "select/filename.h"

char tempName[profile::pathBufferSize];

namespace {

constexpr char TEMP_PATTERN[] = "ARJTEMP.$%02d";
constexpr int TEMP_NAMES = 100;

bool tempExists = false;        // tempName is ours and not yet the archive
bool tempComplete = false;      // a failure keeps tempName instead of deleting it
char copyName[profile::pathBufferSize];   // -w: the copy beside the archive
bool copyExists = false;
bool archiveCommitted = false;  // the new archive is in place under archiveTarget
// The file the commit replaces: the archive's name, or the file it links to, so that an
// archive reached through a symbolic link is updated where it lies, the link kept.
char archiveTarget[profile::pathBufferSize];

// Replaces the name part of base by the temporary pattern for number i (i < 0: the pattern
// itself) into out. False when the result does not fit.
bool formTempName(char* out, const char* base, int i) {
    if (!copyBounded(out, profile::pathBufferSize, base)) return false;
    char* part = nameStart(out);
    const size_t room = profile::pathBufferSize - size_t(part - out);
    const int n = i < 0 ? snprintf(part, room, "%s", TEMP_PATTERN) : snprintf(part, room, TEMP_PATTERN, i);
    return n >= 0 && size_t(n) < room;
}

// Opens newArchive on a new file named like base with the temporary pattern; never opens a
// file that exists (exclusive creation). Fatal when all 100 names are taken.
void openFreeTempName(char* out, const char* base) {
    for (int i = 0; i < TEMP_NAMES; ++i) {
        if (!formTempName(out, base, i)) break;
        if (nameExists(out)) continue;
        if (newArchive.tryOpen(out, "wbx")) return;
    }
    formTempName(out, base, -1);
    fatalError(EXIT_FATAL, "Can't open %s", out);
}

void abandonOnFatal() { finishArchive(false); }

// A failure of the commit step: the message, then the fatal stop keeps the temporary archive.
[[noreturn]] void commitFailed(const char* what, const char* name) {
    fatalError(EXIT_WRITE_ERROR, "%s %s", what, name);
}

bool isReadOnly(const char* name) {
    uint8_t attributes;
    return getAttributes(name, attributes) && (attributes & ATTR_READ_ONLY) != 0;
}

// The time the new archive gets with -s (the newest file entry) or -s1 (the old archive's).
bool chosenTime(uint32_t oldTime, uint32_t& time) {
    if (archiveRun.archiveTime == -1 && currentHeader.newestTime != 0) {
        time = currentHeader.newestTime;
        return true;
    }
    if (archiveRun.archiveTime == 1 && oldTime != 0) {
        time = oldTime;
        return true;
    }
    return false;
}

// Flushes newArchive, stamps it, makes it durable and closes it. Write failures are fatal.
void sealNewArchive(bool oldExists, uint32_t oldTime) {
    newArchive.flush();
    if (oldExists) copyAccessRights(archiveTarget, streamHandle(newArchive.file));
    uint32_t time;
    if (chosenTime(oldTime, time)) setFileTime(streamHandle(newArchive.file), time);
    if (!newArchive.sync() || !newArchive.close())
        fatalError(EXIT_WRITE_ERROR, "Can't write file. Disk full?");
}

// -w: copies the complete temporary archive in the work directory to copyName beside the
// archive. Any failure is fatal; the work copy stays.
void copyBesideArchive(bool oldExists, uint32_t oldTime) {
    oldArchive.open(tempName, "rb");
    openFreeTempName(copyName, archiveTarget);
    copyExists = true;
    if (oldExists) copyAccessRights(archiveTarget, streamHandle(newArchive.file));
    copyArchiveBytes(oldArchive.length());
    oldArchive.close();
    sealNewArchive(oldExists, oldTime);
}

// Runs that update one archive at the same time take their turns here, on the lock of the
// archive they read; the later one finds another file under the name and fails. The file
// checked is the one the commit replaces (the link's target when the name is a link).
// Returns whether the lock is held. Without locks the check alone still narrows the race, and
// the old archive is closed at once: a system that locks open files (NT) cannot replace it
// while it is open.
bool checkOldArchiveInPlace(PlatformStream* old) {
    const bool locked = lockFile(streamHandle(old));
    if (!namesOpenFile(archiveTarget, streamHandle(old)))
        fatalError(EXIT_WRITE_ERROR, "%s was replaced by another program during the run",
                   archiveRun.archiveName);
    return locked;
}

// -k: the old archive becomes the backup. Returns whether it is still under its own name too
// (linked) or was renamed.
bool keepBackupOf(const char* archive, char (&backup)[profile::pathBufferSize]) {
    if (!copyBounded(backup, sizeof backup, archive) || !replaceExtension(backup, sizeof backup, ".BAK"))
        commitFailed("Can't rename", archive);
    char linked[profile::pathBufferSize];
    for (int i = 0; i < TEMP_NAMES && formTempName(linked, archive, i); ++i) {
        if (linkFile(archive, linked)) {
            if (replaceFile(linked, backup)) return true;
            removeFile(linked);
            commitFailed("Can't rename", archive);
        }
        if (!nameExists(linked)) break;   // no hard links here
    }
    if (!replaceFile(archive, backup)) commitFailed("Can't rename", archive);
    return false;
}

void commit(ArchiveStream& oldStream, uint32_t oldTime) {
    PlatformStream* const old = oldStream.isOpen() ? oldStream.file : nullptr;
    const bool oldExists = old != nullptr;
    sealNewArchive(oldExists, oldTime);
    tempComplete = true;
    const char* const archive = archiveTarget;
    const char* ready = tempName;
    if (archiveRun.workDirectory != nullptr) {
        copyBesideArchive(oldExists, oldTime);
        ready = copyName;
    }
    if (oldExists) {
        if (!checkOldArchiveInPlace(old)) oldStream.close();
        if (archiveRun.keepBackup) {
            char backup[profile::pathBufferSize];
            const bool linked = keepBackupOf(archive, backup);
            if (!replaceFile(ready, archive)) {
                if (!linked) renameFile(backup, archive);   // the old archive back under its name
                commitFailed("Can't rename", ready);
            }
        } else {
            // The old archive is replaced, never deleted first; a read-only one only with -ha.
            if (isReadOnly(archive) && !archiveRun.ignoreReadOnly) {
                printShown(stdout, "Can't delete %s\n", archive);
                commitFailed("Can't replace", archive);
            }
            if (!replaceFile(ready, archive)) commitFailed("Can't rename", ready);
        }
    } else if (!renameFile(ready, archive)) {
        commitFailed("Can't rename", ready);
    }
    // The new archive is in place: nothing of ours may be removed under its name any more.
    archiveCommitted = true;
    if (ready == copyName)
        copyExists = false;
    else
        tempExists = false;
    syncDirectoryOf(archive);
    if (archiveRun.workDirectory != nullptr) {
        tempExists = false;
        deleteFile(tempName);
    }
}

void abandon() {
    if (newArchive.isOpen()) newArchive.close();
    if (copyExists) {   // a partial or unused copy beside the archive
        copyExists = false;
        removeFile(copyName);
    }
    if (!tempExists) return;
    tempExists = false;
    if (tempComplete)
        printShown(stdout, "The new archive is kept as %s\n", tempName);
    else if (!archiveRun.keepTemp)
        deleteFile(tempName);
}

}  // namespace

void createTempArchive() {
    if (!resolveSymbolicLink(archiveRun.archiveName, archiveTarget, sizeof archiveTarget))
        copyBounded(archiveTarget, sizeof archiveTarget, archiveRun.archiveName);
    const char* base = archiveRun.workDirectory != nullptr ? archiveRun.workDirectory : archiveTarget;
    openFreeTempName(tempName, base);
    tempExists = true;
    tempComplete = false;
    archiveCommitted = false;
    // The temporary archive gets the old entries: from the start it is no more open to others
    // than the old archive (a private archive would be readable while the run works).
    if (oldArchive.isOpen()) copyAccessRights(archiveTarget, streamHandle(newArchive.file));
    fatalCleanup = abandonOnFatal;
}

void copyOldEntry() {
    noteNewest();
    HeaderRecord& h = currentHeader;
    // An entry whose header would be written back as it was read goes over as the bytes it is
    // in the old archive, header, extended headers and data: it joins the range the new archive
    // is owed, and consecutive entries are copied as one.
    if (h.rewritesAsRead && oldArchive.tell() == h.oldExtPos) {
        if (skipExtendedHeaders(oldArchive.file) == HeaderStatus::found) {
            h.oldDataPos = oldArchive.tell();
            const int64_t end = h.oldDataPos + int64_t(h.packedSize());
            oldArchive.seek(h.packedSize(), seekCurrent);
            if (h.flags() & FLAG_PATH_SEPARATORS) toArchiveSeparators(h.fileName());   // as written
            h.rewritesAsRead = false;
            h.carryExtHeaders = true;
            oweArchiveBytes(h.oldHeaderPos, uint64_t(end - h.oldHeaderPos));
            return;
        }
        // Extended headers that do not read: reported by the copy below.
        oldArchive.seek(h.oldExtPos, seekStart);
    }
    h.carryExtHeaders = true;
    writeHeader(true, true);
    copyArchiveBytes(h.packedSize());
}

void skipOldData() { oldArchive.seek(currentHeader.oldPackedSize, seekCurrent); }

bool deleteFile(const char* name) {
    // A move may have selected the archive itself under another spelling of its name (through
    // a linked directory, say); deleting that file would delete the archive just committed,
    // and with it every moved file.
    if (archiveCommitted && isSameFile(name, archiveTarget)) {
        printShown(stdout, "Can't delete %s\n", name);
        return false;
    }
    if (!isReadOnly(name) && removeFile(name)) return true;
    if (archiveRun.ignoreReadOnly && setAttributes(name, ATTR_ARCHIVE) && removeFile(name))
        return true;
    printShown(stdout, "Can't delete %s\n", name);
    return false;
}

MoveDeletion deleteMovedFile(const char* name, const FileStamp& archived) {
    if (archiveCommitted && isSameFile(name, archiveTarget)) {
        printShown(stdout, "Can't delete %s\n", name);
        return MoveDeletion::kept;
    }
    const bool readOnly = isReadOnly(name);
    if (readOnly && !archiveRun.ignoreReadOnly) {
        printShown(stdout, "Can't delete %s\n", name);
        return MoveDeletion::kept;
    }
    switch (removeFileIfSame(name, archived, readOnly)) {
    case RemoveOutcome::removed: return MoveDeletion::deleted;
    case RemoveOutcome::changed: return MoveDeletion::changed;
    case RemoveOutcome::failed: break;
    }
    printShown(stdout, "Can't delete %s\n", name);
    return MoveDeletion::kept;
}

void finishArchive(bool commitArchive) {
    // The old archive stays open through the commit, for its lock; oldArchive itself is
    // needed for the -w copy.
    ArchiveStream old = oldArchive;
    oldArchive = ArchiveStream{};
    uint32_t oldTime = 0;
    if (old.isOpen() && !getFileTime(streamHandle(old.file), oldTime)) oldTime = 0;
    if (commitArchive && newArchive.isOpen() && tempExists)
        commit(old, oldTime);
    else
        abandon();
    old.close();
}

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

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive_stream.h"
#include "archive/arj_header.h"
#include "archive/header_reader.h"
#include "archive/header_record.h"
#include "archive/run_values.h"
#include "base/messages.h"
#include "base/terminal_text.h"
#include "platform/platform.h"
#include "select/filename.h"

namespace {

constexpr char TEMP_PATTERN[] = "ARJTEMP.$%02d";
constexpr int TEMP_NAMES = 100;

// The state of the one rewrite a run makes: the temporary archive, what the commit has done,
// the old archive's end. One per process, as the old and the new archive are; the fatal path's
// clean-up (abandonOnFatal) reaches it without a context.
struct RewriteState {
    char tempName[profile::pathBufferSize];   // the temporary archive newArchive is written to
    bool tempExists = false;        // tempName is ours and not yet the archive
    bool tempComplete = false;      // a failure keeps tempName instead of deleting it
    char copyName[profile::pathBufferSize];   // -w: the copy beside the archive
    bool copyExists = false;
    bool archiveCommitted = false;  // the new archive is in place under archiveTarget
    int rightsError = 0;            // errno of a failure to give the new archive the old one's rights
    // Recovery data behind the old archive's end marker, announced by its main header, which a
    // rewrite leaves out: they would no longer match.
    bool recoveryRemoved = false;
    uint32_t recoveryPos = 0;       // where the main header says they start
    bool oldEndKnown = false;       // the scan reached the old archive's end marker
    int64_t oldEnd = 0;             // the position behind it
    // The file the commit replaces: the archive's name, or the file it links to, so that an
    // archive reached through a symbolic link is updated where it lies, the link kept.
    char archiveTarget[profile::pathBufferSize];
    // The old archive of a commit that failed: open, and locked, until the process ends.
    ArchiveStream heldOld;
};
RewriteState rewrite;

// A failed commit's stop: the old archive is held as it is until the process ends.
RunStop holdingOld(const ArchiveStream& old, RunStop stop) {
    rewrite.heldOld = old;
    return stop;
}

// Replaces the name part of base by the temporary name of number i into out. False when the
// result does not fit.
bool formTempName(char* out, const char* base, int i) {
    if (!copyBounded(out, profile::pathBufferSize, base)) return false;
    char* part = nameStart(out);
    const size_t room = profile::pathBufferSize - size_t(part - out);
    const int n = snprintf(part, room, TEMP_PATTERN, i);
    return n >= 0 && size_t(n) < room;
}

// Opens newArchive on a new file named like base with the temporary pattern; never opens a
// file that exists (exclusive creation). A stop when a name cannot be created for another reason
// than that it is taken (the reason given), or when all 100 names are taken.
RunStop openFreeTempName(char* out, const char* base) {
    for (int i = 0; i < TEMP_NAMES; ++i) {
        if (!formTempName(out, base, i))
            return runStop(EXIT_FATAL, "Can't open a temporary archive beside %s: the name is too long", base);
        if (nameExists(out)) continue;
        errno = 0;
        if (newArchive.tryOpen(out, "wbx")) return {};
        if (errno != EEXIST) return runStop(EXIT_FATAL, "Can't open %s: %s", out, strerror(errno != 0 ? errno : EIO));
    }
    return runStop(EXIT_FATAL, "Can't open %s: ARJTEMP.$00 to ARJTEMP.$99 are all taken", out);
}

void abandonOnFatal() { (void)finishArchive(false); }   // abandoning the rewrite cannot fail

// A failure of the commit step: the message, then the stop keeps the temporary archive.
RunStop commitFailure(const char* what, const char* name) { return runStop(EXIT_WRITE_ERROR, "%s %s", what, name); }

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

// Flushes newArchive, stamps it, makes it durable and closes it. A write failure is the stop.
RunStop sealNewArchive(bool oldExists, uint32_t oldTime) {
    newArchive.flush();
    rewrite.rightsError = 0;
    errno = 0;
    if (oldExists && !copyAccessRights(rewrite.archiveTarget, streamHandle(newArchive.file)))
        rewrite.rightsError = errno != 0 ? errno : EIO;
    uint32_t time;
    if (chosenTime(oldTime, time)) setFileTime(streamHandle(newArchive.file), time);
    if (!newArchive.sync() || !newArchive.close()) return runStop(EXIT_WRITE_ERROR, "Can't write file. Disk full?");
    return {};
}

// -w: copies the complete temporary archive in the work directory to rewrite.copyName beside the
// archive. Any failure is the stop; the work copy stays.
RunStop copyBesideArchive(bool oldExists, uint32_t oldTime) {
    if (!oldArchive.tryOpen(rewrite.tempName, "rb")) return stopOf(cantOpenFailure(rewrite.tempName, errno));
    if (RunStop stop = openFreeTempName(rewrite.copyName, rewrite.archiveTarget)) return stop;
    rewrite.copyExists = true;
    if (oldExists) copyAccessRights(rewrite.archiveTarget, streamHandle(newArchive.file));
    copyArchiveBytes(oldArchive.length());
    oldArchive.close();
    return sealNewArchive(oldExists, oldTime);
}

// Runs that update one archive at the same time take their turns here, on the lock of the
// archive they read; the later one finds another file under the name and fails. The file
// checked is the one the commit replaces (the link's target when the name is a link).
// locked: whether the lock is held. Without locks the check alone still narrows the race, and
// the old archive is closed at once: a system that locks open files (NT) cannot replace it
// while it is open.
RunStop checkOldArchiveInPlace(PlatformStream* old, bool& locked) {
    locked = lockFile(streamHandle(old));
    if (!namesOpenFile(rewrite.archiveTarget, streamHandle(old)))
        return runStop(EXIT_WRITE_ERROR, "%s was replaced by another program during the run", archiveRun.archiveName);
    return {};
}

// -k: the old archive becomes the backup. linked: whether it is still under its own name too,
// or was renamed.
RunStop keepBackupOf(const char* archive, char (&backup)[profile::pathBufferSize], bool& linked) {
    linked = false;
    if (!copyBounded(backup, sizeof backup, archive) || !replaceExtension(backup, sizeof backup, ".BAK"))
        return commitFailure("Can't rename", archive);
    char linkName[profile::pathBufferSize];
    for (int i = 0; i < TEMP_NAMES && formTempName(linkName, archive, i); ++i) {
        if (linkFile(archive, linkName)) {
            if (replaceFile(linkName, backup)) {
                linked = true;
                return {};
            }
            removeFile(linkName);
            return commitFailure("Can't rename", archive);
        }
        if (!nameExists(linkName)) break;   // no hard links here
    }
    if (!replaceFile(archive, backup)) return commitFailure("Can't rename", archive);
    return {};
}

RunStop commit(ArchiveStream& oldStream, uint32_t oldTime) {
    PlatformStream* const old = oldStream.isOpen() ? oldStream.file : nullptr;
    const bool oldExists = old != nullptr;
    if (RunStop stop = sealNewArchive(oldExists, oldTime)) return stop;
    rewrite.tempComplete = true;
    const char* const archive = rewrite.archiveTarget;
    const char* ready = rewrite.tempName;
    if (archiveRun.workDirectory != nullptr) {
        if (RunStop stop = copyBesideArchive(oldExists, oldTime)) return stop;
        ready = rewrite.copyName;
    }
    if (oldExists) {
        bool locked = false;
        if (RunStop stop = checkOldArchiveInPlace(old, locked)) return stop;
        if (!locked) oldStream.close();
        if (archiveRun.keepBackup) {
            char backup[profile::pathBufferSize];
            bool linked = false;
            if (RunStop stop = keepBackupOf(archive, backup, linked)) return stop;
            if (!replaceFile(ready, archive)) {
                if (!linked) renameFile(backup, archive);   // the old archive back under its name
                return commitFailure("Can't rename", ready);
            }
        } else {
            // The old archive is replaced, never deleted first; a read-only one only with -ha.
            if (isReadOnly(archive) && !archiveRun.ignoreReadOnly) {
                printShown(stdout, "Can't delete %s\n", archive);
                return commitFailure("Can't replace", archive);
            }
            if (!replaceFile(ready, archive)) return commitFailure("Can't rename", ready);
        }
    } else if (!renameFile(ready, archive)) {
        return commitFailure("Can't rename", ready);
    }
    // The new archive is in place: nothing of ours may be removed under its name any more.
    rewrite.archiveCommitted = true;
    if (ready == rewrite.copyName)
        rewrite.copyExists = false;
    else
        rewrite.tempExists = false;
    // The new archive is in place; what went wrong on the way is said, and the run ends in an
    // error, but nothing is undone.
    errno = 0;
    if (!syncDirectoryOf(archive))
        reportError(EXIT_ERRORS_FOUND, "Can't sync the directory of %s: %s: after a crash the old archive may be back",
                    archiveRun.archiveName, strerror(errno != 0 ? errno : EIO));
    if (rewrite.rightsError != 0)
        reportError(EXIT_ERRORS_FOUND, "Can't give %s the access rights of the old archive: %s",
                    archiveRun.archiveName, strerror(rewrite.rightsError));
    if (rewrite.recoveryRemoved)
        printShown(stdout, "Recovery data of %s removed: it no longer matches the archive\n", archiveRun.archiveName);
    if (archiveRun.workDirectory != nullptr) {
        rewrite.tempExists = false;
        deleteFile(rewrite.tempName);
    }
    return {};
}

void abandon() {
    if (newArchive.isOpen()) newArchive.close();
    if (rewrite.copyExists) {   // a partial or unused copy beside the archive
        rewrite.copyExists = false;
        removeFile(rewrite.copyName);
    }
    if (!rewrite.tempExists) return;
    rewrite.tempExists = false;
    if (rewrite.tempComplete)
        printShown(stdout, "The new archive is kept as %s\n", rewrite.tempName);
    else if (archiveRun.keepTemp)
        printShown(stdout, "The unfinished archive is kept as %s (-jk)\n", rewrite.tempName);
    else
        deleteFile(rewrite.tempName);
}

}  // namespace

const char* tempArchiveName() { return rewrite.tempName; }

bool archiveReplaceable() { return archiveRun.ignoreReadOnly != 0 || !isReadOnly(archiveRun.archiveName); }

OldArchive openOldArchive(const char* name, int64_t searchLimit) {
    OldArchive old;
    if (!oldArchive.tryOpen(name, "rb")) {
        old.stop = stopOf(cantOpenFailure(name, errno));
        return old;
    }
    old.first = findHeader(searchLimit);
    if (old.first >= 0 && readHeader() == 0) old.stop = stopOf(cantReadFailure(name));
    return old;
}

RunStop beginRewrite(int64_t first) {
    if (RunStop stop = createTempArchive()) return stop;
    if (first == NEW_ARCHIVE) return stopOf(buildMainHeader(false));
    if (first > 0) {
        const int64_t mainEnd = oldArchive.tell();
        oldArchive.seek(0, seekStart);
        copyArchiveBytes(uint64_t(first));
        oldArchive.seek(mainEnd, seekStart);
    }
    dropRecoveryData(currentHeader);
    return stopOf(buildMainHeader(true));
}

RunStop createTempArchive() {
    if (!resolveSymbolicLink(archiveRun.archiveName, rewrite.archiveTarget, sizeof rewrite.archiveTarget))
        copyBounded(rewrite.archiveTarget, sizeof rewrite.archiveTarget, archiveRun.archiveName);
    const char* base = archiveRun.workDirectory != nullptr ? archiveRun.workDirectory : rewrite.archiveTarget;
    if (RunStop stop = openFreeTempName(rewrite.tempName, base)) return stop;
    rewrite.tempExists = true;
    rewrite.tempComplete = false;
    rewrite.archiveCommitted = false;
    rewrite.recoveryRemoved = false;
    rewrite.oldEndKnown = false;
    // The temporary archive gets the old entries: from the start it is no more open to others
    // than the old archive (a private archive would be readable while the run works).
    if (oldArchive.isOpen()) copyAccessRights(rewrite.archiveTarget, streamHandle(newArchive.file));
    fatalCleanup = abandonOnFatal;
    return {};
}

void copyOldEntry() {
    noteNewest();
    HeaderRecord& h = currentHeader;
    // A kept entry goes over as the bytes it is in the old archive, header, extended headers and
    // data (a stored name keeps even a '\' of its own): it joins the range the new archive is
    // owed, and consecutive entries are copied as one.
    if (oldArchive.tell() == h.oldExtPos) {
        // Where the walk over the old headers has seen them, the extended headers are not read again.
        const int64_t known = knownOldDataPos();
        if (known >= 0 || skipExtendedHeaders(oldArchive.file) == HeaderStatus::found) {
            h.oldDataPos = known >= 0 ? known : oldArchive.tell();
            const int64_t end = h.oldDataPos + int64_t(h.packedSize());
            oldArchive.seek(end - oldArchive.tell(), seekCurrent);
            if (h.flags() & FLAG_PATH_SEPARATORS) toArchiveSeparators(h.fileName());   // as written
            h.carryExtHeaders = true;
            oweArchiveBytes(h.oldHeaderPos, uint64_t(end - h.oldHeaderPos));
            return;
        }
        // Extended headers that do not read: reported by the copy below.
    }
    // The header block as stored, read again (the record holds the name in host form), then
    // the extended headers and the data.
    oldArchive.seek(h.oldHeaderPos, seekStart);
    if (readHeaderBlock(oldArchive.file, h) != HeaderStatus::found) fatalReadError();
    h.carryExtHeaders = true;
    h.newHeaderPos = newArchive.tell();
    newArchive.writeExact(h.bytes, BLOCK_PREFIX + h.basicSize() + 4);
    h.newExtPos = newArchive.tell();
    copyOldExtHeaders(false);
    h.newDataPos = newArchive.tell();
    copyArchiveBytes(h.packedSize());
}

void dropRecoveryData(HeaderRecord& main) {
    rewrite.recoveryRemoved = (main.flags() & FLAG_PROTECTED) != 0;
    if (!rewrite.recoveryRemoved) return;
    rewrite.recoveryPos = main.get32(OFS_RECOVERY_POS);
    main.set8(OFS_FLAGS, main.flags() & ~FLAG_PROTECTED);
    main.set32(OFS_RECOVERY_POS, 0);
    if (main.holds(OFS_PROTECTION_FACTOR, 1)) main.set8(OFS_PROTECTION_FACTOR, 0);
}

void noteOldArchiveEnd() {
    rewrite.oldEnd = oldArchive.tell();
    rewrite.oldEndKnown = true;
}

namespace {

// The end of the bytes behind the old end marker that go over: the old archive's end, or where
// the recovery data left out begin.
int64_t trailingEnd() {
    const int64_t length = oldArchive.length();
    if (!rewrite.recoveryRemoved) return length;
    const int64_t recovery = rewrite.recoveryPos;
    return recovery >= rewrite.oldEnd && recovery <= length ? recovery : rewrite.oldEnd;
}

}  // namespace

void copyTrailingBytes() {
    if (!rewrite.oldEndKnown) return;
    const int64_t end = trailingEnd();
    if (end > rewrite.oldEnd) oweArchiveBytes(rewrite.oldEnd, uint64_t(end - rewrite.oldEnd));
}

RunStop removeEmptiedArchive(bool bytesInFront, bool& removed) {
    removed = false;
    char linked[profile::pathBufferSize];
    if (bytesInFront || !rewrite.oldEndKnown || !oldArchive.isOpen() || trailingEnd() > rewrite.oldEnd ||
        resolveSymbolicLink(archiveRun.archiveName, linked, sizeof linked))
        return {};
    ArchiveStream old = oldArchive;
    oldArchive = ArchiveStream{};
    newArchive.close();   // not an abandoned run: the temporary archive goes even with -jk
    rewrite.tempExists = false;
    removeFile(rewrite.tempName);
    const char* const archive = rewrite.archiveTarget;
    // On a failure the old archive stays open, and locked, until the process ends.
    bool locked = false;
    if (RunStop stop = checkOldArchiveInPlace(old.file, locked)) return holdingOld(old, stop);
    if (!locked) old.close();
    if (archiveRun.keepBackup) {
        char backup[profile::pathBufferSize];
        bool stillThere = false;
        if (RunStop stop = keepBackupOf(archive, backup, stillThere)) return holdingOld(old, stop);
        if (stillThere && !removeFile(archive)) return holdingOld(old, commitFailure("Can't delete", archive));
    } else if (!removeFile(archive)) {
        return holdingOld(old, commitFailure("Can't delete", archive));
    }
    errno = 0;
    if (!syncDirectoryOf(archive))
        reportError(EXIT_ERRORS_FOUND, "Can't sync the directory of %s: %s: after a crash the archive may be back",
                    archiveRun.archiveName, strerror(errno != 0 ? errno : EIO));
    old.close();
    removed = true;
    return {};
}

void skipOldData() { oldArchive.seek(currentHeader.oldPackedSize, seekCurrent); }

bool deleteFile(const char* name) {
    // A move may have selected the archive itself under another spelling of its name (through
    // a linked directory, say); deleting that file would delete the archive just committed,
    // and with it every moved file.
    if (rewrite.archiveCommitted && isSameFile(name, rewrite.archiveTarget)) {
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
    if (rewrite.archiveCommitted && isSameFile(name, rewrite.archiveTarget)) {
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

RunStop finishArchive(bool commitArchive) {
    // The old archive stays open through the commit, for its lock; oldArchive itself is
    // needed for the -w copy.
    ArchiveStream old = oldArchive;
    oldArchive = ArchiveStream{};
    uint32_t oldTime = 0;
    if (old.isOpen() && !getFileTime(streamHandle(old.file), oldTime)) oldTime = 0;
    if (commitArchive && newArchive.isOpen() && rewrite.tempExists) {
        // On a failure the old archive stays open, and locked, until the process ends.
        if (RunStop stop = commit(old, oldTime)) return holdingOld(old, stop);
    } else {
        abandon();
    }
    old.close();
    return {};
}
